#pragma once

// Byte streams as the program sends them to a printer, built here from the printer
// family's protocol so the simulated printer is checked against an independent picture.

#include "SimVerdict.h"
#include "srec/SRecChecker.h"
#include "srec/SampleFirmware.h"

#include <QByteArray>

#include <ostream>

namespace tessaron::test {

inline const QByteArray kAccess = QByteArray::fromHex("064D66823341467C545C623155810A0182");

// ESC "Z", the two letters, the access code.
inline QByteArray frame(const char* code, const QByteArray& access = kAccess) {
    return QByteArray(
               "\x1B"
               "Z") +
           QByteArray(code, 2) + access;
}

// Every line of the file with CR LF (or LF alone), as the transfer sends it.
inline QByteArray firmwareLines(const QByteArray& file, bool addCr = true) {
    QByteArray out;
    for (const auto& line : splitFirmwareLines(file)) out += line + (addCr ? "\r\n" : "\n");
    return out;
}

// The serial-number record triple for ABC1234, each line with LF alone.
inline const QByteArray kSerialTriple(
    "S00E000052202020202020204D4F54CF\nS20B0FFFD04142433132333486\nS804050000F6\n");

// A whole load: CR, LP, the firmware, then CR, LP and the serial-number record.
inline QByteArray wholeLoad(const QByteArray& file, bool withSerial = true, bool addCr = true) {
    QByteArray out = frame("CR") + frame("LP") + firmwareLines(file, addCr);
    if (withSerial) out += frame("CR") + frame("LP") + kSerialTriple;
    return out;
}

inline const QByteArray kBitImageJob =
    QByteArray::fromHex("1D2F000A0A") + "NVBI CLEAR" + QByteArray(5, '\n');
inline const QByteArray kUserJob = QByteArray::fromHex("1B25011B74FF8081828384858687881B25000A0A") +
                                   "NVUSER CLEAR" + QByteArray(5, '\n');

}  // namespace tessaron::test

namespace tessaron {
// Verdicts in test failures read as the printer would say them.
inline void PrintTo(const SimVerdict& v, std::ostream* os) {
    *os << verdictLine(v).toStdString();
}
}  // namespace tessaron

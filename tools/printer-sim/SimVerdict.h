#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tessaron {

// What the simulated printer made of one connection.
struct SimVerdict {
    enum class Firmware { None, Accepted, Rejected };

    Firmware firmware = Firmware::None;
    int records = 0;  // firmware lines received, sound or not
    int badRecords = 0;
    int firstBadLine = 0;  // 0: none
    QString firstProblem;  // the first thing wrong with the firmware, if any
    std::int64_t dataBytes = 0;
    QString serialNumber;  // as carried by the serial-number record; empty when none came
    bool serialNumberWritten = false;
    QStringList flashCleared;  // "nv-bit-image", "nv-user"
    QStringList printed;       // confirmation lines printed
    int accessRejected = 0;    // commands refused for a wrong access code
    QStringList errors;        // everything else that was wrong, in order
    std::int64_t bytesReceived = 0;
    int droppedAfterLines = 0;  // the simulator dropped the connection after this many lines
    bool refused = false;       // the simulator closed the connection at once

    bool operator==(const SimVerdict&) const = default;
};

QString firmwareName(SimVerdict::Firmware f);  // "accepted", "rejected", "none"
// The one-line verdict.
QString verdictLine(const SimVerdict& v);
QJsonObject verdictJson(const SimVerdict& v);

}  // namespace tessaron

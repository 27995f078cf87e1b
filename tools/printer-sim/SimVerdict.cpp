/*
 * Turns a SimVerdict into its two outward forms: one English line joined from simtext pieces, and
 * a JSON object holding every field. SimServer::publish prints the line after each connection and
 * adds the printer address and a connection count to the object before writing the report.
 */
#include "SimVerdict.h"

#include "SimTexts.h"

#include <QJsonArray>

namespace tessaron {

QString firmwareName(SimVerdict::Firmware f) {
    switch (f) {
        case SimVerdict::Firmware::Accepted:
            return QStringLiteral("accepted");
        case SimVerdict::Firmware::Rejected:
            return QStringLiteral("rejected");
        // None falls out of the switch to the shared return, so any value outside the three also
        // reads "none".
        case SimVerdict::Firmware::None:
            break;
    }
    return QStringLiteral("none");
}

QString verdictLine(const SimVerdict& v) {
    using namespace simtext;
    QStringList parts;
    // A refused connection skips the firmware, record, serial and flash pieces but still gets
    // bytes, the drop and any problems below.
    if (v.refused) {
        parts << kRefused;
    } else {
        switch (v.firmware) {
            case SimVerdict::Firmware::Accepted:
                parts << kFirmwareAccepted;
                break;
            case SimVerdict::Firmware::Rejected:
                parts << kFirmwareRejected;
                break;
            case SimVerdict::Firmware::None:
                parts << kFirmwareNone;
                break;
        }
        parts << kRecords.arg(v.records);
        parts << (v.firstBadLine > 0 ? kBadRecordsFirst.arg(v.badRecords).arg(v.firstBadLine)
                                     : kBadRecords.arg(v.badRecords));
        // An empty serial that was not written reads "no serial number". A non-empty one reads
        // written or not written with its value.
        if (v.serialNumber.isEmpty() && !v.serialNumberWritten)
            parts << kNoSerial;
        else
            parts
                << (v.serialNumberWritten ? kSerialWritten : kSerialNotWritten).arg(v.serialNumber);
        // For example, ["nv-bit-image", "nv-user"] becomes "flash cleared: NV bit image and NV
        // user"; an empty list gives "no flash area cleared".
        QStringList areas;
        for (const auto& a : v.flashCleared)
            areas << (a == kAreaBitImage ? kAreaBitImageShown
                      : a == kAreaUser   ? kAreaUserShown
                                         : a);
        parts << (areas.isEmpty() ? kNoFlashCleared
                                  : kFlashCleared.arg(areas.join(QStringLiteral(" and "))));
    }
    parts << kBytesReceived.arg(v.bytesReceived);
    if (v.droppedAfterLines > 0) parts << kDropped.arg(v.droppedAfterLines);
    // The firmware's first problem comes before the other errors, and each gets its own "problem:
    // " piece.
    if (!v.firstProblem.isEmpty()) parts << kProblem.arg(v.firstProblem);
    for (const auto& e : v.errors) parts << kProblem.arg(e);
    return parts.join(QStringLiteral(", "));
}

QJsonObject verdictJson(const SimVerdict& v) {
    QJsonObject o;
    o[QStringLiteral("firmware")] = firmwareName(v.firmware);
    o[QStringLiteral("records")] = v.records;
    o[QStringLiteral("badRecords")] = v.badRecords;
    o[QStringLiteral("firstBadLine")] = v.firstBadLine;
    o[QStringLiteral("firstProblem")] = v.firstProblem;
    // The 64-bit counts go in as JSON numbers, which are doubles and stay exact up to 2^53.
    o[QStringLiteral("dataBytes")] = static_cast<double>(v.dataBytes);
    o[QStringLiteral("serialNumber")] = v.serialNumber;
    o[QStringLiteral("serialNumberWritten")] = v.serialNumberWritten;
    o[QStringLiteral("flashCleared")] = QJsonArray::fromStringList(v.flashCleared);
    o[QStringLiteral("printed")] = QJsonArray::fromStringList(v.printed);
    o[QStringLiteral("accessRejected")] = v.accessRejected;
    o[QStringLiteral("errors")] = QJsonArray::fromStringList(v.errors);
    o[QStringLiteral("bytesReceived")] = static_cast<double>(v.bytesReceived);
    o[QStringLiteral("droppedAfterLines")] = v.droppedAfterLines;
    o[QStringLiteral("refused")] = v.refused;
    return o;
}

}  // namespace tessaron

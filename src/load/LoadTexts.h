#pragma once

#include <QString>

// What the load shows the operator, and the fixed records it sends, in one place.
namespace tessaron::loadtext {

// Serial-number check at START.
inline const QString kSerialTooShort = QStringLiteral("Serial number Error!! (6 columns or less)");
inline const QString kSerialTitle = QStringLiteral("S/No. ERROR!!");

// The printer's one-byte answers after CR and after LP.
inline const QString kResponse1 =
    QStringLiteral("(1) There is a different response from printer. Data=");
inline const QString kResponse2 =
    QStringLiteral("(2) There is a different response from printer. Data=");
inline const QString kResponseHexMark = QStringLiteral("h");
inline const QString kResponseTitle = QStringLiteral("Communication ERROR!!");

// Firmware transfer.
inline const QString kLoadFailed = QStringLiteral("Failed the firmware loading.");
inline const QString kLoadFailedTitle = QStringLiteral("Loading ERROR!!");
inline const QString kTimeLead = QStringLiteral("Time: ");
inline const QString kTimeMinutes = QStringLiteral("m");
inline const QString kTimeSeconds = QStringLiteral("sec.");
inline const QString kPercentSign = QStringLiteral("%");
inline const QString kProgressStart = QStringLiteral("0%");
inline const QString kProgressDone = QStringLiteral("100%");

// Serial-number step.
inline const QString kLoadSerialCaption = QStringLiteral("Load S/No.");

// Our own texts, for failures the printer family's protocol leaves open. The window's
// text box never lets these serial numbers through; a script can.
inline const QString kSerialTooLong = QStringLiteral("Serial number Error!! (11 columns or more)");
inline const QString kSerialBadCharacter =
    QStringLiteral("Serial number Error!! (printable ASCII characters only)");
inline const QString kSerialWriteFailed = QStringLiteral("Failed the serial number loading.");
inline const QString kFileUnreadable = QStringLiteral("The firmware file cannot be read: ");
inline const QString kFileNotOpen = QStringLiteral("The file is not open.");
inline const QString kLineTooLong =
    QStringLiteral("A line of the firmware file is longer than %1 bytes.");
inline const QString kRunStopped = QStringLiteral("The load stopped: ");

// The serial-number record: a fixed header, the number at printer address 0FFFD0, and a
// fixed termination. Line ends are a line feed alone, whatever AddCRCode says.
inline const QString kSerialHeaderRecord = QStringLiteral("S00E000052202020202020204D4F54CF");
inline const QString kSerialTrailerRecord = QStringLiteral("S804050000F6");
inline const QString kSerialAddress = QStringLiteral("0FFFD0");
inline const QString kLineFeedHex = QStringLiteral("0A");
inline const QString kS2TypeHex = QStringLiteral("5332");  // the letters S2
inline const QString kCarriageReturnHex = QStringLiteral("0D");

}  // namespace tessaron::loadtext

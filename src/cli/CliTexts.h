#pragma once

#include <QString>

// What the command line says of its own (the engine's messages are printed as they are).
namespace tessaron::clitext {

inline const QString kProgram = QStringLiteral("tessaron-cli");
inline const QString kInterface = QStringLiteral("Interface: ");
inline const QString kDone = QStringLiteral("Completed. ");
inline const QString kFailed = QStringLiteral("FAILED: ");
inline const QString kNextSerial = QStringLiteral("Next serial number: ");
inline const QString kRefusedSize =
    QStringLiteral("The file is %1 bytes; firmware files of 39,000 to 1,289,099 bytes are accepted.");
inline const QString kSettingsUnreadable = QStringLiteral("cannot read the settings file ");
inline const QString kCheckUnreadable = QStringLiteral("cannot read ");
inline const QString kClearSent = QStringLiteral("Completed. The clear command and its print job were sent: ");
inline const QString kAreaBitImage = QStringLiteral("NV bit image area");
inline const QString kAreaUser = QStringLiteral("NV user area");

// Why a job failed, where the window would show nothing.
inline const QString kStopOpen = QStringLiteral("the link to the printer could not be opened");
inline const QString kStopCR = QStringLiteral("the printer did not take the CR command");
inline const QString kStopResponseCR = QStringLiteral("the printer gave no answer, or a wrong one, after CR");
inline const QString kStopResponseLP = QStringLiteral("the printer gave no answer, or a wrong one, after LP");
inline const QString kStopNotReady = QStringLiteral("the printer was not ready to take the firmware");
inline const QString kStopTransfer = QStringLiteral("the firmware did not reach the printer");
inline const QString kStopSerial = QStringLiteral("the serial number did not reach the printer");
inline const QString kStopSerialRefused = QStringLiteral("the serial number was refused");
inline const QString kStopOther = QStringLiteral("the job stopped");
inline const QString kClearFailed = QStringLiteral("the clear command or its print job did not reach the printer");
inline const QString kBadSerial =
    QStringLiteral("the serial number must be 7 to 10 printable ASCII characters");

}  // namespace tessaron::clitext

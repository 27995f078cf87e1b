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
inline const QString kCannotOpen = QStringLiteral("cannot open the firmware file %1: %2");
inline const QString kFileRefused =
    QStringLiteral("%1 is refused: it would not load; no printer was contacted");
inline const QString kNoCheckHint =
    QStringLiteral("(tessaron-cli check shows the whole list; --no-check sends such a file all the same)");
inline const QString kSizeInRange =
    QStringLiteral("size: %1 bytes, in the range the window accepts (39,000 to 1,289,099 bytes)");
inline const QString kSizeOutOfRange =
    QStringLiteral("size: %1 bytes, outside the range the window accepts (39,000 to 1,289,099 bytes)");
inline const QString kUnknownHost = QStringLiteral("--lan: cannot find the printer %1: %2");
inline const QString kCannotWriteReport = QStringLiteral("cannot write the report %1: %2");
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
inline const QString kInterrupted =
    QStringLiteral("stopped by Ctrl-C, SIGTERM or SIGHUP; the link was closed");
inline const QString kStoppedLead = QStringLiteral("STOPPED: ");
inline const QString kStoppedBeforeStart =
    QStringLiteral("stopped by Ctrl-C, SIGTERM or SIGHUP before any printer was contacted");
inline const QString kSeeHelp = QStringLiteral(" (see tessaron-cli --help)");
inline const QString kNoSuchFile = QStringLiteral("no such file");
inline const QString kIsFolder = QStringLiteral("it is a folder");
inline const QString kSamePrinter =
    QStringLiteral("the same printer twice: %1 and %2 both go to %3");
inline const QString kNoDescriptors = QStringLiteral(
    "the limit of %1 open files leaves no room for even one printer's job (%2 files each); "
    "raise it (ulimit -n) and try again");
inline const QString kInWaves = QStringLiteral(
    "%1 printers at once would need %2 open files and the limit is %3: they are loaded %4 at a "
    "time, each starting when one before it has ended");
inline const QString kJournalLost =
    QStringLiteral("the journal could not be reached, so no printer was contacted: %1");
inline const QString kJournalMarkFailed = QStringLiteral(
    "the journal could not note serial number %1 as sent, so its record was not sent: %2");
inline const QString kJournalNotKept =
    QStringLiteral("%1: the journal could not record the end of this job: %2");
inline const QString kJournalNeeded = QStringLiteral(
    "--serial-no auto draws its numbers from the journal; it cannot go with --no-journal");
inline const QString kNoJournalRows = QStringLiteral("The journal holds no jobs.");
inline const QString kBadSerial =
    QStringLiteral("the serial number must be 7 to 10 printable ASCII characters");

}  // namespace tessaron::clitext

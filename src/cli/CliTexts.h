/*
 * Fixed texts the command line prints itself. Some carry %1 to %4 placeholders, which callers fill
 * in order with QString::arg. Others are prefixes that end in a space or ": ", because the value
 * is written directly after them.
 */
#pragma once

#include <QString>

// What the command line says of its own (the engine's messages are printed as they are).
namespace tessaron::clitext {

// Error lines begin with this name followed by ": ".
inline const QString kProgram = QStringLiteral("tessaron-cli");
inline const QString kInterface = QStringLiteral("Interface: ");
// Followed directly by the job's load time.
inline const QString kDone = QStringLiteral("Completed. ");
inline const QString kFailed = QStringLiteral("FAILED: ");
inline const QString kNextSerial = QStringLiteral("Next serial number: ");
// %1 is the file's size in bytes, printed when the window's own check refuses the file.
inline const QString kRefusedSize =
    QStringLiteral("The file is %1 bytes; firmware files of 39,000 to 1,289,099 bytes are accepted.");
inline const QString kSettingsUnreadable = QStringLiteral("cannot read the settings file ");
inline const QString kCheckUnreadable = QStringLiteral("cannot read ");
// %1 is the path and %2 the reason, either from fileProblem or from the read failure.
inline const QString kCannotOpen = QStringLiteral("cannot open the firmware file %1: %2");
inline const QString kFileRefused =
    QStringLiteral("%1 is refused: it would not load; no printer was contacted");
inline const QString kNoCheckHint =
    QStringLiteral("(tessaron-cli check shows the whole list; --no-check sends such a file all the same)");
// %1 is the size. The range in these words is literal text and does not come from the constants
// runCheck compares against.
inline const QString kSizeInRange =
    QStringLiteral("size: %1 bytes, in the range the window accepts (39,000 to 1,289,099 bytes)");
inline const QString kSizeOutOfRange =
    QStringLiteral("size: %1 bytes, outside the range the window accepts (39,000 to 1,289,099 bytes)");
// %1 is the host name; %2 is the resolver's error, or a note that the host has no IPv4 address.
inline const QString kUnknownHost = QStringLiteral("--lan: cannot find the printer %1: %2");
inline const QString kCannotWriteReport = QStringLiteral("cannot write the report %1: %2");
inline const QString kClearSent = QStringLiteral("Completed. The clear command and its print job were sent: ");
inline const QString kAreaBitImage = QStringLiteral("NV bit image area");
inline const QString kAreaUser = QStringLiteral("NV user area");

inline const QString kStoppedLead = QStringLiteral("STOPPED: ");
// Used both as the printed line and as the reason stored in every journal row that was begun.
inline const QString kStoppedBeforeStart =
    QStringLiteral("stopped by Ctrl-C, SIGTERM or SIGHUP before any printer was contacted");
// The leading space matters because usageError writes this directly after the reason.
inline const QString kSeeHelp = QStringLiteral(" (see tessaron-cli --help)");
// Returned by fileProblem in place of the system's error text.
inline const QString kNoSuchFile = QStringLiteral("no such file");
inline const QString kIsFolder = QStringLiteral("it is a folder");
// %1 and %2 are the two jobs' names as given, and %3 is the printer they resolve to.
inline const QString kSamePrinter =
    QStringLiteral("the same printer twice: %1 and %2 both go to %3");
// %1 is the limit on open files and %2 is what one job needs.
inline const QString kNoDescriptors = QStringLiteral(
    "the limit of %1 open files leaves no room for even one printer's job (%2 files each); "
    "raise it (ulimit -n) and try again");
// %1 printers, %2 files needed, %3 limit, %4 jobs run at a time.
inline const QString kInWaves = QStringLiteral(
    "%1 printers at once would need %2 open files and the limit is %3: they are loaded %4 at a "
    "time, each starting when one before it has ended");
inline const QString kJournalNotKept =
    QStringLiteral("%1: the journal could not record the end of this job: %2");
inline const QString kJournalNeeded = QStringLiteral(
    "--serial-no auto draws its numbers from the journal; it cannot go with --no-journal");
inline const QString kNoJournalRows = QStringLiteral("The journal holds no jobs.");
inline const QString kUnsentNumbers = QStringLiteral(
    "Numbers reserved by jobs that never finished. Their record never left (a number is noted "
    "as sent before it goes out), so no printer has them; they stay out of --serial-no auto "
    "until released. Once the job's process is known to be gone (not running on any station), "
    "free each with: tessaron-cli journal --release NUMBER");
inline const QString kUnsentNumber = QStringLiteral("%1 (job %2)");
// %1 appears twice, and arg replaces every occurrence of the lowest placeholder.
inline const QString kEarlierJournal = QStringLiteral(
    "an earlier version kept its journal at %1; the journal's place is now %2. Move it there "
    "(with its -wal and -shm files, while no tessaron runs), or name it with --journal %1");
// Printed through usageError, so the help hint follows it.
inline const QString kBadSerial =
    QStringLiteral("the serial number must be 7 to 10 printable ASCII characters");

}  // namespace tessaron::clitext

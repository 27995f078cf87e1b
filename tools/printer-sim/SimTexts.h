/*
 * Holds every text the simulated printer, its verdicts and its command line show, as constant
 * QStrings that callers fill with QString::arg. Placeholders are numbered %1, %2 and so on, and
 * each arg call fills the lowest number still left, so chained calls fill them in order. Some of
 * these strings are also compared, not just shown: verdictLine matches the report names of the
 * flash areas to pick what it prints.
 */
#pragma once

#include <QString>

// What the simulated printer says, in one place.
namespace tessaron::simtext {

// The confirmation lines of the flash-clear print jobs, as the printer prints them.
inline const QString kNvbiClear = QStringLiteral("NVBI CLEAR");
inline const QString kNvuserClear = QStringLiteral("NVUSER CLEAR");

// Flash areas: the name in the report, and as shown on the verdict line.
inline const QString kAreaBitImage = QStringLiteral("nv-bit-image");
// The report keeps these names as they stand. verdictLine swaps exactly these two for the shown
// names below, and passes any other area name through unchanged.
inline const QString kAreaUser = QStringLiteral("nv-user");
// Shown names appear only on the verdict line, where two cleared areas are joined by " and ".
inline const QString kAreaBitImageShown = QStringLiteral("NV bit image");
inline const QString kAreaUserShown = QStringLiteral("NV user");

// Faults in what arrived.
inline const QString kWrongAccessCode = QStringLiteral("wrong access code in the %1 command");
// The %1 in these fault texts takes a word or count from the caller. They carry no "problem:"
// prefix; verdictLine adds kProblem around each problem it lists.
inline const QString kUnknownCommand = QStringLiteral("unknown command %1");
inline const QString kLpWithoutCr = QStringLiteral("LP command without a CR command before it");
inline const QString kEmptyLoad =
    QStringLiteral("the loading mode was entered but no records followed");
inline const QString kCutInsideCommand =
    QStringLiteral("the connection ended inside a command (%1 of 21 bytes)");
inline const QString kStrayBytes = QStringLiteral("%1 bytes arrived outside the loading mode");
inline const QString kJobMissing = QStringLiteral("no %1 print job followed the %2 command");
// From its wording, kJobShort takes the job name, the bytes that came and the full length, in that
// order. The three-argument fills need as many arg calls, or %3 stays in the text.
inline const QString kJobShort = QStringLiteral("the %1 print job ended after %2 of %3 bytes");
inline const QString kJobDiffers =
    QStringLiteral("the %1 print job differs at byte %2 (%3h, %4h expected)");
inline const QString kSerialRecordBad = QStringLiteral("serial-number record: %1");
inline const QString kLineProblem = QStringLiteral("line %1: %2");
// These carry only a count, for a list cut short where it is built.
inline const QString kMoreProblems = QStringLiteral("... and %1 more problems");
inline const QString kMorePrinted = QStringLiteral("... and %1 more lines");

// The verdict line after each connection, built from these pieces joined by ", ".
inline const QString kFirmwareAccepted = QStringLiteral("firmware accepted");
inline const QString kFirmwareRejected = QStringLiteral("firmware rejected");
inline const QString kFirmwareNone = QStringLiteral("no firmware");
inline const QString kRecords = QStringLiteral("%1 records");
inline const QString kBadRecords = QStringLiteral("%1 bad records");
inline const QString kBadRecordsFirst = QStringLiteral("%1 bad records (first on line %2)");
inline const QString kSerialWritten = QStringLiteral("serial number %1 written");
// The written and not-written forms both need the serial number. kNoSerial stands alone when none
// came and none was written.
inline const QString kSerialNotWritten = QStringLiteral("serial number %1 not written");
inline const QString kNoSerial = QStringLiteral("no serial number");
inline const QString kFlashCleared = QStringLiteral("flash cleared: %1");
inline const QString kNoFlashCleared = QStringLiteral("no flash area cleared");
inline const QString kBytesReceived = QStringLiteral("%1 bytes received");
// Added only when the simulator cut the connection itself, after a count above 0.
inline const QString kDropped = QStringLiteral("dropped by the simulator after %1 lines");
inline const QString kProblem = QStringLiteral("problem: %1");
// A refused connection still gets the byte count and any problems after this piece.
inline const QString kRefused = QStringLiteral("connection refused by the simulator");
inline const QString kVerdictFrom = QStringLiteral("verdict %1: %2");
inline const QString kPrinted = QStringLiteral("printed: %1");

// The program around the printer.
inline const QString kListening = QStringLiteral("listening on %1");
inline const QString kCannotListen = QStringLiteral("cannot listen on %1: %2");
// This goes through the server's err callback, so main sends it to stderr; the verdict itself
// still goes out.
inline const QString kCannotWriteReport = QStringLiteral("cannot write the report %1: %2");
inline const QString kSampleWritten = QStringLiteral("wrote %1: %2 bytes, %3");
inline const QString kCannotWriteSample = QStringLiteral("cannot write %1: %2");
// main prints this under every usage error before exiting with status 2.
inline const QString kTryHelp = QStringLiteral("try tessaron-printer-sim --help");
inline const QString kBadListen =
    QStringLiteral("--listen wants HOST:PORT, for example 127.0.0.1:9100; got \"%1\"");
// Three placeholders: the option, the smallest value it takes and the text that was given.
inline const QString kBadNumber =
    QStringLiteral("%1 wants a whole number of at least %2; got \"%3\"");
inline const QString kMissingValue = QStringLiteral("%1 needs a value");
inline const QString kUnknownOption = QStringLiteral("unknown option \"%1\"");
inline const QString kSizeWithoutSample = QStringLiteral("--size goes with --make-sample");
inline const QString kSampleAlone =
    QStringLiteral("--make-sample takes only --size; it does not start the printer");

// Takes the HOST:PORT as it was written.
inline const QString kListenTwice = QStringLiteral("--listen %1 is given twice");

// The %1 to %3 in the --size line must be filled before printing, or they show literally. The exit
// statuses listed at the end match the returns in main.
inline const QString kHelp = QStringLiteral(
    "Usage: tessaron-printer-sim [--listen HOST:PORT]... [--report FILE]\n"
    "                            [--close-after-lines N] [--refuse] [--once]\n"
    "       tessaron-printer-sim --make-sample FILE [--size BYTES]\n"
    "       tessaron-printer-sim --help | --version\n"
    "\n"
    "A simulated printer on TCP: it takes one job per connection, many connections side\n"
    "by side, checks every maintenance command, firmware record, serial-number record\n"
    "and flash-clear print job that arrives, and prints a one-line verdict after each\n"
    "connection.\n"
    "\n"
    "  --listen HOST:PORT       where to listen (default 127.0.0.1:9100; port 0 picks a\n"
    "                           free port, shown in the output); give it several times\n"
    "                           for a rack of printers, each address one printer\n"
    "  --report FILE            also keep the verdicts in FILE as JSON, one per connection\n"
    "                           with the address of its printer (rewritten whole after each)\n"
    "  --close-after-lines N    drop the connection after N firmware lines\n"
    "  --refuse                 close every connection at once\n"
    "  --once                   exit after the first connection (on every address)\n"
    "  --make-sample FILE       write a sound S0/S2/S8 firmware file and exit\n"
    "  --size BYTES             its exact size (default %1; the load accepts %2 to %3)\n"
    "\n"
    "Exit status: 0 done, 1 cannot listen or write, 2 bad usage.");

}  // namespace tessaron::simtext

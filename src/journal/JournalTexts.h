/*
 * Holds the message templates the journal shows the operator. Each arg() fills the lowest-numbered
 * placeholder still in the text, and every place it occurs, so chained calls must follow the order
 * %1, %2, %3. For example, seriesPrefixProblem fills kBadPrefix with the prefix as given and then
 * the shortest and longest allowed lengths.
 */
#pragma once

#include <QString>

// What the journal tells the operator, in one place. %1 and %2 are filled in by arg().
namespace tessaron::journaltext {

inline const QString kBadUrl = QStringLiteral(
    "The journal location %1 is not a usable PostgreSQL address; write it as "
    "postgresql://USER@HOST:PORT/DBNAME (the password comes from PGPASSWORD or ~/.pgpass).");
inline const QString kPasswordInUrl = QStringLiteral(
    "The journal location %1 carries a password; give it through PGPASSWORD or ~/.pgpass "
    "instead.");
// %1 is the missing driver's name and %2 a package that provides it.
inline const QString kNoDriver =
    QStringLiteral("The journal needs the Qt SQL driver %1, which is not installed (Debian: %2).");
inline const QString kCannotOpen = QStringLiteral("Cannot open the journal at %1: %2");
inline const QString kNotADatabase = QStringLiteral(
    "The journal file %1 is not an SQLite database; it is left as it is. Name another file.");
inline const QString kForeignDatabase = QStringLiteral(
    "The journal file %1 is an SQLite database of another program; it is left as it is. "
    "Name another file.");
inline const QString kNotAFile = QStringLiteral("The journal location %1 is not a file.");
inline const QString kCannotRead = QStringLiteral("Cannot read the journal file %1: %2");
// %2 is the version found in the database and %3 this program's schema version.
inline const QString kNewerSchema = QStringLiteral(
    "The journal at %1 has schema version %2, newer than this program's %3; use a newer "
    "Tessaron.");
inline const QString kUpgradeFailed =
    QStringLiteral("Cannot create or upgrade the journal's tables at %1: %2");
inline const QString kDatabaseError = QStringLiteral("Journal database error: %1");
// %1 occurs twice, and a single arg() fills both places.
inline const QString kNoJournal = QStringLiteral(
    "There is no journal at %1; a new one is only made on purpose: tessaron-cli journal "
    "--init %1");
inline const QString kJournalCreated = QStringLiteral("A new journal was made at %1.");
inline const QString kJournalReady =
    QStringLiteral("The journal at %1 is ready (schema version %2).");
inline const QString kNetworkFileSystem = QStringLiteral(
    "The journal file %1 is on a network file system (%2); an SQLite journal needs a local "
    "disk. Stations that share a journal use a PostgreSQL database "
    "(--journal postgresql://USER@HOST:PORT/DBNAME).");
// Takes three values: the location, the number of seconds waited, and a further detail.
inline const QString kBusy = QStringLiteral(
    "The journal at %1 is busy: another process or station has held it for more than %2 s "
    "(%3). Try again; if it stays busy, look for a process that hangs while holding it.");
inline const QString kServerGone = QStringLiteral("The journal at %1 cannot be reached: %2");
inline const QString kConnectionClosed = QStringLiteral("the connection to it is closed");
inline const QString kStopped =
    QStringLiteral("The journal at %1 was not written: the command was stopped.");
inline const QString kNoSuchJob = QStringLiteral("The journal has no job %1.");
inline const QString kNotHeld = QStringLiteral("Serial number %1 is not held by job %2.");

inline const QString kBadPrefix = QStringLiteral(
    "The serial-number series %1 cannot be used: it needs %2 to %3 printable characters, so "
    "that with four digits it makes a serial number.");
// %2 and %3 are the first and last numbers of the series, <prefix>0001 and <prefix>9999.
inline const QString kSeriesUsedUp = QStringLiteral(
    "The serial-number series %1 is used up: %2 to %3 are all taken; start a new series with "
    "--serial-prefix.");
// The refused texts point the operator to --reuse-serial; the matching reused texts below are
// warnings that the number is being written again.
inline const QString kWrittenRefused = QStringLiteral(
    "Serial number %1 has already been written into a printer; give --reuse-serial if this "
    "printer is meant to get it again.");
inline const QString kWrittenReused =
    QStringLiteral("Serial number %1 has already been written into a printer; writing it again.");
inline const QString kUncertainRefused = QStringLiteral(
    "Serial number %1 was sent to a printer before without confirmation and may be in that "
    "printer; give --reuse-serial if this printer is meant to get it.");
inline const QString kUncertainReused = QStringLiteral(
    "Serial number %1 was sent to a printer before without confirmation; writing it again.");
// %1 occurs twice, once in the command that frees the number; %2 is the holding job's id.
inline const QString kReservedRefused = QStringLiteral(
    "Serial number %1 is reserved by job %2, which has not finished; if that job's process "
    "is gone, free the number with: tessaron-cli journal --release %1");
// This and the three texts below match the outcomes of an operator's release: released, not in the
// ledger, refused because written, and refused because uncertain.
inline const QString kReleased = QStringLiteral("Serial number %1 is free again.");
inline const QString kNotInLedger = QStringLiteral("Serial number %1 is not held in the journal.");
inline const QString kReleaseWritten =
    QStringLiteral("Serial number %1 has been written into a printer; it is not released.");
inline const QString kReleaseUncertain = QStringLiteral(
    "Serial number %1 was sent to a printer without confirmation and may be in it; it is not "
    "released.");

}  // namespace tessaron::journaltext

/*
 * Holds the fixed English texts that the line code puts into journal rows and operator messages:
 * why a job stopped, why the journal failed, and the questions asked before a serial number is
 * written again. Placeholders %1 to %4 are filled by QString::arg where a text is used, as
 * StationJournal::markSent does with kJournalMarkFailed and finish does with kWrittenAgain.
 */
#pragma once

#include <QString>

// What a printer's job says of its own, where the window would show nothing.
namespace tessaron::linetext {

// Why a job failed.
inline const QString kStopOpen = QStringLiteral("the link to the printer could not be opened");
inline const QString kStopCR = QStringLiteral("the printer did not take the CR command");
inline const QString kStopResponseCR = QStringLiteral("the printer gave no answer, or a wrong one, after CR");
inline const QString kStopResponseLP = QStringLiteral("the printer gave no answer, or a wrong one, after LP");
inline const QString kStopNotReady = QStringLiteral("the printer was not ready to take the firmware");
inline const QString kStopTransfer = QStringLiteral("the firmware did not reach the printer");
inline const QString kStopSerial = QStringLiteral("the serial number did not reach the printer");
inline const QString kStopSerialRefused = QStringLiteral("the serial number was refused");
inline const QString kStopOther = QStringLiteral("the job stopped");
// stopText returns this for all three clear stop causes.
inline const QString kClearFailed = QStringLiteral("the clear command or its print job did not reach the printer");
inline const QString kInterrupted = QStringLiteral(
    "stopped by Ctrl-C, SIGTERM or SIGHUP; the link was closed");
inline const QString kJournalLost =
    QStringLiteral("the journal could not be reached, so no printer was contacted: %1");
// Filled in markSent with the serial number and then the journal's own reason.
inline const QString kJournalMarkFailed = QStringLiteral(
    "the journal could not note serial number %1 as sent, so its record was not sent: %2");

// The journal of the window's jobs.
inline const QString kJournalTitle = QStringLiteral("Journal");
// The \r\n breaks the message box text into lines, as it does in the other window texts.
inline const QString kJournalUnusable = QStringLiteral(
    "The journal %1 cannot be used: %2\r\nLoads and flash clears go on without being recorded. "
    "Serial numbers are not written while the journal cannot check them.");
inline const QString kSerialNeedsJournal = QStringLiteral(
    "Serial number %1 is not written: the journal %2 cannot be used, so nothing can check "
    "that the number is new.");
// The four placeholders are filled in the order they appear in the text.
inline const QString kAskWritten = QStringLiteral(
    "Serial number %1 was written on %2 into %3 (station %4).\r\nWrite it again?");
inline const QString kAskUncertain = QStringLiteral(
    "Serial number %1 was sent on %2 to %3 (station %4), but the printer never confirmed "
    "it: the printer may hold it.\r\nWrite it again?");
inline const QString kAskUnknownJob = QStringLiteral("Serial number %1 is in the journal as %2.\r\nWrite it again?");
// finish puts this in place of the caller's reason when a reused number was confirmed.
inline const QString kWrittenAgain = QStringLiteral("serial number %1 written again");

}  // namespace tessaron::linetext

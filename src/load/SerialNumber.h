#pragma once

#include <QChar>
#include <QDate>
#include <QString>

namespace tessaron {

// The serial number a printer carries is written as characters at printer address 0FFFD0;
// the window's text box holds 7 to 10 of them.
constexpr int kSerialNoMinLength = 7;
constexpr int kSerialNoMaxLength = 10;

// The default number for a day: two-digit year, month character (1..9, X, Y, Z), "0001".
// 5 October 2026 gives 26X0001.
QString DefaultSerialNo(const QDate& today = QDate::currentDate());

// The number as the record and the advance see it: the text with blanks removed at both
// ends (blanks only; any other character is part of the number).
QString trimSerialNo(const QString& text);

// Characters a serial number may hold: printable ASCII, blank to tilde. Anything else would
// take more than one byte in the record, or put a control code into the printer's memory.
// The window's text box refuses any other, and checkSerialNo refuses a number with one.
bool isAcceptableSerialChar(QChar c);

enum class SerialNoProblem { None, TooShort, TooLong, BadCharacter };
// Whether a trimmed number can be written to a printer.
SerialNoProblem checkSerialNo(const QString& trimmed);

// The three records (S0 header, S2 with the number upper-cased, S8 termination), each
// ended by a line feed, as hex text ready for the send dispatch.
QString MakeSerialRecords(const QString& trimmed);

// S-record checksum of hex text: ones' complement of the low byte of the sum of the digit
// pairs (an odd last digit is ignored), as two upper-case hex digits.
QString Get_CheckSUM(const QString& hex);

// The next printer's number: the last four characters read as a decimal number (blanks
// skipped, reading stops at the first other character), plus one, as four digits. The
// length stays: 26X0001 -> 26X0002, 26X9999 -> 26X0000, 26X12AB -> 26X0013.
QString NextSerialNo(const QString& trimmed);

}  // namespace tessaron

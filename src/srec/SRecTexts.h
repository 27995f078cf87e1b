/*
 * Message templates shared by the S-record parser, the checker and the sample generator. Each %1,
 * %2 is filled by QString::arg in order, so a caller's arguments must follow the order the text
 * reads.
 */
#pragma once

#include <QString>

// What the S-record checker and the sample generator say, in one place.
namespace tessaron::srectext {

// Faults of one line. %1.. are filled in by the checker.
inline const QString kEmptyLine = QStringLiteral("empty line");
inline const QString kNoLeadingS = QStringLiteral("does not start with S");
inline const QString kNoType = QStringLiteral("no record type after the S");
// %1 is a character as shownChar writes it, for example "'X'" or "byte 0Dh".
inline const QString kUnknownType =
    QStringLiteral("%1 after the S is not a record type (S0 to S9)");
inline const QString kReservedType = QStringLiteral("S4 is a reserved record type");
// %2 is a 1-based column that counts the S and the type digit, so the first hex digit is column 3.
inline const QString kNotHex = QStringLiteral("%1 at column %2 is not a hex digit");
inline const QString kNoCount = QStringLiteral("no count");
inline const QString kHalfByte =
    QStringLiteral("odd number of hex digits (half a byte at the end)");
// %1 is the count byte, and %2 is the number of bytes actually found after it.
inline const QString kCountMismatch =
    QStringLiteral("the count says %1 bytes follow, the line holds %2");
// %1 is the count as two hex digits, and %3 is the address width in bits.
inline const QString kTooShortForType =
    QStringLiteral("count %1 is too short for an S%2 record (%3-bit address and a checksum)");
// %3 and %4 are two-digit hex counts: the count required and the count found.
inline const QString kWrongAddressLength =
    QStringLiteral("an S%1 record has a %2-bit address and no data: count must be %3, is %4");
// Both values are two hex digits: the checksum stated on the line, then the one computed.
inline const QString kChecksum = QStringLiteral("checksum is %1, the record's bytes give %2");
inline const QString kPastAddressSpace =
    QStringLiteral("data runs past the end of the %1-bit address space");
// %1 is the address field of the S5/S6 record; %2 is the number of data records that came before
// it.
inline const QString kRecordCount =
    QStringLiteral("the record count says %1, but %2 data records came before it");
inline const QString kMixedData = QStringLiteral("S%1 data record among S%2 data records");
inline const QString kEndMismatch =
    QStringLiteral("S%1 end record does not match the S%2 data records (S%3 expected)");
inline const QString kSecondEnd = QStringLiteral("a second end record (the first is on line %1)");
inline const QString kAfterEnd = QStringLiteral("a record after the end record on line %1");
// %1 is the number of lines the single line would have been.
inline const QString kLoneLineFeeds = QStringLiteral(
    "the lines end in LF alone, but a line ends only at CR or CR LF: these %1 lines would be "
    "sent as one line, which the printer cannot take; convert the line ends to CR LF");
inline const QString kTooLong = QStringLiteral("longer than any S-record");
inline const QString kCutOff = QStringLiteral("cut off: the line end never came");

// Faults of the file as a whole.
inline const QString kEmptyFile = QStringLiteral("the file is empty");
inline const QString kNoData = QStringLiteral("no data records (S1, S2 or S3)");
// %1 is the end type that pairs with the data type already seen.
inline const QString kNoEnd = QStringLiteral("no end record (S%1 expected)");
inline const QString kNoEndAny = QStringLiteral("no end record (S7, S8 or S9)");

// How a problem and the summary are shown.
inline const QString kLineProblem = QStringLiteral("line %1: %2");
inline const QString kFileProblem = QStringLiteral("file: %1");
// %4 to %6 are hex addresses padded to the width of the data type.
inline const QString kSummary =
    QStringLiteral("%1 records (%2), %3 data bytes, addresses %4 to %5, start address %6");
inline const QString kSummaryNoData = QStringLiteral("%1 records (%2), no data bytes");
// %1 is the number of problems counted but not kept.
inline const QString kMoreProblems = QStringLiteral("... and %1 more problems");

// The sample generator.
inline const QString kSampleHeader = QStringLiteral("TESSARON SAMPLE");
inline const QString kSampleTooSmall =
    QStringLiteral("a sample firmware file needs at least %1 bytes, %2 asked");
inline const QString kSampleTooLarge =
    QStringLiteral("a sample firmware file holds at most %1 bytes, %2 asked");

}  // namespace tessaron::srectext

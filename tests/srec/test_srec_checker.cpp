#include "srec/SRecChecker.h"
#include "srec/SRecord.h"
#include "srec/SampleFirmware.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

using namespace tessaron;

namespace tessaron {
// Lets GoogleTest print a failed problem comparison as the checker's own text. It sits in the
// namespace of SRecProblem so that argument-dependent lookup finds it.
void PrintTo(const SRecProblem& p, std::ostream* os) {
    *os << problemText(p).toStdString();
}
}  // namespace tessaron

namespace {

// Every line, the last one included, gets CR LF, so these files end with a line end, and an empty
// string gives an empty line.
QByteArray crlf(std::initializer_list<const char*> lines) {
    QByteArray out;
    for (const char* l : lines) out += QByteArray(l) + "\r\n";
    return out;
}

// A well-known S1 file: header, three data records, a record count, the end record.
const char* const kS1File[] = {
    "S00F000068656C6C6F202020202000003C",
    "S11F00007C0802A6900100049421FFF07C6C1B787C8C23783C6000003863000026",
    "S11F001C4BFFFFE5398000007D83637880010014382100107C0803A64E800020E9",
    "S111003848656C6C6F20776F726C642E0A0042",
    "S5030003F9",
    "S9030000FC",
};

// Joins the six lines of kS1File the same way crlf does.
QByteArray s1File() {
    QByteArray out;
    for (const char* l : kS1File) out += QByteArray(l) + "\r\n";
    return out;
}

// A sound S2 file of some 25 lines, with line `lineNo` replaced by `replacement`.
QByteArray sampleWithLine(int lineNo, const QByteArray& replacement) {
    // Lines are numbered from 1, so lineNo 17 replaces index 16. The size 2000 is even, so the
    // generated file already ends in CR LF, and the added "\r\n" keeps that layout.
    auto lines = splitFirmwareLines(*makeSampleFirmware(2000));
    lines[lineNo - 1] = replacement;
    return lines.join("\r\n") + "\r\n";
}

QByteArray sampleLine(int lineNo) {
    // The expected checksum texts in FileTable rely on this giving the same line that
    // sampleWithLine replaces.
    return splitFirmwareLines(*makeSampleFirmware(2000))[lineNo - 1];
}

// The line with its last hex digit changed, so only the checksum is wrong.
QByteArray withBadChecksum(QByteArray line) {
    // Swapping between '0' and '1' always changes the digit and keeps it a hex digit. The line
    // still parses, and only the checksum comparison fails.
    line.back() = line.back() == '0' ? '1' : '0';
    return line;
}

}  // namespace

TEST(SRecord, FormatsTheRecordsThePrinterKnows) {
    // The count covers address, data and checksum: 2 + 11 + 1 = 14 = 0Eh for this S0 record.
    EXPECT_EQ(formatSRecord(0, 0, QByteArray("R       MOT")), "S00E000052202020202020204D4F54CF");
    // An S2 record has a 24-bit address, so the count is 3 + 7 + 1 = 0Bh.
    EXPECT_EQ(formatSRecord(2, 0x0FFFD0, QByteArray("ABC1234")), "S20B0FFFD04142433132333486");
    // The checksum is the ones' complement of the low byte of the sum of count, address and data
    // bytes: 04 + 05 + 00 + 00 = 09h, and its complement is F6h.
    EXPECT_EQ(formatSRecord(8, 0x050000), "S804050000F6");
    EXPECT_EQ(formatSRecord(9, 0), "S9030000FC");
    // Same rule with a 32-bit address: 05 + 00 + 00 + 10 + 00 = 15h gives EAh.
    EXPECT_EQ(formatSRecord(7, 0x1000), "S70500001000EA");
}

TEST(SRecord, ParsesFieldsByType) {
    auto r = parseSRecord("S20B0FFFD04142433132333486");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 2);
    EXPECT_EQ(r->address, 0x0FFFD0u);
    EXPECT_EQ(r->data, QByteArray("ABC1234"));

    // An S3 count of 0Fh = 15 is 4 address bytes, 10 data bytes and a checksum.
    r = parseSRecord("S30F0000100000010203040506070809B3");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->address, 0x1000u);
    EXPECT_EQ(r->data.size(), 10);

    r = parseSRecord("s5030003f9");  // lower case "s" is not a record
    EXPECT_FALSE(r);
    r = parseSRecord("S5030003f9");  // lower-case hex digits are
    ASSERT_TRUE(r);
    EXPECT_EQ(r->address, 3u);
    EXPECT_TRUE(r->data.isEmpty());
}

// Each case names the full list of problems in order, so any extra or missing message fails the
// case.
TEST(SRecChecker, FileTable) {
    struct Case {
        const char* name;
        QByteArray file;
        QList<SRecProblem> problems;  // empty: the file is sound
    };
    const Case cases[] = {
        {"sound S1 file", s1File(), {}},
        {"sound S2 file",
         crlf({"S00E000052202020202020204D4F54CF", "S20B0FFFD04142433132333486", "S804050000F6"}),
         {}},
        {"sound S3 file", crlf({"S30F0000100000010203040506070809B3", "S70500001000EA"}), {}},
        {"sound file, lower-case hex, no line end at the end",
         QByteArray("S20b0fffd04142433132333486\r\nS804050000f6"),
         {}},
        {"sound generated sample", *makeSampleFirmware(2000), {}},
        {"bad checksum on line 17",
         sampleWithLine(17, withBadChecksum(sampleLine(17))),
         {{17, QStringLiteral("checksum is %1, the record's bytes give %2")
                   .arg(QString::fromLatin1(withBadChecksum(sampleLine(17)).right(2)),
                        QString::fromLatin1(sampleLine(17).right(2)))}}},
        {"wrong count",
         crlf({kS1File[1], "S1200000000102030405060708090A0B0C0D0E0F101112131415161718191A1BAB",
               "S9030000FC"}),
         {{2, QStringLiteral("the count says 32 bytes follow, the line holds 31")}}},
        {"non-hex digit",
         crlf({kS1File[1], "S111003848656C6C6G20776F726C642E0A0042", "S9030000FC"}),
         {{2, QStringLiteral("'G' at column 18 is not a hex digit")}}},
        {"blank inside a line",
         crlf({kS1File[1], "S111003848656C6C6F20776F726C642E0A0042 ", "S9030000FC"}),
         {{2, QStringLiteral("byte 20h at column 39 is not a hex digit")}}},
        {"missing end record",
         crlf({kS1File[0], kS1File[1], kS1File[2]}),
         {{0, QStringLiteral("no end record (S9 expected)")}}},
        {"empty file", QByteArray(), {{0, QStringLiteral("the file is empty")}}},
        {"S9 with a 24-bit address",
         crlf({kS1File[1], "S904000000FB"}),
         {{2, QStringLiteral(
                  "an S9 record has a 16-bit address and no data: count must be 03, is 04")},
          {0, QStringLiteral("no end record (S9 expected)")}}},
        {"S2 too short for its 24-bit address",
         crlf({"S2030000FC", "S804050000F6"}),
         {{1, QStringLiteral(
                  "count 03 is too short for an S2 record (24-bit address and a checksum)")},
          {0, QStringLiteral("no data records (S1, S2 or S3)")}}},
        {"end record of the wrong type",
         crlf({kS1File[1], "S804050000F6"}),
         {{2, QStringLiteral("S8 end record does not match the S1 data records (S9 expected)")},
          {0, QStringLiteral("no end record (S9 expected)")}}},
        {"two end records",
         crlf({kS1File[1], "S9030000FC", "S9030000FC"}),
         {{3, QStringLiteral("a second end record (the first is on line 2)")}}},
        {"data after the end record",
         crlf({kS1File[1], "S9030000FC", kS1File[2]}),
         {{3, QStringLiteral("a record after the end record on line 2")}}},
        {"mixed data record types",
         crlf({kS1File[1], "S20B0FFFD04142433132333486", "S9030000FC"}),
         {{2, QStringLiteral("S2 data record among S1 data records")}}},
        {"record count that does not match",
         crlf({kS1File[1], "S5030002FA", "S9030000FC"}),
         {{2, QStringLiteral("the record count says 2, but 1 data records came before it")}}},
        {"data past the 16-bit address space",
         crlf({"S114FFF00000000000000000000000000000000000FC", "S9030000FC"}),
         {{1, QStringLiteral("data runs past the end of the 16-bit address space")},
          {0, QStringLiteral("no data records (S1, S2 or S3)")}}},
        {"reserved S4",
         crlf({kS1File[1], "S4030000FC", "S9030000FC"}),
         {{2, QStringLiteral("S4 is a reserved record type")}}},
        {"not a record type",
         crlf({kS1File[1], "SX030000FC", "S9030000FC"}),
         {{2, QStringLiteral("'X' after the S is not a record type (S0 to S9)")}}},
        {"does not start with S",
         crlf({kS1File[1], ":10000000", "S9030000FC"}),
         {{2, QStringLiteral("does not start with S")}}},
        {"half a byte",
         crlf({kS1File[1], "S9030000FC0"}),
         {{2, QStringLiteral("odd number of hex digits (half a byte at the end)")},
          {0, QStringLiteral("no end record (S9 expected)")}}},
        {"empty line in the middle",
         crlf({kS1File[1], "", "S9030000FC"}),
         {{2, QStringLiteral("empty line")}}},
        {"only a line end",
         QByteArray("\r\n"),
         {{1, QStringLiteral("empty line")},
          {0, QStringLiteral("no data records (S1, S2 or S3)")},
          {0, QStringLiteral("no end record (S7, S8 or S9)")}}},
        {"LF line ends make one long line",
         QByteArray("S9030000FC\nS9030000FC\n"),
         {{1, QStringLiteral("the lines end in LF alone, but a line ends only at CR or CR LF: "
                             "these 2 lines would be sent as one line, which the printer cannot "
                             "take; convert the line ends to CR LF")},
          {0, QStringLiteral("no data records (S1, S2 or S3)")},
          {0, QStringLiteral("no end record (S7, S8 or S9)")}}},
        {"LF line ends in part of the file, the last of them without one",
         QByteArray(kS1File[0]) + "\r\n" + kS1File[1] + "\r\n" + kS1File[2] + "\n" + kS1File[3] +
             "\r\nS9030000FC\r\n",
         {{3, QStringLiteral("the lines end in LF alone, but a line ends only at CR or CR LF: "
                             "these 2 lines would be sent as one line, which the printer cannot "
                             "take; convert the line ends to CR LF")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SRecChecker ch = checkFirmware(c.file);
        // ok() must be true exactly when no problem is expected.
        EXPECT_EQ(ch.ok(), c.problems.isEmpty());
        EXPECT_EQ(ch.problems(), c.problems);
        // Stays 0 when every problem is file-wide, as for the empty file.
        int firstLine = 0;
        for (const auto& p : c.problems)
            if (p.line > 0) {
                firstLine = p.line;
                break;
            }
        EXPECT_EQ(ch.firstBadLine(), firstLine);
    }
}

// Each S1 data record holds its count minus 2 address bytes and 1 checksum: 1Fh = 31 gives 28, and
// 11h = 17 gives 14. The last record starts at 38h, so the highest address is 38h + 14 - 1 = 45h.
// The data runs from 0 without gaps, so the 70 bytes equal the highest address plus one.
TEST(SRecChecker, SummaryOfASoundFile) {
    const SRecChecker ch = checkFirmware(s1File());
    ASSERT_TRUE(ch.ok());
    const auto& s = ch.summary();
    EXPECT_EQ(s.records, 6);
    EXPECT_EQ(s.dataRecords, 3);
    EXPECT_EQ(s.dataBytes, 28 + 28 + 14);
    EXPECT_EQ(s.lowestAddress, 0x0000u);
    EXPECT_EQ(s.highestAddress, 0x0045u);
    EXPECT_EQ(s.dataType, 1);
    EXPECT_EQ(s.endType, 9);
    EXPECT_EQ(s.endLine, 6);
    // The records total counts S0, S5 and S9 as well as the data records. The start address is
    // taken from the S9 record.
    EXPECT_EQ(reportLines(ch),
              QStringList{QStringLiteral("6 records (S0 1, S1 3, S5 1, S9 1), 70 data bytes, "
                                         "addresses 0000 to 0045, start address 0000")});
}

TEST(SRecChecker, KeepsTheFirstProblemsAndCountsTheRest) {
    QList<QByteArray> lines = splitFirmwareLines(*makeSampleFirmware(2000));
    for (int lineNo : {4, 6, 9, 12, 20}) lines[lineNo - 1] = withBadChecksum(lines[lineNo - 1]);
    // Drops the generated S8 end record, which is the sample's last line.
    lines.removeLast();  // and no end record
    SRecChecker ch(3);
    int n = 0;
    // Line numbers start at 1.
    for (const auto& l : lines) ch.addLine(l, ++n);
    ch.finish();
    ch.finish();  // a second call adds nothing

    // badLines counts every bad line, kept or not. problemCount adds the file-wide problem to
    // reach 6.
    EXPECT_EQ(ch.badLines(), 5);
    EXPECT_EQ(ch.firstBadLine(), 4);
    EXPECT_EQ(ch.problemCount(), 6);
    const QStringList report = reportLines(ch);
    ASSERT_EQ(report.size(), 5);
    EXPECT_TRUE(report[0].startsWith(QStringLiteral("line 4: checksum is ")));
    EXPECT_TRUE(report[1].startsWith(QStringLiteral("line 6: ")));
    EXPECT_TRUE(report[2].startsWith(QStringLiteral("line 9: ")));
    EXPECT_EQ(report[3], QStringLiteral("file: no end record (S8 expected)"));
    EXPECT_EQ(report[4], QStringLiteral("... and 2 more problems"));
}

TEST(SRecChecker, LinesFoundBadByTheReaderCount) {
    SRecChecker ch;
    EXPECT_TRUE(ch.addLine("S20B0FFFD04142433132333486", 1));
    ch.addBadLine(2, QStringLiteral("cut off: the line end never came"));
    ch.finish();
    EXPECT_FALSE(ch.ok());
    EXPECT_EQ(ch.summary().records, 2);
    EXPECT_EQ(ch.badLines(), 1);
    EXPECT_EQ(ch.firstBadLine(), 2);
}

// CR ends a line and CR LF counts as one end, while a lone LF stays inside the line. Text after
// the last end is a line of its own, and a final line end adds no empty line. For example,
// "A\r\r\nB" gives "A", then an empty line ended by CR LF, then "B".
TEST(FirmwareLines, EndAtCrOrCrLfNeverAtALoneLf) {
    struct Case {
        QByteArray file;
        QList<QByteArray> lines;
    } cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A\r", {"A"}},
        {"A\r\n", {"A"}},
        {"A\r\nB", {"A", "B"}},
        {"A\rB\r", {"A", "B"}},
        {"A\nB\r\n", {"A\nB"}},
        {"A\nB\n", {"A\nB\n"}},
        {"\n", {"\n"}},
        {"\r\n", {""}},
        {"\r\r", {"", ""}},
        {"A\r\n\r\n", {"A", ""}},
        {"A\r\r\nB", {"A", "", "B"}},
        {"A\n\rB", {"A\n", "B"}},
    };
    // The file is shown in hex on failure, since CR and LF would not print.
    for (const auto& c : cases)
        EXPECT_EQ(splitFirmwareLines(c.file), c.lines) << c.file.toHex().constData();
}

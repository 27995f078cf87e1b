#include "PrinterStream.h"
#include "SimStreams.h"
#include "SimVerdict.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <random>

using namespace tessaron;
using namespace tessaron::test;

namespace {

using Fw = SimVerdict::Firmware;

// What one run of a stream gives: the verdict after finish(), every line announced through
// onPrinted in order, and the sum of what each feed() call said it took.
struct Outcome {
    SimVerdict verdict;
    QStringList printed;  // as announced while the bytes came
    qsizetype taken = 0;
};

// Feeds the stream in pieces of the given sizes (cycled), the whole when none are given.
Outcome run(const QByteArray& stream, int closeAfter = 0, const std::vector<int>& pieces = {}) {
    PrinterStream p(closeAfter);
    Outcome r;
    p.onPrinted = [&r](const QString& s) { r.printed << s; };
    if (pieces.empty()) {
        r.taken = p.feed(stream);
    } else {
        qsizetype at = 0;
        for (std::size_t i = 0; at < stream.size(); ++i) {
            // The last piece is trimmed to what is left. With a 41-byte stream and pieces {20},
            // the feeds are 20, 20 and then 1.
            const qsizetype n = std::min<qsizetype>(pieces[i % pieces.size()], stream.size() - at);
            r.taken += p.feed(QByteArrayView(stream).sliced(at, n));
            at += n;
        }
    }
    p.finish();
    r.verdict = p.verdict();
    return r;
}

// Dereferenced without a check, so the sample maker must succeed for 2000 bytes.
QByteArray sample() {
    return *makeSampleFirmware(2000);
}  // 27 lines
int sampleLines() {
    return static_cast<int>(splitFirmwareLines(sample()).size());
}
std::int64_t sampleData() {
    return checkFirmware(sample()).summary().dataBytes;
}

QByteArray sampleWithBadLine17() {
    auto lines = splitFirmwareLines(sample());
    lines[16].back() = lines[16].back() == '0' ? '1' : '0';
    return lines.join("\r\n") + "\r\n";
}

// The access code is 17 bytes, since a frame is 21 bytes and 4 of them are ESC, Z and the two
// letters. This zeroes its last byte.
QByteArray badAccess() {
    QByteArray a = kAccess;
    a[16] = 0x00;
    return a;
}

// One row of the verdict table. closeAfter 0 lets the printer read to the end. announced is only
// filled when the printed lines outrun what the verdict keeps, as in the 25-clears row.
struct Case {
    const char* name;
    QByteArray stream;
    SimVerdict expected;
    int closeAfter = 0;
    QStringList announced = {};  // the lines printed, when more than the verdict lists
};

std::vector<Case> cases() {
    const QByteArray fw = sample();
    const int n = sampleLines();
    std::vector<Case> c;

    // The same SimVerdict is reused. Each row starts from v = {} so no field leaks into the next
    // row's expectation.
    SimVerdict v;
    v.firmware = Fw::Accepted;
    v.records = n;
    v.dataBytes = sampleData();
    v.serialNumber = QStringLiteral("ABC1234");
    v.serialNumberWritten = true;
    v.bytesReceived = wholeLoad(fw).size();
    c.push_back({"whole load with the serial number", wholeLoad(fw), v});

    v = {};
    v.firmware = Fw::Accepted;
    v.records = n;
    v.dataBytes = sampleData();
    v.bytesReceived = wholeLoad(fw, false, false).size();
    c.push_back({"load with LF alone, no serial number", wholeLoad(fw, false, false), v});

    // 42 is two 21-byte frames, CR and LP, before the triple.
    v = {};
    v.serialNumber = QStringLiteral("ABC1234");
    v.serialNumberWritten = true;
    v.bytesReceived = 42 + kSerialTriple.size();
    c.push_back({"serial number only", frame("CR") + frame("LP") + kSerialTriple, v});

    v = {};
    v.firmware = Fw::Rejected;
    v.records = n;
    v.badRecords = 1;
    v.firstBadLine = 17;
    v.dataBytes = sampleData() - 32;
    {
        const auto lines = splitFirmwareLines(sampleWithBadLine17());
        v.firstProblem = QStringLiteral("line 17: checksum is %1, the record's bytes give %2")
                             .arg(QString::fromLatin1(lines[16].right(2)),
                                  QString::fromLatin1(splitFirmwareLines(fw)[16].right(2)));
    }
    v.serialNumber = QStringLiteral("ABC1234");
    v.serialNumberWritten = true;
    v.bytesReceived = wholeLoad(sampleWithBadLine17()).size();
    c.push_back({"bad checksum on line 17", wholeLoad(sampleWithBadLine17()), v});

    // A refused CR leaves the loading mode closed. The LP after it then counts as having no CR,
    // and all the firmware text is counted as bytes outside the loading mode.
    v = {};
    v.firmware = Fw::Rejected;
    v.accessRejected = 1;
    const QByteArray refusedLoad = frame("CR", badAccess()) + frame("LP") + firmwareLines(fw);
    v.errors = QStringList{
        QStringLiteral("wrong access code in the CR command"),
        QStringLiteral("LP command without a CR command before it"),
        QStringLiteral("%1 bytes arrived outside the loading mode").arg(firmwareLines(fw).size())};
    v.bytesReceived = refusedLoad.size();
    c.push_back({"wrong access code on CR", refusedLoad, v});

    // The refused DB clears nothing, and its whole 20-byte job is counted as stray bytes.
    v = {};
    v.accessRejected = 1;
    v.errors = QStringList{QStringLiteral("wrong access code in the DB command"),
                           QStringLiteral("20 bytes arrived outside the loading mode")};
    v.bytesReceived = 21 + 20;
    c.push_back({"wrong access code on DB", frame("DB", badAccess()) + kBitImageJob, v});

    v = {};
    v.flashCleared = QStringList{QStringLiteral("nv-bit-image")};
    v.printed = QStringList{QStringLiteral("NVBI CLEAR")};
    v.bytesReceived = 21 + 20;
    c.push_back({"NV bit image clear", frame("DB") + kBitImageJob, v});

    v = {};
    v.flashCleared = QStringList{QStringLiteral("nv-user")};
    v.printed = QStringList{QStringLiteral("NVUSER CLEAR")};
    v.bytesReceived = 21 + 37;
    c.push_back({"NV user clear", frame("EU") + kUserJob, v});

    // The flash clear is still reported although the job stops after 7 of its 20 bytes.
    v = {};
    v.flashCleared = QStringList{QStringLiteral("nv-bit-image")};
    v.errors = QStringList{QStringLiteral("the NVBI CLEAR print job ended after 7 of 20 bytes")};
    v.bytesReceived = 21 + 7;
    c.push_back({"bit image job cut short", frame("DB") + kBitImageJob.left(7), v});

    v = {};
    v.flashCleared = QStringList{QStringLiteral("nv-user")};
    v.errors = QStringList{QStringLiteral("no NVUSER CLEAR print job followed the EU command")};
    v.bytesReceived = 21;
    c.push_back({"user clear without its job", frame("EU"), v});

    // Byte 6 counted from 1 is index 5 of kUserJob, which is FF in its hex. The whole 37-byte job
    // then counts as outside the loading mode.
    v = {};
    v.flashCleared = QStringList{QStringLiteral("nv-user")};
    v.errors = QStringList{
        QStringLiteral("the NVUSER CLEAR print job differs at byte 6 (00h, FFh expected)"),
        QStringLiteral("37 bytes arrived outside the loading mode")};
    QByteArray spoilt = kUserJob;
    spoilt[5] = 0x00;
    v.bytesReceived = 21 + 37;
    c.push_back({"user job with a wrong byte", frame("EU") + spoilt, v});

    v = {};
    v.firmware = Fw::Rejected;
    v.errors = QStringList{
        QStringLiteral("LP command without a CR command before it"),
        QStringLiteral("%1 bytes arrived outside the loading mode").arg(firmwareLines(fw).size())};
    v.bytesReceived = 21 + firmwareLines(fw).size();
    c.push_back({"LP without CR", frame("LP") + firmwareLines(fw), v});

    v = {};
    v.firmware = Fw::Rejected;
    v.records = 10;
    v.badRecords = 1;
    v.firstBadLine = 10;
    v.firstProblem = QStringLiteral("line 10: cut off: the line end never came");
    v.dataBytes = 8 * 32;
    const QByteArray cut =
        (frame("CR") + frame("LP") + firmwareLines(fw)).left(42 + 42 + 8 * 78 + 30);
    v.bytesReceived = cut.size();
    c.push_back({"connection ends inside line 10", cut, v});

    v = {};
    v.errors = QStringList{QStringLiteral("the loading mode was entered but no records followed")};
    v.bytesReceived = 42;
    c.push_back({"loading mode with nothing after it", frame("CR") + frame("LP"), v});

    // Nine bytes cut from the first 21-byte frame.
    v = {};
    v.errors = QStringList{QStringLiteral("the connection ended inside a command (9 of 21 bytes)")};
    v.bytesReceived = 9;
    c.push_back({"connection ends inside a command", frame("CR").left(9), v});

    // frame() takes the code with an explicit length of 2, so the embedded NUL still sends both
    // bytes. Codes that are not letters are expected in hex, as "00 FFh".
    v = {};
    v.errors =
        QStringList{QStringLiteral("unknown command XY"), QStringLiteral("unknown command 00 FFh")};
    v.bytesReceived = 42;
    c.push_back({"unknown commands", frame("XY") + frame("\x00\xFF"), v});

    v = {};
    v.firmware = Fw::Accepted;
    v.records = n;
    v.dataBytes = sampleData();
    v.serialNumber = QStringLiteral("ABC1234");
    v.errors = QStringList{
        QStringLiteral("serial-number record: line 2: checksum is 87, the record's bytes give 86")};
    QByteArray badSerial = wholeLoad(fw, false) + frame("CR") + frame("LP") + kSerialTriple;
    badSerial.replace("3486\n", "3487\n");
    v.bytesReceived = badSerial.size();
    c.push_back({"serial-number record with a bad checksum", badSerial, v});

    // Takes the sample's second line (a 32-byte data record), then 5000 'A's, then an end record.
    // That is 3 records with only the middle one bad.
    v = {};
    v.firmware = Fw::Rejected;
    v.records = 3;
    v.badRecords = 1;
    v.firstBadLine = 2;
    v.firstProblem = QStringLiteral("line 2: longer than any S-record");
    v.dataBytes = 32;
    const QByteArray longLine = frame("CR") + frame("LP") + splitFirmwareLines(fw)[1] + "\r\n" +
                                QByteArray(5000, 'A') + "\r\nS804000000FB\r\n";
    v.bytesReceived = longLine.size();
    c.push_back({"a line far too long", longLine, v});

    v = {};
    v.firmware = Fw::Rejected;
    v.records = n;
    v.badRecords = 1;
    v.firstBadLine = 3;
    v.firstProblem = QStringLiteral("line 3: does not start with S");
    v.dataBytes = sampleData() - 32;
    {
        auto lines = splitFirmwareLines(fw);
        lines[2].prepend('\x1B');  // an ESC that begins no command
        const QByteArray escLine = frame("CR") + frame("LP") + lines.join("\r\n") + "\r\n";
        v.bytesReceived = escLine.size();
        c.push_back({"ESC at the start of a firmware line", escLine, v});
    }

    // 30 bad frames list 20 errors and then a count of the other 10. That is 630 bytes.
    v = {};
    for (int i = 1; i <= 20; ++i) v.errors << QStringLiteral("unknown command XY");
    v.errors << QStringLiteral("... and 10 more problems");
    v.bytesReceived = 30 * 21;
    c.push_back({"endless bad commands are counted, not all listed", frame("XY").repeated(30), v});

    // Each repeat is 21 + 20 = 41 bytes. The verdict keeps 20 printed lines plus a count, while
    // onPrinted still announces all 25.
    v = {};
    v.flashCleared = QStringList{QStringLiteral("nv-bit-image")};
    for (int i = 1; i <= 20; ++i) v.printed << QStringLiteral("NVBI CLEAR");
    v.printed << QStringLiteral("... and 5 more lines");
    v.bytesReceived = 25 * 41;
    c.push_back({"the same area cleared 25 times", (frame("DB") + kBitImageJob).repeated(25), v, 0,
                 QStringList(25, QStringLiteral("NVBI CLEAR"))});

    // closeAfter 5 stops after the 42-byte first line and 4 data lines of 78 bytes. So 5 records
    // and 4 × 32 data bytes arrive, and there is no end record.
    v = {};
    v.firmware = Fw::Rejected;
    v.records = 5;
    v.dataBytes = 4 * 32;
    v.firstProblem = QStringLiteral("no end record (S8 expected)");
    v.droppedAfterLines = 5;
    v.bytesReceived = 42 + 42 + 4 * 78;
    c.push_back({"dropped after 5 lines", wholeLoad(fw), v, 5});

    return c;
}

}  // namespace

// Each row is checked three ways: the verdict, the lines announced as they came, and that the
// bytes taken match the verdict's bytesReceived.
TEST(PrinterStream, VerdictTable) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.stream, c.closeAfter);
        EXPECT_EQ(r.verdict, c.expected);
        // Every print is announced as it happens, even beyond what the verdict lists.
        if (c.announced.isEmpty())
            EXPECT_EQ(r.printed, c.expected.printed);
        else
            EXPECT_EQ(r.printed, c.announced);
        EXPECT_EQ(r.taken, c.expected.bytesReceived);
    }
}

TEST(PrinterStream, AnyChunkingGivesTheSameVerdict) {
    // The sizes straddle the 21-byte frame (20, 21, 22) and the 78-byte data line (77, 79), so
    // frames and lines split at every boundary. 4096 covers most streams whole.
    const std::vector<std::vector<int>> splits = {{1},  {2},  {3},      {7},   {20, 1},
                                                  {21}, {22}, {77, 79}, {4096}};
    // A fixed seed makes a failing random split repeat on the next run.
    std::mt19937 rng(12345);
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const Outcome whole = run(c.stream, c.closeAfter);
        for (const auto& pieces : splits) {
            const Outcome r = run(c.stream, c.closeAfter, pieces);
            EXPECT_EQ(r.verdict, whole.verdict) << "pieces of " << pieces[0];
            EXPECT_EQ(r.printed, whole.printed);
            EXPECT_EQ(r.taken, whole.taken);
        }
        for (int round = 0; round < 5; ++round) {
            std::vector<int> pieces;
            for (int i = 0; i < 50; ++i)
                pieces.push_back(std::uniform_int_distribution<int>(1, 100)(rng));
            EXPECT_EQ(run(c.stream, c.closeAfter, pieces).verdict, whole.verdict);
        }
    }
}

TEST(PrinterStream, DamagedStreamsNeverUpsetTheParser) {
    // Damage a whole load at random (bytes changed, dropped, ESC and line ends put in) and
    // check that the parser takes every byte, reads the same however the bytes come, and
    // never calls a firmware good unless it arrived whole and unchanged.
    std::mt19937 rng(2026);
    // 300 rounds of 1 to 6 random edits on a whole load. Each edit changes a byte, drops one,
    // inserts one of the special bytes, or cuts the stream short.
    const QByteArray good = wholeLoad(sample());
    const char specials[] = {'\x1B', '\n', '\r', 'Z', 'S', '\0', '\xFF'};
    for (int round = 0; round < 300; ++round) {
        QByteArray s = good;
        const int edits = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int e = 0; e < edits; ++e) {
            const qsizetype at = std::uniform_int_distribution<qsizetype>(0, s.size() - 1)(rng);
            switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
                case 0:
                    s[at] = static_cast<char>(rng());
                    break;
                case 1:
                    s.remove(at, 1);
                    break;
                case 2:
                    s.insert(at, specials[rng() % sizeof specials]);
                    break;
                case 3:
                    s.truncate(at);
                    break;
            }
            // A truncate at 0 can empty the stream. The next pick of a position, uniform over 0 to
            // size − 1, would then have an empty range, so one byte is put back.
            if (s.isEmpty()) s = "x";
        }
        const Outcome whole = run(s);
        // closeAfter is 0 here, so nothing ends the stream early and each byte must be taken.
        ASSERT_EQ(whole.taken, s.size());
        EXPECT_EQ(whole.verdict.bytesReceived, s.size());
        std::vector<int> pieces;
        for (int i = 0; i < 20; ++i)
            pieces.push_back(std::uniform_int_distribution<int>(1, 300)(rng));
        ASSERT_EQ(run(s, 0, pieces).verdict, whole.verdict) << "round " << round;
        // An accepted firmware must match the undamaged sample in record count and data bytes. An
        // edit that slipped through would show here.
        if (whole.verdict.firmware == Fw::Accepted) {
            EXPECT_EQ(whole.verdict.records, sampleLines()) << "round " << round;
            EXPECT_EQ(whole.verdict.dataBytes, sampleData()) << "round " << round;
        }
    }
    // Plain noise as well.
    for (int round = 0; round < 100; ++round) {
        // Random bytes in 13-byte pieces are expected to be taken whole and never to pass as
        // firmware.
        QByteArray s(std::uniform_int_distribution<int>(1, 3000)(rng), Qt::Uninitialized);
        for (auto& ch : s) ch = static_cast<char>(rng());
        const Outcome r = run(s, 0, {13});
        EXPECT_EQ(r.taken, s.size());
        EXPECT_NE(r.verdict.firmware, Fw::Accepted);
    }
}

// With closeAfter 3 the first feed stops at the end of the third line: 42 for the frames, then the
// 42-byte first line, then two 78-byte lines. Later feeds take nothing, and bytesReceived counts
// only what was taken.
TEST(PrinterStream, StopsTakingBytesOnceItDropsTheConnection) {
    const QByteArray s = wholeLoad(sample());
    PrinterStream p(3);
    const qsizetype first = p.feed(s);
    EXPECT_TRUE(p.wantsToDrop());
    EXPECT_EQ(first, 42 + 42 + 78 * 2);  // up to the line end of the third line
    EXPECT_EQ(p.feed(s), 0);
    p.finish();
    EXPECT_EQ(p.verdict().bytesReceived, first);
    EXPECT_EQ(p.verdict().droppedAfterLines, 3);
}

// One verdict with most fields set is checked in both forms: the readable line (field order, flash
// areas named, "not written") and the JSON keys. Then a refused connection is checked in its short
// form.
TEST(SimVerdict, LineAndJsonSayTheSame) {
    SimVerdict v;
    v.firmware = Fw::Rejected;
    v.records = 512;
    v.badRecords = 2;
    v.firstBadLine = 17;
    v.firstProblem = QStringLiteral("line 17: checksum is 3F, the record's bytes give 40");
    v.serialNumber = QStringLiteral("26X0001");
    v.flashCleared = QStringList{QStringLiteral("nv-bit-image"), QStringLiteral("nv-user")};
    v.bytesReceived = 41234;
    v.droppedAfterLines = 50;
    v.errors = QStringList{QStringLiteral("wrong access code in the LP command")};
    EXPECT_EQ(verdictLine(v),
              QStringLiteral(
                  "firmware rejected, 512 records, 2 bad records (first on line 17), "
                  "serial number 26X0001 not written, flash cleared: NV bit image and NV user, "
                  "41234 bytes received, dropped by the simulator after 50 lines, "
                  "problem: line 17: checksum is 3F, the record's bytes give 40, "
                  "problem: wrong access code in the LP command"));
    const QJsonObject j = verdictJson(v);
    EXPECT_EQ(j[QStringLiteral("firmware")].toString(), QStringLiteral("rejected"));
    EXPECT_EQ(j[QStringLiteral("records")].toInt(), 512);
    EXPECT_EQ(j[QStringLiteral("badRecords")].toInt(), 2);
    EXPECT_EQ(j[QStringLiteral("firstBadLine")].toInt(), 17);
    EXPECT_EQ(j[QStringLiteral("serialNumber")].toString(), QStringLiteral("26X0001"));
    EXPECT_FALSE(j[QStringLiteral("serialNumberWritten")].toBool());
    EXPECT_EQ(j[QStringLiteral("flashCleared")].toVariant().toStringList(), v.flashCleared);
    EXPECT_EQ(j[QStringLiteral("bytesReceived")].toInteger(), 41234);
    EXPECT_EQ(j[QStringLiteral("droppedAfterLines")].toInt(), 50);
    EXPECT_EQ(j[QStringLiteral("errors")].toVariant().toStringList(), v.errors);

    SimVerdict refused;
    refused.refused = true;
    EXPECT_EQ(verdictLine(refused),
              QStringLiteral("connection refused by the simulator, 0 bytes received"));
}

// These sizes back the 21, 41, 20 and 37 used in the table's byte counts.
TEST(SimStreams, FramesAndJobsHaveTheirSizes) {
    EXPECT_EQ(frame("CR").size(), 21);
    EXPECT_EQ(kBitImageJob.size(), 20);
    EXPECT_EQ(kUserJob.size(), 37);
}

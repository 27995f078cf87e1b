#include "load/FirmwareLineReader.h"
#include "LoadTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tessaron;
using tessaron::test::FailingDevice;

namespace {

QList<QByteArray> readAll(FirmwareLineReader& r) {
    QList<QByteArray> lines;
    QByteArray line;
    while (r.readLine(line)) lines << line;
    return lines;
}

std::unique_ptr<QIODevice> bufferOf(const QByteArray& data) {
    auto b = std::make_unique<QBuffer>();
    b->setData(data);
    b->open(QIODevice::ReadOnly);
    return b;
}

}  // namespace

TEST(FirmwareLineReader, LineEndsAtEveryBlockSize) {
    struct Case {
        QByteArray data;
        QList<QByteArray> lines;
    } cases[] = {
        {"", {}},
        {"S0", {"S0"}},                                  // no line end: read whole
        {"S0\r\n", {"S0"}},                              // no empty line after the last end
        {"S0\r", {"S0"}},
        {"S0\r\nS1\r\nS9", {"S0", "S1", "S9"}},
        {"S0\rS1\rS9\r", {"S0", "S1", "S9"}},
        {"S0\nS1\nS9\n", {"S0\nS1\nS9\n"}},              // LF alone is an ordinary character
        {"S0\r\n\r\nS9\r\n", {"S0", "", "S9"}},          // an empty line is a line
        {"\r\n", {""}},
        {"\r\r", {"", ""}},
        {"S0\r\r\nS9", {"S0", "", "S9"}},
        {"S0\r\n\nS9", {"S0", "\nS9"}},                  // only the first LF belongs to the end
        {"S0\n\r\n", {"S0\n"}},
        {QByteArray("\x00\xFF\x80\r\n", 5), {QByteArray("\x00\xFF\x80", 3)}},  // bytes as they stand
    };
    // Block sizes 1 to 3 put a CR at the end of a block with its LF in the next one.
    for (qsizetype block : {qsizetype(1), qsizetype(2), qsizetype(3), FirmwareLineReader::kDefaultBlockSize}) {
        for (const auto& c : cases) {
            FirmwareLineReader r(block);
            r.open(bufferOf(c.data));
            EXPECT_EQ(readAll(r), c.lines) << "block " << block << " data " << c.data.toHex().toStdString();
            EXPECT_FALSE(r.failed());
        }
    }
}

TEST(FirmwareLineReader, ReadsAFileFromDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("fw.hex"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("S00600004844521B\r\nS9030000FC\r\n");
    f.close();

    FirmwareLineReader r;
    ASSERT_TRUE(r.open(path));
    EXPECT_EQ(readAll(r), (QList<QByteArray>{"S00600004844521B", "S9030000FC"}));
    EXPECT_FALSE(r.failed());

    FirmwareLineReader missing;
    EXPECT_FALSE(missing.open(dir.filePath(QStringLiteral("gone.hex"))));
    EXPECT_TRUE(missing.failed());
    EXPECT_FALSE(missing.errorString().isEmpty());
    QByteArray line;
    EXPECT_FALSE(missing.readLine(line));
}

TEST(FirmwareLineReader, ReadErrorAfterSomeLines) {
    FirmwareLineReader r(4);
    r.open(std::make_unique<FailingDevice>(QByteArray("S1\r\nS2\r\nS3\r\n"), 8));
    QByteArray line;
    ASSERT_TRUE(r.readLine(line));
    EXPECT_EQ(line, QByteArray("S1"));
    ASSERT_TRUE(r.readLine(line));
    EXPECT_EQ(line, QByteArray("S2"));
    EXPECT_FALSE(r.readLine(line));
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.errorString(), QStringLiteral("the disk went away"));
    EXPECT_FALSE(r.readLine(line));  // stays failed
}

TEST(FirmwareLineReader, ErrorWhileLookingForTheLFAfterACR) {
    // The CR is the last byte before the failure: whether a LF follows cannot be known, and
    // the file is unreadable anyway.
    FirmwareLineReader r(3);
    r.open(std::make_unique<FailingDevice>(QByteArray("S1\r\n"), 3));
    QByteArray line;
    EXPECT_FALSE(r.readLine(line));
    EXPECT_TRUE(r.failed());
}

TEST(FirmwareLineReader, LineLongerThanTheLimitIsAnError) {
    FirmwareLineReader fits(4, 10);
    fits.open(bufferOf("0123456789\r\nS9"));
    EXPECT_EQ(readAll(fits), (QList<QByteArray>{"0123456789", "S9"}));
    EXPECT_FALSE(fits.failed());

    FirmwareLineReader tooLong(4, 10);
    tooLong.open(bufferOf("S0\r\n0123456789A\r\nS9"));
    QByteArray line;
    ASSERT_TRUE(tooLong.readLine(line));
    EXPECT_FALSE(tooLong.readLine(line));
    EXPECT_TRUE(tooLong.failed());
    EXPECT_TRUE(line.isEmpty());
}

TEST(FirmwareLineReader, ReadsInBlocksNotTheWholeFile) {
    // Two megabytes of short lines: the first line must come after one block, not after
    // the whole file, and no read asks for more than a block.
    QByteArray data;
    while (data.size() < 2 * 1024 * 1024) data += "S1130000000102030405060708090A0B0C0D0E0F64\r\n";
    auto device = std::make_unique<FailingDevice>(data, data.size() + 1);
    FailingDevice* seen = device.get();
    FirmwareLineReader r(4096);
    r.open(std::move(device));
    QByteArray line;
    ASSERT_TRUE(r.readLine(line));
    EXPECT_LE(r.bytesRead(), 4096);
    int lines = 1;
    while (r.readLine(line)) ++lines;
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.bytesRead(), data.size());
    EXPECT_EQ(lines, data.size() / 44);
    EXPECT_LE(seen->largestRead, 4096);
}

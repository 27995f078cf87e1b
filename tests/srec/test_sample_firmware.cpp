#include "srec/SRecChecker.h"
#include "srec/SRecord.h"
#include "srec/SampleFirmware.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace tessaron;

namespace {

// Everything a load needs to hold of a sample, checked on the bytes as written.
void expectSoundSample(std::int64_t size) {
    SCOPED_TRACE(size);
    QString why;
    const auto file = makeSampleFirmware(size, &why);
    ASSERT_TRUE(file) << why.toStdString();
    EXPECT_EQ(file->size(), size);

    const SRecChecker ch = checkFirmware(*file);
    ASSERT_TRUE(ch.ok()) << reportLines(ch).join(QLatin1Char('\n')).toStdString();
    const auto& s = ch.summary();
    EXPECT_EQ(s.perType[0], 1);
    EXPECT_EQ(s.perType[8], 1);
    EXPECT_EQ(s.perType[2], s.records - 2);  // nothing but S0, S2 and S8
    EXPECT_EQ(s.lowestAddress, 0u);
    EXPECT_EQ(s.highestAddress + 1, static_cast<std::uint64_t>(s.dataBytes));  // no gaps
    EXPECT_LT(s.highestAddress, 0x0FFFD0u);  // clear of the serial-number area

    // CR LF after every line; an odd size ends in a CR alone.
    const QByteArray end = size % 2 ? QByteArray("FB\r") : QByteArray("FB\r\n");
    EXPECT_TRUE(file->endsWith(end));
    EXPECT_EQ(file->count("\r\n"), s.records - (size % 2 ? 1 : 0));
    EXPECT_EQ(file->count('\r'), s.records);
    EXPECT_EQ(file->count('\n'), file->count("\r\n"));
}

}  // namespace

TEST(SampleFirmware, SmallestAndLargestAcceptedSizesAreExactAndSound) {
    expectSoundSample(kFirmwareMinBytes);
    expectSoundSample(kFirmwareMaxBytes);
}

TEST(SampleFirmware, EveryRemainderOfTheRecordLengthIsMet) {
    // A full data line is 78 bytes: sizes over two line lengths meet every split of the last
    // lines, odd and even.
    for (std::int64_t size = 1000; size < 1000 + 2 * 78; ++size) expectSoundSample(size);
    expectSoundSample(sampleMinBytes());
    expectSoundSample(sampleMinBytes() + 1);
    expectSoundSample(kSampleMaxBytes);
}

TEST(SampleFirmware, SizesOutsideTheRangeAreRefusedWithTheReason) {
    QString why;
    EXPECT_FALSE(makeSampleFirmware(sampleMinBytes() - 1, &why));
    EXPECT_EQ(why, QStringLiteral("a sample firmware file needs at least %1 bytes, %2 asked")
                       .arg(sampleMinBytes())
                       .arg(sampleMinBytes() - 1));
    EXPECT_FALSE(makeSampleFirmware(0, &why));
    EXPECT_FALSE(makeSampleFirmware(-5, &why));
    EXPECT_FALSE(makeSampleFirmware(kSampleMaxBytes + 1, &why));
    EXPECT_EQ(why,
              QStringLiteral("a sample firmware file holds at most 2500000 bytes, 2500001 asked"));
}

TEST(SampleFirmware, DefaultSizeIsOneTheLoadAccepts) {
    const auto file = makeSampleFirmware();
    ASSERT_TRUE(file);
    const std::int64_t step = file->size() / 100 + 110;
    EXPECT_GE(step, 500);
    EXPECT_LE(step, 13000);
    EXPECT_TRUE(checkFirmware(*file).ok());
}

TEST(SampleFirmware, SameSeedSameBytesOtherSeedOtherData) {
    EXPECT_EQ(*makeSampleFirmware(5000, nullptr, 7), *makeSampleFirmware(5000, nullptr, 7));
    const auto a = splitFirmwareLines(*makeSampleFirmware(5000, nullptr, 7));
    const auto b = splitFirmwareLines(*makeSampleFirmware(5000, nullptr, 8));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.first(), b.first());  // same header
    EXPECT_NE(a[1], b[1]);            // other data
    EXPECT_EQ(a.last(), b.last());    // same end record
}

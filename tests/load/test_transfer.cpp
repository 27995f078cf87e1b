#include "LoadTestSupport.h"
#include "load/LoadTexts.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tessaron;
using namespace tessaron::test;

namespace {

// A transfer over an open link, with the logs of the open left out.
struct TransferFixture : LoadFixture {
    void openLink(std::uint8_t ifType) {
        g.IFType = ifType;
        ASSERT_TRUE(link.OpenPrinterPort());
        // The transfer starts on a whole second of the clock.
        pacer.startSeconds = 1000.0 - static_cast<double>(pacer.NowMs()) / 1000.0;
        pacer.clearLog();
        op.log.clear();
    }
};

// n lines of S1 records, all the same length, with CR LF ends.
QByteArray recordLines(int n, int lineChars) {
    QByteArray line = "S1";
    while (line.size() < lineChars) line += 'F';
    QByteArray out;
    for (int i = 0; i < n; ++i) out += line + "\r\n";
    return out;
}

}  // namespace

TEST(Load_Firmware, EachLineIsOneSendWithItsEnd) {
    struct Case {
        const char* name;
        QByteArray file;
        bool addCR;
        QList<QByteArray> blocks;
    } cases[] = {
        {"empty file", "", true, {}},
        {"CR LF ends", "S0030000FC\r\nS9030000FC\r\n", true, {"S0030000FC\r\n", "S9030000FC\r\n"}},
        {"CR ends", "S0030000FC\rS9030000FC\r", true, {"S0030000FC\r\n", "S9030000FC\r\n"}},
        {"last line without end", "S0030000FC\r\nS9030000FC", true, {"S0030000FC\r\n", "S9030000FC\r\n"}},
        {"empty line", "S0\r\n\r\nS9\r\n", true, {"S0\r\n", "\r\n", "S9\r\n"}},
        {"LF only: one piece", "S0\nS1\nS9\n", true, {"S0\nS1\nS9\n\r\n"}},
        {"AddCRCode off", "S0\r\n\r\nS9", false, {"S0\n", "\n", "S9\n"}},
    };
    for (const auto& c : cases) {
        TransferFixture f;
        f.selectFirmware(c.file);
        f.g.AddCRCode = c.addCR;
        f.openLink(4);  // one TCP block per send shows the calls
        EXPECT_TRUE(f.run.Load_Firmware()) << c.name;
        EXPECT_EQ(f.tcp.blocks, c.blocks) << c.name;
        EXPECT_TRUE(f.op.messages.isEmpty()) << c.name;
        EXPECT_FALSE(f.g.CommError) << c.name;
        EXPECT_EQ(f.op.captions.value(Ctl::LblLoadTime), QStringLiteral("Time:  0m 1sec.")) << c.name;
        EXPECT_EQ(f.op.captions.value(Ctl::LblProgress), QStringLiteral("100%")) << c.name;
        EXPECT_EQ(f.op.values.value(Ctl::PrBarSize), 100) << c.name;
        // A 10 ms pause after every send, then 1 s and 3 s at the end.
        std::vector<std::int32_t> waits(c.blocks.size(), 10);
        waits.push_back(1000);
        waits.push_back(3000);
        EXPECT_EQ(f.pacer.waits(), waits) << c.name;
    }
}

TEST(Load_Firmware, EmptyFileStaysAtZeroUntilTheEnd) {
    TransferFixture f;
    f.selectFirmware("");
    f.openLink(3);
    EXPECT_TRUE(f.run.Load_Firmware());
    EXPECT_EQ(f.progressCaptions(), QStringList{QStringLiteral("100%")});
}

TEST(Load_Firmware, SendFailureOnLine10Of1000) {
    TransferFixture f;
    f.selectFirmware(recordLines(1000, 42));
    f.openLink(1);
    f.serial.failOutputAt = 9;  // the serial device goes away at the tenth line
    EXPECT_FALSE(f.run.Load_Firmware());
    EXPECT_EQ(f.serial.outputCalls, 10);
    EXPECT_EQ(f.serial.sent, recordLines(9, 42));
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_EQ(f.op.messages[0].text, QStringLiteral("Failed the firmware loading."));
    EXPECT_EQ(f.op.messages[0].title, QStringLiteral("Loading ERROR!!"));
    EXPECT_EQ(f.op.messages[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(f.g.CommError);
    EXPECT_EQ(f.op.captions.value(Ctl::LblLoadTime), QString());
    EXPECT_TRUE(f.pacer.waits().empty());  // no elapsed-time pauses after a failure
    EXPECT_NE(f.op.captions.value(Ctl::LblProgress), QStringLiteral("100%"));
}

TEST(Load_Firmware, LanErrorStopsTheStream) {
    TransferFixture f;
    f.selectFirmware(recordLines(50, 42));
    f.openLink(4);
    f.tcp.failAfterSends = 5;  // the printer drops the connection after the fifth line
    EXPECT_FALSE(f.run.Load_Firmware());
    EXPECT_EQ(f.tcp.blocks.size(), 5);
    ASSERT_EQ(f.op.messages.size(), 2);
    EXPECT_TRUE(
        f.op.messages[0].text.startsWith(QStringLiteral("LAN Port ERROR!!  Number= 10054\r\n")));
    EXPECT_EQ(f.op.messages[1].text, QStringLiteral("Failed the firmware loading."));
}

TEST(Load_Firmware, FileGoneSinceItWasSelected) {
    TransferFixture f;
    f.selectFirmware(recordLines(10, 42));
    ASSERT_TRUE(QFile::remove(f.g.FirmwareFile));
    f.openLink(4);
    EXPECT_FALSE(f.run.Load_Firmware());
    EXPECT_TRUE(f.tcp.blocks.isEmpty());
    EXPECT_TRUE(f.g.CommError);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_TRUE(f.op.messages[0].text.startsWith(QStringLiteral("Failed the firmware loading.\r\n")));
    EXPECT_TRUE(f.op.messages[0].text.contains(QStringLiteral("fw.hex")));
    EXPECT_EQ(f.op.messages[0].title, QStringLiteral("Loading ERROR!!"));
    EXPECT_EQ(f.op.captions.value(Ctl::LblLoadTime), QString());
    EXPECT_TRUE(f.pacer.waits().empty());
}

TEST(Load_Firmware, FileUnreadableMidTransfer) {
    TransferFixture f;
    const QByteArray content = recordLines(100, 42);
    f.selectFirmware(content);
    // The disk fails after 20 whole lines.
    f.run.setFirmwareOpener([content](const QString&) -> std::unique_ptr<QIODevice> {
        return std::make_unique<FailingDevice>(content, 20 * 44);
    });
    f.openLink(4);
    EXPECT_FALSE(f.run.Load_Firmware());
    EXPECT_EQ(f.tcp.blocks.size(), 20);
    EXPECT_TRUE(f.g.CommError);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_TRUE(f.op.messages[0].text.startsWith(QStringLiteral("Failed the firmware loading.\r\n")));
    EXPECT_TRUE(f.op.messages[0].text.contains(QStringLiteral("the disk went away")));
    EXPECT_EQ(f.op.captions.value(Ctl::LblLoadTime), QString());
}

TEST(Load_Firmware, FailureRaisedWhileEventsRunIsCaught) {
    TransferFixture f;
    f.selectFirmware(recordLines(10, 42));
    f.openLink(3);
    int events = 0;
    f.pacer.onEvents = [&] {
        if (++events == 3) throw std::runtime_error("handler failed");
    };
    EXPECT_FALSE(f.run.Load_Firmware());
    EXPECT_TRUE(f.g.CommError);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_TRUE(f.op.messages[0].text.startsWith(QStringLiteral("Failed the firmware loading.\r\n")));
    EXPECT_EQ(f.op.captions.value(Ctl::LblLoadTime), QString());
}

TEST(Load_Firmware, LongSerialLineReachesThePrinterWhole) {
    // More than the serial control takes in one write: sent in consecutive blocks.
    TransferFixture f;
    const QByteArray line = QByteArray(300, 'F');
    f.selectFirmware(line + "\r\n");
    f.openLink(1);
    EXPECT_TRUE(f.run.Load_Firmware());
    EXPECT_EQ(f.serial.sent, line + "\r\n");
    EXPECT_EQ(f.serial.outputCalls, 2);
}

TEST(Load_Firmware, ProgressOfTheSmallestAndLargestAcceptedFiles) {
    struct Case {
        qsizetype size;
        std::int32_t step;
        int lowest;   // the percentage reached during the transfer lies in [lowest, highest]
        int highest;
    } cases[] = {
        {39000, 500, 77, 78},
        {1289099, 13000, 98, 99},
    };
    for (const auto& c : cases) {
        TransferFixture f;
        // Lines of 44 bytes with CR LF; the last one takes the remainder.
        QByteArray content = recordLines(static_cast<int>(c.size / 44), 42);
        const qsizetype rest = c.size - content.size();
        if (rest > 0) content += QByteArray(rest >= 2 ? rest - 2 : 0, 'F') + (rest >= 2 ? "\r\n" : "F");
        ASSERT_EQ(content.size(), c.size);
        f.selectFirmware(content);
        ASSERT_EQ(f.g.FirmwareSize, c.step);
        f.op.checked[Ctl::ChkAddSerialNo] = true;  // no 100 % at the end: only the transfer's steps
        f.openLink(3);
        EXPECT_TRUE(f.run.Load_Firmware());
        const int high = f.highestPercent();
        EXPECT_GE(high, c.lowest) << c.size;
        EXPECT_LE(high, c.highest) << c.size;
        // One step at a time, each caption with its leading blank.
        const QStringList captions = f.progressCaptions();
        ASSERT_EQ(captions.size(), high) << c.size;
        for (int i = 0; i < captions.size(); ++i)
            EXPECT_EQ(captions[i], QStringLiteral(" %1%").arg(i + 1));
    }
}

TEST(Load_Firmware, AtMostOneStepPerLine) {
    TransferFixture f;
    QByteArray content = QByteArray(5000, 'F') + "\r\nS9\r\n";
    f.selectFirmware(content);
    f.g.FirmwareSize = 500;  // the first line alone is worth ten steps
    f.op.checked[Ctl::ChkAddSerialNo] = true;
    f.openLink(3);
    EXPECT_TRUE(f.run.Load_Firmware());
    EXPECT_EQ(f.progressCaptions(), (QStringList{QStringLiteral(" 1%"), QStringLiteral(" 2%")}));
}

TEST(Load_Firmware, AFileThatGrewNeverShows100DuringTheTransfer) {
    TransferFixture f;
    f.selectFirmware(recordLines(1000, 42));
    f.g.FirmwareSize = 110;  // chosen when the file was nearly empty
    f.op.checked[Ctl::ChkAddSerialNo] = true;
    f.openLink(3);
    EXPECT_TRUE(f.run.Load_Firmware());
    EXPECT_EQ(f.highestPercent(), 99);
    EXPECT_EQ(f.progressCaptions().last(), QStringLiteral(" 99%"));
}

TEST(Load_Firmware, ElapsedTimeCaption) {
    struct Case {
        double startSeconds;   // clock reading when the transfer starts
        std::int64_t takesMs;  // time the one line takes
        const char* caption;
    } cases[] = {
        {1000.0, 124000, "Time:  2m 5sec."},   // 125 s
        {1000.0, 0, "Time:  0m 1sec."},
        {1000.0, 500, "Time:  0m 2sec."},      // 1.5 rounds to 2
        {1000.0, 1500, "Time:  0m 2sec."},     // 2.5 rounds to 2: a half goes to the even side
        {1000.5, 0, "Time:  0m 2sec."},        // start 1000.5 reads as 1000
        {1001.5, 0, "Time:  0m 0sec."},        // start 1001.5 reads as 1002
        {1000.0, 3599000, "Time:  60m 0sec."},
    };
    for (const auto& c : cases) {
        TransferFixture f;
        f.selectFirmware("S9030000FC\r\n");
        f.openLink(3);
        f.pacer.startSeconds = c.startSeconds - static_cast<double>(f.pacer.NowMs()) / 1000.0;
        f.pacer.onEvents = [&f, &c, done = false]() mutable {
            if (!done) f.pacer.advance(c.takesMs);
            done = true;
        };
        EXPECT_TRUE(f.run.Load_Firmware());
        EXPECT_EQ(f.op.captions.value(Ctl::LblLoadTime), QString::fromLatin1(c.caption))
            << c.startSeconds << " " << c.takesMs;
    }
}

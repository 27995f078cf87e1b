// Serial and parallel printers that fail part way through a firmware load, over recording
// fakes and the virtual clock: every run ends with the transfer's message, the link released,
// the window back, and the serial number kept for the next attempt.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FaultRig.h"
#include "load/SerialNumber.h"
#include "settings/Text.h"

using namespace tessaron;
using namespace tessaron::test;

namespace {

constexpr int kLines = 20;
constexpr int kLineBytes = 42;  // 40 characters and CR LF
const QByteArray kFirmware = firmwareLines(kLines);
const QString kNumber = QStringLiteral("26X0001");
const QStringList kTransferFailed{QStringLiteral("Failed the firmware loading.")};

// The serial port's output call that carries firmware line n (1-based): CR and LP come first.
constexpr int outputOfLine(int n) {
    return 2 + n - 1;
}

QByteArray commandsAndLines(int lines) {
    return kCRFrame + kLPFrame + kFirmware.left(lines * kLineBytes);
}

}  // namespace

TEST(SerialFaults, PrinterOrDeviceFailingMidTransfer) {
    struct Case {
        const char* name;
        std::function<void(FaultRig&)> setup;
        int linesSent;  // whole firmware lines the printer got
    } cases[] = {
        {"DSR drops after line 5 and stays off",
         [](FaultRig& f) {
             f.serial.dsr = [&f](std::int64_t) { return f.serial.outputCalls <= outputOfLine(5); };
         },
         5},
        {"the transmit queue stops draining at line 5",
         [](FaultRig& f) {
             f.serial.onOutput = [&f](const QByteArray&, QByteArray&) {
                 if (f.serial.outputCalls == outputOfLine(5) + 1) f.serial.neverDrain = true;
             };
         },
         5},
        {"the device vanishes as line 6 is written",
         [](FaultRig& f) { f.serial.vanishAtOutput = outputOfLine(6); }, 5},
        {"the device vanishes while line 6 drains",
         [](FaultRig& f) {
             f.serial.vanishAtOutput = outputOfLine(6);
             f.serial.vanishAfterWrite = true;
         },
         6},
        {"the device vanishes between lines 5 and 6",
         [](FaultRig& f) {
             f.onEvents = [&f] {
                 if (f.serial.outputCalls == outputOfLine(5) + 1) f.serial.gone = true;
             };
         },
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRig f;
        f.g.IFType = 1;
        f.firmware(kFirmware);
        f.serialNumber(kNumber);
        c.setup(f);

        EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Failed);
        EXPECT_EQ(f.run.lastStop(), LoadStop::Transfer);
        EXPECT_EQ(f.messages(), kTransferFailed);
        EXPECT_EQ(f.serial.sent, commandsAndLines(c.linesSent));
        // The port was closed, and what the printer never took was dropped with it.
        EXPECT_FALSE(f.serial.portOpen());
        EXPECT_TRUE(f.serial.ops.contains(QStringLiteral("close")));
        EXPECT_EQ(f.op.captions.value(Ctl::TxtSerialNo), kNumber);
        EXPECT_TRUE(f.unlocked());
    }
}

TEST(SerialFaults, QueueLeftFullIsDroppedWhenThePortCloses) {
    FaultRig f;
    f.g.IFType = 1;
    f.firmware(kFirmware);
    f.serial.onOutput = [&f](const QByteArray&, QByteArray&) {
        if (f.serial.outputCalls == outputOfLine(3) + 1) f.serial.neverDrain = true;
    };
    EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Failed);
    // The five seconds of the drain limit, then nothing more is written.
    EXPECT_GE(f.pacer.nappedMs(), 5000);
    EXPECT_EQ(f.serial.outputCalls, outputOfLine(3) + 1);
    const qsizetype closed = f.serial.ops.lastIndexOf(QStringLiteral("close"));
    ASSERT_GE(closed, 0);
    EXPECT_EQ(f.serial.ops.mid(closed),
              (QStringList{QStringLiteral("close"), QStringLiteral("clear in"),
                           QStringLiteral("clear out")}));
}

TEST(SerialFaults, DsrBackWithinTheSecondLoadsEverything) {
    FaultRig f;
    f.g.IFType = 1;
    f.firmware(kFirmware);
    f.serialNumber(kNumber);
    // The printer holds its ready line off for half a second after line 5.
    std::int64_t offUntil = -1;
    f.serial.onOutput = [&](const QByteArray&, QByteArray&) {
        if (f.serial.outputCalls == outputOfLine(5) + 1) offUntil = f.pacer.NowMs() + 500;
    };
    f.serial.dsr = [&](std::int64_t now) { return now >= offUntil; };

    EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Completed);
    EXPECT_TRUE(f.messages().isEmpty());
    EXPECT_EQ(f.serial.sent, kCRFrame + kLPFrame + kFirmware + kCRFrame + kLPFrame +
                                 hexToBytes(MakeSerialRecords(kNumber)));
    EXPECT_EQ(f.op.captions.value(Ctl::TxtSerialNo), QStringLiteral("26X0002"));
    EXPECT_FALSE(f.serial.portOpen());
}

TEST(ParallelFaults, PrinterOrPortFailingMidTransfer) {
    // The port fails in the middle of line 6.
    constexpr int kCut = 2 * 21 + 5 * kLineBytes + 17;
    const QByteArray expected = (kCRFrame + kLPFrame + kFirmware).left(kCut);
    struct Case {
        const char* name;
        bool systemDevice;
        std::function<void(FaultRig&)> setup;
        std::int32_t lastStatus;  // -1: not read
    } cases[] = {
        {"status stuck busy", false,
         [](FaultRig& f) {
             f.portIo.status = [](std::int64_t, int strobed) -> std::uint8_t {
                 return strobed >= kCut ? 0x58 : 0xD8;
             };
         },
         0x58},
        {"paper out", false,
         [](FaultRig& f) {
             f.portIo.status = [](std::int64_t, int strobed) -> std::uint8_t {
                 return strobed >= kCut ? 0xFC : 0xDF;  // the three low bits do not count
             };
         },
         0xF8},
        {"the port refuses register writes", false,
         [](FaultRig& f) { f.portIo.refuseAfterBytes = kCut; }, -1},
        {"the system device refuses a byte", true, [](FaultRig& f) { f.lpt.failWriteAt = kCut; },
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRig f;
        f.g.IFType = 2;
        f.g.VirtualLPT = c.systemDevice;
        f.firmware(kFirmware);
        f.serialNumber(kNumber);
        c.setup(f);

        EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Failed);
        EXPECT_EQ(f.run.lastStop(), LoadStop::Transfer);
        EXPECT_EQ(f.messages(), kTransferFailed);
        if (c.systemDevice) {
            EXPECT_EQ(f.lpt.written, expected);
            EXPECT_FALSE(f.lpt.isOpen());
            EXPECT_EQ(f.lpt.ops.last(), QStringLiteral("close"));
        } else {
            EXPECT_EQ(f.portIo.data, expected);
            EXPECT_EQ(f.portIo.ops.last(), QStringLiteral("shutdown"));
        }
        if (c.lastStatus >= 0) {
            EXPECT_EQ(f.g.LPTStatus, c.lastStatus);
        }
        EXPECT_EQ(f.op.captions.value(Ctl::TxtSerialNo), kNumber);
        EXPECT_TRUE(f.unlocked());
    }
}

namespace {

// The socket's error event, raised during the first wait of this length.
std::function<void(FaultRig&)> lostDuring(std::int32_t waitMs) {
    return [waitMs](FaultRig& f) {
        f.onEvents = [&f, waitMs] {
            const auto waits = f.pacer.waits();
            if (!waits.empty() && waits.back() == waitMs && !f.g.CommError)
                f.link.Winsock_Error(1, QStringLiteral("The remote host closed the connection"));
        };
    };
}

}  // namespace

// The end of a network transfer: the file has been handed to the socket, but the printer
// may not have it yet.
TEST(LanFaults, EndOfTransfer) {
    struct Case {
        const char* name;
        std::function<void(FaultRig&)> setup;
        bool loaded;
    } cases[] = {
        {"the printer takes the rest slowly, for twice the stall limit",
         [](FaultRig& f) {
             // 20,000 bytes still on their way after the last line, taken at one a millisecond.
             auto lastSent = std::make_shared<std::int64_t>(-1);
             f.onEvents = [&f, lastSent] {
                 if (*lastSent < 0 && f.tcp.blocks.size() == kLines) *lastSent = f.pacer.NowMs();
                 if (*lastSent >= 0)
                     f.tcp.pending =
                         std::max<std::int64_t>(0, 20000 - (f.pacer.NowMs() - *lastSent));
             };
         },
         true},
        {"the printer takes nothing of what is left", [](FaultRig& f) { f.tcp.pending = 100; },
         false},
        {"the connection is lost in the second after the last line", lostDuring(1000), false},
        {"the connection is lost in the settling time after it", lostDuring(3000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRig f;
        f.g.IFType = 4;
        f.firmware(kFirmware);
        ASSERT_TRUE(f.link.OpenPrinterPort());
        c.setup(f);

        EXPECT_EQ(f.run.Load_Firmware(), c.loaded);
        EXPECT_EQ(f.tcp.sent, kFirmware);
        EXPECT_EQ(f.g.CommError, !c.loaded);
        if (c.loaded) {
            EXPECT_TRUE(f.messages().isEmpty());
            EXPECT_TRUE(f.op.captions.value(Ctl::LblLoadTime).startsWith(QStringLiteral("Time: ")));
        } else {
            ASSERT_FALSE(f.messages().isEmpty());
            EXPECT_TRUE(
                f.messages().first().startsWith(QStringLiteral("LAN Port ERROR!!  Number=")));
            EXPECT_EQ(f.messages().last(), QStringLiteral("Failed the firmware loading."));
            EXPECT_EQ(f.op.captions.value(Ctl::LblLoadTime), QString());
        }
    }
}

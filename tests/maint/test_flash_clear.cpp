/*
 * Tests the flash-memory clear through a fixture that builds a FlashClear on the fake globals,
 * pacer, operator view and link from LinkFixture. Each test sets the interface and the fakes'
 * behaviour, clicks one of the two menu handlers through click(), then checks the returned
 * ClearResult, the bytes the chosen fake device received, the waits the pacer recorded in order,
 * and the messages and busy state shown. The expected order is a command frame, a long pause, then
 * a confirmation job. The cases cover each interface, a printer that is off or still busy, partial
 * sends, a load in progress, a thrown handler and the wait for a network acknowledgement.
 */
#include "maint/FlashClear.h"
#include "settings/Text.h"
#include "support/Fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>

// Lets gtest print a QString as quoted text in failure output instead of as raw object bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tessaron;
using namespace tessaron::test;

namespace {

// Expected command frame: an escape byte and 'Z', the two letters that differ between the two
// clears ("DB" or "EU" below), then a fixed 17-byte tail, so each frame is 2 + 2 + 17 = 21 bytes,
// the count the partial-write test relies on.
QByteArray frame(const char* letters) {
    return QByteArray("\x1B" "Z") + letters + QByteArray::fromHex("064D66823341467C545C623155810A0182");
}

// The two confirmation jobs, written out byte by byte.
const QByteArray kNVBIJob = QByteArray::fromHex("1D2F000A0A") + "NVBI CLEAR" + "\n\n\n\n\n";
// Six prefix bytes, nine more, five more, the 12-character text and five line feeds: 6 + 9 + 5 +
// 12 + 5 = 37 bytes; the bit-image job is 5 + 10 + 5 = 20.
const QByteArray kNVUserJob = QByteArray::fromHex("1B25011B74FF") + QByteArray::fromHex("808182838485868788") +
                              QByteArray::fromHex("1B25000A0A") + "NVUSER CLEAR" + "\n\n\n\n\n";

// Selects which of the two menu handlers click() calls.
enum class Which { BitImage, User };

// The FlashClear member is built after the LinkFixture base, so it works on the same g, pacer, op
// and link objects the tests inspect.
struct ClearFixture : LinkFixture {
    ClearResult click(Which w) {
        return w == Which::BitImage ? clear.MnuSetFMClearNVBI_Click() : clear.MnuSetFMClearNVUser_Click();
    }
    FlashClear clear{g, pacer, op, link};
};

}  // namespace

// The class keeps its jobs as hex text; hexToBytes turns them back so they can be compared byte
// for byte with the constants above, which pins both content and length.
TEST(FlashClear, JobsAreTwentyAndThirtySevenBytes) {
    EXPECT_EQ(hexToBytes(FlashClear::NVBIJob()), kNVBIJob);
    EXPECT_EQ(hexToBytes(FlashClear::NVUserJob()), kNVUserJob);
    EXPECT_EQ(kNVBIJob.size(), 20);
    EXPECT_EQ(kNVUserJob.size(), 37);
}

// Each case pairs an interface and a device choice with the bytes expected on that device and the
// waits expected in order. Serial and the system parallel device wait 500, 5000 and 1000 ms; the
// direct parallel path adds a second 500 ms wait; the network adds a 2000 ms wait first and a 10
// ms wait after each of its two sends.
TEST(FlashClear, CommandPauseThenJobOnEachInterface) {
    struct Case {
        const char* name;
        Which which;
        std::uint8_t ifType;
        bool virtualLpt;
        QByteArray bytes;
        std::vector<std::int32_t> waits;
    } cases[] = {
        {"bit image, serial", Which::BitImage, 1, true, frame("DB") + kNVBIJob, {500, 5000, 1000}},
        {"user, serial", Which::User, 1, true, frame("EU") + kNVUserJob, {500, 5000, 1000}},
        {"bit image, parallel device", Which::BitImage, 2, true, frame("DB") + kNVBIJob, {500, 5000, 1000}},
        {"user, parallel direct", Which::User, 2, false, frame("EU") + kNVUserJob, {500, 500, 5000, 1000}},
        {"bit image, lan", Which::BitImage, 4, true, frame("DB") + kNVBIJob, {2000, 500, 10, 5000, 10, 1000}},
        {"user, lan", Which::User, 4, true, frame("EU") + kNVUserJob, {2000, 500, 10, 5000, 10, 1000}},
        // USB: the whole sequence with its pauses, nothing transferred.
        {"bit image, usb", Which::BitImage, 3, true, {}, {500, 5000, 1000}},
        {"user, usb", Which::User, 3, true, {}, {500, 5000, 1000}},
    };
    for (const auto& c : cases) {
        ClearFixture f;
        f.g.IFType = c.ifType;
        f.g.VirtualLPT = c.virtualLpt;
        f.g.LPTBaseAddr = 888;
        // Keeps portIo.data to what was written, since the direct parallel case compares it with
        // the expected bytes.
        f.portIo.recordReads = false;
        EXPECT_EQ(f.click(c.which), ClearResult::Completed) << c.name;
        QByteArray got;
        // Picks the fake device the interface writes to; USB (3) falls to the default branch and
        // leaves got empty, matching its empty expected bytes.
        switch (c.ifType) {
            case 1: got = f.serial.sent; break;
            case 2: got = c.virtualLpt ? f.lpt.written : f.portIo.data; break;
            case 4: got = f.tcp.sent; break;
            default: break;
        }
        EXPECT_EQ(got, c.bytes) << c.name;
        EXPECT_EQ(f.pacer.waits(), c.waits) << c.name;
        EXPECT_TRUE(f.op.messages.isEmpty()) << c.name;
        // On every interface the busy cursor is set, the load-time label hidden and the cursor
        // cleared, in that order.
        EXPECT_EQ(f.op.log, (QStringList{"busy 1", "visible LblLoadTime 0", "busy 0"})) << c.name;
        EXPECT_FALSE(f.g.Loading) << c.name;
    }
    // On the network the command and the job are separate sends.
    ClearFixture lan;
    // A separate network run shows the command and the job as two TCP blocks, and the socket's
    // last operation as a close.
    lan.g.IFType = 4;
    lan.click(Which::User);
    EXPECT_EQ(lan.tcp.blocks, (QList<QByteArray>{frame("EU"), kNVUserJob}));
    EXPECT_EQ(lan.tcp.ops.last(), QStringLiteral("close"));
}

TEST(FlashClear, PrinterOffAtOpen) {
    ClearFixture f;
    // DSR always false makes the printer look off when the port opens, so nothing is sent and the
    // 5000 ms wait never comes.
    f.serial.dsr = [](std::int64_t) { return false; };
    bool busyWhileClosing = false;
    // onEvents runs during the pacer's waits, so recording op.busy there shows the busy state
    // still set while the link is being closed.
    f.pacer.onEvents = [&] { busyWhileClosing = f.op.busy; };
    EXPECT_EQ(f.click(Which::BitImage), ClearResult::Failed);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_EQ(f.op.messages[0].text, QStringLiteral("Failed the port open or communication.  Code=01"));
    EXPECT_TRUE(f.serial.sent.isEmpty());
    EXPECT_FALSE(f.serial.portOpen());
    EXPECT_TRUE(f.serial.ops.contains(QStringLiteral("close")));
    EXPECT_TRUE(busyWhileClosing);  // the hourglass lasts until the link is closed
    EXPECT_FALSE(f.op.busy);
    EXPECT_EQ(f.pacer.waits(), (std::vector<std::int32_t>{500, 1000}));
}

TEST(FlashClear, BusyPrinterAfterTheCommandGetsNoJob) {
    ClearFixture f;
    // Still erasing when it is asked 5 s later.
    f.serial.onOutput = [&f](const QByteArray&, QByteArray&) {
        f.serial.dsr = [](std::int64_t) { return false; };
    };
    EXPECT_EQ(f.click(Which::User), ClearResult::Failed);
    EXPECT_EQ(f.serial.sent, frame("EU"));
    EXPECT_TRUE(f.op.messages.isEmpty());
    EXPECT_FALSE(f.serial.portOpen());
    EXPECT_EQ(f.pacer.waits(), (std::vector<std::int32_t>{500, 5000, 1000}));
    EXPECT_FALSE(f.op.busy);
}

TEST(FlashClear, CommandNotTakenSkipsThePauseAndTheJob) {
    ClearFixture f;
    // The serial output never empties, so the command counts as not taken: an error message, and
    // neither the 5000 ms wait nor the job follows.
    f.serial.neverDrain = true;
    EXPECT_EQ(f.click(Which::BitImage), ClearResult::Failed);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_EQ(f.op.messages[0].text, QStringLiteral("Failed the data output."));
    EXPECT_EQ(f.op.messages[0].title, QStringLiteral("Communication Error!!"));
    EXPECT_EQ(f.serial.sent, frame("DB"));
    EXPECT_EQ(f.pacer.waits(), (std::vector<std::int32_t>{500, 1000}));
    EXPECT_FALSE(f.serial.portOpen());
}

TEST(FlashClear, JobNotFullySentIsAFailureWithoutAMessage) {
    ClearFixture f;
    f.g.IFType = 2;
    // Index 26 is the 21-byte frame plus five job bytes, so the write fails on the sixth byte of
    // the job.
    f.lpt.failWriteAt = 21 + 5;  // the device refuses the sixth byte of the job
    EXPECT_EQ(f.click(Which::BitImage), ClearResult::Failed);
    EXPECT_EQ(f.lpt.written, frame("DB") + kNVBIJob.left(5));
    EXPECT_TRUE(f.op.messages.isEmpty());
    EXPECT_FALSE(f.lpt.isOpen());
}

TEST(FlashClear, NotDuringALoad) {
    ClearFixture f;
    // With a load running, the click fails before it touches the serial port or the operator view.
    f.g.Loading = true;
    EXPECT_EQ(f.click(Which::BitImage), ClearResult::Failed);
    EXPECT_TRUE(f.serial.ops.isEmpty());
    EXPECT_TRUE(f.op.log.isEmpty());
}

TEST(FlashClear, UnforeseenErrorClosesTheLink) {
    ClearFixture f;
    bool thrown = false;
    f.pacer.onEvents = [&] {
        // Throws once, on the first event run after the fake clock reaches 5500 ms, which the
        // expected serial bytes show falls after the command and before the job.
        if (!thrown && f.pacer.NowMs() >= 5500) {
            thrown = true;
            throw std::runtime_error("handler failed");
        }
    };
    EXPECT_EQ(f.click(Which::User), ClearResult::Failed);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_EQ(f.op.messages[0].text, QStringLiteral("The flash memory clear stopped: handler failed"));
    EXPECT_EQ(f.serial.sent, frame("EU"));
    EXPECT_FALSE(f.serial.portOpen());
    EXPECT_FALSE(f.op.busy);
}

// On the network the job may still sit in the buffers when the send returns: the clear is
// reported printed only once the printer has taken it, and a printer that takes nothing
// more fails it with the stall message instead.
TEST(FlashClear, OnTheNetworkTheJobCountsOnceThePrinterHasIt) {
    struct Case {
        const char* name;
        // -1 stands for a printer that never acknowledges the job.
        std::int64_t takenAfterMs;  // the printer acknowledges the job this long after it
        ClearResult result;
        QStringList messages;
    } cases[] = {
        {"taken after 200 ms", 200, ClearResult::Completed, {}},
        {"never taken",
         -1,
         ClearResult::Failed,
         {"LAN Port ERROR!!  Number= 10060\r\nThe printer stopped taking data."}},
    };
    for (const auto& c : cases) {
        ClearFixture f;
        f.g.IFType = 4;
        std::int64_t jobSentAt = -1;
        // Each event run pumps the fake socket. When the second block, the job, first appears, its
        // time is noted and its whole size marked pending in the send buffer; once takenAfterMs
        // has passed, pending drops to zero, which is the printer taking it. With -1 pending never
        // drops and the clear fails with the 10060 stall message.
        f.pacer.onEvents = [&f, &jobSentAt, &c] {
            f.tcp.pumpEvents();
            if (jobSentAt < 0 && f.tcp.blocks.size() == 2) {
                jobSentAt = f.pacer.NowMs();
                f.tcp.pending = f.tcp.blocks.last().size();
            }
            if (jobSentAt >= 0 && c.takenAfterMs >= 0 &&
                f.pacer.NowMs() - jobSentAt >= c.takenAfterMs)
                f.tcp.pending = 0;
        };
        EXPECT_EQ(f.click(Which::User), c.result) << c.name;
        QStringList texts;
        for (const auto& m : f.op.messages) texts << m.text;
        EXPECT_EQ(texts, c.messages) << c.name;
        EXPECT_EQ(f.tcp.ops.last(), QStringLiteral("close")) << c.name;
        // Waited for the printer in 10 ms steps before the port was closed.
        const auto waits = f.pacer.waits();
        // Counts the 10 ms waits after the 5000 ms erase wait; a job taken 200 ms after it was
        // sent needs at least 200 / 10 = 20 of them. The failed case does not check the count.
        const auto afterErase = std::find(waits.begin(), waits.end(), 5000);
        const auto steps = std::count(afterErase, waits.end(), 10);
        if (c.result == ClearResult::Completed) {
            EXPECT_GE(steps, 20) << c.name;
        }
    }
}

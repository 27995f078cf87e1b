/*
 * Drives whole firmware loads through the load runner's start-button handler. The runs use the
 * fixture's fake serial, parallel, USB and network links, its fake pacer and its fake window. Each
 * test then checks what the printer received, which waits the pacer was asked for, the window's
 * lock and unlock log entries, the messages shown and the serial number left in the text box.
 * RunFixture picks the interface and, unless a case overrides it, selects a three-line firmware
 * and the number ABC1234. A test installs hooks on the fakes (output handler, readiness line,
 * pacer event hook), clicks start once and then inspects the recorded state.
 */
#include "LoadTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tessaron;
using namespace tessaron::test;

namespace {

// Three S-record lines, each ended by CR LF. The first is 18 bytes with its terminator, which the
// transfer-failure case uses to cut the expected bytes.
const QByteArray kFirmware =
    "S00600004844521B\r\n"
    "S1130000285F245F2212226A000424290008237C2A\r\n"
    "S9030000FC\r\n";

// The window's lock at START and its unlock at the end of every run, in their order.
const QStringList kLockLog = {
    "enabled CmdStart 0",       "enabled MnuFile 0",        "enabled MnuSet 0",
    "enabled MnuHelp 0",        "visible LblLoadTime 0",    "caption LblLoadTime []",
    "enabled ChkAddSerialNo 0", "enabled TxtSerialNo 0",    "busy 1",
};
// Compared against the last entries of the window log after both successful and failed runs. Any
// control change appended after the unlock would break those checks.
const QStringList kUnlockLog = {
    "enabled CmdStart 1",       "visible LblNowLoading 0", "visible LblProgress 0",
    "visible PrBarSize 0",      "busy 0",                  "enabled MnuFile 1",
    "enabled MnuSet 1",         "enabled MnuHelp 1",       "visible CmdStart 1",
    "visible LblLoadTime 1",    "enabled ChkAddSerialNo 1", "enabled TxtSerialNo 1",
};
// Expected directly after the lock entries: the start button hides, and the progress label and bar
// appear at zero.
const QStringList kLoadingDisplayLog = {
    "visible CmdStart 0", "visible LblNowLoading 1", "caption LblProgress [0%]",
    "visible LblProgress 1", "value PrBarSize 0",   "visible PrBarSize 1",
};

// Each value selects one IFType and one link fake in RunFixture. Both parallel values share IFType
// 2 and differ only in VirtualLPT.
enum class Iface { Serial, ParallelDevice, ParallelDirect, Usb, Lan };

struct RunFixture : LoadFixture {
    // Only fields of g and the port I/O fake depend on the interface; everything else keeps
    // LoadFixture's defaults.
    explicit RunFixture(Iface i = Iface::Serial) : iface(i) {
        switch (i) {
            case Iface::Serial: g.IFType = 1; break;
            case Iface::ParallelDevice: g.IFType = 2; g.VirtualLPT = true; break;
            case Iface::ParallelDirect:
                g.IFType = 2;
                g.VirtualLPT = false;
                g.LPTBaseAddr = 888;
                // portIo.data is what received() reports for this interface, and the first test
                // compares it byte for byte with kWholeRun.
                portIo.recordReads = false;
                break;
            case Iface::Usb: g.IFType = 3; break;
            case Iface::Lan: g.IFType = 4; break;
        }
        // Both are set after the interface, so a test can still replace the number by calling
        // serialNumber again.
        selectFirmware(kFirmware);
        serialNumber(QStringLiteral("ABC1234"));
    }

    // What the printer received, whichever way it went.
    QByteArray received() const {
        // USB returns an empty array, and its case in the first test expects exactly that. The
        // return after the switch covers values outside the enum.
        switch (iface) {
            case Iface::Serial: return serial.sent;
            case Iface::ParallelDevice: return lpt.written;
            case Iface::ParallelDirect: return portIo.data;
            case Iface::Usb: return {};
            case Iface::Lan: return tcp.sent;
        }
        return {};
    }

    // The printer answers each command on the serial line.
    void answers(QByteArray afterCR, QByteArray afterLP) {
        // With COMResponse on, the run reads and checks an answer after CR and after LP. Without
        // it, no input is read at all (see ReceiveBufferIsDiscardedAfterCREvenWithoutTheCheck).
        g.COMResponse = true;
        // Answers are added only when the output equals a whole frame. An empty string therefore
        // models a silent printer, and a run stopped before LP never receives afterLP.
        serial.onOutput = [afterCR, afterLP](const QByteArray& out, QByteArray& rx) {
            if (out == kCRFrame) rx += afterCR;
            if (out == kLPFrame) rx += afterLP;
        };
    }

    // Only the texts, in order, so failure cases can compare the exact list without titles or
    // icons.
    QStringList texts() const {
        QStringList out;
        for (const auto& m : op.messages) out << m.text;
        return out;
    }

    // Read by received() to choose which fake's capture to return.
    Iface iface;
};

// The expected bytes of any run that completes with the default number: load-mode CR and LP, the
// firmware, then CR and LP again before the records for ABC1234.
const QByteArray kWholeRun = kCRFrame + kLPFrame + kFirmware + kCRFrame + kLPFrame + kABC1234Records;

}  // namespace

TEST(LoadRun, WholeRunOnEveryInterface) {
    // Waits shared by every interface once the link is open. Comparing with the shorter lists in
    // later tests, the 3000 after the first 5000 follows LP, and 7000, 5000, 3000, 3000 belong to
    // the serial-number step.
    const std::vector<std::int32_t> steps = {5000, 3000, 2000, 1000, 3000, 7000, 5000, 3000, 3000};
    // Prepends an interface's opening waits. For example, serial {500} becomes 500, the nine steps
    // and 1000: eleven waits. Parallel direct starts with two 500 waits.
    auto with = [&](std::vector<std::int32_t> open) {
        open.insert(open.end(), steps.begin(), steps.end());
        open.push_back(1000);  // IFWait before the link is released
        return open;
    };
    // The LAN waits are written out in full: 2000 and 500 first, then the steps with a 10 after
    // each of the eight sends (CR, LP, three firmware lines, CR, LP, the record).
    struct Case {
        Iface iface;
        const char* name;
        QByteArray bytes;
        std::vector<std::int32_t> waits;
        // An interface-specific proof that the link was released; USB has nothing to check and
        // always passes.
        std::function<bool(const RunFixture&)> released;
    } cases[] = {
        {Iface::Serial, "serial", kWholeRun, with({500}),
         [](const RunFixture& f) { return !f.serial.portOpen() && f.serial.ops.contains("dtr 0"); }},
        {Iface::ParallelDevice, "parallel device", kWholeRun, with({500}),
         [](const RunFixture& f) { return !f.lpt.isOpen() && f.lpt.ops.last() == "close"; }},
        {Iface::ParallelDirect, "parallel direct", kWholeRun, with({500, 500}),
         [](const RunFixture& f) { return f.portIo.ops.last() == "shutdown"; }},
        {Iface::Usb, "usb", QByteArray(), with({500}), [](const RunFixture&) { return true; }},
        // The network adds 10 ms after every send.
        {Iface::Lan, "lan", kWholeRun,
         {2000, 500, 10, 5000, 10, 3000, 2000, 10, 10, 10, 1000, 3000, 7000, 10, 5000, 10, 3000, 10,
          3000, 1000},
         [](const RunFixture& f) { return !f.tcp.isConnected() && f.tcp.ops.last() == "close"; }},
    };
    // A fresh fixture per case, so no fake state carries over from one interface to the next.
    for (const auto& c : cases) {
        RunFixture f(c.iface);
        // Checking both the return value and lastResult ensures the stored result matches what the
        // click returned.
        EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Completed) << c.name;
        EXPECT_EQ(f.run.lastResult(), LoadResult::Completed) << c.name;
        EXPECT_EQ(f.run.lastStop(), LoadStop::None) << c.name;
        EXPECT_EQ(f.received(), c.bytes) << c.name;
        EXPECT_EQ(f.pacer.waits(), c.waits) << c.name;
        EXPECT_TRUE(f.op.messages.isEmpty()) << c.name;
        // Advanced to the next number after a complete run; the failure tests check that it stays
        // unchanged.
        EXPECT_EQ(f.op.captions.value(Ctl::TxtSerialNo), QStringLiteral("ABC1235")) << c.name;
        EXPECT_TRUE(f.progressCaptions().contains(QStringLiteral("Load S/No."))) << c.name;
        EXPECT_EQ(f.op.captions.value(Ctl::LblProgress), QStringLiteral("100%")) << c.name;
        EXPECT_EQ(f.op.values.value(Ctl::PrBarSize), 100) << c.name;
        // Only the prefix is compared, so the seconds field is left free.
        EXPECT_TRUE(f.op.captions.value(Ctl::LblLoadTime).startsWith(QStringLiteral("Time:  0m "))) << c.name;
        EXPECT_TRUE(f.op.visible.value(Ctl::LblLoadTime)) << c.name;
        EXPECT_FALSE(f.g.Loading) << c.name;
        EXPECT_TRUE(c.released(f)) << c.name;
    }
}

TEST(LoadRun, WindowLockAndUnlockOrder) {
    RunFixture f;
    bool lockedAtEveryWait = true;
    bool loadingAtEveryWait = true;
    // onEvents runs during every pacer wait. The two flags therefore cover each wait of the run,
    // the last IFWait included.
    f.pacer.onEvents = [&] {
        // The default of true treats a button that was never touched as enabled, so a missing lock
        // fails the check.
        lockedAtEveryWait = lockedAtEveryWait && !f.op.enabled.value(Ctl::CmdStart, true) && f.op.busy;
        loadingAtEveryWait = loadingAtEveryWait && f.g.Loading;
    };
    ASSERT_EQ(f.run.CmdStart_Click(), LoadResult::Completed);
    // At least 9 + 6 + 12 = 27 entries, so the three slices below neither overlap nor run short.
    ASSERT_GE(f.op.log.size(), kLockLog.size() + kLoadingDisplayLog.size() + kUnlockLog.size());
    EXPECT_EQ(f.op.log.mid(0, kLockLog.size()), kLockLog);
    EXPECT_EQ(f.op.log.mid(kLockLog.size(), kLoadingDisplayLog.size()), kLoadingDisplayLog);
    // The unlock entries must be the very last ones; anything written to the window after the
    // unlock would shift this slice.
    EXPECT_EQ(f.op.log.mid(f.op.log.size() - kUnlockLog.size()), kUnlockLog);
    // The link is closed (its IFWait included) while the window is still locked.
    EXPECT_TRUE(lockedAtEveryWait);
    EXPECT_TRUE(loadingAtEveryWait);
    EXPECT_FALSE(f.g.Loading);
}

TEST(LoadRun, EveryFailureEndsWithTheLinkClosedAndTheWindowUnlocked) {
    const QString dataOutput = QStringLiteral("Failed the data output.");
    // failOutputAt counts outputs from 0, with CR and LP as 0 and 1. So 3 is the second firmware
    // line and sent holds only the first 18-byte line. Likewise 5, 6 and 7 are the CR, LP and
    // record of the serial-number step, and the failing output never appears in sent.
    struct Case {
        const char* name;
        // Runs on a fresh fixture that already holds ABC1234. The first three cases replace the
        // number; the rest change how the fakes behave.
        std::function<void(RunFixture&)> setup;
        QStringList messages;
        QByteArray sent;
        LoadStop stop;
    } cases[] = {
        {"number of 6 characters", [](RunFixture& f) { f.serialNumber(" 26X000 "); },
         {"Serial number Error!! (6 columns or less)"}, {}, LoadStop::SerialNoRefused},
        {"number of 11 characters", [](RunFixture& f) { f.serialNumber("26X0001ABCD"); },
         {"Serial number Error!! (11 columns or more)"}, {}, LoadStop::SerialNoRefused},
        {"number with a character beyond ASCII", [](RunFixture& f) { f.serialNumber("26X0001\u00E9"); },
         {"Serial number Error!! (printable ASCII characters only)"}, {}, LoadStop::SerialNoRefused},
        {"printer off", [](RunFixture& f) { f.serial.dsr = [](std::int64_t) { return false; }; },
         {"Failed the port open or communication.  Code=01"}, {}, LoadStop::OpenFailed},
        {"CR not taken", [](RunFixture& f) { f.serial.neverDrain = true; },
         {dataOutput}, kCRFrame, LoadStop::CommandCR},
        // The answer is looked at even though CR did not wholly go out.
        {"CR not taken, wrong answer",
         [](RunFixture& f) {
             // Both messages appear, in this order: the output failure first, then the answer
             // check.
             f.answers("\x15", "A");
             f.serial.neverDrain = true;
         },
         {dataOutput, "(1) There is a different response from printer. Data=15h"}, kCRFrame,
         LoadStop::CommandCR},
        {"silent after CR", [](RunFixture& f) { f.answers("", "A"); },
         {}, kCRFrame, LoadStop::ResponseCR},
        {"wrong answer after CR", [](RunFixture& f) { f.answers("\x15", "A"); },
         {"(1) There is a different response from printer. Data=15h"}, kCRFrame, LoadStop::ResponseCR},
        {"wrong answer after LP", [](RunFixture& f) { f.answers("A", "\x15"); },
         {"(2) There is a different response from printer. Data=15h"}, kCRFrame + kLPFrame,
         LoadStop::ResponseLP},
        {"silent after LP", [](RunFixture& f) { f.answers("A", ""); },
         {}, kCRFrame + kLPFrame, LoadStop::ResponseLP},
        {"not ready for the firmware",
         [](RunFixture& f) {
             // The printer drops its ready line once LP has gone out.
             f.serial.onOutput = [&f](const QByteArray& out, QByteArray&) {
                 // From the LP frame onwards the readiness line reads false, so the run stops with
                 // NotReady after sending only CR and LP.
                 if (out == kLPFrame) f.serial.dsr = [](std::int64_t) { return false; };
             };
         },
         {}, kCRFrame + kLPFrame, LoadStop::NotReady},
        {"transfer fails on the second line", [](RunFixture& f) { f.serial.failOutputAt = 3; },
         {"Failed the firmware loading."}, kCRFrame + kLPFrame + kFirmware.left(18), LoadStop::Transfer},
        {"CR before the record not taken", [](RunFixture& f) { f.serial.failOutputAt = 5; },
         {dataOutput}, kCRFrame + kLPFrame + kFirmware, LoadStop::SerialNoStep},
        {"LP before the record not taken", [](RunFixture& f) { f.serial.failOutputAt = 6; },
         {dataOutput}, kCRFrame + kLPFrame + kFirmware + kCRFrame, LoadStop::SerialNoStep},
        {"record not taken", [](RunFixture& f) { f.serial.failOutputAt = 7; },
         {"Failed the serial number loading."}, kCRFrame + kLPFrame + kFirmware + kCRFrame + kLPFrame,
         LoadStop::SerialNoStep},
    };
    for (const auto& c : cases) {
        RunFixture f;
        c.setup(f);
        // Captured after setup, so the refused-number cases compare against the bad number they
        // set.
        const QString numberBefore = f.op.captions.value(Ctl::TxtSerialNo);
        // Even the refused-number cases open the link first, as the "open" check below requires.
        EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Failed) << c.name;
        EXPECT_EQ(f.run.lastStop(), c.stop) << c.name;
        EXPECT_EQ(f.texts(), c.messages) << c.name;
        EXPECT_EQ(f.serial.sent, c.sent) << c.name;
        // The link was opened, and is closed again after IFWait.
        EXPECT_TRUE(f.serial.ops.contains(QStringLiteral("open"))) << c.name;
        EXPECT_FALSE(f.serial.portOpen()) << c.name;
        EXPECT_EQ(f.pacer.waits().back(), 1000) << c.name;
        EXPECT_EQ(f.op.log.mid(f.op.log.size() - kUnlockLog.size()), kUnlockLog) << c.name;
        EXPECT_FALSE(f.g.Loading) << c.name;
        // No printer that failed takes a number from the next one.
        EXPECT_EQ(f.op.captions.value(Ctl::TxtSerialNo), numberBefore) << c.name;
        // A failed run never shows 100%.
        EXPECT_NE(f.op.captions.value(Ctl::LblProgress), QStringLiteral("100%")) << c.name;
    }
}

TEST(LoadRun, MessageKinds) {
    RunFixture shortNo;
    shortNo.serialNumber("26X000");
    shortNo.run.CmdStart_Click();
    ASSERT_EQ(shortNo.op.messages.size(), 1);
    EXPECT_EQ(shortNo.op.messages[0].title, QStringLiteral("S/No. ERROR!!"));
    EXPECT_EQ(shortNo.op.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(shortNo.op.messages[0].buttons, MsgButtons::Ok);
    // The lock clears the load-time caption, and a refused run leaves it empty.
    EXPECT_EQ(shortNo.op.captions.value(Ctl::LblLoadTime), QString());

    RunFixture answer;
    answer.answers("\x06", "A");  // no leading zero in the data byte
    answer.run.CmdStart_Click();
    ASSERT_EQ(answer.op.messages.size(), 1);
    EXPECT_EQ(answer.op.messages[0].text,
              QStringLiteral("(1) There is a different response from printer. Data=6h"));
    // Answer errors use a different title and icon from number errors, which use Information with
    // OK only.
    EXPECT_EQ(answer.op.messages[0].title, QStringLiteral("Communication ERROR!!"));
    EXPECT_EQ(answer.op.messages[0].icon, MsgIcon::Warning);
}

TEST(LoadRun, AnswersWithTheParityBitSetAreAccepted) {
    // 0xC1 is 'A' with bit 7 set, and the third answer carries bytes after 'A'; all three complete
    // the run.
    for (const QByteArray& a : {QByteArray("A"), QByteArray("\xC1"), QByteArray("A\x15garbage")}) {
        RunFixture f;
        f.answers(a, a);
        EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Completed) << a.toHex().toStdString();
        EXPECT_EQ(f.serial.sent, kWholeRun);
        EXPECT_TRUE(f.op.messages.isEmpty());
        // The fake logs each read as "input" plus the whole buffer in upper-case hex. So each
        // answer is read exactly twice: once after CR and once after LP.
        EXPECT_EQ(f.serial.ops.count(QStringLiteral("input ") + QString::fromLatin1(a.toHex().toUpper())), 2);
    }
}

TEST(LoadRun, ReceiveBufferIsDiscardedAfterCREvenWithoutTheCheck) {
    RunFixture f;
    // Chatter from the printer that nobody asked to read.
    f.serial.onOutput = [](const QByteArray& out, QByteArray& rx) {
        if (out == kCRFrame) rx += "xyz";
    };
    ASSERT_EQ(f.run.CmdStart_Click(), LoadResult::Completed);
    // The fake logs each output as "out" plus the frame in upper-case hex.
    const QString crOut = QStringLiteral("out ") + QString::fromLatin1(kCRFrame.toHex().toUpper());
    const QString lpOut = QStringLiteral("out ") + QString::fromLatin1(kLPFrame.toHex().toUpper());
    const auto cr = f.serial.ops.indexOf(crOut);
    const auto lp = f.serial.ops.indexOf(lpOut);
    ASSERT_GE(cr, 0);
    ASSERT_GT(lp, cr);
    // A "clear in" between the CR and LP outputs shows that the receive buffer is emptied there
    // even with COMResponse off.
    EXPECT_TRUE(f.serial.ops.mid(cr, lp - cr).contains(QStringLiteral("clear in")));
    // No read happens at all, since answers() was not called.
    EXPECT_FALSE(f.serial.ops.join(' ').contains(QStringLiteral("input")));
}

TEST(LoadRun, NotReadyForLPButReadyAfterwardsStillLoads) {
    RunFixture f;
    // The printer is busy just once: at the readiness test after CR.
    bool busyOnce = false;
    f.serial.onOutput = [&](const QByteArray& out, QByteArray&) {
        if (out == kCRFrame && !busyOnce) {
            busyOnce = true;
            // Returns false on its first call and puts back an always-true line, so exactly one
            // readiness check sees the printer busy.
            f.serial.dsr = [&f](std::int64_t) {
                f.serial.dsr = [](std::int64_t) { return true; };
                return false;
            };
        }
    };
    EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Completed);
    // LP is skipped, not retried, yet the firmware and the serial-number step still go out.
    EXPECT_EQ(f.serial.sent, kCRFrame + kFirmware + kCRFrame + kLPFrame + kABC1234Records);
    // Against the first test, only the 3000 after the first 5000 is gone: the wait that follows
    // LP.
    EXPECT_EQ(f.pacer.waits(),
              (std::vector<std::int32_t>{500, 5000, 2000, 1000, 3000, 7000, 5000, 3000, 3000, 1000}));
}

TEST(LoadRun, CheckBoxOffIgnoresTheNumber) {
    RunFixture f;
    // The false argument unticks the number box, so the two-character "12" is never checked.
    f.serialNumber("12", false);
    EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Completed);
    EXPECT_TRUE(f.op.messages.isEmpty());
    EXPECT_EQ(f.serial.sent, kCRFrame + kLPFrame + kFirmware);
    EXPECT_EQ(f.op.captions.value(Ctl::TxtSerialNo), QStringLiteral("12"));
    EXPECT_EQ(f.op.captions.value(Ctl::LblProgress), QStringLiteral("100%"));
    // The 7000, 5000, 3000 and 3000 of the serial-number step drop out; the 3000 before the final
    // 1000 stays.
    EXPECT_EQ(f.pacer.waits(), (std::vector<std::int32_t>{500, 5000, 3000, 2000, 1000, 3000, 1000}));
}

TEST(LoadRun, SerialNumberAsTheOperatorTypedIt) {
    // "  abc1234  " is trimmed and upper-cased in the record but advanced in lower case, and
    // 26X9999 wraps to 0000. 26X0001ABC keeps its first six characters and turns "1ABC" into 2,
    // padded to 0002. The eight-character 26X00007 advances "0007" to "0008".
    struct Case {
        const char* typed;
        QByteArray line2;
        const char* next;
    } cases[] = {
        {"  abc1234  ", "S20B0FFFD04142433132333486", "abc1235"},  // blanks gone, case kept
        {"26X9999", "S20B0FFFD03236583939393972", "26X0000"},
        {"26X0001ABC", "S20E0FFFD032365830303031414243CC", "26X0000002"},  // suffix 1ABC reads 1
        {"26X00007", "S20C0FFFD032365830303030375E", "26X00008"},
    };
    for (const auto& c : cases) {
        // On the network the records arrive as the last block, which splits into three LF-ended
        // lines plus an empty tail.
        RunFixture f(Iface::Lan);
        f.serialNumber(QString::fromLatin1(c.typed));
        EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Completed) << c.typed;
        ASSERT_FALSE(f.tcp.blocks.isEmpty());
        const QList<QByteArray> records = f.tcp.blocks.last().split('\n');
        ASSERT_EQ(records.size(), 4) << c.typed;
        EXPECT_EQ(records[1], c.line2) << c.typed;
        EXPECT_EQ(f.op.captions.value(Ctl::TxtSerialNo), QString::fromLatin1(c.next)) << c.typed;
    }
}

TEST(LoadRun, SerialNumberOnlyMode) {
    RunFixture on;
    // Ticking the menu item skips the firmware, so only CR, LP and the records go out.
    on.op.checked[Ctl::MnuHelpLoadSN] = true;
    EXPECT_EQ(on.run.CmdStart_Click(), LoadResult::Completed);
    EXPECT_EQ(on.serial.sent, kCRFrame + kLPFrame + kABC1234Records);
    // Six waits, against eleven for a full serial run.
    EXPECT_EQ(on.pacer.waits(), (std::vector<std::int32_t>{500, 5000, 3000, 2000, 3000, 1000}));
    EXPECT_FALSE(on.progressCaptions().contains(QStringLiteral("Load S/No.")));
    EXPECT_EQ(on.op.captions.value(Ctl::LblProgress), QStringLiteral("100%"));
    EXPECT_EQ(on.op.captions.value(Ctl::TxtSerialNo), QStringLiteral("ABC1235"));
    // The load time stays blank in this mode, although the label is shown again.
    EXPECT_EQ(on.op.captions.value(Ctl::LblLoadTime), QString());
    EXPECT_TRUE(on.op.visible.value(Ctl::LblLoadTime));

    RunFixture off;
    off.op.checked[Ctl::MnuHelpLoadSN] = true;
    off.serialNumber("ABC1234", false);
    EXPECT_EQ(off.run.CmdStart_Click(), LoadResult::Completed);
    // With the firmware skipped and the number box off, only the load-mode frames go out, and the
    // run still completes.
    EXPECT_EQ(off.serial.sent, kCRFrame + kLPFrame);
    EXPECT_EQ(off.pacer.waits(), (std::vector<std::int32_t>{500, 5000, 3000, 2000, 1000}));
    EXPECT_EQ(off.op.captions.value(Ctl::TxtSerialNo), QStringLiteral("ABC1234"));
}

TEST(LoadRun, MenuItemTogglesTheMode) {
    RunFixture f;
    f.run.MnuHelpLoadSN_Click();
    EXPECT_TRUE(f.op.IsChecked(Ctl::MnuHelpLoadSN));
    f.run.MnuHelpLoadSN_Click();
    EXPECT_FALSE(f.op.IsChecked(Ctl::MnuHelpLoadSN));
    // Each click writes one "checked" entry, and nothing else reaches the window.
    EXPECT_EQ(f.op.log, (QStringList{"checked MnuHelpLoadSN 1", "checked MnuHelpLoadSN 0"}));
}

TEST(LoadRun, SecondStartDuringARunDoesNothing) {
    RunFixture f;
    LoadResult inner = LoadResult::Completed;
    bool clicked = false;
    // Clicks once from inside the first wait, while the outer run is still active.
    f.pacer.onEvents = [&] {
        if (!clicked) {
            clicked = true;
            inner = f.run.CmdStart_Click();
        }
    };
    EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Completed);
    // The inner click fails without opening the port a second time or adding bytes.
    EXPECT_EQ(inner, LoadResult::Failed);
    EXPECT_EQ(f.serial.ops.count(QStringLiteral("open")), 1);
    EXPECT_EQ(f.serial.sent, kWholeRun);
}

TEST(LoadRun, UnforeseenErrorIsReportedAndTheWindowComesBack) {
    RunFixture f;
    bool thrown = false;
    f.pacer.onEvents = [&] {
        // Something fails while events run in the wait after CR.
        if (!thrown && f.pacer.NowMs() >= 5500) {
            thrown = true;
            throw std::runtime_error("handler failed");
        }
    };
    // The run catches the exception, reports it, closes the port and unlocks the window as for any
    // other failure.
    EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Failed);
    EXPECT_EQ(f.run.lastStop(), LoadStop::Unexpected);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_EQ(f.op.messages[0].text, QStringLiteral("The load stopped: handler failed"));
    EXPECT_EQ(f.op.messages[0].title, QStringLiteral("Loading ERROR!!"));
    EXPECT_EQ(f.serial.sent, kCRFrame);
    EXPECT_FALSE(f.serial.portOpen());
    EXPECT_EQ(f.op.log.mid(f.op.log.size() - kUnlockLog.size()), kUnlockLog);
    EXPECT_FALSE(f.g.Loading);
}

// The connection drops while the printer stores its serial number: the number stays.
TEST(LoadRun, ConnectionLostAfterTheRecordKeepsTheNumber) {
    // A plain LoadFixture, so no firmware is selected and the network interface is set directly.
    LoadFixture f;
    f.g.IFType = 4;
    f.op.checked[Ctl::MnuHelpLoadSN] = true;  // serial number only: CR, LP, record
    f.serialNumber(QStringLiteral("26X0041"));
    bool dropped = false;
    f.pacer.onEvents = [&] {
        f.tcp.pumpEvents();
        // The record is the third block; the peer goes away a moment later.
        if (!dropped && f.tcp.blocks.size() == 3 && f.pacer.waits().back() == 3000) {
            dropped = true;
            // Raised inside the 3000 wait after the record, before the run confirms it.
            f.link.Winsock_Error(1, QStringLiteral("The remote host closed the connection"));
        }
    };
    EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Failed);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(f.op.captions[Ctl::TxtSerialNo], QStringLiteral("26X0041"));
    // The record was never confirmed: the load was never shown complete.
    EXPECT_LT(f.highestPercent(), 100);
    EXPECT_FALSE(f.progressCaptions().contains(QStringLiteral("100%")));
    ASSERT_FALSE(f.op.messages.isEmpty());
    EXPECT_EQ(f.op.messages.back().text, QStringLiteral("Failed the serial number loading."));
    // The link is still closed after the drop.
    EXPECT_EQ(f.tcp.ops.last(), QStringLiteral("close"));
}

// The gate before the serial-number record: asked once with the number, after everything
// else went out; a veto keeps the record back, fails the step and closes the link.
TEST(LoadRun, RecordGateIsAskedBeforeTheRecordAndMayKeepItBack) {
    for (const bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "allowed" : "vetoed");
        RunFixture f;
        QStringList asked;
        QByteArray sentWhenAsked;
        // The gate records the number it is given and a copy of the bytes sent so far.
        f.run.setRecordGate([&](const QString& n) {
            asked << n;
            sentWhenAsked = f.serial.sent;
            return allow;
        });
        EXPECT_EQ(f.run.CmdStart_Click(), allow ? LoadResult::Completed : LoadResult::Failed);
        EXPECT_EQ(asked, QStringList{QStringLiteral("ABC1234")});
        // By this point CR, LP, the firmware and the second CR and LP are out; only the records
        // remain.
        EXPECT_EQ(sentWhenAsked, kCRFrame + kLPFrame + kFirmware + kCRFrame + kLPFrame);
        EXPECT_EQ(f.serial.sent, allow ? kWholeRun : sentWhenAsked);
        EXPECT_EQ(f.op.captions.value(Ctl::TxtSerialNo),
                  QString::fromLatin1(allow ? "ABC1235" : "ABC1234"));
        EXPECT_EQ(f.run.lastStop(), allow ? LoadStop::None : LoadStop::SerialNoStep);
        EXPECT_FALSE(f.serial.portOpen());
    }
}

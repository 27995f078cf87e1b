// The link's logic over recording fakes and the virtual clock: bytes, order of port
// operations, time limits, CommError and what the operator is told.

#include "QtPrinters.h"
#include "link/Link.h"
#include "link/LinkTexts.h"
#include "support/Fakes.h"

#include <gtest/gtest.h>

#include <QAbstractSocket>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

using namespace tessaron;
using namespace tessaron::test;

namespace {

// ESC "Z" "DB" and the access code, as the printer must receive it.
const QByteArray kClearBitImageFrame =
    QByteArray::fromHex("1B5A4442064D66823341467C545C623155810A0182");

const QString kOpenFailedCode01 = QStringLiteral("Failed the port open or communication.  Code=01");

enum class If { Serial, Direct, Virtual, Usb, Lan };

const char* name(If i) {
    switch (i) {
        case If::Serial:
            return "serial";
        case If::Direct:
            return "direct parallel";
        case If::Virtual:
            return "system printer device";
        case If::Usb:
            return "USB";
        case If::Lan:
            return "LAN";
    }
    return "?";
}

// The fakes and a link over them, with helpers to pick and open an interface.
struct Rig {
    LinkFixture f;

    void select(If i) {
        switch (i) {
            case If::Serial:
                f.g.IFType = 1;
                break;
            case If::Direct:
                f.g.IFType = 2;
                f.g.VirtualLPT = false;
                f.g.LPTBaseAddr = 888;
                break;
            case If::Virtual:
                f.g.IFType = 2;
                f.g.VirtualLPT = true;
                break;
            case If::Usb:
                f.g.IFType = 3;
                break;
            case If::Lan:
                f.g.IFType = 4;
                break;
        }
    }

    // Selects the interface, opens it with the fakes' defaults (a ready printer) and forgets
    // what the open did, so a test sees only its own operations.
    void openReady(If i) {
        select(i);
        ASSERT_TRUE(f.link.OpenPrinterPort()) << name(i);
        f.serial.ops.clear();
        f.portIo.ops.clear();
        f.lpt.ops.clear();
        f.tcp.ops.clear();
        f.pacer.clearLog();
        t0 = f.pacer.NowMs();
    }

    // Virtual time since the interface was opened.
    std::int64_t elapsed() { return f.pacer.NowMs() - t0; }
    std::int64_t t0 = 0;

    // Every byte any port was given.
    QByteArray bytesOn(If i) const {
        switch (i) {
            case If::Serial:
                return f.serial.sent;
            case If::Direct:
                return f.portIo.data;
            case If::Virtual:
                return f.lpt.written;
            case If::Usb:
                return f.serial.sent + f.portIo.data + f.lpt.written + f.tcp.sent;
            case If::Lan:
                return f.tcp.sent;
        }
        return {};
    }

    int naps() const {
        int n = 0;
        for (const auto& e : f.pacer.log())
            if (e.kind == VirtualPacer::Kind::Nap) ++n;
        return n;
    }
};

// A fixture for tests with a single rig; tables make one rig per case.
class LinkTest : public ::testing::Test, public Rig {};

// --- Maintenance command -------------------------------------------------------------------

TEST_F(LinkTest, ModeCommandFrameIsExactOnEveryInterface) {
    struct Case {
        If i;
        QByteArray expected;
    } cases[] = {
        {If::Serial, kClearBitImageFrame},
        {If::Direct, kClearBitImageFrame},
        {If::Virtual, kClearBitImageFrame},
        {If::Lan, kClearBitImageFrame},
        {If::Usb, QByteArray()},  // USB transfers nothing
    };
    ASSERT_EQ(kClearBitImageFrame.size(), 21);
    for (const auto& c : cases) {
        Rig t;
        t.openReady(c.i);
        t.f.link.SendModeCommand(linktext::kCodeDB);
        EXPECT_EQ(t.bytesOn(c.i).toHex(), c.expected.toHex()) << name(c.i);
        EXPECT_FALSE(t.f.g.CommError) << name(c.i);
        EXPECT_TRUE(t.f.op.messages.isEmpty()) << name(c.i);
    }
}

TEST_F(LinkTest, ModeCommandOnSerialIsOneWriteOfTheWholeFrame) {
    openReady(If::Serial);
    f.link.SendModeCommand(linktext::kCodeCR);
    EXPECT_EQ(f.serial.ops,
              QStringList{QStringLiteral("out 1B5A4352064D66823341467C545C623155810A0182")});
}

TEST_F(LinkTest, ModeCommandWarnsOnceWhenTheSendFails) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> breakIt;
        If i;
    } cases[] = {
        {"serial DSR drops", [](Rig& t) { t.f.serial.dsr = [](std::int64_t) { return false; }; },
         If::Serial},
        {"serial never drains", [](Rig& t) { t.f.serial.neverDrain = true; }, If::Serial},
        {"direct parallel busy",
         [](Rig& t) { t.f.portIo.status = [](std::int64_t, int) -> std::uint8_t { return 0x58; }; },
         If::Direct},
        {"system device refuses", [](Rig& t) { t.f.lpt.failWriteAt = 3; }, If::Virtual},
        // SendModeCommand does not clear an earlier failure: the command is not sent.
        {"earlier failure on serial", [](Rig& t) { t.f.g.CommError = true; }, If::Serial},
    };
    for (const auto& c : cases) {
        Rig t;
        t.openReady(c.i);
        c.breakIt(t);
        t.f.link.SendModeCommand(linktext::kCodeLP);
        EXPECT_TRUE(t.f.g.CommError) << c.what;
        ASSERT_EQ(t.f.op.messages.size(), 1) << c.what;
        EXPECT_EQ(t.f.op.messages[0].text, QStringLiteral("Failed the data output.")) << c.what;
        EXPECT_EQ(t.f.op.messages[0].title, QStringLiteral("Communication Error!!")) << c.what;
        EXPECT_EQ(t.f.op.messages[0].icon, MsgIcon::Warning) << c.what;
        EXPECT_EQ(t.f.op.messages[0].buttons, MsgButtons::Ok) << c.what;
    }
}

TEST_F(LinkTest, LanErrorEventBeforeTheCommandIsFollowedByTheDataOutputWarning) {
    openReady(If::Lan);
    f.tcp.failAfterSends = 1;  // the printer goes away as the frame arrives
    f.link.SendModeCommand(linktext::kCodeCR);
    ASSERT_EQ(f.op.messages.size(), 2);
    EXPECT_EQ(f.op.messages[0].title, QStringLiteral("LAN Port Error!"));
    EXPECT_EQ(f.op.messages[1].text, QStringLiteral("Failed the data output."));
}

TEST_F(LinkTest, UsbSendsNothingAndNeverWarns) {
    openReady(If::Usb);
    for (const QString& code :
         {linktext::kCodeCR, linktext::kCodeLP, linktext::kCodeDB, linktext::kCodeEU})
        f.link.SendModeCommand(code);
    f.link.IFPrint(QStringLiteral("53303030"));
    EXPECT_TRUE(f.link.CheckPrinterReady());
    EXPECT_TRUE(bytesOn(If::Usb).isEmpty());
    EXPECT_TRUE(f.serial.ops.isEmpty());
    EXPECT_TRUE(f.portIo.ops.isEmpty());
    EXPECT_TRUE(f.lpt.ops.isEmpty());
    EXPECT_TRUE(f.tcp.ops.isEmpty());
    EXPECT_TRUE(f.op.messages.isEmpty());
    EXPECT_FALSE(f.g.CommError);
}

TEST_F(LinkTest, DispatchIgnoresUnknownInterfaces) {
    for (std::uint8_t type : {0, 5, 255}) {
        Rig t;
        t.f.g.IFType = type;
        t.f.link.SendModeCommand(linktext::kCodeCR);
        EXPECT_FALSE(t.f.g.CommError) << int(type);
        EXPECT_TRUE(t.f.op.messages.isEmpty()) << int(type);
        EXPECT_TRUE(t.f.serial.ops.isEmpty() && t.f.portIo.ops.isEmpty() && t.f.lpt.ops.isEmpty() &&
                    t.f.tcp.ops.isEmpty())
            << int(type);
    }
}

// --- Readiness test ------------------------------------------------------------------------

TEST_F(LinkTest, CheckPrinterReadyTable) {
    struct Case {
        const char* what;
        If i;
        std::uint8_t status;  // raw status register for the direct port
        bool dsr;
        bool ready;
        int lptStatus;  // expected LPTStatus, -1 = not read
    } cases[] = {
        {"direct D8", If::Direct, 0xD8, true, true, 216},
        {"direct DF: low bits cleared", If::Direct, 0xDF, true, true, 216},
        {"direct 58: busy", If::Direct, 0x58, true, false, 88},
        {"direct F8: paper out", If::Direct, 0xF8, true, false, 248},
        {"system device: no test", If::Virtual, 0x00, true, true, -1},
        {"serial DSR on", If::Serial, 0xD8, true, true, -1},
        {"serial DSR off", If::Serial, 0xD8, false, false, -1},
        {"USB", If::Usb, 0x00, false, true, -1},
        {"LAN", If::Lan, 0x00, false, true, -1},
    };
    for (const auto& c : cases) {
        Rig t;
        t.openReady(c.i);
        t.f.g.LPTStatus = -1;
        t.f.portIo.statusReads = 0;
        t.f.portIo.status = [s = c.status](std::int64_t, int) { return s; };
        t.f.serial.dsr = [d = c.dsr](std::int64_t) { return d; };
        for (bool earlier : {false, true}) {  // an earlier failure is cleared when ready
            t.f.g.CommError = earlier;
            EXPECT_EQ(t.f.link.CheckPrinterReady(), c.ready) << c.what;
            EXPECT_EQ(t.f.g.CommError, !c.ready) << c.what;
        }
        EXPECT_EQ(t.f.g.LPTStatus, c.lptStatus) << c.what;
        if (c.lptStatus < 0) {
            EXPECT_EQ(t.f.portIo.statusReads, 0) << c.what;
        }
        EXPECT_TRUE(t.f.op.messages.isEmpty()) << c.what;
        EXPECT_TRUE(t.f.pacer.waits().empty()) << c.what << ": a single reading, no waiting";
    }
}

TEST_F(LinkTest, CheckPrinterReadyOnAClosedSerialPortIsNotReady) {
    select(If::Serial);
    EXPECT_FALSE(f.link.CheckPrinterReady());
    EXPECT_TRUE(f.g.CommError);
}

// --- Open ----------------------------------------------------------------------------------

TEST_F(LinkTest, OpenTable) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> setup;
        bool ok;
        QString message;  // exact text of the single message, empty = none
        std::vector<std::int32_t> waits;
    } cases[] = {
        {"serial ready", [](Rig& t) { t.select(If::Serial); }, true, {}, {500}},
        {"serial DSR off",
         [](Rig& t) {
             t.select(If::Serial);
             t.f.serial.dsr = [](std::int64_t) { return false; };
         },
         false,
         kOpenFailedCode01,
         {500}},
        {"direct ready", [](Rig& t) { t.select(If::Direct); }, true, {}, {500, 500}},
        {"direct DF",
         [](Rig& t) {
             t.select(If::Direct);
             t.f.portIo.status = [](std::int64_t, int) -> std::uint8_t { return 0xDF; };
         },
         true,
         {},
         {500, 500}},
        {"direct paper out F8",
         [](Rig& t) {
             t.select(If::Direct);
             t.f.portIo.status = [](std::int64_t, int) -> std::uint8_t { return 0xF8; };
         },
         false,
         QStringLiteral("Failed the port open or communication.  Code=F8"),
         {500, 500}},
        {"direct busy 58",
         [](Rig& t) {
             t.select(If::Direct);
             t.f.portIo.status = [](std::int64_t, int) -> std::uint8_t { return 0x58; };
         },
         false,
         QStringLiteral("Failed the port open or communication.  Code=58"),
         {500, 500}},
        {"system device", [](Rig& t) { t.select(If::Virtual); }, true, {}, {500}},
        {"system device cannot open",
         [](Rig& t) {
             t.select(If::Virtual);
             t.f.lpt.openError = QStringLiteral("no such device");
         },
         false,
         QStringLiteral("Failed the port open or communication.  Code=00\r\nno such device"),
         {}},
        {"USB", [](Rig& t) { t.select(If::Usb); }, true, {}, {500}},
        {"LAN connects", [](Rig& t) { t.select(If::Lan); }, true, {}, {2000, 500}},
        {"unknown interface", [](Rig& t) { t.f.g.IFType = 9; }, true, {}, {500}},
    };
    for (const auto& c : cases) {
        Rig t;
        c.setup(t);
        t.f.g.CommError = true;  // cleared at the start of every open
        EXPECT_EQ(t.f.link.OpenPrinterPort(), c.ok) << c.what;
        EXPECT_EQ(t.f.g.CommError, !c.ok) << c.what;
        EXPECT_EQ(t.f.pacer.waits(), c.waits) << c.what;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(t.f.op.messages.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(t.f.op.messages.size(), 1) << c.what;
            EXPECT_EQ(t.f.op.messages[0].text, c.message) << c.what;
            EXPECT_EQ(t.f.op.messages[0].title, QStringLiteral("Communication ERROR!!")) << c.what;
            EXPECT_EQ(t.f.op.messages[0].icon, MsgIcon::Warning) << c.what;
        }
    }
}

TEST_F(LinkTest, OpenSerialOrderAndThePortStaysOpenWhenDsrIsOff) {
    select(If::Serial);
    f.serial.dsr = [](std::int64_t) { return false; };
    EXPECT_FALSE(f.link.OpenPrinterPort());
    const QStringList expected{QStringLiteral("clear in"), QStringLiteral("clear out"),
                               QStringLiteral("open"),     QStringLiteral("dtr 1"),
                               QStringLiteral("clear in"), QStringLiteral("clear out")};
    EXPECT_EQ(f.serial.ops, expected);
    EXPECT_TRUE(f.serial.portOpen());  // the caller's close releases it
}

TEST_F(LinkTest, OpenDirectParallelReadsTheStatusAfterTheLibrary) {
    select(If::Direct);
    f.g.LPTBaseAddr = 632;
    f.portIo.status = [](std::int64_t, int) -> std::uint8_t { return 0xF8; };
    EXPECT_FALSE(f.link.OpenPrinterPort());
    EXPECT_EQ(f.portIo.ops, (QStringList{QStringLiteral("INIT 278"), QStringLiteral("R 279=F8")}));
    EXPECT_EQ(f.g.LPTStatus, 248);
}

TEST_F(LinkTest, OpenSystemDeviceNamesThePortInHex) {
    select(If::Virtual);
    f.g.LPTPortNo = 2;
    EXPECT_TRUE(f.link.OpenPrinterPort());
    EXPECT_EQ(f.lpt.ops, QStringList{QStringLiteral("open LPT2:")});
}

TEST_F(LinkTest, FailedOpenClosesTheSystemDeviceWhateverTheInterface) {
    f.lpt.open(QStringLiteral("LPT1:"));
    select(If::Serial);
    f.serial.dsr = [](std::int64_t) { return false; };
    EXPECT_FALSE(f.link.OpenPrinterPort());
    EXPECT_FALSE(f.lpt.isOpen());
    EXPECT_EQ(f.lpt.ops.last(), QStringLiteral("close"));
}

// A port the system cannot give us (missing, busy, not permitted) is our own case: the open
// fails with code FF and the reason on a second line, and skips the settling wait.
TEST_F(LinkTest, OpenFailsWithTheReasonWhenThePlatformRefusesThePort) {
    struct Case {
        If i;
        std::function<void(Rig&)> refuse;
        QString reason;
    } cases[] = {
        {If::Serial,
         [](Rig& t) { t.f.serial.openError = QStringLiteral("Cannot open /dev/ttyS2: busy"); },
         QStringLiteral("Cannot open /dev/ttyS2: busy")},
        {If::Direct,
         [](Rig& t) { t.f.portIo.initError = QStringLiteral("Cannot open /dev/parport0"); },
         QStringLiteral("Cannot open /dev/parport0")},
    };
    for (const auto& c : cases) {
        Rig t;
        t.select(c.i);
        c.refuse(t);
        EXPECT_FALSE(t.f.link.OpenPrinterPort()) << name(c.i);
        EXPECT_TRUE(t.f.g.CommError) << name(c.i);
        ASSERT_EQ(t.f.op.messages.size(), 1) << name(c.i);
        EXPECT_EQ(t.f.op.messages[0].text,
                  QStringLiteral("Failed the port open or communication.  Code=FF\r\n") + c.reason)
            << name(c.i);
        const std::vector<std::int32_t> waits =
            c.i == If::Direct ? std::vector<std::int32_t>{500} : std::vector<std::int32_t>{};
        EXPECT_EQ(t.f.pacer.waits(), waits) << name(c.i);
        t.f.link.ClosePrinterPort();  // and the job's close still runs cleanly
    }
}

TEST_F(LinkTest, OpenLanSetsAddressAndPortThenConnects) {
    select(If::Lan);
    f.g.LANPrnIP = {10, 0, 0, 7};
    f.g.LANSendPort = 9100;
    EXPECT_TRUE(f.link.OpenPrinterPort());
    EXPECT_EQ(f.tcp.ops, (QStringList{QStringLiteral("host 10.0.0.7"), QStringLiteral("port 9100"),
                                      QStringLiteral("connect")}));
    EXPECT_EQ(f.pacer.NowMs(), 2500);
}

// Mended: the connection is tested at the end of the wait instead of being assumed.
TEST_F(LinkTest, OpenLanFailsWhenNoConnectionStandsAfterTheWait) {
    select(If::Lan);
    f.tcp.acceptConnection = false;  // no answer, no error: the printer is simply not there
    EXPECT_FALSE(f.link.OpenPrinterPort());
    EXPECT_TRUE(f.g.CommError);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_EQ(f.op.messages[0].text,
              QStringLiteral("Failed the port open or communication.  Code=64"));
}

TEST_F(LinkTest, OpenLanRefusedIsReportedOnceByTheErrorEvent) {
    select(If::Lan);
    f.tcp.refuseNumber = 10061;
    EXPECT_FALSE(f.link.OpenPrinterPort());
    EXPECT_TRUE(f.g.CommError);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_EQ(f.op.messages[0].text,
              QStringLiteral("LAN Port ERROR!!  Number= 10061\r\nConnection refused"));
    EXPECT_EQ(f.op.messages[0].title, QStringLiteral("LAN Port Error!"));
    EXPECT_EQ(f.op.messages[0].icon, MsgIcon::None);
}

TEST_F(LinkTest, OpenLanFailsWhenAnErrorEventCameEvenIfTheSocketConnected) {
    select(If::Lan);
    f.pacer.onEvents = [this] {
        f.tcp.pumpEvents();
        if (f.pacer.NowMs() == 2000 && f.op.messages.isEmpty())
            f.link.Winsock_Error(QAbstractSocket::NetworkError,
                                 QStringLiteral("Network unreachable"));
    };
    EXPECT_FALSE(f.link.OpenPrinterPort());
    EXPECT_TRUE(f.g.CommError);
    EXPECT_EQ(f.op.messages.size(), 1);
}

TEST_F(LinkTest, OpenLanWithAnAddressTheSocketRefusesFailsWithCode64) {
    struct RefusingTcp : FakeTcp {
        void setRemoteHost(const QString&) override {
            throw PortError(QStringLiteral("bad address"));
        }
    } tcp;
    Link link(f.g, f.pacer, f.op, Ports{f.serial, f.portIo, f.lpt, tcp});
    f.g.IFType = 4;
    EXPECT_FALSE(link.OpenPrinterPort());
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_EQ(f.op.messages[0].text,
              QStringLiteral("Failed the port open or communication.  Code=64\r\nbad address"));
    EXPECT_TRUE(f.pacer.waits().empty());  // the trap skips the waits
}

// --- Close ---------------------------------------------------------------------------------

TEST_F(LinkTest, CloseWaitsIfWaitSecondsThenReleases) {
    struct Case {
        If i;
        std::uint8_t ifWait;
        std::function<QStringList(Rig&)> ops;
        QStringList expected;
    } cases[] = {
        {If::Serial,
         0,
         [](Rig& t) { return t.f.serial.ops; },
         {"dtr 0", "close", "clear in", "clear out"}},
        {If::Serial,
         3,
         [](Rig& t) { return t.f.serial.ops; },
         {"dtr 0", "close", "clear in", "clear out"}},
        {If::Direct, 1, [](Rig& t) { return t.f.portIo.ops; }, {"shutdown"}},
        {If::Virtual, 10, [](Rig& t) { return t.f.lpt.ops; }, {"close"}},
        {If::Lan, 2, [](Rig& t) { return t.f.tcp.ops; }, {"close"}},
        {If::Usb,
         1,
         [](Rig& t) { return t.f.serial.ops + t.f.portIo.ops + t.f.lpt.ops + t.f.tcp.ops; },
         {}},
    };
    for (const auto& c : cases) {
        Rig t;
        t.openReady(c.i);
        t.f.g.IFWait = c.ifWait;
        t.f.link.ClosePrinterPort();
        EXPECT_EQ(t.f.pacer.waits(), std::vector<std::int32_t>(c.ifWait, 1000)) << name(c.i);
        EXPECT_EQ(c.ops(t), c.expected) << name(c.i);
        EXPECT_TRUE(t.f.op.messages.isEmpty()) << name(c.i);
    }
}

TEST_F(LinkTest, CloseWithNothingOpenAtStartUp) {
    for (If i : {If::Serial, If::Direct, If::Virtual, If::Usb, If::Lan}) {
        Rig t;
        t.select(i);
        t.f.link.ClosePrinterPort();
        EXPECT_EQ(t.f.pacer.waits(), std::vector<std::int32_t>{1000}) << name(i);  // IFWait 1
        EXPECT_TRUE(t.f.op.messages.isEmpty()) << name(i);
        EXPECT_FALSE(t.f.serial.ops.contains(QStringLiteral("close"))) << name(i);
    }
}

// --- Serial output -------------------------------------------------------------------------

TEST_F(LinkTest, ComPrintWritesEachCallInOneBlock) {
    struct Case {
        QString hex;
        QStringList writes;
    } cases[] = {
        {QStringLiteral("1B5A"), {"out 1B5A"}},
        {QStringLiteral("FF00"), {"out FF00"}},   // above 127 unchanged
        {QStringLiteral("1B5A4"), {"out 1B5A"}},  // odd digit dropped
        {QString(512, QLatin1Char('A')), {"out " + QString(512, QLatin1Char('A'))}},  // 256 bytes
    };
    for (const auto& c : cases) {
        Rig t;
        t.openReady(If::Serial);
        t.f.link.COMPrint(c.hex);
        EXPECT_EQ(t.f.serial.ops, c.writes) << c.hex.left(10).toStdString();
        EXPECT_FALSE(t.f.g.CommError);
    }
}

// Mended: a line longer than the control takes goes out whole, in blocks of 256.
TEST_F(LinkTest, ComPrintSendsALongLineAsConsecutiveBlocks) {
    openReady(If::Serial);
    f.serial.drainMs = 150;
    QByteArray line;
    for (int i = 0; i < 600; ++i) line.append(static_cast<char>(i * 7));
    f.link.COMPrint(QString::fromLatin1(line.toHex().toUpper()));
    EXPECT_FALSE(f.g.CommError);
    EXPECT_EQ(f.serial.sent, line);
    ASSERT_EQ(f.serial.outputCalls, 3);
    QList<int> sizes;
    for (const QString& op : f.serial.ops) sizes << (op.size() - 4) / 2;
    EXPECT_EQ(sizes, (QList<int>{256, 256, 88}));
}

TEST_F(LinkTest, ComPrintLongLineStopsAtTheFirstBlockThatDoesNotDrain) {
    openReady(If::Serial);
    f.serial.neverDrain = true;
    f.link.COMPrint(QString(1200, QLatin1Char('4')));
    EXPECT_TRUE(f.g.CommError);
    EXPECT_EQ(f.serial.outputCalls, 1);
    EXPECT_EQ(elapsed(), 5000);
}

TEST_F(LinkTest, ComPrintDsrTable) {
    struct Case {
        const char* what;
        std::int64_t dsrOnAtMs;  // -1: never
        bool error;
        std::int64_t writtenAtMs;  // -1: nothing written
    } cases[] = {
        {"DSR on", 0, false, 0},
        {"DSR on after 0.5 s", 500, false, 500},
        {"DSR on just before 1 s", 990, false, 990},
        {"DSR stays off", -1, true, -1},
        {"DSR on after 1.2 s: too late", 1200, true, -1},
    };
    for (const auto& c : cases) {
        Rig t;
        t.openReady(If::Serial);
        t.f.serial.dsr = [on = c.dsrOnAtMs, &t](std::int64_t now) {
            return on >= 0 && now - t.t0 >= on;
        };
        std::int64_t writtenAt = -1;
        t.f.serial.onOutput = [&](const QByteArray&, QByteArray&) { writtenAt = t.elapsed(); };
        t.f.link.COMPrint(QStringLiteral("1B5A"));
        EXPECT_EQ(t.f.g.CommError, c.error) << c.what;
        if (c.writtenAtMs < 0) {
            EXPECT_EQ(t.f.serial.outputCalls, 0) << c.what;
            EXPECT_EQ(t.elapsed(), 1000) << c.what << ": gives up after 1 s";
        } else {
            EXPECT_EQ(t.f.serial.sent, QByteArray("\x1B\x5A")) << c.what;
            EXPECT_GE(writtenAt, c.writtenAtMs) << c.what;
            EXPECT_LE(writtenAt, c.writtenAtMs + 10) << c.what;
        }
        EXPECT_TRUE(t.f.op.messages.isEmpty()) << c.what;
    }
}

TEST_F(LinkTest, ComPrintDrainTable) {
    struct Case {
        const char* what;
        int drainMs;
        bool never;
        bool error;
    } cases[] = {
        {"drains at once", 0, false, false},
        {"drains in 1.2 s (256 bytes at 2400 bit/s)", 1200, false, false},
        {"drains just inside 5 s", 4990, false, false},
        {"never drains", 0, true, true},
        {"drains after 5 s: too late", 5200, false, true},
    };
    for (const auto& c : cases) {
        Rig t;
        t.openReady(If::Serial);
        t.f.serial.drainMs = c.drainMs;
        t.f.serial.neverDrain = c.never;
        t.f.link.COMPrint(QString(512, QLatin1Char('5')));
        EXPECT_EQ(t.f.g.CommError, c.error) << c.what;
        EXPECT_EQ(t.f.serial.outputCalls, 1) << c.what;
        if (c.error) {
            EXPECT_EQ(t.elapsed(), 5000) << c.what;
        }
        // The drain is watched with naps sized to the queued bytes, not a spinning loop.
        EXPECT_LE(t.naps(), 60) << c.what;
        EXPECT_TRUE(t.f.pacer.waits().empty()) << c.what << ": no events while polling";
    }
}

// The drain sleeps as long as the queued bytes need on the line, to the microsecond: a
// millisecond rounded up after every firmware line would cost a fast line much of its speed.
TEST(LinkSerialDrain, FirstNapIsTheLineTimeOfTheQueuedBytesInMicroseconds) {
    struct MicroNaps : VirtualPacer {
        std::vector<std::int64_t> us;
        void NapUs(std::int64_t n) override {
            us.push_back(n);
            VirtualPacer::NapUs(n);  // the virtual clock counts whole milliseconds
        }
    };
    struct Case {
        int bytes;
        int drainMs;
        std::int64_t napUs;  // bytes x 10 bits at the fake's 19200 bit/s, rounded up
    } cases[] = {
        {78, 41, 40625},    // a 32-byte S2 record with CR LF
        {256, 134, 133334}, // the most the control takes in one write
    };
    for (const auto& c : cases) {
        Globals g;
        InitGlobals(g);
        g.IFType = 1;
        MicroNaps pacer;
        RecordingOperator op;
        FakeSerial serial(pacer);
        FakePortIo io(pacer);
        FakeLpt lpt;
        FakeTcp tcp;
        Link link(g, pacer, op, Ports{serial, io, lpt, tcp});
        ASSERT_TRUE(link.OpenPrinterPort());
        serial.drainMs = c.drainMs;
        pacer.us.clear();
        link.COMPrint(QString(c.bytes * 2, QLatin1Char('5')));
        EXPECT_FALSE(g.CommError) << c.bytes;
        EXPECT_EQ(pacer.us, std::vector<std::int64_t>{c.napUs}) << c.bytes;
    }
}

TEST_F(LinkTest, ComPrintCommErrorRules) {
    // An earlier failure stops the send and stays.
    openReady(If::Serial);
    f.g.CommError = true;
    f.link.COMPrint(QStringLiteral("1B5A"));
    EXPECT_TRUE(f.g.CommError);
    EXPECT_EQ(f.serial.outputCalls, 0);

    // An empty text sends nothing, leaves the flag as it is, and lets events run once.
    for (bool before : {false, true}) {
        Rig t;
        t.openReady(If::Serial);
        t.f.g.CommError = before;
        t.f.link.COMPrint(QString());
        EXPECT_EQ(t.f.g.CommError, before);
        EXPECT_TRUE(t.f.serial.ops.isEmpty());
        ASSERT_EQ(t.f.pacer.log().size(), 1u);
        EXPECT_EQ(t.f.pacer.log()[0].kind, VirtualPacer::Kind::Events);
    }
}

TEST_F(LinkTest, ComPrintOnAVanishedDeviceSetsCommError) {
    openReady(If::Serial);
    f.serial.failOutputAt = 0;
    f.link.COMPrint(QStringLiteral("1B5A"));
    EXPECT_TRUE(f.g.CommError);
    EXPECT_TRUE(f.op.messages.isEmpty());
}

// --- Parallel output -----------------------------------------------------------------------

TEST_F(LinkTest, DirectOutputRegisterSequence) {
    openReady(If::Direct);
    f.link.LPTPrint(QStringLiteral("1B5A"));
    // The register fake writes its log in upper case.
    const QStringList expected{"R 379=D8", "W 378=1B", "W 37A=CD", "W 37A=CC", "R 379=D8",
                               "W 378=5A", "W 37A=CD", "W 37A=CC", "R 379=D8"};
    EXPECT_EQ(f.portIo.ops, expected);
    EXPECT_FALSE(f.g.CommError);
    EXPECT_EQ(f.g.LPTStatus, 216);
}

TEST_F(LinkTest, DirectOutputWaitsForTheStatusAfterEachByte) {
    openReady(If::Direct);
    // After each strobe the printer is busy for 40 ms, and reads DF (ready) once it is back.
    std::int64_t strobedAt = t0;
    int lastCount = 0;
    f.portIo.status = [&](std::int64_t now, int strobed) -> std::uint8_t {
        if (strobed != lastCount) {
            lastCount = strobed;
            strobedAt = now;
        }
        return (strobed > 0 && now - strobedAt < 40) ? 0x58 : 0xDF;
    };
    f.link.LPTPrint(QStringLiteral("414243"));
    EXPECT_FALSE(f.g.CommError);
    EXPECT_EQ(f.portIo.data, QByteArray("ABC"));
    EXPECT_GE(elapsed(), 120);
    EXPECT_LE(elapsed(), 130);
}

// A clock to the nanosecond for the pace of direct output. Reading the status register
// costs 50 ns; a nap oversleeps by 50 us, as the system's timer slack does.
class NanoPacer : public Pacer {
  public:
    void WaitMs(std::int32_t ms) override { nowNs += std::int64_t{ms} * 1000000; }
    void DoEvents() override {}
    void Nap(std::int32_t ms) override { NapUs(std::int64_t{ms} * 1000); }
    void NapUs(std::int64_t us) override {
        nowNs += (us + 50) * 1000;
        ++naps;
    }
    std::int64_t NowMs() override { return nowNs / 1000000; }
    std::int64_t NowUs() override { return nowNs / 1000; }
    double Seconds() override { return static_cast<double>(nowNs) / 1e9; }
    std::int64_t nowNs = 0;
    int naps = 0;
};

// A printer driven by that clock: busy 2 us after each strobe, and 20 ms after every
// 4096th byte while it empties its full buffer.
class PacedPrinterPort : public PortIo {
  public:
    explicit PacedPrinterPort(NanoPacer& clock) : clock_(clock) {}
    void InitPortIO(std::uint16_t) override {}
    void ShutdownPortIO() override {}
    std::uint8_t GetPortVal(std::uint16_t) override {
        clock_.nowNs += 50;
        return clock_.nowNs < busyUntilNs_ ? 0x58 : 0xD8;
    }
    void SetPortVal(std::uint16_t addr, std::uint8_t value) override {
        if (addr == 0x378) data.append(static_cast<char>(value));
        if (addr == 0x37A && value == 0xCC) {
            const std::int64_t busyNs = data.size() % 4096 == 0 ? 20000000 : 2000;
            busyUntilNs_ = clock_.nowNs + busyNs;
            printerNs += busyNs;
        }
    }
    QByteArray data;
    std::int64_t printerNs = 0;  // the time the printer itself needed

  private:
    NanoPacer& clock_;
    std::int64_t busyUntilNs_ = 0;
};

// Output keeps pace with the printer: the short busy spells cost no nap, the long ones are
// left soon after they end. (Naps of a millisecond after a few quick reads cost every
// byte a millisecond here.)
TEST(LinkPace, DirectOutputKeepsPaceWithThePrinter) {
    Globals g;
    InitGlobals(g);
    g.IFType = 2;
    g.VirtualLPT = false;
    g.LPTBaseAddr = 0x378;
    NanoPacer pacer;
    VirtualPacer unused;
    RecordingOperator op;
    FakeSerial serial{unused};
    PacedPrinterPort port{pacer};
    FakeLpt lpt;
    FakeTcp tcp;
    Link link(g, pacer, op, Ports{serial, port, lpt, tcp});

    QString hex;
    for (int i = 0; i < 4 * 4096; ++i)
        hex += QStringLiteral("%1").arg(i % 251, 2, 16, QLatin1Char('0'));
    const std::int64_t start = pacer.nowNs;
    link.LPTPrint(hex);
    const std::int64_t took = pacer.nowNs - start;
    EXPECT_FALSE(g.CommError);
    ASSERT_EQ(port.data.size(), 4 * 4096);
    EXPECT_GE(static_cast<double>(port.printerNs) / static_cast<double>(took), 0.9)
        << "took " << took << " ns for " << port.printerNs << " ns of printer time";
    // Naps only in the four long spells (20 ms each, naps of at most a fifth of a
    // millisecond plus the oversleep), none for the short ones.
    EXPECT_LE(pacer.naps, 4 * 90);
}

TEST_F(LinkTest, DirectOutputBusyTable) {
    struct Case {
        const char* what;
        std::function<std::uint8_t(std::int64_t, int)> status;
        QByteArray written;
        bool error;
        std::int64_t elapsedMs;
    } cases[] = {
        {"busy before the first byte", [](std::int64_t, int) -> std::uint8_t { return 0x58; },
         QByteArray(), true, 1000},
        {"ready after 0.3 s",
         [](std::int64_t sinceOpen, int) -> std::uint8_t { return sinceOpen >= 300 ? 0xD8 : 0x58; },
         QByteArray::fromHex("00112233445566778899"), false, 300},
        {"busy for good after the second byte",
         [](std::int64_t, int strobed) -> std::uint8_t { return strobed >= 2 ? 0x58 : 0xD8; },
         QByteArray::fromHex("0011"), true, 5000},
        {"paper out after the fifth byte",
         [](std::int64_t, int strobed) -> std::uint8_t { return strobed >= 5 ? 0xF8 : 0xD8; },
         QByteArray::fromHex("0011223344"), true, 5000},
    };
    for (const auto& c : cases) {
        Rig t;
        t.openReady(If::Direct);
        t.f.portIo.status = [&t, status = c.status](std::int64_t now, int strobed) {
            return status(now - t.t0, strobed);
        };
        t.f.portIo.recordReads = false;
        t.f.link.LPTPrint(QStringLiteral("00112233445566778899"));
        EXPECT_EQ(t.f.portIo.data.toHex(), c.written.toHex()) << c.what;
        EXPECT_EQ(t.f.g.CommError, c.error) << c.what;
        EXPECT_EQ(t.elapsed(), c.elapsedMs) << c.what;
    }
}

#ifdef Q_OS_LINUX
// Mended: the naps of the direct poll end on time. The thread's timer slack (50 us by
// default, which made a 20 us nap last 90) is 1 ns while the bytes go out, and is back to
// what it was afterwards, for the rest of the program.
TEST(LinkPace, DirectOutputNapsWithoutTimerSlack) {
    struct SlackRecordingPacer : VirtualPacer {
        void Nap(std::int32_t ms) override {
            slacks.push_back(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
            VirtualPacer::Nap(ms);
        }
        std::vector<int> slacks;
    };
    const int before = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    ASSERT_GT(before, 1);
    Globals g;
    InitGlobals(g);
    g.IFType = 2;
    g.VirtualLPT = false;
    g.LPTBaseAddr = 888;
    SlackRecordingPacer pacer;
    RecordingOperator op;
    FakeSerial serial{pacer};
    FakePortIo portIo{pacer};
    FakeLpt lpt;
    FakeTcp tcp;
    // Busy for 3 ms after each strobe: every byte waits with naps.
    std::int64_t strobedAt = 0;
    int strobed = 0;
    portIo.status = [&](std::int64_t now, int bytes) -> std::uint8_t {
        if (bytes != strobed) {
            strobed = bytes;
            strobedAt = now;
        }
        return now - strobedAt < 3 ? 0x58 : 0xD8;
    };
    Link link(g, pacer, op, Ports{serial, portIo, lpt, tcp});
    link.LPTPrint(QStringLiteral("1B5A"));
    EXPECT_FALSE(g.CommError);
    ASSERT_FALSE(pacer.slacks.empty());
    for (int slack : pacer.slacks) EXPECT_EQ(slack, 1);
    EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), before);
}
#endif

TEST_F(LinkTest, DirectOutputBusyLeavesTheLastStatus) {
    openReady(If::Direct);
    f.portIo.status = [](std::int64_t, int) -> std::uint8_t { return 0x5F; };
    f.portIo.recordReads = false;
    f.link.LPTPrint(QStringLiteral("1B"));
    EXPECT_TRUE(f.g.CommError);
    EXPECT_EQ(f.g.LPTStatus, 88);
    EXPECT_TRUE(f.portIo.data.isEmpty());
}

TEST_F(LinkTest, SystemDeviceOutputIsOneWritePerByteWithoutStatus) {
    openReady(If::Virtual);
    f.link.LPTPrint(QStringLiteral("1B5AFF"));
    EXPECT_EQ(f.lpt.written, QByteArray::fromHex("1B5AFF"));
    EXPECT_EQ(f.lpt.writeCalls, 3);
    EXPECT_EQ(f.portIo.statusReads, 0);
    EXPECT_FALSE(f.g.CommError);
}

// Mended: a byte the system refuses ends the call with CommError set.
TEST_F(LinkTest, SystemDeviceRefusedWriteSetsCommError) {
    openReady(If::Virtual);
    f.lpt.failWriteAt = 2;
    f.link.LPTPrint(QStringLiteral("0102030405"));
    EXPECT_TRUE(f.g.CommError);
    EXPECT_EQ(f.lpt.written, QByteArray::fromHex("0102"));
    EXPECT_EQ(f.lpt.writeCalls, 3);  // nothing after the refused byte
}

// Mended: a busy system printer device is waited for with naps of the link's own clock,
// events running between them, instead of inside a write the system never ends; a printer
// that takes nothing for 5 s is not ready, and the rest of the call is dropped.
TEST_F(LinkTest, ABusySystemDeviceIsWaitedForWithinTheTimeLimit) {
    struct Case {
        const char* name;
        std::int64_t busyFromMs, busyUntilMs;  // virtual time since the open; -1: never ends
        bool failed;
        const char* written;
    } cases[] = {
        {"busy for 0.3 s before the first byte", 0, 300, false, "1B5AFF"},
        {"busy for 4.9 s after the first byte", 0, 4900, false, "1B5AFF"},
        {"busy for good", 0, -1, true, ""},
    };
    for (const auto& c : cases) {
        Rig t;
        t.openReady(If::Virtual);
        int events = 0;
        t.f.pacer.onEvents = [&] { ++events; };
        const std::int64_t t0 = t.f.pacer.NowMs();
        const bool afterFirst = c.busyUntilMs == 4900;
        t.f.lpt.busy = [&] {
            if (afterFirst && t.f.lpt.written.isEmpty()) return false;
            const std::int64_t at = t.f.pacer.NowMs() - t0;
            return at >= c.busyFromMs && (c.busyUntilMs < 0 || at < c.busyUntilMs);
        };
        t.f.link.LPTPrint(QStringLiteral("1B5AFF"));
        EXPECT_EQ(t.f.g.CommError, c.failed) << c.name;
        EXPECT_EQ(t.f.lpt.written, QByteArray::fromHex(c.written)) << c.name;
        EXPECT_GT(t.f.lpt.busyAnswers, 1) << c.name;
        // Events ran while the printer was busy, not only at the end of the call.
        EXPECT_GT(events, 5) << c.name;
        EXPECT_TRUE(t.f.pacer.waits().empty()) << c.name;  // naps, not fixed waits
        const std::int64_t took = t.f.pacer.NowMs() - t0;
        if (c.failed) {
            EXPECT_GE(took, Link::kLptReadyAfterMs) << c.name;
            EXPECT_LT(took, Link::kLptReadyAfterMs + 100) << c.name;
        } else {
            // Left within a nap of the printer's return.
            EXPECT_GE(took, c.busyUntilMs) << c.name;
            EXPECT_LT(took, c.busyUntilMs + 25) << c.name;
        }
    }
}

TEST_F(LinkTest, LptPrintEmptyTextKeepsCommError) {
    for (If i : {If::Direct, If::Virtual}) {
        for (bool before : {false, true}) {
            Rig t;
            t.openReady(i);
            t.f.g.CommError = before;
            t.f.link.LPTPrint(QString());
            EXPECT_EQ(t.f.g.CommError, before) << name(i);
            EXPECT_TRUE(t.f.portIo.ops.isEmpty()) << name(i);
            EXPECT_EQ(t.f.lpt.writeCalls, 0) << name(i);
        }
    }
}

TEST_F(LinkTest, LptPrintDoesNotClearAnEarlierFailure) {
    openReady(If::Direct);
    f.g.CommError = true;
    f.link.LPTPrint(QStringLiteral("1B"));
    EXPECT_TRUE(f.g.CommError);
    EXPECT_EQ(f.portIo.data, QByteArray("\x1B"));  // it does not test the flag either
}

// --- LAN output ----------------------------------------------------------------------------

TEST_F(LinkTest, LanPrintOneBlockThenEventsAndA10msPause) {
    openReady(If::Lan);
    f.link.LANPrint(QStringLiteral("1B5AFF80"));
    EXPECT_EQ(f.tcp.blocks, QList<QByteArray>{QByteArray::fromHex("1B5AFF80")});
    ASSERT_EQ(f.pacer.log().size(), 2u);
    EXPECT_EQ(f.pacer.log()[0].kind, VirtualPacer::Kind::Events);
    EXPECT_EQ(f.pacer.log()[1].kind, VirtualPacer::Kind::Wait);
    EXPECT_EQ(f.pacer.log()[1].ms, 10);
    EXPECT_FALSE(f.g.CommError);
}

TEST_F(LinkTest, LanPrintSingleDigitDoesNothingAtAll) {
    openReady(If::Lan);
    f.link.LANPrint(QStringLiteral("4"));
    f.link.LANPrint(QString());
    EXPECT_TRUE(f.tcp.ops.isEmpty());
    EXPECT_TRUE(f.pacer.log().empty());
}

TEST_F(LinkTest, LanPrintDoesNotTouchCommErrorItself) {
    openReady(If::Lan);
    f.g.CommError = true;  // e.g. set by an error event the caller has not looked at yet
    f.link.LANPrint(QStringLiteral("41"));
    EXPECT_TRUE(f.g.CommError);
    EXPECT_EQ(f.tcp.sent, QByteArray("A"));
}

TEST_F(LinkTest, LanPeerGoneMidJobSetsCommErrorThroughTheEvent) {
    openReady(If::Lan);
    f.tcp.failAfterSends = 2;
    f.link.LANPrint(QStringLiteral("41"));
    EXPECT_FALSE(f.g.CommError);
    f.link.LANPrint(QStringLiteral("42"));
    EXPECT_TRUE(f.g.CommError);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_EQ(
        f.op.messages[0].text,
        QStringLiteral("LAN Port ERROR!!  Number= 10054\r\nThe printer reset the connection."));
    // Mended: the next line is not sent into nothing, and nobody is told twice.
    f.link.LANPrint(QStringLiteral("43"));
    EXPECT_EQ(f.tcp.sent, QByteArray("AB"));
    EXPECT_TRUE(f.g.CommError);
    EXPECT_EQ(f.op.messages.size(), 1);
}

// A printer that closes normally once it has everything is no error; a line sent after that
// reaches nobody and is a failure, said once, with the Windows Sockets number.
TEST_F(LinkTest, LanPrinterThatClosedNormallyTakesNothingMore) {
    openReady(If::Lan);
    f.tcp.closeAfterSends = 1;
    f.link.LANPrint(QStringLiteral("41"));
    f.link.waitUntilSent();
    EXPECT_FALSE(f.g.CommError);
    EXPECT_TRUE(f.op.messages.isEmpty());

    f.link.LANPrint(QStringLiteral("42"));
    EXPECT_TRUE(f.g.CommError);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_EQ(f.op.messages[0].text,
              QStringLiteral("LAN Port ERROR!!  Number= 10053\r\n") + linktext::kLanPeerClosed);
    f.link.LANPrint(QStringLiteral("43"));
    EXPECT_EQ(f.tcp.sent, QByteArray("A"));
    EXPECT_EQ(f.op.messages.size(), 1);
}

// Mended: sending on a socket that is not connected is a failure, said once, with the
// Windows Sockets number for it rather than Qt's.
TEST_F(LinkTest, LanPrintOnASocketThatIsNotConnected) {
    select(If::Lan);  // never opened
    f.link.LANPrint(QStringLiteral("1B5A"));
    EXPECT_TRUE(f.g.CommError);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_EQ(f.op.messages[0].title, QStringLiteral("LAN Port Error!"));
    EXPECT_EQ(f.op.messages[0].text,
              QStringLiteral("LAN Port ERROR!!  Number= 10057\r\n") + linktext::kNotConnected);
    EXPECT_TRUE(f.tcp.sent.isEmpty());
}

// Mended: a reset with the first command is told once. The readiness test clears CommError,
// the next command finds the connection gone, and that is no second LAN message (Qt's
// number 7 before) over the first cause; only the command's own warning follows.
TEST_F(LinkTest, TheFirstLanErrorOfAJobIsTheOneShown) {
    openReady(If::Lan);
    f.tcp.failAfterSends = 1;
    f.link.SendModeCommand(linktext::kCodeCR);
    f.pacer.WaitMs(5000);
    ASSERT_EQ(f.op.messages.size(), 2);
    EXPECT_EQ(f.op.messages[0].text,
              QStringLiteral("LAN Port ERROR!!  Number= 10054\r\nThe printer reset the connection."));
    EXPECT_EQ(f.op.messages[1].text, QStringLiteral("Failed the data output."));
    EXPECT_TRUE(f.link.CheckPrinterReady());
    f.link.SendModeCommand(linktext::kCodeLP);
    EXPECT_TRUE(f.g.CommError);
    ASSERT_EQ(f.op.messages.size(), 3);
    EXPECT_EQ(f.op.messages[2].text, QStringLiteral("Failed the data output."));
    f.link.ClosePrinterPort();

    // The next job starts afresh: its own first error is shown.
    ASSERT_TRUE(f.link.OpenPrinterPort());
    f.link.Winsock_Error(wsa::kTimedOut, linktext::kLanStalled);
    EXPECT_EQ(f.op.messages.size(), 4);
}

TEST_F(LinkTest, LanPrinterThatStopsReadingEndsTheJobInsteadOfHanging) {
    openReady(If::Lan);
    f.tcp.pending = Link::kLanBacklogBytes + 1;  // the queue never shrinks
    f.link.LANPrint(QStringLiteral("41"));
    EXPECT_TRUE(f.g.CommError);
    ASSERT_EQ(f.op.messages.size(), 1);
    EXPECT_TRUE(f.op.messages[0].text.endsWith(linktext::kLanStalled));
    EXPECT_GE(elapsed(), Link::kLanStallMs);
    EXPECT_LE(elapsed(), Link::kLanStallMs + 20);
}

TEST_F(LinkTest, LanPrinterThatCatchesUpIsWaitedFor) {
    openReady(If::Lan);
    f.tcp.pending = Link::kLanBacklogBytes + 1;
    f.pacer.onEvents = [this] {
        if (elapsed() >= 300) f.tcp.pending = 0;
    };
    f.link.LANPrint(QStringLiteral("41"));
    EXPECT_FALSE(f.g.CommError);
    EXPECT_TRUE(f.op.messages.isEmpty());
    EXPECT_GE(elapsed(), 300);
    EXPECT_LT(elapsed(), 400);
}

TEST_F(LinkTest, WinsockErrorMessageTable) {
    struct Case {
        int number;
        QString description;
        QString text;
    } cases[] = {
        {0, "Connection refused", "LAN Port ERROR!!  Number= 0\r\nConnection refused"},
        {1, "The remote host closed the connection",
         "LAN Port ERROR!!  Number= 1\r\nThe remote host closed the connection"},
        {10061, "refused", "LAN Port ERROR!!  Number= 10061\r\nrefused"},
        {-1, "Unknown error", "LAN Port ERROR!!  Number=-1\r\nUnknown error"},
    };
    for (const auto& c : cases) {
        Rig t;
        t.f.link.Winsock_Error(c.number, c.description);
        EXPECT_TRUE(t.f.g.CommError);
        ASSERT_EQ(t.f.op.messages.size(), 1);
        EXPECT_EQ(t.f.op.messages[0].text, c.text);
        EXPECT_EQ(t.f.op.messages[0].title, QStringLiteral("LAN Port Error!"));
        EXPECT_EQ(t.f.op.messages[0].icon, MsgIcon::None);
        EXPECT_EQ(t.f.op.messages[0].buttons, MsgButtons::Ok);
    }
}

TEST_F(LinkTest, UsbPrintOnlyLetsEventsRun) {
    openReady(If::Usb);
    for (bool before : {false, true}) {
        f.g.CommError = before;
        f.pacer.clearLog();
        f.link.USBPrint(QStringLiteral("1B5A"));
        EXPECT_EQ(f.g.CommError, before);
        ASSERT_EQ(f.pacer.log().size(), 1u);
        EXPECT_EQ(f.pacer.log()[0].kind, VirtualPacer::Kind::Events);
    }
}

TEST(SerialSettingsText, BuiltFromTheGlobals) {
    struct Case {
        std::int16_t baud;
        std::uint8_t parity, bits;
        const char* text;
    } cases[] = {
        {192, 0, 8, "19200,N,8,1"},
        {96, 2, 7, "9600,E,7,1"},
        {24, 1, 8, "2400,O,8,1"},
        {1152, 0, 8, "115200,N,8,1"},
    };
    for (const auto& c : cases) {
        Globals g;
        InitGlobals(g);
        g.COMBaud = c.baud;
        g.COMParity = c.parity;
        g.COMBitLen = c.bits;
        EXPECT_EQ(SerialSettingsText(g), QString::fromLatin1(c.text));
    }
}

}  // namespace

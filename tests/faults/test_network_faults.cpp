// The network link end to end under faults: the command line in this process, the real TCP
// client, and a printer on 127.0.0.1 (the simulated printer, or a raw socket that
// misbehaves). The fixed waits are shortened; the link's own time limits run in real time.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <numeric>
#include <vector>

#include "FaultSupport.h"
#include "SimServer.h"
#include "link/RealPorts.h"
#include "load/SerialNumber.h"
#include "maint/FlashClear.h"
#include "settings/ScaledPacer.h"
#include "settings/Text.h"
#include "srec/SampleFirmware.h"

// These tests use Linux sockets directly.
#ifdef Q_OS_LINUX

using namespace tessaron;
using namespace tessaron::test;

namespace {

// Fixed waits at a hundredth: a load takes a fraction of a second, and the 20 ms left of the
// connection wait still lets a loopback connection stand before it is tested.
constexpr double kFastWaits = 0.01;
// Upper bound for a loopback exchange; the waits end as soon as the event arrives.
constexpr int kLoopbackMs = 10000;

const QString kLoadFailed = QStringLiteral("Loading ERROR!! Failed the firmware loading.");
const QString kLanErrorLead = QStringLiteral("LAN Port Error! LAN Port ERROR!!  Number=");

// The real ports of one printer position, with the TCP client watched.
struct LanPorts {
    RealPorts real;
    WatchedTcp tcp;
    Ports ports{real.serial, real.portIo, real.lpt, tcp};
};

// A firmware file in a folder of its own, loaded by the command line over the network.
struct LanLoad {
    LanLoad() { EXPECT_TRUE(dir.isValid()); }

    void firmware(const QByteArray& content) {
        content_ = content;
        writeFile(path(), content);
    }
    QString path() const { return dir.filePath(QStringLiteral("fw.hex")); }
    const QByteArray& content() const { return content_; }

    // noCheck: a file that is odd on purpose goes out without the look at its records.
    CliResult load(quint16 port, double waitFactor = kFastWaits, bool serialNo = true,
                   bool noCheck = false) {
        QStringList args{QStringLiteral("load"), path(), QStringLiteral("--lan"),
                         QStringLiteral("127.0.0.1:%1").arg(port)};
        if (serialNo) args << QStringLiteral("--serial-no") << QStringLiteral("26X0001");
        if (noCheck) args << QStringLiteral("--no-check");
        ScaledPacer pacer(waitFactor);
        return runCommandLine(args, dir.path(), pacer, &lan.ports);
    }

    QTemporaryDir dir;
    LanPorts lan;

  private:
    QByteArray content_;
};

QByteArray sampleFirmware(std::int64_t size, std::uint32_t seed = 1) {
    const auto fw = makeSampleFirmware(size, nullptr, seed);
    EXPECT_TRUE(fw.has_value());
    return fw.value_or(QByteArray());
}

// ---------------------------------------------------------------------------------------------

// The printer drops the connection after a random firmware line, fifty times: every load
// ends as failed, with the link let go, and no printer that failed takes a serial number.
TEST(NetworkFaults, PrinterDropsTheConnectionAfterARandomLine) {
    LanLoad job;
    job.firmware(sampleFirmware(40000));
    const int lines = static_cast<int>(job.content().count('\n'));
    ASSERT_GT(lines, 400);

    // Fifty different lines: the first, the last two (the connection closed while the printer
    // still had the last lines to take, or once it had them all), and 47 drawn at random.
    std::vector<int> dropLines(static_cast<std::size_t>(lines));
    std::iota(dropLines.begin(), dropLines.end(), 1);
    std::shuffle(dropLines.begin() + 1, dropLines.end() - 2, std::mt19937(20261212));
    dropLines.resize(48);
    dropLines.insert(dropLines.end(), {lines - 1, lines});
    ASSERT_EQ(dropLines.size(), 50u);
    for (std::size_t trial = 0; trial < dropLines.size(); ++trial) {
        const int dropAfter = dropLines[trial];
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", dropped after line " << dropAfter
                                        << " of " << lines);
        SimServer::Options options;
        options.closeAfterLines = dropAfter;
        SimServer sim(options);
        QSignalSpy finished(&sim, &SimServer::connectionFinished);
        const quint16 port =
            bindLowPort([&](quint16 p) { return sim.listen(QHostAddress::LocalHost, p); });
        ASSERT_NE(port, 0);
        job.lan.tcp.connects = job.lan.tcp.closes = 0;

        const CliResult r = job.load(port);
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        // A printer that hangs up once the network has delivered every line has its firmware:
        // the load fails at the serial number's first command, sent to a printer that is
        // gone. After the last line that is certain; after the last but one it depends on
        // whether the last line had arrived when the printer hung up.
        const QString commandFailed =
            QStringLiteral("Communication Error!! Failed the data output.");
        if (dropAfter == lines)
            EXPECT_TRUE(r.err.contains(commandFailed)) << r.err.toStdString();
        else if (dropAfter == lines - 1)
            EXPECT_TRUE(r.err.contains(commandFailed) || r.err.contains(kLoadFailed))
                << r.err.toStdString();
        else
            EXPECT_TRUE(r.err.contains(kLoadFailed)) << r.err.toStdString();
        // The operator is told why, as the failure's cause: the socket's own report of the
        // lost connection.
        EXPECT_TRUE(r.err.contains(QStringLiteral("FAILED: ") + kLanErrorLead)) << r.err.toStdString();
        // The next number is given only for a printer that took its firmware and number.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("Next serial number")));
        // The connection of the job was let go once, at its end.
        EXPECT_EQ(job.lan.tcp.connects, 1);
        EXPECT_EQ(job.lan.tcp.closes, 1);
        EXPECT_FALSE(job.lan.tcp.isConnected());

        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() >= 1; }, kLoopbackMs));
        const auto verdict = finished.at(0).at(0).value<SimVerdict>();
        EXPECT_EQ(verdict.droppedAfterLines, dropAfter);
        EXPECT_TRUE(verdict.serialNumber.isEmpty());
    }
}

// Nobody listens at the printer's address. The socket reports the refusal through its error
// event during the open's wait, and the open then fails without a second message of its
// own, so what the operator reads is the socket's reason.
TEST(NetworkFaults, NobodyListeningFailsTheOpenWithTheSocketsReason) {
    quint16 port = 0;
    {
        QTcpServer gone;
        port = bindLowPort([&](quint16 p) { return gone.listen(QHostAddress::LocalHost, p); });
    }
    ASSERT_NE(port, 0);
    LanLoad job;
    job.firmware(sampleFirmware(40000));

    // A milder factor: the refusal must come back within the open's (shortened) wait.
    const CliResult r = job.load(port, 0.1);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("FAILED: ") + kLanErrorLead + QStringLiteral(" 10061 / ")))
        << r.err.toStdString();  // connection refused
    EXPECT_FALSE(r.err.contains(QStringLiteral("Failed the port open or communication.")));
    EXPECT_FALSE(r.err.contains(kLoadFailed));
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(job.lan.tcp.sends, 0);
    EXPECT_EQ(job.lan.tcp.closes, 1);
}

// A printer that accepts the connection and never reads. The socket's buffers take a few
// megabytes on loopback before a send would wait, so the small file fits in them whole: the
// load must still not be reported done while the printer has not taken its data. The large
// one fills them part way through. Either way the load ends after the link's stall limit
// (real time), with the reason.
TEST(NetworkFaults, APrinterThatNeverReadsEndsTheLoadInsteadOfHanging) {
    struct Case {
        const char* name;
        std::int64_t size;
    } cases[] = {
        {"smallest file, all of it fits in the buffers", kFirmwareMinBytes + 1000},
        {"largest file", kFirmwareMaxBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer printer(RawPeer::Mode::NeverRead);
        ASSERT_NE(printer.boundPort(), 0);
        LanLoad job;
        job.firmware(sampleFirmware(c.size));

        const CliResult r = job.load(printer.boundPort());
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("The printer stopped taking data.")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(kLoadFailed)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("FAILED: "))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(printer.connections(), 1);
        EXPECT_EQ(job.lan.tcp.closes, 1);
    }
}

// The printer resets the connection (RST) part way through something it was reading.
TEST(NetworkFaults, APrinterThatResetsMidFrame) {
    const QByteArray firmware = sampleFirmware(40000);
    const qsizetype lineBytes = firmware.indexOf('\n') + 1;
    struct Case {
        const char* name;
        qint64 resetAfter;
        QString lastMessage;
    } cases[] = {
        // The reset comes back during the command's own pause after its send, so the
        // command's warning follows the socket's, and the job ends before the firmware.
        {"inside the CR command", 10,
         QStringLiteral("Communication Error!! Failed the data output.")},
        // The readiness test of the network link always passes, so the firmware stream
        // starts and finds the connection gone at its first line.
        {"inside the LP command", kCRFrame.size() + 7, kLoadFailed},
        {"inside a firmware line", kCRFrame.size() + kLPFrame.size() + 5 * lineBytes + 30,
         kLoadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer printer(RawPeer::Mode::ResetAfter, c.resetAfter);
        ASSERT_NE(printer.boundPort(), 0);
        LanLoad job;
        job.firmware(firmware);

        const CliResult r = job.load(printer.boundPort());
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(printer.didReset());
        EXPECT_TRUE(r.err.contains(c.lastMessage)) << r.err.toStdString();
        // The reset is the cause of the failure, whatever followed from it.
        EXPECT_TRUE(r.err.contains(QStringLiteral("FAILED: ") + kLanErrorLead + QStringLiteral(" 10054")))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(printer.received(), (kCRFrame + kLPFrame + firmware).left(c.resetAfter));
        EXPECT_EQ(job.lan.tcp.closes, 1);
        EXPECT_FALSE(job.lan.tcp.isConnected());
    }
}

// Many network printers hang up (FIN) once they have read a job. A printer that has taken
// everything sent to it has its job: the load with its serial number is done and the number
// advances, and a flash clear is reported printed, without a LAN error.
TEST(NetworkFaults, APrinterThatHangsUpAfterTakingEverythingHasItsJob) {
    {
        SCOPED_TRACE("load and serial number");
        RawPeer printer(RawPeer::Mode::HangUpAtMark);
        ASSERT_NE(printer.boundPort(), 0);
        printer.setMark(hexToBytes(MakeSerialRecords(QStringLiteral("26X0001"))));
        LanLoad job;
        job.firmware(sampleFirmware(40000));

        const CliResult r = job.load(printer.boundPort());
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(printer.didHangUp());
        EXPECT_FALSE(r.err.contains(kLanErrorLead)) << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("26X0002\n"));
        EXPECT_TRUE(printer.received().startsWith(kCRFrame + kLPFrame + job.content()));
    }
    {
        SCOPED_TRACE("flash clear");
        RawPeer printer(RawPeer::Mode::HangUpAtMark);
        ASSERT_NE(printer.boundPort(), 0);
        printer.setMark(hexToBytes(FlashClear::NVUserJob()));
        QTemporaryDir dir;
        // A milder factor, so that the close arrives within the link's closing wait.
        ScaledPacer pacer(0.1);
        LanPorts lan;
        const CliResult r = runCommandLine(
            {QStringLiteral("clear"), QStringLiteral("nv-user"), QStringLiteral("--lan"),
             QStringLiteral("127.0.0.1:%1").arg(printer.boundPort()),
             QStringLiteral("--close-wait"), QStringLiteral("1")},
            dir.path(), pacer, &lan.ports);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(printer.didHangUp());
        EXPECT_TRUE(r.err.contains(QStringLiteral("Completed."))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(kLanErrorLead)) << r.err.toStdString();
    }
}

// What stays a failure: a printer that resets the connection once it has read everything
// (RST at any time), and one that hangs up normally while the job is still coming. Either
// way the load fails with the socket's report, and the number stays for the next attempt.
TEST(NetworkFaults, AResetOrAnEarlyHangUpFailsTheLoad) {
    const QByteArray records = hexToBytes(MakeSerialRecords(QStringLiteral("26X0001")));
    struct Case {
        const char* name;
        RawPeer::Mode mode;
        qint64 after;
        bool resetAtMark;
        const char* number;
    } cases[] = {
        {"reset after the serial record", RawPeer::Mode::HangUpAtMark, 0, true, " 10054\n"},
        {"normal close after the CR command", RawPeer::Mode::CloseAfter, kCRFrame.size(), false,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer printer(c.mode, c.after);
        ASSERT_NE(printer.boundPort(), 0);
        if (c.mode == RawPeer::Mode::HangUpAtMark) printer.setMark(records, c.resetAtMark);
        LanLoad job;
        job.firmware(sampleFirmware(40000));

        const CliResult r = job.load(printer.boundPort());
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(printer.didHangUp());
        EXPECT_TRUE(r.err.contains(kLanErrorLead)) << r.err.toStdString();
        if (c.number != nullptr) {
            EXPECT_TRUE(r.err.contains(kLanErrorLead + QLatin1String(c.number)))
                << r.err.toStdString();
        }
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(job.lan.tcp.closes, 1);
        EXPECT_FALSE(job.lan.tcp.isConnected());
    }
}

// Files that are hard on the network link reach the printer byte for byte: one line of a
// megabyte and more (line feeds alone do not end a line), and every byte value from NUL up.
// Neither is a sound firmware file: the load refuses both unless told not to look.
TEST(NetworkFaults, AwkwardFilesArriveWhole) {
    QByteArray lfOnly = sampleFirmware(1216000);
    lfOnly.replace("\r\n", "\n");
    ASSERT_FALSE(lfOnly.contains('\r'));
    ASSERT_GE(lfOnly.size(), 1200000);

    // Every byte value but CR, in lines of 200 with CR LF ends, up to an accepted size.
    QByteArray binary;
    for (int i = 0; binary.size() < 40000; ++i) {
        if (i % 256 != '\r') binary.append(static_cast<char>(i % 256));
        if (binary.size() % 202 == 200) binary += "\r\n";
    }
    binary += "\r\n";

    struct Case {
        const char* name;
        QByteArray file;
        QByteArray firmwareBytes;  // what the printer must receive after the two commands
    } cases[] = {
        {"1.2 MB with line feeds alone: one line", lfOnly, lfOnly + "\r\n"},
        {"NUL and bytes above 127", binary, binary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer printer(RawPeer::Mode::Collect);
        ASSERT_NE(printer.boundPort(), 0);
        LanLoad job;
        job.firmware(c.file);

        const CliResult refused = job.load(printer.boundPort(), kFastWaits, false);
        EXPECT_EQ(refused.code, 2) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("no printer was contacted")));
        const CliResult r = job.load(printer.boundPort(), kFastWaits, false, true);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return printer.clientClosed(); }, kLoopbackMs));
        const QByteArray expected = kCRFrame + kLPFrame + c.firmwareBytes;
        EXPECT_EQ(printer.received().size(), expected.size());
        EXPECT_TRUE(printer.received() == expected);
    }
}

}  // namespace

#endif

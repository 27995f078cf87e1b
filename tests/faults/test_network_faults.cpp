// The network link end to end under faults: the command line in this process, the real TCP
// client, and a printer on 127.0.0.1 (the simulated printer, or a raw socket that
// misbehaves). The fixed waits are shortened; the link's own time limits run in real time.

#include <gtest/gtest.h>

#include <QFile>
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

// The LAN error messages the printer's job showed, one per line; the FAILED line that repeats
// the first cause is not one of them.
qsizetype lanMessages(const QString& err) {
    qsizetype n = 0;
    for (const QString& line : err.split(QLatin1Char('\n')))
        if (line.startsWith(kLanErrorLead)) ++n;
    return n;
}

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
                   bool noCheck = false, const QString& number = QStringLiteral("26X0001")) {
        QStringList args{QStringLiteral("load"), path(), QStringLiteral("--lan"),
                         QStringLiteral("127.0.0.1:%1").arg(port)};
        if (serialNo) args << QStringLiteral("--serial-no") << number;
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
        // The printer's system has acknowledged the whole command before the printer reads
        // part of it and resets: that reset is no error by itself (the printer had its
        // data), and the next command finds the connection gone.
        {"inside the CR command", 10, kLoadFailed},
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
        // The reset is the cause of the failure, shown once: 10054 when it caught bytes the
        // printer had not acknowledged, 10053 when it came after they were, for the send that
        // followed. The sends that find the connection gone after it add no LAN message of
        // their own (Qt's number 7 before).
        EXPECT_TRUE(r.err.contains(QStringLiteral("FAILED: ") + kLanErrorLead + QStringLiteral(" 10054")) ||
                    r.err.contains(QStringLiteral("FAILED: ") + kLanErrorLead + QStringLiteral(" 10053")))
            << r.err.toStdString();
        EXPECT_EQ(lanMessages(r.err), 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(printer.received(), (kCRFrame + kLPFrame + firmware).left(c.resetAfter));
        EXPECT_EQ(job.lan.tcp.closes, 1);
        EXPECT_FALSE(job.lan.tcp.isConnected());
    }
}

// Many network printers hang up once they have read a job, with a FIN or, just as often, a
// reset (RST). What counts is delivery: a printer that has acknowledged everything sent to
// it has its job, however it hangs up and whenever. The load with its serial number is done
// and the number advances, and a flash clear is reported printed, without a LAN error.
TEST(NetworkFaults, APrinterThatHangsUpAfterTakingEverythingHasItsJob) {
    struct Case {
        const char* name;
        bool reset;
        int delayMs;
        const char* number;  // each case a number of its own: the journal keeps them
        const char* next;
    } cases[] = {
        {"close (FIN)", false, 0, "26X0001", "26X0002\n"},
        {"reset at once", true, 0, "26X0011", "26X0012\n"},
        {"reset 50 ms later", true, 50, "26X0021", "26X0022\n"},
    };
    for (const auto& c : cases) {
        {
            SCOPED_TRACE(testing::Message() << "load and serial number, " << c.name);
            RawPeer printer(RawPeer::Mode::HangUpAtMark);
            ASSERT_NE(printer.boundPort(), 0);
            const QString number = QString::fromLatin1(c.number);
            printer.setMark(hexToBytes(MakeSerialRecords(number)), c.reset, c.delayMs);
            LanLoad job;
            job.firmware(sampleFirmware(40000));

            const CliResult r = job.load(printer.boundPort(), kFastWaits, true, false, number);
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_TRUE(printer.didHangUp());
            EXPECT_FALSE(r.err.contains(QStringLiteral("LAN Port ERROR!!"))) << r.err.toStdString();
            EXPECT_EQ(r.out, QString::fromLatin1(c.next));
            EXPECT_TRUE(printer.received().startsWith(kCRFrame + kLPFrame + job.content()));
        }
        {
            SCOPED_TRACE(testing::Message() << "flash clear, " << c.name);
            RawPeer printer(RawPeer::Mode::HangUpAtMark);
            ASSERT_NE(printer.boundPort(), 0);
            printer.setMark(hexToBytes(FlashClear::NVUserJob()), c.reset, c.delayMs);
            QTemporaryDir dir;
            // A milder factor, so that the hang-up arrives within the link's closing wait.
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
            EXPECT_FALSE(r.err.contains(QStringLiteral("LAN Port ERROR!!"))) << r.err.toStdString();
        }
    }
}

// A printer that stops sending (it closes its side at once) but reads everything is still a
// printer that reads: the load goes on to the end and the number advances.
TEST(NetworkFaults, APrinterThatOnlyStopsSendingStillTakesTheLoad) {
    RawPeer printer(RawPeer::Mode::HalfClose);
    ASSERT_NE(printer.boundPort(), 0);
    LanLoad job;
    job.firmware(sampleFirmware(40000));

    const CliResult r =
        job.load(printer.boundPort(), kFastWaits, true, false, QStringLiteral("26X0031"));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("LAN Port ERROR!!"))) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("26X0032\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.clientClosed(); }, kLoopbackMs));
    // The firmware, then the serial number's own two commands and its record.
    const QByteArray expected = kCRFrame + kLPFrame + job.content() + kCRFrame + kLPFrame +
                                hexToBytes(MakeSerialRecords(QStringLiteral("26X0031")));
    EXPECT_EQ(printer.received().size(), expected.size());
    const qsizetype common = std::mismatch(expected.begin(), expected.end(),
                                           printer.received().begin(), printer.received().end())
                                 .first -
                             expected.begin();
    EXPECT_EQ(common, expected.size()) << "the first difference is at byte " << common;
    EXPECT_EQ(job.lan.tcp.closes, 1);
}

// What stays a failure: a printer that hangs up and then is sent more. Having reset the
// connection after the CR command, it is sent the LP command (10053: a send after the
// hang-up); having closed it normally while the job is still coming, it resets what comes
// after. Either way the load fails with one LAN message, and the number stays for the next
// attempt.
TEST(NetworkFaults, APrinterThatHangsUpBeforeTheJobEndsFailsTheLoad) {
    struct Case {
        const char* name;
        RawPeer::Mode mode;
        qint64 after;
        bool resetAtMark;
    } cases[] = {
        {"reset after the CR command", RawPeer::Mode::HangUpAtMark, 0, true},
        {"normal close after the CR command", RawPeer::Mode::CloseAfter, kCRFrame.size(), false},
    };
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a journal of its own: the reset leaves its number uncertain (it may be
        // in that printer), which a later run given the same number by hand refuses.
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        RawPeer printer(c.mode, c.after);
        ASSERT_NE(printer.boundPort(), 0);
        if (c.mode == RawPeer::Mode::HangUpAtMark) printer.setMark(kCRFrame, c.resetAtMark);
        LanLoad job;
        job.firmware(sampleFirmware(40000));

        const CliResult r = job.load(printer.boundPort());
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_TRUE(printer.didHangUp());
        EXPECT_TRUE(r.err.contains(kLanErrorLead + QStringLiteral(" 10053\n")))
            << r.err.toStdString();
        EXPECT_EQ(lanMessages(r.err), 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(job.lan.tcp.closes, 1);
        EXPECT_FALSE(job.lan.tcp.isConnected());
    }
    qputenv("XDG_DATA_HOME", dataHome);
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

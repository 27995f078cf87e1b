// Several printers in one command: the list parser, and whole batches end to end over real
// TCP on loopback into simulated printers (in this process) and byte collectors, with the
// jobs' fixed waits shortened. The signal tests run the real program.

#include "SimServer.h"
#include "cli/Batch.h"
#include "cli/BatchViews.h"
#include "cli/CliArgs.h"
#include "cli/CliRunner.h"
#include "support/CliInProcess.h"
#include "support/LoopbackSim.h"
#include "srec/SampleFirmware.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

using namespace tessaron;
using namespace tessaron::cli;
using tessaron::test::bindLowPort;
using tessaron::test::CliOutcome;
using tessaron::test::runCliInProcess;
using tessaron::test::writeFile;

namespace {

constexpr double kFastWaits = 0.01;
constexpr int kLoopbackMs = 20000;

CliOutcome runInProcess(const QStringList& args, const QString& programDir) {
    CliContext ctx;
    ctx.programDir = programDir;
    ctx.waitScale = kFastWaits;
    return runCliInProcess(args, ctx);
}

// Keeps every byte of every connection, in the order the connections came.
class Collector {
  public:
    Collector() {
        port =
            bindLowPort([this](quint16 p) { return server_.listen(QHostAddress::LocalHost, p); });
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                const auto i = connections.size();
                connections.append(QByteArray());
                closed.append(false);
                QObject::connect(s, &QTcpSocket::readyRead,
                                 [this, s, i] { connections[i] += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, [this, s, i] {
                    connections[i] += s->readAll();
                    closed[i] = true;
                    s->deleteLater();
                });
            }
        });
    }
    QString lan() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    bool waitClosed(int count) {
        return QTest::qWaitFor([&] { return closed.size() >= count && !closed.contains(false); },
                               kLoopbackMs);
    }

    quint16 port = 0;
    QList<QByteArray> connections;
    QList<bool> closed;

  private:
    QTcpServer server_;
};

using Sim = test::LoopbackSim;

QString lastLine(const QString& text) {
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

// The summary's row of one printer.
QString summaryRow(const QString& err, const QString& printer) {
    for (const QString& l : err.split(QLatin1Char('\n')))
        if (l.startsWith(printer + QLatin1Char(' '))) return l;
    return QString();
}

}  // namespace

TEST(PrinterList, Table) {
    struct Case {
        const char* name;
        QByteArray text;
        QStringList printers;  // empty: the list is bad
        const char* error;
    } cases[] = {
        {"lan, serial with options, parallel; comments and blank lines",
         "# rack 3\n\n--lan 10.0.0.5:9100\n  --serial /dev/ttyUSB0 --baud 115200  \r\n"
         "--parallel LPT2 --direct\n   # the end\n",
         {"10.0.0.5:9100", "/dev/ttyUSB0", "LPT2"},
         ""},
        {"a host name and a settings file",
         "--lan printer-7\n--settings \"rack a.ini\"\n",
         {"printer-7:9100", "settings rack a.ini"},
         ""},
        {"empty list", "# nothing yet\n\n", {}, ""},
        {"two printers on one line",
         "--lan 10.0.0.5\n--lan 10.0.0.6 --lan 10.0.0.7\n",
         {},
         "rack.txt line 2: one printer per line"},
        {"an option of the wrong link",
         "\n\n--lan 10.0.0.5 --baud 9600\n",
         {},
         "rack.txt line 3: --baud, --parity, --bits and --response-check go with --serial"},
        {"a word that is not a link",
         "--lan 10.0.0.5\n--serial-no 26X0001\n",
         {},
         "rack.txt line 2: unexpected word: --serial-no"},
        {"a bad address",
         "# a\n# b\n# c\n--lan 10.0.0.256\n",
         {},
         "rack.txt line 4: --lan: each part of the address must be 0 to 255"},
        {"a link without its value",
         "--serial\n",
         {},
         "rack.txt line 1: --serial needs COMn or a device"},
        {"options alone", "--direct\n", {}, "rack.txt line 1: --direct goes with --parallel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<LinkSpec> links;
        QString error;
        const bool ok = parsePrinterList(c.text, QStringLiteral("rack.txt"), &links, &error);
        EXPECT_EQ(ok, QString::fromLatin1(c.error).isEmpty()) << error.toStdString();
        EXPECT_EQ(error, QString::fromLatin1(c.error));
        QStringList names;
        for (const LinkSpec& l : links) names << linkName(l);
        if (ok) {
            EXPECT_EQ(names, c.printers);
        }
    }
    // The baud rate belongs to the serial printer of its line.
    QList<LinkSpec> links;
    QString error;
    ASSERT_TRUE(parsePrinterList("--serial COM2 --baud 115200 --parity even\n--serial COM3\n",
                                 QStringLiteral("r"), &links, &error));
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].baud.value_or(0), 115200);
    EXPECT_EQ(links[0].parity.value_or(-1), 2);
    EXPECT_FALSE(links[1].baud.has_value());
}

TEST(BatchArgs, SeveralLinksInTheOrderGiven) {
    struct Case {
        QStringList args;
        QStringList printers;  // empty: refused
        const char* error;
    } cases[] = {
        {{"load", "fw.hex", "--lan", "10.0.0.5", "--serial", "COM2", "--baud", "9600", "--parallel",
          "LPT1"},
         {"10.0.0.5:9100", "COM2", "LPT1"},
         ""},
        // An option before any link belongs to the first one, as with a single link.
        {{"load", "fw.hex", "--baud", "9600", "--serial", "COM2", "--lan", "10.0.0.5"},
         {"COM2", "10.0.0.5:9100"},
         ""},
        {{"load", "fw.hex", "--serial", "COM2", "--lan", "10.0.0.5", "--baud", "9600"},
         {},
         "--baud, --parity, --bits and --response-check go with --serial"},
        {{"serial-no", "26X0001", "--lan", "10.0.0.5:9100", "--lan", "10.0.0.5"},
         {},
         "the same printer twice: 10.0.0.5:9100"},
        {{"clear", "nv-user", "--printers", "rack.txt", "--lan", "10.0.0.9"},
         {"10.0.0.7:9100", "COM4", "10.0.0.9:9100"},
         ""},
        {{"load", "fw.hex", "--printers", "missing.txt"},
         {},
         "--printers: cannot read missing.txt: gone"},
        {{"check", "fw.hex", "--printers", "rack.txt"}, {}, "unexpected argument: --printers"},
    };
    const ListReader lists = [](const QString& path, QString* why) -> std::optional<QByteArray> {
        if (path == QLatin1String("rack.txt"))
            return QByteArray("--lan 10.0.0.7\n# spare\n--serial COM4\n");
        *why = QStringLiteral("gone");
        return std::nullopt;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliParse p = parseCliArgs(c.args, lists);
        EXPECT_EQ(p.ok, !c.printers.isEmpty()) << p.error.toStdString();
        EXPECT_EQ(p.error, QString::fromLatin1(c.error));
        QStringList names;
        for (const LinkSpec& l : p.command.links) names << linkName(l);
        if (p.ok) {
            EXPECT_EQ(names, c.printers);
        }
    }
}

TEST(BatchSerialNumbers, PrinterIGetsTheNumberAdvancedITimes) {
    EXPECT_EQ(serialNumbersFor(QStringLiteral("26X0041"), 3),
              (QStringList{"26X0041", "26X0042", "26X0043"}));
    // The program's own rule carries over into the letters.
    EXPECT_EQ(serialNumbersFor(QStringLiteral("26X0099"), 2), (QStringList{"26X0099", "26X0100"}));
    EXPECT_TRUE(serialNumbersFor(QStringLiteral("26X0041"), 0).isEmpty());
}

// The terminal view redraws every printer's line in place: back up over the lines drawn,
// then each line cleared and written again.
TEST(BatchViews, LiveLinesAreRedrawnInPlace) {
    QString text;
    QTextStream err(&text);
    {
        LiveView view(err, {QStringLiteral("10.0.0.5:9100"), QStringLiteral("COM3")});
        view.jobStarted(JobStarted{0, "10.0.0.5:9100", {}, {}, JobOperation::Load, {}, {}, {}});
        view.jobProgress(JobProgress{0, 42, QStringLiteral("loading"), 12.0});
        view.jobFinished(
            JobFinished{1,
                        "COM3",
                        JobOutcome::Failed,
                        QStringLiteral("the printer was not ready to take the firmware"),
                        0,
                        {},
                        false,
                        {},
                        {},
                        {},
                        3.0,
                        false,
                        {}});
        view.batchFinished(false);
    }
    err.flush();
    const QStringList frames = text.split(QStringLiteral("\x1b[2A"));
    ASSERT_GE(frames.size(), 2) << text.toStdString();  // drawn, then drawn again over itself
    const QString last = frames.last();
    EXPECT_EQ(last.count(QStringLiteral("\r\x1b[2K")), 2);
    EXPECT_TRUE(last.contains(QStringLiteral("10.0.0.5:9100 [########            ]  42%  0:")))
        << last.toStdString();
    EXPECT_TRUE(
        last.contains(QStringLiteral("COM3          [                    ]   0%  0:03  "
                                     "FAILED: the printer was not ready to take the firmware")))
        << last.toStdString();
}

class BatchEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        firmwareBytes = *makeSampleFirmware(40000);
        firmware = writeFile(dir, "fw.hex", firmwareBytes);
    }
    QTemporaryDir dir;
    QByteArray firmwareBytes;
    QString firmware;
};

// Three printers, two from a list file, byte for byte what a single load sends to a printer
// with that number; the numbers follow the order given. The single loads run without a
// journal, the batch with one: the journal changes no byte.
TEST_F(BatchEndToEnd, EveryPrinterGetsTheBytesOfASingleLoadWithItsOwnNumber) {
    const QStringList numbers{"26X0041", "26X0042", "26X0043"};
    QList<QByteArray> single;
    for (const QString& n : numbers) {
        Collector c;
        ASSERT_NE(c.port, 0);
        const CliOutcome r = runInProcess(
            {"load", firmware, "--lan", c.lan(), "--serial-no", n, "--close-wait", "0",
             "--no-journal"},
            dir.path());
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        ASSERT_TRUE(c.waitClosed(1));
        ASSERT_EQ(c.connections.size(), 1);
        single << c.connections[0];
    }
    EXPECT_NE(single[0], single[1]);  // the numbers differ, so do the bytes

    Collector a, b, c;
    ASSERT_TRUE(a.port && b.port && c.port);
    const QString list = writeFile(
        dir, "rack.txt", ("# rack 1\n--lan " + b.lan() + "\n\n--lan " + c.lan() + "\n").toUtf8());
    const QString report = dir.filePath("report.json");
    const CliOutcome r =
        runInProcess({"load", firmware, "--lan", a.lan(), "--printers", list, "--serial-no",
                      "26X0041", "--close-wait", "0", "--report", report},
                     dir.path());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("26X0044\n"));
    Collector* printers[] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(printers[i]->waitClosed(1));
        ASSERT_EQ(printers[i]->connections.size(), 1);
        EXPECT_TRUE(printers[i]->connections[0] == single[i]);
        EXPECT_TRUE(
            summaryRow(r.err, printers[i]->lan()).contains(numbers[i] + QStringLiteral(" written")))
            << r.err.toStdString();
    }

    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject top = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(top.value("next_serial_number").toString(), QStringLiteral("26X0044"));
    EXPECT_FALSE(top.value("interrupted").toBool(true));
    const QJsonArray ps = top.value("printers").toArray();
    ASSERT_EQ(ps.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject p = ps[i].toObject();
        EXPECT_EQ(p.value("printer").toString(), printers[i]->lan());
        EXPECT_EQ(p.value("outcome").toString(), QStringLiteral("completed"));
        EXPECT_EQ(p.value("serial_number").toString(), numbers[i]);
        EXPECT_TRUE(p.value("serial_number_written").toBool());
        EXPECT_EQ(p.value("lines_sent").toInt(), firmwareBytes.count('\n'));
    }
}

// A printer that drops the connection, and one that refuses it, among good ones: they fail
// with the program's reason and keep their numbers unwritten; the others complete; the next
// batch starts after every number of this one.
TEST_F(BatchEndToEnd, FailingPrintersDoNotDisturbTheOthers) {
    SimServer::Options drop;
    drop.closeAfterLines = 50;
    SimServer::Options refuse;
    refuse.refuse = true;
    Sim good1, dropping(drop), refusing(refuse), good2;
    ASSERT_TRUE(good1.port && dropping.port && refusing.port && good2.port);
    const CliOutcome r = runInProcess(
        {"load", firmware, "--lan", good1.lan(), "--lan", dropping.lan(), "--lan", refusing.lan(),
         "--lan", good2.lan(), "--serial-no", "26X0041", "--close-wait", "0"},
        dir.path());
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(lastLine(r.out), QStringLiteral("26X0045"));
    for (Sim* s : {&good1, &dropping, &refusing, &good2}) ASSERT_TRUE(s->waitVerdict());

    EXPECT_EQ(good1.verdicts[0].firmware, SimVerdict::Firmware::Accepted);
    EXPECT_EQ(good1.verdicts[0].serialNumber, QStringLiteral("26X0041"));
    EXPECT_TRUE(good1.verdicts[0].serialNumberWritten);
    EXPECT_EQ(good2.verdicts[0].firmware, SimVerdict::Firmware::Accepted);
    EXPECT_EQ(good2.verdicts[0].serialNumber, QStringLiteral("26X0044"));
    EXPECT_TRUE(good2.verdicts[0].serialNumberWritten);
    EXPECT_EQ(dropping.verdicts[0].droppedAfterLines, 50);
    EXPECT_FALSE(dropping.verdicts[0].serialNumberWritten);
    EXPECT_TRUE(refusing.verdicts[0].refused);

    const QString dropRow = summaryRow(r.err, dropping.lan());
    EXPECT_TRUE(dropRow.contains(QStringLiteral("failed")));
    EXPECT_TRUE(dropRow.contains(QStringLiteral("26X0042 not written")));
    EXPECT_TRUE(dropRow.contains(QStringLiteral("Loading ERROR!! Failed the firmware loading.")))
        << dropRow.toStdString();
    const QString refuseRow = summaryRow(r.err, refusing.lan());
    EXPECT_TRUE(refuseRow.contains(QStringLiteral("26X0043 not written")))
        << refuseRow.toStdString();
    EXPECT_TRUE(refuseRow.contains(QStringLiteral("failed")));
    EXPECT_TRUE(summaryRow(r.err, good1.lan()).contains(QStringLiteral("completed")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("2 of 4 printers completed")));
    // Plain lines name their printer.
    EXPECT_TRUE(r.err.contains(dropping.lan() + QStringLiteral(": FAILED: Loading ERROR!!")))
        << r.err.toStdString();
}

// Files that would not load are refused before any link is opened.
TEST_F(BatchEndToEnd, ABadFileIsRefusedBeforeAnyPrinterIsTouched) {
    QList<QByteArray> lines = firmwareBytes.split('\n');
    QByteArray& l17 = lines[16];
    l17[l17.size() - 2] = l17[l17.size() - 2] == '0' ? '1' : '0';  // its checksum
    QByteArray lfOnly = firmwareBytes;
    lfOnly.replace("\r\n", "\n");
    struct Case {
        const char* name;
        QString path;
        QStringList mentions;
    } cases[] = {
        {"checksum",
         writeFile(dir, "bad.hex", lines.join('\n')),
         {"line 17: checksum is", "no printer was contacted"}},
        {"LF line ends",
         writeFile(dir, "lf.hex", lfOnly),
         {"line 1: the lines end in LF alone", "convert the line ends to CR LF"}},
        {"missing",
         dir.filePath("nowhere.hex"),
         {"cannot open the firmware file " + dir.filePath("nowhere.hex") + ": "}},
        {"a folder", dir.path(), {"it is a folder"}},
    };
    Collector a, b;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliOutcome r = runInProcess(
            {"load", c.path, "--lan", a.lan(), "--lan", b.lan(), "--serial-no", "26X0041"},
            dir.path());
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.out.isEmpty());
        for (const QString& m : c.mentions) EXPECT_TRUE(r.err.contains(m)) << r.err.toStdString();
    }
    QTest::qWait(200);
    EXPECT_TRUE(a.connections.isEmpty());
    EXPECT_TRUE(b.connections.isEmpty());
}

// Host names are looked up before any job starts. The test's resolver knows two names, so
// that no query leaves the machine; localhost is 127.0.0.1 without a look-up.
TEST(BatchHosts, NamesAreResolvedFirstAndAnUnknownOneIsBadUsage) {
    QTemporaryDir dir;
    const QString fw = writeFile(dir, "fw.hex", *makeSampleFirmware(40000));
    Collector a, b;
    ASSERT_TRUE(a.port && b.port);
    QStringList asked;
    CliContext ctx;
    ctx.programDir = dir.path();
    ctx.waitScale = kFastWaits;
    ctx.resolveHost = [&asked](const QString& name, QString* why) -> QList<QHostAddress> {
        asked << name;
        if (name == QLatin1String("rack-a")) return {QHostAddress(QStringLiteral("::1")), QHostAddress::LocalHost};
        if (name == QLatin1String("ipv6-only")) return {QHostAddress(QStringLiteral("::1"))};
        *why = QStringLiteral("Host not found");
        return {};
    };
    auto run = [&](const QStringList& args) {
        CliOutcome r;
        QTextStream out(&r.out);
        QTextStream err(&r.err);
        r.code = runCli(args, out, err, ctx);
        err.flush();
        out.flush();
        return r;
    };

    const CliOutcome unknown = run({"load", fw, "--lan", a.lan(), "--lan", "rack-b:9100"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("--lan: cannot find the printer rack-b: Host not found")))
        << unknown.err.toStdString();
    const CliOutcome v6 = run({"serial-no", "26X0041", "--lan", "ipv6-only"});
    EXPECT_EQ(v6.code, 2);
    EXPECT_TRUE(v6.err.contains(QStringLiteral("cannot find the printer ipv6-only: it has no IPv4 address")));
    QTest::qWait(200);
    EXPECT_TRUE(a.connections.isEmpty());

    // The IPv4 address of a name is used, whatever comes first.
    const CliOutcome ok = run({"serial-no", "26X0041", "--lan", QStringLiteral("rack-a:%1").arg(a.port),
                               "--lan", QStringLiteral("localhost:%1").arg(b.port), "--close-wait", "0"});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_EQ(asked, (QStringList{"rack-b", "ipv6-only", "rack-a"}));
    ASSERT_TRUE(a.waitClosed(1));
    ASSERT_TRUE(b.waitClosed(1));
    EXPECT_TRUE(a.connections[0].contains("S20B0FFFD0"));
    EXPECT_TRUE(ok.err.contains(QStringLiteral("rack-a:%1: Interface: LAN I/F  Printer IP=127.0.0.1").arg(a.port)))
        << ok.err.toStdString();
}

#ifdef Q_OS_UNIX

// The real program, real waits: a signal must get through jobs that sit in the printer's
// fixed waits, close every link and keep every unconfirmed number unwritten.
class SignalEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        firmware = writeFile(dir, "fw.hex", *makeSampleFirmware(40000));
    }
    void start(const QStringList& args, const QProcessEnvironment& env = {}) {
        if (!env.isEmpty()) proc.setProcessEnvironment(env);
        proc.setProgram(QStringLiteral(TESSARON_CLI_PROGRAM));
        proc.setArguments(args);
        proc.setWorkingDirectory(dir.path());
        proc.start();
        ASSERT_TRUE(proc.waitForStarted(10000));
    }
    int finish(int withinMs) {
        const bool ended =
            QTest::qWaitFor([&] { return proc.state() == QProcess::NotRunning; }, withinMs);
        EXPECT_TRUE(ended) << "still running after " << withinMs << " ms";
        if (!ended) {
            proc.kill();
            proc.waitForFinished(5000);
            return -1;
        }
        out = QString::fromUtf8(proc.readAllStandardOutput());
        err = QString::fromUtf8(proc.readAllStandardError());
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    }
    QTemporaryDir dir;
    QString firmware;
    QProcess proc;
    QString out;
    QString err;
};

TEST_F(SignalEndToEnd, CtrlCStopsEveryJobOfABatch) {
    Sim s1, s2, s3;
    ASSERT_TRUE(s1.port && s2.port && s3.port);
    start({"load", firmware, "--lan", s1.lan(), "--lan", s2.lan(), "--lan", s3.lan(), "--serial-no",
           "26X0041", "--close-wait", "0", "--report", dir.filePath("r.json")});
    // Two seconds in, every job is inside the printer's first fixed waits (several seconds
    // before the firmware starts to flow).
    QTest::qWait(2000);
    ASSERT_EQ(proc.state(), QProcess::Running) << proc.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(proc.processId()), SIGINT);
    // Well before the tens of seconds the jobs still had to go.
    EXPECT_EQ(finish(15000), 130) << err.toStdString();
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();  // a stopped batch hands out no number
    // Every link was closed: each printer's connection ended, without a number.
    for (Sim* s : {&s1, &s2, &s3}) {
        ASSERT_TRUE(s->waitVerdict());
        EXPECT_FALSE(s->verdicts[0].serialNumberWritten);
        EXPECT_TRUE(summaryRow(err, s->lan()).contains(QStringLiteral("interrupted")))
            << err.toStdString();
        EXPECT_TRUE(summaryRow(err, s->lan()).contains(QStringLiteral("not written")));
    }
    EXPECT_TRUE(err.contains(
        QStringLiteral("0 of 3 printers completed, the batch was stopped by a signal")));
    QFile f(dir.filePath("r.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject top = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_TRUE(top.value("interrupted").toBool());
    EXPECT_FALSE(top.contains("next_serial_number"));
}

#ifdef Q_OS_LINUX
// A parallel printer that holds BUSY without an error: the system printer device is a pipe
// whose reader never reads, full before the job starts. Ctrl-C ends the command at once,
// not only SIGKILL, and the link is closed.
TEST_F(SignalEndToEnd, CtrlCStopsAJobOnABusySystemPrinterDevice) {
    const QString device = dir.filePath(QStringLiteral("lp0"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(device).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int filler = ::open(QFile::encodeName(device).constData(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const QByteArray chunk(4096, 'x');
    while (::write(filler, chunk.constData(), static_cast<size_t>(chunk.size())) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ::close(filler);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSARON_LPT1"), device);
    start({"clear", "nv-user", "--parallel", "LPT1", "--close-wait", "0"}, env);
    // The job has begun once it names its interface; the open takes half a second more, then
    // the first byte waits for the printer.
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += proc.readAllStandardError();
            return said.contains("Interface:") || proc.state() != QProcess::Running;
        },
        10000));
    QTest::qWait(1000);
    ASSERT_EQ(proc.state(), QProcess::Running) << said.toStdString();
    ::kill(static_cast<pid_t>(proc.processId()), SIGINT);
    EXPECT_EQ(finish(2000), 130) << err.toStdString();
    err.prepend(QString::fromUtf8(said));
    EXPECT_TRUE(err.contains(QStringLiteral("FAILED: stopped by Ctrl-C or SIGTERM")))
        << err.toStdString();
    ::close(reader);
}
#endif

TEST_F(SignalEndToEnd, SigtermStopsASingleLoadDuringTheTransfer) {
    Collector printer;
    ASSERT_TRUE(printer.port);
    start(
        {"load", firmware, "--lan", printer.lan(), "--serial-no", "26X0041", "--close-wait", "0"});
    // Once a few kilobytes of firmware have arrived, the transfer is under way.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !printer.connections.isEmpty() && printer.connections[0].size() > 4000; },
        60000));
    proc.terminate();  // SIGTERM
    // Well before the tens of seconds the jobs still had to go.
    EXPECT_EQ(finish(15000), 130) << err.toStdString();
    EXPECT_TRUE(out.isEmpty());
    ASSERT_TRUE(printer.waitClosed(1));  // the link was closed
    const QByteArray got = printer.connections[0];
    EXPECT_LT(got.size(), 40000);
    EXPECT_FALSE(got.contains("S20B0FFFD0"));  // no serial-number record went out
    EXPECT_TRUE(err.contains(QStringLiteral("FAILED: stopped by Ctrl-C or SIGTERM")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("26X0041 not written")));
}

#endif

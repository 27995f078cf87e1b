// Several printers in one command: the list parser, and whole batches end to end over real
// TCP on loopback into simulated printers (in this process) and byte collectors, with the
// jobs' fixed waits shortened. The signal tests run the real program.

#include "SimServer.h"
#include "line/Batch.h"
#include "cli/BatchViews.h"
#include "cli/CliArgs.h"
#include "cli/CliRunner.h"
#include "cli/Descriptors.h"
#include "cli/RawArguments.h"
#include "cli/StopSignals.h"
#include "settings/Globals.h"
#include "settings/SettingsFile.h"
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
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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
        {"a comment at the end of a line; a # inside a word or quotes stays",
         "--lan 10.0.0.5:9100   # bay 1\n--settings \"bay #2.ini\" #spare\n--settings a#b.ini\n",
         {"10.0.0.5:9100", "settings bay #2.ini", "settings a#b.ini"},
         ""},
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

// The live view fits the terminal it is drawn on: no line reaches the last column (so none
// wraps), and no more lines than the terminal has rows, less one for the cursor.
TEST(BatchViews, TheLiveViewFitsTheTerminal) {
    auto rowsOf = [](int count, int running, int failed) {
        QList<LiveRow> rows;
        for (int i = 0; i < count; ++i) {
            LiveRow r;
            r.name = QStringLiteral("127.0.0.1:%1").arg(9100 + i);
            if (i < failed) {
                r.done = true;
                r.outcome = JobOutcome::Failed;
                r.reason = QStringLiteral("LAN Port Error! LAN Port ERROR!!  Number= 10053 / the "
                                          "printer closed the connection, a long reason indeed");
            } else if (i < failed + running) {
                r.running = true;
                r.percent = 42;
                r.stage = QStringLiteral("loading");
                r.seconds = 12;
            }
            rows << r;
        }
        return rows;
    };
    struct Case {
        const char* name;
        int printers, running, failed;
        TerminalSize size;
        int lines;                 // lines of the view
        const char* firstLineHas;  // what the first line says
    } cases[] = {
        {"a few printers, one line each", 3, 2, 1, {80, 24}, 3, "127.0.0.1:9100"},
        {"a narrow terminal drops the bar", 3, 2, 1, {40, 24}, 3, "127.0.0.1:9100"},
        {"as many printers as rows less one", 29, 29, 0, {80, 30}, 29, "127.0.0.1:9100"},
        {"more printers than rows: counts, then who runs", 50, 40, 2, {80, 30}, 29,
         "50 printers: 40 loading, 8 waiting, 0 completed, 2 failed"},
        {"every running printer fits below the counts", 50, 5, 0, {80, 30}, 6,
         "50 printers: 5 loading, 45 waiting"},
        {"a tiny terminal still shows the counts", 256, 256, 0, {20, 2}, 1, "256 printers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = liveViewLines(rowsOf(c.printers, c.running, c.failed), c.size);
        EXPECT_EQ(lines.size(), c.lines) << lines.join('\n').toStdString();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines[0].startsWith(QString::fromLatin1(c.firstLineHas).left(c.size.columns - 1)))
            << lines[0].toStdString();
        for (const QString& l : lines) EXPECT_LT(l.size(), c.size.columns) << l.toStdString();
    }
    // The compact view says how many more run than it can show.
    const QStringList compact = liveViewLines(rowsOf(50, 40, 2), {80, 30});
    EXPECT_EQ(compact.last(), QStringLiteral("  ... and 13 more running"));
    // One line per printer: bar, per cent, time, and the first cause of a failure.
    const QStringList full = liveViewLines(rowsOf(2, 1, 1), {120, 24});
    EXPECT_EQ(full[1], QStringLiteral("127.0.0.1:9101 [########            ]  42%  0:12  loading"));
    EXPECT_TRUE(full[0].startsWith(
        QStringLiteral("127.0.0.1:9100 [                    ]   0%  0:00  FAILED: LAN Port Error!")));
}

// Drawn on a terminal: each frame starts where the one before began, writes its lines over
// the old ones and clears what is left below it, never the screen from the view's first cell
// (which some terminals push into the scrollback whole); in the compact view a failure is
// printed once, above the view, where it stays; a smaller terminal gets a smaller frame at once.
TEST(BatchViews, TheLiveViewRedrawsInPlaceAndFollowsAResize) {
    QString text;
    QTextStream err(&text);
    TerminalSize size{80, 5};
    QStringList names;
    for (int i = 0; i < 6; ++i) names << QStringLiteral("10.0.0.%1:9100").arg(i + 1);
    {
        LiveView view(err, names, [&size] { return size; });
        for (int i = 0; i < 6; ++i)
            view.jobStarted(JobStarted{i, names[i], names[i], {}, JobOperation::Load, {}, {}, {}});
        view.jobProgress(JobProgress{0, 42, QStringLiteral("loading"), 12.0});
        JobFinished f;
        f.index = 3;
        f.printer = names[3];
        f.outcome = JobOutcome::Failed;
        f.reason = QStringLiteral("LAN Port Error! LAN Port ERROR!!  Number= 10053");
        f.messages = {f.reason, QStringLiteral("Loading ERROR!! Failed the firmware loading.")};
        view.jobFinished(f);
        view.jobProgress(JobProgress{1, 10, QStringLiteral("loading"), 1.0});
        view.jobFinished(f);  // drawn again: the failure is not printed twice
        size = {30, 40};
        view.batchFinished(false);
    }
    err.flush();
    // Six printers on five rows: the compact view, at most four lines.
    EXPECT_EQ(text.count(QStringLiteral("10.0.0.4:9100: FAILED: LAN Port Error!")), 1)
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Failed the firmware loading")));
    // Every clear of the screen's rest comes after a frame's last line, and every line is
    // cleared to its end.
    EXPECT_GT(text.count(QStringLiteral("\x1b[J")), 2) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("\x1b[J")), text.count(QStringLiteral("\x1b[K\n\x1b[J")))
        << text.toStdString();
    EXPECT_EQ(text.count('\n'), text.count(QStringLiteral("\x1b[K\n"))) << text.toStdString();
    // The frames: each begins at the carriage return that follows the going back up.
    QString plain = text;
    plain.remove(QStringLiteral("\x1b[K")).remove(QStringLiteral("\x1b[J"));
    plain.replace(QRegularExpression(QStringLiteral("\r(?!\x1b\\[)")), QStringLiteral("\n\x01"));
    const QStringList frames = plain.split(QStringLiteral("\n\x01"));
    ASSERT_GE(frames.size(), 3);
    for (qsizetype i = 1; i + 1 < frames.size(); ++i) {
        // Each compact frame fits the five rows, and the next one starts by going back up over
        // the view's lines (not over a failure line, which stays).
        const qsizetype up = frames[i].lastIndexOf(QStringLiteral("\r\x1b["));
        ASSERT_GT(up, 0) << frames[i].toStdString();
        QStringList lines = frames[i].left(up).split('\n', Qt::SkipEmptyParts);
        lines.removeIf([](const QString& l) { return l.contains(QStringLiteral("FAILED")); });
        EXPECT_LE(lines.size(), 4) << frames[i].toStdString();
        EXPECT_EQ(frames[i].mid(up), QStringLiteral("\r\x1b[%1A").arg(lines.size()));
    }
    // The last frame, on a taller and narrower terminal: one line per printer, none as wide
    // as the terminal.
    const QStringList last = frames.last().split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(last.size(), 6) << frames.last().toStdString();
    for (const QString& l : last) EXPECT_LT(l.size(), 30) << l.toStdString();
    // Before the last frame the cursor went back up over the four lines of the one before.
    EXPECT_TRUE(frames[frames.size() - 2].endsWith(QStringLiteral("\r\x1b[4A")))
        << frames[frames.size() - 2].toStdString();
}

// A printer whose job ended before it started (its journal could not be reached) is named by
// its target in the plain lines, like every other.
TEST(BatchViews, APrinterThatNeverStartedIsNamedByItsTarget) {
    QString text;
    QTextStream err(&text);
    PlainView view(err);
    JobFinished f;
    f.index = 48;
    f.printer = QStringLiteral("10.0.0.49:9100");
    f.outcome = JobOutcome::Failed;
    f.reason = QStringLiteral("the journal could not be reached, so no printer was contacted: x");
    view.jobFinished(f);
    err.flush();
    EXPECT_EQ(text, QStringLiteral("10.0.0.49:9100: FAILED: the journal could not be reached, so no "
                                   "printer was contacted: x\n"));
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
// with the first cause (the connection the printer closed, not the load's failure that
// followed from it) and keep their numbers unwritten; the report keeps every message; the
// others complete; the next batch starts after every number of this one.
TEST_F(BatchEndToEnd, FailingPrintersDoNotDisturbTheOthers) {
    SimServer::Options drop;
    drop.closeAfterLines = 50;
    SimServer::Options refuse;
    refuse.refuse = true;
    Sim good1, dropping(drop), refusing(refuse), good2;
    ASSERT_TRUE(good1.port && dropping.port && refusing.port && good2.port);
    const QString report = dir.filePath("failing.json");
    const CliOutcome r = runInProcess(
        {"load", firmware, "--lan", good1.lan(), "--lan", dropping.lan(), "--lan", refusing.lan(),
         "--lan", good2.lan(), "--serial-no", "26X0041", "--close-wait", "0", "--report", report},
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
    EXPECT_TRUE(dropRow.contains(QStringLiteral("LAN Port ERROR!!  Number= 10053")))
        << dropRow.toStdString();
    EXPECT_FALSE(dropRow.contains(QStringLiteral("Failed the firmware loading.")));
    const QString refuseRow = summaryRow(r.err, refusing.lan());
    EXPECT_TRUE(refuseRow.contains(QStringLiteral("26X0043 not written")))
        << refuseRow.toStdString();
    EXPECT_TRUE(refuseRow.contains(QStringLiteral("failed")));
    EXPECT_TRUE(summaryRow(r.err, good1.lan()).contains(QStringLiteral("completed")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("2 of 4 printers completed")));
    // Plain lines name their printer.
    EXPECT_TRUE(r.err.contains(dropping.lan() + QStringLiteral(": FAILED: LAN Port Error!")))
        << r.err.toStdString();
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject dropped =
        QJsonDocument::fromJson(f.readAll()).object().value("printers").toArray()[1].toObject();
    EXPECT_TRUE(dropped.value("reason").toString().contains(QStringLiteral("Number= 10053")));
    const QJsonArray messages = dropped.value("messages").toArray();
    ASSERT_GE(messages.size(), 2);
    EXPECT_TRUE(messages[0].toString().contains(QStringLiteral("Number= 10053")));
    EXPECT_EQ(messages.last().toString(),
              QStringLiteral("Loading ERROR!! Failed the firmware loading."));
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
    EXPECT_TRUE(ok.err.contains(QStringLiteral("127.0.0.1:%1: Interface: LAN I/F  Printer IP=127.0.0.1").arg(a.port)))
        << ok.err.toStdString();
}


// One printer, one job: duplicates are looked for where the jobs really go, after host names
// are looked up and settings files read, and both links are named.
TEST(BatchTargets, TwoLinksToOnePrinterAreRefused) {
    QTemporaryDir dir;
    const QString fw = writeFile(dir, "fw.hex", *makeSampleFirmware(40000));
    Collector printer;
    ASSERT_NE(printer.port, 0);
    const QString at = QStringLiteral("127.0.0.1:%1").arg(printer.port);
    auto settingsFor = [&](const QString& name, int port) {
        Globals g;
        InitGlobals(g);
        g.IFType = 4;
        g.LANPrnIP = {127, 0, 0, 1};
        g.LANSendPort = static_cast<std::int16_t>(port);
        return writeFile(dir, name, SettingsFileBytes(g, QDateTime::currentDateTime()));
    };
    const QString a = settingsFor("a.ini", printer.port);
    const QString b = settingsFor("b.ini", printer.port);
    // A serial device, a link to it, and a COM number that names the link.
    const QString device = writeFile(dir, "ttyFAKE0", "");
    const QString link = dir.filePath("by-id-printer");
    ASSERT_TRUE(QFile::link(device, link));
    qputenv("TESSARON_COM5", QFile::encodeName(link));
    const QString pp = writeFile(dir, "parport-fake", "");
    qputenv("TESSARON_LPT1", QFile::encodeName(pp));
    qputenv("TESSARON_PARPORT2", QFile::encodeName(pp));
    struct Case {
        const char* name;
        QStringList links;
        QString says;
    } cases[] = {
        {"an address and a host name of it",
         {"--lan", at, "--lan", QStringLiteral("vm:%1").arg(printer.port)},
         QStringLiteral("the same printer twice: %1 and vm:%2 both go to %1").arg(at).arg(printer.port)},
        {"two settings files naming one printer",
         {"--settings", a, "--settings", b},
         QStringLiteral("the same printer twice: settings %1 and settings %2 both go to %3").arg(a, b, at)},
        {"a settings file and the address",
         {"--settings", a, "--lan", at},
         QStringLiteral("the same printer twice: settings %1 and %2 both go to %2").arg(a, at)},
        {"a device and a link to it",
         {"--serial", device, "--serial", link},
         QStringLiteral("the same printer twice: %1 and %2 both go to %2").arg(device, link)},
        {"a COM number whose device links to another given one",
         {"--serial", "COM5", "--serial", device},
         QStringLiteral("the same printer twice: COM5 and %1 both go to %1").arg(device)},
        {"one parallel port through its device and its registers",
         {"--parallel", "LPT1", "--parallel", "LPT2", "--direct"},
         QStringLiteral("the same printer twice: LPT1 and LPT2 both go to LPT2")},
    };
    CliContext ctx;
    ctx.programDir = dir.path();
    ctx.resolveHost = [](const QString& name, QString* why) -> QList<QHostAddress> {
        if (name == QLatin1String("vm")) return {QHostAddress::LocalHost};
        *why = QStringLiteral("Host not found");
        return {};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliOutcome r;
        {
            QTextStream out(&r.out);
            QTextStream err(&r.err);
            r.code = runCli(QStringList{"load", fw, "--serial-no", "26X0041", "--no-journal"} + c.links,
                            out, err, ctx);
        }
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, QStringLiteral("tessaron-cli: ") + c.says + QLatin1Char('\n'));
        EXPECT_TRUE(r.out.isEmpty());
    }
    qunsetenv("TESSARON_COM5");
    qunsetenv("TESSARON_LPT1");
    qunsetenv("TESSARON_PARPORT2");
    QTest::qWait(200);
    EXPECT_TRUE(printer.connections.isEmpty());
}

// A printer from a settings file goes by its address in the output, the report and the
// journal, as one given by its address does.
TEST_F(BatchEndToEnd, APrinterFromASettingsFileGoesByItsAddress) {
    Sim fromFile, given;
    ASSERT_TRUE(fromFile.port && given.port);
    Globals g;
    InitGlobals(g);
    g.IFType = 4;
    g.LANPrnIP = {127, 0, 0, 1};
    g.LANSendPort = static_cast<std::int16_t>(fromFile.port);
    const QString ini = writeFile(dir, "bay1.ini", SettingsFileBytes(g, QDateTime::currentDateTime()));
    const QString report = dir.filePath("r.json");
    const QString journal = dir.filePath("j.sqlite");
    ASSERT_EQ(runInProcess({"journal", "--init", journal}, dir.path()).code, 0);
    const CliOutcome r = runInProcess({"serial-no", "26X0041", "--settings", ini, "--lan", given.lan(),
                                       "--close-wait", "0", "--report", report, "--journal", journal},
                                      dir.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(fromFile.lan() + QStringLiteral(": Interface: LAN I/F")))
        << r.err.toStdString();
    EXPECT_TRUE(summaryRow(r.err, fromFile.lan()).contains(QStringLiteral("26X0041 written")));
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray ps = QJsonDocument::fromJson(f.readAll()).object().value("printers").toArray();
    ASSERT_EQ(ps.size(), 2);
    EXPECT_EQ(ps[0].toObject().value("printer").toString(), fromFile.lan());
    EXPECT_EQ(ps[0].toObject().value("target").toString(), fromFile.lan());
    const CliOutcome rows = runInProcess({"journal", "--journal", journal, "--csv"}, dir.path());
    ASSERT_EQ(rows.code, 0) << rows.err.toStdString();
    EXPECT_TRUE(rows.out.contains(QStringLiteral(",%1,").arg(fromFile.lan()))) << rows.out.toStdString();
    EXPECT_FALSE(rows.out.contains(QStringLiteral("settings"))) << rows.out.toStdString();
    ASSERT_TRUE(fromFile.waitVerdict());
    EXPECT_EQ(fromFile.written(), QStringLiteral("26X0041"));
}

#ifdef Q_OS_UNIX

// The soft limit on open files, lowered for one test and put back after it.
class FileLimit {
  public:
    explicit FileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit r = saved_;
        r.rlim_cur = soft;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &r) == 0;
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    bool ok_ = false;
};

// At start the program takes the whole of the open-file limit it may have.
TEST(FileLimitAtStart, TheSoftLimitGoesUpToTheHardOne) {
    rlimit r{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &r), 0);
    if (r.rlim_max != RLIM_INFINITY && r.rlim_max <= 256) GTEST_SKIP() << "the hard limit is low";
    const long hard = r.rlim_max == RLIM_INFINITY || r.rlim_max > (1 << 20)
                          ? 1L << 20
                          : static_cast<long>(r.rlim_max);
    FileLimit limit(256);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(openFileLimit(), 256);
    EXPECT_EQ(raiseOpenFileLimit(), hard);
    EXPECT_EQ(openFileLimit(), hard);
}

// More printers than the open-file limit lets run at once: the batch says so and loads them in
// waves, never more jobs at a time than fit, and every printer completes. A limit that leaves
// no room for even one job is refused before any printer is contacted.
TEST_F(BatchEndToEnd, ALowFileLimitLoadsInWavesOrIsRefused) {
    constexpr int kPrinters = 7;
    ASSERT_EQ(runInProcess({"journal", "--init", dir.filePath("j.sqlite")}, dir.path()).code, 0);
    std::vector<std::unique_ptr<Sim>> sims;
    QStringList args{"serial-no", "26X0041", "--close-wait", "0", "--journal",
                     dir.filePath("j.sqlite"), "--report", dir.filePath("waves.json")};
    for (int i = 0; i < kPrinters; ++i) {
        sims.push_back(std::make_unique<Sim>());
        ASSERT_NE(sims.back()->port, 0);
        args << "--lan" << sims.back()->lan();
    }
    // What the batch plans with: its open descriptors, 16 kept for itself, 3 for its journal,
    // 8 for each job with an SQLite journal. Room for three jobs, and a little to spare.
    const int open = openDescriptorCount();
    ASSERT_GT(open, 0);
    CliOutcome r;
    {
        FileLimit limit(static_cast<rlim_t>(open + 16 + 3 + 3 * 8 + 4));
        ASSERT_TRUE(limit.ok());
        r = runInProcess(args, dir.path());
    }
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("they are loaded 3 at a time"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("7 of 7 printers completed")));
    for (int i = 0; i < kPrinters; ++i) EXPECT_EQ(sims[i]->written(), serialNumbersFor("26X0041", 7)[i]);
    // Never more than three at once: at each start, fewer than three others were running.
    QFile f(dir.filePath("waves.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray ps = QJsonDocument::fromJson(f.readAll()).object().value("printers").toArray();
    ASSERT_EQ(ps.size(), kPrinters);
    for (const auto& p : ps) {
        const QDateTime start = QDateTime::fromString(p.toObject().value("started").toString(), Qt::ISODateWithMs);
        int running = 0;
        for (const auto& q : ps) {
            const auto o = q.toObject();
            const QDateTime s = QDateTime::fromString(o.value("started").toString(), Qt::ISODateWithMs);
            const QDateTime e = QDateTime::fromString(o.value("finished").toString(), Qt::ISODateWithMs);
            running += s <= start && start < e ? 1 : 0;
        }
        EXPECT_LE(running, 3) << p.toObject().value("printer").toString().toStdString();
    }

    CliOutcome none;
    {
        FileLimit limit(static_cast<rlim_t>(openDescriptorCount() + 10));
        ASSERT_TRUE(limit.ok());
        none = runInProcess(args, dir.path());
    }
    EXPECT_EQ(none.code, 2);
    EXPECT_TRUE(none.err.contains(QStringLiteral("leaves no room for even one printer's job")))
        << none.err.toStdString();
    for (const auto& s : sims) EXPECT_EQ(s->verdicts.size(), 1);  // nobody was contacted again
}

// The handler: notes the stop, leaves errno as it was, hands the next Ctrl-C to the default
// action; an ignored signal stays ignored.
TEST(StopSignalHandling, TheHandlerKeepsErrnoAndLetsTheNextCtrlCEndTheProgram) {
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    {
        StopSignals stops;
        EXPECT_FALSE(StopSignals::requested());
        struct sigaction now {};
        ::sigaction(SIGINT, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_DFL);
        errno = EDOM;
        ::raise(SIGTERM);
        EXPECT_EQ(errno, EDOM);
        EXPECT_TRUE(StopSignals::requested());
        EXPECT_EQ(StopSignals::signalNumber(), SIGTERM);
        ::sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
        // The reaction of the step the command is in runs at once for a stop already come.
        bool reacted = false;
        stops.setOnStop([&reacted] { reacted = true; });
        EXPECT_TRUE(reacted);
    }
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);

    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    {
        StopSignals stops;
        EXPECT_FALSE(StopSignals::requested());
        struct sigaction now {};
        ::sigaction(SIGINT, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        ::sigaction(SIGHUP, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_DFL);
        EXPECT_NE(now.sa_handler, SIG_IGN);
    }
    ::sigaction(SIGINT, &before, nullptr);
    ::signal(SIGHUP, SIG_DFL);
}

// A change of the terminal's size (SIGWINCH) reaches the view on its own thread, once per
// signal, and the previous handler comes back after.
TEST(BatchViews, AResizeSignalIsPassedOn) {
    struct sigaction before {};
    ::sigaction(SIGWINCH, nullptr, &before);
    int calls = 0;
    {
        ResizeWatch watch([&calls] { ++calls; });
        errno = EDOM;
        ::raise(SIGWINCH);
        EXPECT_EQ(errno, EDOM);
        EXPECT_TRUE(QTest::qWaitFor([&calls] { return calls > 0; }, 2000));
        QTest::qWait(50);
        EXPECT_EQ(calls, 1);
    }
    struct sigaction after {};
    ::sigaction(SIGWINCH, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A stop while a batch runs in waves: the running job stops, and the printers still waiting
// for their turn end as stopped without ever being contacted.
TEST_F(BatchEndToEnd, AStopEndsTheWaitingWavesWithoutContactingThem) {
    Sim first, second, third;
    ASSERT_TRUE(first.port && second.port && third.port);
    const int open = openDescriptorCount();
    ASSERT_GT(open, 0);
    CliContext ctx;
    ctx.programDir = dir.path();
    ctx.waitScale = 0.2;  // the first job sits in the printer's waits for seconds
    ctx.catchSignals = true;
    QTimer::singleShot(800, [] { ::raise(SIGINT); });
    CliOutcome r;
    {
        // Room for one job at a time (5 descriptors each without a journal).
        FileLimit limit(static_cast<rlim_t>(open + 16 + 5 + 2));
        ASSERT_TRUE(limit.ok());
        r = runCliInProcess({"serial-no", "26X0041", "--lan", first.lan(), "--lan", second.lan(), "--lan",
                             third.lan(), "--close-wait", "0", "--no-journal"},
                            ctx);
    }
    EXPECT_EQ(r.code, 130) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("they are loaded 1 at a time"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    for (Sim* s : {&first, &second, &third})
        EXPECT_TRUE(summaryRow(r.err, s->lan()).contains(QStringLiteral("interrupted"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(second.lan() + QStringLiteral(": STOPPED: "))) << r.err.toStdString();
    ASSERT_TRUE(first.waitVerdict());
    QTest::qWait(300);
    EXPECT_TRUE(second.verdicts.isEmpty());
    EXPECT_TRUE(third.verdicts.isEmpty());
}

// A stop in the middle of a batch with a journal: every row ends as interrupted, and the
// numbers drawn for printers that never got their record are free again for the next run.
TEST_F(BatchEndToEnd, AStoppedBatchEndsItsJournalRowsAndFreesItsNumbers) {
    Sim a, b;
    ASSERT_TRUE(a.port && b.port);
    const QString journal = dir.filePath("stop.sqlite");
    ASSERT_EQ(runInProcess({"journal", "--init", journal}, dir.path()).code, 0);
    CliContext ctx;
    ctx.programDir = dir.path();
    ctx.waitScale = 0.2;  // the jobs sit in the printer's waits for seconds
    ctx.catchSignals = true;
    QTimer::singleShot(800, [] { ::raise(SIGTERM); });
    const CliOutcome r = runCliInProcess({"serial-no", "auto", "--serial-prefix", "27Z", "--lan", a.lan(),
                                          "--lan", b.lan(), "--close-wait", "0", "--journal", journal},
                                         ctx);
    EXPECT_EQ(r.code, 130) << r.err.toStdString();
    const CliOutcome listed = runInProcess({"journal", "--journal", journal, "--json"}, dir.path());
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(listed.out.toUtf8()).array();
    ASSERT_EQ(rows.size(), 2) << listed.out.toStdString();
    for (const auto& row : rows)
        EXPECT_EQ(row.toObject().value("outcome").toString(), QStringLiteral("interrupted"))
            << listed.out.toStdString();

    Sim next;
    ASSERT_TRUE(next.port);
    const CliOutcome again = runInProcess({"serial-no", "auto", "--serial-prefix", "27Z", "--lan", next.lan(),
                                           "--close-wait", "0", "--journal", journal},
                                          dir.path());
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(next.written(), QStringLiteral("27Z0001")) << r.err.toStdString() << listed.out.toStdString();
}

// A host name the resolver never answers for: a stop ends the command at once, with no
// printer contacted.
TEST(StopSignalHandling, AStopDuringAHostLookupEndsTheCommandAtOnce) {
    QTemporaryDir dir;
    const QString fw = writeFile(dir, "fw.hex", *makeSampleFirmware(40000));
    Collector printer;
    ASSERT_NE(printer.port, 0);
    CliContext ctx;
    ctx.programDir = dir.path();
    ctx.catchSignals = true;
    // A resolver that hangs for longer than the test runs (it has no reference into the test).
    ctx.resolveHost = [](const QString&, QString*) -> QList<QHostAddress> {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return {};
    };
    QTimer::singleShot(300, [] { ::raise(SIGINT); });
    QElapsedTimer clock;
    clock.start();
    CliOutcome r;
    {
        QTextStream out(&r.out);
        QTextStream err(&r.err);
        r.code = runCli({"load", fw, "--lan", printer.lan(), "--lan", "rack-b:9100", "--serial-no",
                         "26X0041", "--no-journal"},
                        out, err, ctx);
    }
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(r.code, 130);
    EXPECT_EQ(r.err, QStringLiteral("tessaron-cli: stopped by Ctrl-C, SIGTERM or SIGHUP before any "
                                    "printer was contacted\n"));
    EXPECT_TRUE(r.out.isEmpty());
    QTest::qWait(200);
    EXPECT_TRUE(printer.connections.isEmpty());
}

#endif

// One printer on a terminal: its progress line is cleared before each redraw (a shorter step
// leaves nothing of a longer one behind) and never reaches the terminal's last column.
TEST_F(BatchEndToEnd, TheSinglePrintersProgressLineIsClearedAndFits) {
    Sim printer;
    ASSERT_NE(printer.port, 0);
    CliContext ctx;
    ctx.programDir = dir.path();
    ctx.waitScale = kFastWaits;
    ctx.terminal = true;
    ctx.terminalSize = [] { return TerminalSize{60, 24}; };
    const CliOutcome r = runCliInProcess(
        {"load", firmware, "--lan", printer.lan(), "--serial-no", "26X0041", "--close-wait", "0",
         "--no-journal"},
        ctx);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList redraws = r.err.split(QLatin1Char('\r')).mid(1);
    ASSERT_GT(redraws.size(), 10);
    for (const QString& d : redraws) {
        ASSERT_TRUE(d.startsWith(QStringLiteral("\x1b[K"))) << d.toStdString();
        const QString line = d.mid(3).section(QLatin1Char('\n'), 0, 0);
        EXPECT_LT(line.size(), 60) << line.toStdString();
    }
    EXPECT_TRUE(r.err.contains(QStringLiteral("Load S/No.")));
}

#ifdef Q_OS_UNIX

// A firmware file whose name is not UTF-8 (made on a Latin-1 system) opens, and goes by its
// name as the system's 8-bit encoding reads it; other arguments are taken as they are.
TEST(CommandArguments, AFileNameThatIsNotUtf8Opens) {
    QTemporaryDir dir;
    const QByteArray raw = QFile::encodeName(dir.path()) + "/f\xe9.hex";
    const QByteArray content = *makeSampleFirmware(40000);
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
    ::close(fd);
    QByteArray a0("tessaron-cli"), a1("check"), a2(raw), a3("--lan"), a4("caf\xc3\xa9:9100");
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    std::unique_ptr<QTemporaryDir> links;
    const QStringList args = argumentsOf(5, argv, links);
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[0], QStringLiteral("check"));
    EXPECT_TRUE(args[1].endsWith(QString::fromUtf8("/f\xc3\xa9.hex"))) << args[1].toStdString();
    QFile f(args[1]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    EXPECT_EQ(args[3], QString::fromUtf8("caf\xc3\xa9:9100"));
    // The command itself takes it.
    const CliOutcome r = runCliInProcess({"check", args[1]});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
}

#endif

// Mistakes in what the command is given are told plainly, and before any printer is
// contacted.
TEST_F(BatchEndToEnd, InputMistakesAreToldBeforeAnyPrinter) {
    Collector printer;
    ASSERT_NE(printer.port, 0);
    struct Case {
        const char* name;
        QStringList args;
        int code;
        QString says;
    } cases[] = {
        {"a mistyped firmware path",
         {"load", dir.filePath("fw.hx"), "--lan", printer.lan()},
         2,
         QStringLiteral("cannot open the firmware file %1: no such file").arg(dir.filePath("fw.hx"))},
        {"a missing printer list",
         {"load", firmware, "--printers", dir.filePath("rack.txt")},
         2,
         QStringLiteral("--printers: cannot read %1: no such file").arg(dir.filePath("rack.txt"))},
        {"a report in a folder that is not there",
         {"load", firmware, "--lan", printer.lan(), "--report", dir.filePath("none/r.json")},
         2,
         QStringLiteral("cannot write the report %1: ").arg(dir.filePath("none/r.json"))},
        {"a report that is a folder",
         {"load", firmware, "--lan", printer.lan(), "--report", dir.path()},
         2,
         QStringLiteral("cannot write the report %1: it is a folder").arg(dir.path())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliOutcome r = runInProcess(c.args + QStringList{"--no-journal"}, dir.path());
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("tessaron-cli: ") + c.says)) << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
    QTest::qWait(200);
    EXPECT_TRUE(printer.connections.isEmpty());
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
    void start(const QStringList& args, bool ignoreCtrlC = false) {
        start(args, QProcessEnvironment(), ignoreCtrlC);
    }
    void start(const QStringList& args, const QProcessEnvironment& env, bool ignoreCtrlC = false) {
        if (!env.isEmpty()) proc.setProcessEnvironment(env);
        if (ignoreCtrlC) {
            // As a shell starts a command with & in a script.
            proc.setChildProcessModifier([] { ::signal(SIGINT, SIG_IGN); });
        }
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

// Ctrl-C and a hang-up alike.
class SignalStopsABatch : public SignalEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(SignalStopsABatch, EveryJobStopsAndNothingIsHandedOut) {
    Sim s1, s2, s3;
    ASSERT_TRUE(s1.port && s2.port && s3.port);
    start({"load", firmware, "--lan", s1.lan(), "--lan", s2.lan(), "--lan", s3.lan(), "--serial-no",
           "26X0041", "--close-wait", "0", "--report", dir.filePath("r.json")});
    // Two seconds in, every job is inside the printer's first fixed waits (several seconds
    // before the firmware starts to flow).
    QTest::qWait(2000);
    ASSERT_EQ(proc.state(), QProcess::Running) << proc.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(proc.processId()), GetParam());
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
    // Each printer says it was stopped, not what the link made of the sends we refused.
    EXPECT_FALSE(err.contains(QStringLiteral("LAN Port Error"))) << err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(CtrlCAndHangUp, SignalStopsABatch, ::testing::Values(SIGINT, SIGHUP));

// Started with Ctrl-C ignored (a script's background command), the program keeps it ignored;
// SIGTERM still stops it.
TEST_F(SignalEndToEnd, AnInheritedIgnoreOfCtrlCIsKept) {
    Sim s1;
    ASSERT_TRUE(s1.port);
    start({"serial-no", "26X0041", "--lan", s1.lan(), "--close-wait", "0", "--no-journal"}, true);
    QTest::qWait(1500);
    ::kill(static_cast<pid_t>(proc.processId()), SIGINT);
    QTest::qWait(1000);
    EXPECT_EQ(proc.state(), QProcess::Running);
    proc.terminate();
    EXPECT_EQ(finish(15000), 130) << err.toStdString();
}

// A stop after the serial-number record left but before the waits that follow it: the job
// is stopped, not completed, and stdout stays empty, as for a batch.
TEST_F(SignalEndToEnd, AStopAfterTheRecordIsNotACompletedJob) {
    Collector printer;
    ASSERT_TRUE(printer.port);
    start({"serial-no", "26X0041", "--lan", printer.lan(), "--close-wait", "10", "--no-journal"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !printer.connections.isEmpty() && printer.connections[0].contains("S20B0FFFD0"); },
        60000));
    proc.terminate();
    EXPECT_EQ(finish(15000), 130) << err.toStdString();
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("STOPPED: "))) << err.toStdString();
    EXPECT_TRUE(summaryRow(err, printer.lan()).contains(QStringLiteral("interrupted")))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Completed.")));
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
    EXPECT_TRUE(err.contains(QStringLiteral("STOPPED: stopped by Ctrl-C, SIGTERM or SIGHUP")))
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
    EXPECT_TRUE(err.contains(QStringLiteral("STOPPED: stopped by Ctrl-C, SIGTERM or SIGHUP")))
        << err.toStdString();
    // The sends refused after the stop are not shown as a link error.
    EXPECT_FALSE(err.contains(QStringLiteral("LAN Port Error"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("26X0041 not written")));
}

#endif

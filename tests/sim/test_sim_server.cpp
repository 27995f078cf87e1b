/*
 * Runs the simulated printer server in the test process on a free loopback port and drives it with
 * real TCP clients. Sim wraps a SimServer and collects its out and err lines. A QSignalSpy on
 * connectionFinished lets a test wait for the n-th verdict. Clients send a stream and either close
 * or stay open so the server can drop them. The tests then read the JSON report, whose "verdicts"
 * array holds one entry per connection named by printer address and connection number. The last
 * two tests start the built program, skip when it is absent, and check its output, report and exit
 * status.
 */
#include "SimServer.h"
#include "SimStreams.h"
#include "SimVerdict.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace tessaron;
using namespace tessaron::test;

namespace {

// Upper bound for a loopback exchange; the waits end as soon as the event arrives.
constexpr int kLoopbackMs = 10000;

// The simulated printer on 127.0.0.1, a free port, with what it says collected.
struct Sim {
    // server is declared before finished, so it is built first and the spy can attach to it. The
    // out and err callbacks capture this, so a Sim must stay where it was built. Port 0 lets the
    // system choose a free port.
    explicit Sim(SimServer::Options o)
        : server(std::move(o)), finished(&server, &SimServer::connectionFinished) {
        server.out = [this](const QString& l) { out << l; };
        server.err = [this](const QString& l) { err << l; };
        ok = server.listen(QHostAddress::LocalHost, 0);
    }
    // count is 1-based, and the verdict is the signal's first argument. If the wait runs out, a
    // default SimVerdict comes back and the test's checks fail on it.
    SimVerdict waitVerdict(int count = 1) {
        if (!QTest::qWaitFor([&] { return finished.size() >= count; }, kLoopbackMs)) return {};
        return finished.at(count - 1).at(0).value<SimVerdict>();
    }
    SimServer server;
    QSignalSpy finished;
    QStringList out, err;
    bool ok = false;
};

// A client that connects, sends everything and, unless told otherwise, closes.
void sendAll(QTcpSocket& c, quint16 port, const QByteArray& bytes, bool close = true) {
    c.connectToHost(QHostAddress::LocalHost, port);
    // An ASSERT here only leaves sendAll, and the calling test goes on.
    ASSERT_TRUE(c.waitForConnected(kLoopbackMs));
    c.write(bytes);
    if (close) c.disconnectFromHost();
}

// The report's verdicts, one per connection.
QJsonArray readReport(const QString& path) {
    QFile f(path);
    // A missing or unreadable report gives an empty array, so size checks fail instead of
    // crashing.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("verdicts")).toArray();
}

// A report entry without the printer's address and connection number: the verdict itself.
QJsonObject verdictOf(QJsonObject entry) {
    entry.remove(QStringLiteral("printer"));
    entry.remove(QStringLiteral("connection"));
    return entry;
}

}  // namespace

TEST(SimServer, DropsTheConnectionAfterNLinesAndReportsIt) {
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("verdict.json"));
    Sim sim({5, false, report});
    ASSERT_TRUE(sim.ok) << sim.server.errorString().toStdString();

    QTcpSocket client;
    const QByteArray load = wholeLoad(*makeSampleFirmware(kSampleDefaultBytes));
    sendAll(client, sim.server.port(), load, false);
    const SimVerdict v = sim.waitVerdict();

    EXPECT_EQ(v.firmware, SimVerdict::Firmware::Rejected);
    EXPECT_EQ(v.records, 5);
    EXPECT_EQ(v.droppedAfterLines, 5);
    EXPECT_EQ(v.bytesReceived, 42 + 42 + 4 * 78);
    EXPECT_EQ(v.firstProblem, QStringLiteral("no end record (S8 expected)"));

    // The sender sees the connection go, while it still had bytes to send.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; },
                                kLoopbackMs));

    const QJsonArray entries = readReport(report);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(verdictOf(entries[0].toObject()), verdictJson(v));
    ASSERT_EQ(sim.out.size(), 1);
    // Named by the address the printer listens on, not by the client's port.
    const QString listening = QStringLiteral("127.0.0.1:%1").arg(sim.server.port());
    EXPECT_TRUE(sim.out[0].startsWith(QStringLiteral("verdict ") + listening + QLatin1Char(':')))
        << sim.out[0].toStdString();
    EXPECT_EQ(entries[0].toObject().value(QStringLiteral("printer")).toString(), listening);
    EXPECT_TRUE(sim.out[0].endsWith(verdictLine(v))) << sim.out[0].toStdString();
    EXPECT_TRUE(sim.err.isEmpty());
}

// Two printers in one process share a report: every connection keeps its own entry, named
// by the printer that took it, so a batch can tell which printer got which number.
TEST(SimServer, TheReportKeepsOneVerdictPerConnection) {
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("rack.json"));
    Sim a({0, false, report});
    Sim b({0, false, report});
    ASSERT_TRUE(a.ok && b.ok);
    const QByteArray serial = frame("CR") + frame("LP") + kSerialTriple;
    QTcpSocket c1, c2, c3;
    sendAll(c1, a.server.port(), serial);
    ASSERT_TRUE(a.waitVerdict(1).serialNumberWritten);
    sendAll(c2, b.server.port(), frame("CR"));
    b.waitVerdict(1);
    sendAll(c3, a.server.port(), serial);
    ASSERT_TRUE(a.waitVerdict(2).serialNumberWritten);

    const QJsonArray entries = readReport(report);
    ASSERT_EQ(entries.size(), 3);
    const QString at = QStringLiteral("127.0.0.1:%1").arg(a.server.port());
    const QString bt = QStringLiteral("127.0.0.1:%1").arg(b.server.port());
    const QStringList printers{entries[0].toObject().value("printer").toString(),
                               entries[1].toObject().value("printer").toString(),
                               entries[2].toObject().value("printer").toString()};
    EXPECT_EQ(printers, (QStringList{at, bt, at}));
    EXPECT_EQ(entries[2].toObject().value("connection").toInt(), 2);
    EXPECT_TRUE(entries[0].toObject().value("serialNumberWritten").toBool());
    EXPECT_FALSE(entries[1].toObject().value("serialNumberWritten").toBool());
    EXPECT_TRUE(a.out.last().startsWith(QStringLiteral("verdict ") + at + QLatin1Char(':')));
}

// Each refused connection gives a verdict with 0 bytes and is closed from the server's side.
TEST(SimServer, RefusesEveryConnectionWhenToldTo) {
    Sim sim({0, true, {}});
    ASSERT_TRUE(sim.ok);
    for (int i = 1; i <= 2; ++i) {
        QTcpSocket client;
        sendAll(client, sim.server.port(), frame("CR"), false);
        const SimVerdict v = sim.waitVerdict(i);
        EXPECT_TRUE(v.refused);
        EXPECT_EQ(v.bytesReceived, 0);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return client.state() == QAbstractSocket::UnconnectedState; }, kLoopbackMs));
    }
}

// Two connections in turn on one server give two separate verdicts. The clear job leaves firmware
// at None and prints "printed: NVBI CLEAR" on out.
TEST(SimServer, ServesOneJobPerConnectionAndKeepsListening) {
    Sim sim({0, false, {}});
    ASSERT_TRUE(sim.ok);
    const QByteArray fw = *makeSampleFirmware(kFirmwareMinBytes);

    QTcpSocket load;
    sendAll(load, sim.server.port(), wholeLoad(fw));
    const SimVerdict first = sim.waitVerdict(1);
    EXPECT_EQ(first.firmware, SimVerdict::Firmware::Accepted);
    EXPECT_EQ(first.records, splitFirmwareLines(fw).size());
    EXPECT_EQ(first.serialNumber, QStringLiteral("ABC1234"));
    EXPECT_TRUE(first.serialNumberWritten);
    EXPECT_EQ(first.bytesReceived, wholeLoad(fw).size());

    QTcpSocket clear;
    sendAll(clear, sim.server.port(), frame("DB") + kBitImageJob);
    const SimVerdict second = sim.waitVerdict(2);
    EXPECT_EQ(second.flashCleared, QStringList{QStringLiteral("nv-bit-image")});
    EXPECT_EQ(second.firmware, SimVerdict::Firmware::None);
    EXPECT_TRUE(second.errors.isEmpty());
    EXPECT_TRUE(sim.out.contains(QStringLiteral("printed: NVBI CLEAR")));
}

// A report path in a missing folder still yields the verdict. The failure appears as a single err
// line.
TEST(SimServer, ReportThatCannotBeWrittenIsSaid) {
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("no-such-folder/verdict.json"));
    Sim sim({0, false, report});
    ASSERT_TRUE(sim.ok);
    QTcpSocket client;
    sendAll(client, sim.server.port(), frame("EU") + kUserJob);
    const SimVerdict v = sim.waitVerdict();
    EXPECT_EQ(v.printed, QStringList{QStringLiteral("NVUSER CLEAR")});
    ASSERT_EQ(sim.err.size(), 1);
    EXPECT_TRUE(sim.err[0].startsWith(QStringLiteral("cannot write the report ") + report));
}

// The program itself: listens where told, says where, serves one connection with --once,
// writes the report and ends with status 0.
TEST(PrinterSimProgram, ServesOnceOverLoopback) {
    const QString exe =
        QStringLiteral(TESSARON_BINARY_DIR "/tools/printer-sim/tessaron-printer-sim");
    if (!QFile::exists(exe)) GTEST_SKIP() << "program not built";
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("r.json"));
    QProcess sim;
    sim.start(exe, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                    QStringLiteral("--once"), QStringLiteral("--report"), report});
    ASSERT_TRUE(sim.waitForStarted(kLoopbackMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.canReadLine(); }, kLoopbackMs));
    const QString first = QString::fromUtf8(sim.readLine()).trimmed();
    ASSERT_TRUE(first.startsWith(QStringLiteral("listening on 127.0.0.1:"))) << first.toStdString();
    const quint16 port = first.section(QLatin1Char(':'), -1).toUShort();
    ASSERT_NE(port, 0);

    QTcpSocket client;
    sendAll(client, port, frame("CR") + frame("LP") + kSerialTriple);
    // The client's bytes go out through this thread's events, so wait with events running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.state() == QProcess::NotRunning; }, kLoopbackMs));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    const QString rest = QString::fromUtf8(sim.readAllStandardOutput());
    EXPECT_TRUE(rest.contains(QStringLiteral("serial number ABC1234 written")))
        << rest.toStdString();
    const QJsonArray entries = readReport(report);
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject j = entries[0].toObject();
    EXPECT_EQ(j[QStringLiteral("printer")].toString(), QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_TRUE(j[QStringLiteral("serialNumberWritten")].toBool());
    EXPECT_EQ(j[QStringLiteral("firmware")].toString(), QStringLiteral("none"));
}

// An unusable --listen value ends the program with status 2 and prints the usage error on stderr.
TEST(PrinterSimProgram, BadUsageEndsWithStatus2) {
    const QString exe =
        QStringLiteral(TESSARON_BINARY_DIR "/tools/printer-sim/tessaron-printer-sim");
    if (!QFile::exists(exe)) GTEST_SKIP() << "program not built";
    QProcess sim;
    sim.start(exe, {QStringLiteral("--listen"), QStringLiteral("nowhere")});
    ASSERT_TRUE(sim.waitForFinished(kLoopbackMs));
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_TRUE(sim.readAllStandardError().contains("--listen wants HOST:PORT"));
}

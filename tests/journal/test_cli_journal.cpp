// The command line with its journal, end to end: simulated printers over real TCP on
// loopback, the journal in an SQLite file and in a database of the real PostgreSQL server.
// Most runs go through runCli in this process with the jobs' fixed waits shortened; the
// killed process is the real program.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <sys/socket.h>

#include "SimServer.h"
#include "cli/CliRunner.h"
#include "support/CliInProcess.h"
#include "support/LoopbackSim.h"
#include "journal/JournalFixture.h"
#include "journal/JournalTexts.h"
#include "cli/CliTexts.h"
#include "srec/SampleFirmware.h"

using namespace tessaron;
using namespace tessaron::test;
using journal::NumberState;

namespace {

constexpr double kFastWaits = 0.01;
constexpr int kLoopbackMs = 20000;
// How long the real program's serial-number job takes from putting the printer into
// loading mode to sending its number's record.
constexpr int kModeToRecordMs = 5000;

CliOutcome runCli(const QStringList& args, double waitScale = kFastWaits) {
    cli::CliContext ctx;
    ctx.programDir = QDir::tempPath();
    ctx.waitScale = waitScale;
    return runCliInProcess(args, ctx);
}

using Sim = LoopbackSim;

// A printer that keeps every byte; onConnect runs when a connection comes, and with
// dropAtRecord it hangs up once it has the command before the serial-number record, and
// refuses the record as it arrives: the record went out, and the job cannot call it
// confirmed. (A printer that acknowledges the record and then hangs up, in whatever way,
// has it: that is a completed job.)
class Listener {
  public:
    Listener() {
        port =
            bindLowPort([this](quint16 p) { return server_.listen(QHostAddress::LocalHost, p); });
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                if (onConnect) onConnect();
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    received += s->readAll();
                    if (onReceived) onReceived();
                    // "ESC Z LP": the loading mode, the last command before the record.
                    if (dropAtRecord && received.contains("\x1BZLP")) {
                        // Closed for good: the record that follows is answered with a reset.
                        s->close();
                    }
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString lan() const { return QStringLiteral("127.0.0.1:%1").arg(port); }

    quint16 port = 0;
    int connections = 0;
    QByteArray received;
    bool dropAtRecord = false;
    std::function<void()> onConnect;
    std::function<void()> onReceived;

  private:
    QTcpServer server_;
};

using CliNewJournalTest = JournalTest;

class CliJournalTest : public JournalTest {
  protected:
    // The journal is made as an operator makes it before the first run.
    void SetUp() override {
        JournalTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const CliOutcome r = runCli({"journal", "--init", location});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    QStringList journalArgs() const { return {QStringLiteral("--journal"), location}; }
    // serial-no auto on the given printers, series P.
    CliOutcome drawOn(const QStringList& printers, const QString& prefix) {
        QStringList args{"serial-no", "auto", "--serial-prefix", prefix, "--close-wait", "0"};
        for (const QString& p : printers) args << "--lan" << p;
        return runCli(args + journalArgs());
    }
    NumberState state(const QString& number) {
        auto j = open();
        if (!j) return NumberState::Free;
        QString error;
        const auto s = j->numberState(number, &error);
        EXPECT_TRUE(s) << error.toStdString();
        return s.value_or(NumberState::Free);
    }
    QJsonArray listed(const QStringList& extra = {}) {
        const CliOutcome r = runCli(QStringList{"journal", "--json"} + journalArgs() + extra);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).array();
    }
    // Numbers PREFIX0001..PREFIXlast written, as an earlier run would have left them.
    void fillSeries(const QString& prefix, int last) {
        QSqlDatabase db = raw();
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(QStringLiteral(
            "INSERT INTO serials (serial_no, prefix, counter, state, job_id, changed) "
            "VALUES (?, ?, ?, 'written', 1, '2026-12-01T00:00:00.000Z')")));
        QVariantList numbers, prefixes, counters;
        for (int n = 1; n <= last; ++n) {
            numbers << prefix + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
            prefixes << prefix;
            counters << n;
        }
        q.addBindValue(numbers);
        q.addBindValue(prefixes);
        q.addBindValue(counters);
        ASSERT_TRUE(q.execBatch());
        ASSERT_TRUE(db.commit());
    }
};

}  // namespace

TEST_P(CliJournalTest, AutoNumbersFollowOnAcrossBatches) {
    {
        Sim a, b;
        const CliOutcome r = drawOn({a.lan(), b.lan()}, "A1X");
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(a.written(), QStringLiteral("A1X0001"));
        EXPECT_EQ(b.written(), QStringLiteral("A1X0002"));
        // A drawn number has no "next" for a script: stdout stays empty.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    Sim c;
    const CliOutcome r = drawOn({c.lan()}, "a1x");  // one series, whatever the case
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(c.written(), QStringLiteral("A1X0003"));
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    for (const char* n : {"A1X0001", "A1X0002", "A1X0003"})
        EXPECT_EQ(state(QString::fromLatin1(n)), NumberState::Written) << n;
    const QJsonArray rows = listed();
    ASSERT_EQ(rows.size(), 3);
    for (const auto& row : rows) {
        EXPECT_EQ(row[QStringLiteral("outcome")].toString(), QStringLiteral("completed"));
        EXPECT_EQ(row[QStringLiteral("operation")].toString(), QStringLiteral("serial-no"));
    }
}

// A printer that fails before its record goes out gives its number back; the next batch
// gets it.
TEST_P(CliJournalTest, AFailedPrinterReleasesItsNumber) {
    struct Case {
        const char* name;
        bool refuse;  // the printer drops every connection at once; else nobody listens
    } cases[] = {{"refused", true}, {"nobody listening", false}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString prefix = QStringLiteral("F%1X").arg(++round);
        QString badLan;
        std::unique_ptr<Sim> refusing;
        if (c.refuse) {
            SimServer::Options o;
            o.refuse = true;
            refusing = std::make_unique<Sim>(o);
            badLan = refusing->lan();
        } else {
            Listener gone;
            badLan = gone.lan();
        }  // the listener is closed again: its port refuses
        Sim good;
        const CliOutcome r = drawOn({good.lan(), badLan}, prefix);
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_EQ(good.written(), prefix + "0001");
        EXPECT_EQ(state(prefix + "0002"), NumberState::Free);
        const QJsonArray rows = listed({"--last", "1"});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
        EXPECT_FALSE(rows[0][QStringLiteral("reason")].toString().isEmpty());

        Sim next;
        ASSERT_EQ(drawOn({next.lan()}, prefix).code, 0);
        EXPECT_EQ(next.written(), prefix + "0002");
    }
}

// The connection drops as the record goes out: the printer may hold the number, so it is
// uncertain, never drawn again, and given by hand only with a warning.
TEST_P(CliJournalTest, AnUnconfirmedRecordMakesItsNumberUncertain) {
    Listener dropping;
    dropping.dropAtRecord = true;
    const CliOutcome r = runCli(QStringList{"serial-no", "auto", "--serial-prefix", "D1X", "--lan",
                                            dropping.lan(), "--close-wait", "0"} +
                                    journalArgs(),
                                0.1);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    // The record was sent into the closed connection, which refused it.
    EXPECT_TRUE(r.err.contains(QStringLiteral("Number= 10053"))) << r.err.toStdString();
    EXPECT_EQ(state("D1X0001"), NumberState::Uncertain);

    Sim next;
    ASSERT_EQ(drawOn({next.lan()}, "D1X").code, 0);
    EXPECT_EQ(next.written(), QStringLiteral("D1X0002"));

    // By hand it may be in that printer: refused like a written number, before any
    // connection, unless the operator says it is meant.
    {
        Listener refused;
        const CliOutcome r =
            runCli(QStringList{"serial-no", "D1X0001", "--lan", refused.lan()} + journalArgs());
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(journaltext::kUncertainRefused.arg("D1X0001")))
            << r.err.toStdString();
        QTest::qWait(20);
        EXPECT_EQ(refused.connections, 0);
        EXPECT_EQ(state("D1X0001"), NumberState::Uncertain);
    }
    Sim byHand;
    const CliOutcome again = runCli(QStringList{"serial-no", "D1X0001", "--reuse-serial", "--lan",
                                                byHand.lan(), "--close-wait", "0"} +
                                    journalArgs());
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.err.contains(journaltext::kUncertainReused.arg("D1X0001")))
        << again.err.toStdString();
    EXPECT_EQ(byHand.written(), QStringLiteral("D1X0001"));
    EXPECT_EQ(state("D1X0001"), NumberState::Written);
}

// A number written before is refused before any printer is contacted, also when a batch
// derives it from its first number; --reuse-serial writes it again.
TEST_P(CliJournalTest, AWrittenNumberGivenByHandIsRefusedBeforeAnyConnection) {
    {
        Sim first;
        ASSERT_EQ(
            runCli(QStringList{"serial-no", "26X0041", "--lan", first.lan(), "--close-wait", "0"} +
                   journalArgs())
                .code,
            0);
        ASSERT_EQ(first.written(), QStringLiteral("26X0041"));
    }
    struct Case {
        const char* name;
        QString first;
        int printers;
    } cases[] = {{"the number itself", "26X0041", 1}, {"derived by the batch", "26x0040", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Listener a, b;
        QStringList args{"serial-no", c.first, "--lan", a.lan(), "--close-wait", "0"};
        if (c.printers == 2) args << "--lan" << b.lan();
        const CliOutcome r = runCli(args + journalArgs());
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(journaltext::kWrittenRefused.arg("26X0041")))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        QTest::qWait(50);
        EXPECT_EQ(a.connections + b.connections, 0);
        // Nothing of the refused batch stays taken.
        EXPECT_EQ(state("26X0040"), NumberState::Free);
    }
    Sim again;
    const CliOutcome r = runCli(QStringList{"serial-no", "26X0041", "--reuse-serial", "--lan",
                                            again.lan(), "--close-wait", "0"} +
                                journalArgs());
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(journaltext::kWrittenReused.arg("26X0041"))) << r.err.toStdString();
    EXPECT_EQ(again.written(), QStringLiteral("26X0041"));
    EXPECT_EQ(r.out, QStringLiteral("26X0042\n"));
    EXPECT_EQ(listed({"--serial", "26x0041"}).size(), 2);
}

// A series that cannot give the batch all its numbers is refused before any printer is
// contacted, and the number it could have had stays free.
TEST_P(CliJournalTest, AUsedUpSeriesIsRefusedBeforeAnyConnection) {
    auto j = open();  // the tables
    ASSERT_TRUE(j);
    fillSeries(QStringLiteral("U1X"), 9998);
    Listener a, b;
    const CliOutcome r = drawOn({a.lan(), b.lan()}, "U1X");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(journaltext::kSeriesUsedUp.arg("U1X", "U1X0001", "U1X9999")))
        << r.err.toStdString();
    QTest::qWait(50);
    EXPECT_EQ(a.connections + b.connections, 0);
    EXPECT_EQ(state("U1X9999"), NumberState::Free);

    Sim last;
    ASSERT_EQ(drawOn({last.lan()}, "U1X").code, 0);
    EXPECT_EQ(last.written(), QStringLiteral("U1X9999"));
    Listener none;
    EXPECT_EQ(drawOn({none.lan()}, "U1X").code, 2);
    QTest::qWait(50);
    EXPECT_EQ(none.connections, 0);
}

// A series that makes no serial number is refused when the arguments are read: no journal
// row, no printer contacted.
TEST_P(CliJournalTest, ASeriesThatMakesNoNumberIsRefusedBeforeAnyRow) {
    for (const char* prefix : {"2X", "ABCDEFG"}) {
        Listener printer;
        const CliOutcome r = drawOn({printer.lan()}, QLatin1String(prefix));
        EXPECT_EQ(r.code, 2) << prefix;
        EXPECT_TRUE(r.err.contains(QStringLiteral("serial-number series %1 cannot be used")
                                       .arg(QLatin1String(prefix))))
            << r.err.toStdString();
        QTest::qWait(20);
        EXPECT_EQ(printer.connections, 0);
    }
    EXPECT_TRUE(listed().isEmpty());
}

// The real program killed in the middle of a job: its row never finishes, its number stays
// out of auto until an operator releases it; a written number is never released.
TEST_P(CliJournalTest, AKilledProcessKeepsItsNumberUntilReleased) {
    Listener printer;
    QProcess proc;
    proc.setProgram(QStringLiteral(TESSARON_CLI_PROGRAM));
    proc.setArguments(
        QStringList{"serial-no", "auto", "--serial-prefix", "K1X", "--lan", printer.lan()} +
        journalArgs());
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start();
    ASSERT_TRUE(proc.waitForStarted(10000));
    // Once the printer is contacted the job waits seconds for the printer to get ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return printer.connections > 0; }, kLoopbackMs));
    ::kill(static_cast<pid_t>(proc.processId()), SIGKILL);
    ASSERT_TRUE(proc.waitForFinished(10000));

    const CliOutcome csv = runCli(QStringList{"journal", "--csv"} + journalArgs());
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    const QStringList lines = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << csv.out.toStdString();
    const QStringList header = lines[0].split(QLatin1Char(','));
    const QStringList row = lines[1].split(QLatin1Char(','));
    ASSERT_EQ(row.size(), header.size()) << lines[1].toStdString();
    EXPECT_EQ(row[header.indexOf("serial_no")], QStringLiteral("K1X0001"));
    EXPECT_EQ(row[header.indexOf("ended")], QString());
    EXPECT_EQ(row[header.indexOf("outcome")], QString());
    EXPECT_EQ(state("K1X0001"), NumberState::Reserved);
    EXPECT_EQ(row[header.indexOf("serial_state")], QStringLiteral("reserved"));
    // The listing says plainly that no printer has that number, and how to free it.
    const CliOutcome held = runCli(QStringList{"journal"} + journalArgs());
    EXPECT_EQ(held.code, 0);
    EXPECT_TRUE(held.out.contains(QStringLiteral("reserved, never sent"))) << held.out.toStdString();
    EXPECT_TRUE(held.err.contains(clitext::kUnsentNumbers)) << held.err.toStdString();
    EXPECT_TRUE(held.err.contains(
        clitext::kUnsentNumber.arg("K1X0001").arg(row[header.indexOf("id")])))
        << held.err.toStdString();

    Sim second;
    ASSERT_EQ(drawOn({second.lan()}, "K1X").code, 0);
    EXPECT_EQ(second.written(), QStringLiteral("K1X0002"));

    const CliOutcome written =
        runCli(QStringList{"journal", "--release", "K1X0002"} + journalArgs());
    EXPECT_EQ(written.code, 2);
    EXPECT_TRUE(written.err.contains(journaltext::kReleaseWritten.arg("K1X0002")));
    const CliOutcome freed = runCli(QStringList{"journal", "--release", "K1X0001"} + journalArgs());
    EXPECT_EQ(freed.code, 0) << freed.err.toStdString();
    EXPECT_EQ(freed.out.trimmed(), journaltext::kReleased.arg("K1X0001"));

    Sim third;
    ASSERT_EQ(drawOn({third.lan()}, "K1X").code, 0);
    EXPECT_EQ(third.written(), QStringLiteral("K1X0001"));
    // The table shows the killed job as unfinished.
    const CliOutcome table = runCli(QStringList{"journal", "--serial", "K1X0001"} + journalArgs());
    EXPECT_EQ(table.out.count(QStringLiteral("unfinished")), 1) << table.out.toStdString();
    EXPECT_EQ(table.out.count(QStringLiteral("completed")), 1) << table.out.toStdString();
}

// The real program killed the moment its serial record reached the printer, after another
// process listed the journal while the job ran: the number stays uncertain (it is in that
// printer), is not released, and is never drawn again.
TEST_P(CliJournalTest, AKillAfterTheRecordLeftKeepsTheNumberOutEvenAfterAListing) {
    Listener printer;
    QProcess proc;
    printer.onConnect = [&] {
        // A listing from another terminal while the job runs, and a run that opens the
        // journal for writing (it releases a number nobody holds): each closes it again.
        for (const QStringList& args : {QStringList{"journal", "--csv"},
                                        QStringList{"journal", "--release", "Z9Z0001"}}) {
            QProcess other;
            other.setProgram(QStringLiteral(TESSARON_CLI_PROGRAM));
            other.setArguments(args + journalArgs());
            other.start();
            EXPECT_TRUE(other.waitForFinished(20000));
            EXPECT_EQ(other.exitCode(), args.contains("--csv") ? 0 : 2)
                << other.readAllStandardError().toStdString();
        }
    };
    bool killed = false;
    proc.setProgram(QStringLiteral(TESSARON_CLI_PROGRAM));
    proc.setArguments(QStringList{"serial-no", "auto", "--serial-prefix", "Q1X", "--lan",
                                  printer.lan(), "--close-wait", "0"} +
                      journalArgs());
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    printer.onReceived = [&] {
        if (!killed && printer.received.contains("S20B0FFFD0")) {
            killed = true;
            ::kill(static_cast<pid_t>(proc.processId()), SIGKILL);
        }
    };
    proc.start();
    ASSERT_TRUE(proc.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return killed; }, kLoopbackMs));
    ASSERT_TRUE(proc.waitForFinished(10000));
    EXPECT_EQ(proc.exitStatus(), QProcess::CrashExit);

    EXPECT_EQ(state("Q1X0001"), NumberState::Uncertain);
    const CliOutcome release =
        runCli(QStringList{"journal", "--release", "Q1X0001"} + journalArgs());
    EXPECT_EQ(release.code, 2);
    EXPECT_TRUE(release.err.contains(journaltext::kReleaseUncertain.arg("Q1X0001")))
        << release.err.toStdString();
    Sim next;
    ASSERT_EQ(drawOn({next.lan()}, "Q1X").code, 0);
    EXPECT_EQ(next.written(), QStringLiteral("Q1X0002"));
}

// Ctrl-C or SIGTERM while the job waits to note its number as sent, because another process
// holds the journal's write lock (SQLite) or another station the ledger's lock (PostgreSQL):
// the command ends within 2 s with 130, the record never leaves, and the number is not
// noted as sent.
TEST_P(CliJournalTest, AStopEndsAWaitOnTheJournalWithinTwoSeconds) {
    // One signal per database keeps the test short; both take the same way.
    const int sig = GetParam() == Db::SQLite ? SIGINT : SIGTERM;
    const QString prefix = QStringLiteral("W1X");
    QSqlDatabase db = raw();
    QSqlQuery holder(db);
    Listener printer;
    bool locked = false;
    printer.onReceived = [&] {
        // Another process takes the lock when the printer is put into loading mode, seconds
        // before the job notes its number as sent.
        if (locked || !printer.received.contains("ZLP")) return;
        locked = GetParam() == Db::SQLite
                     ? holder.exec(QStringLiteral("BEGIN IMMEDIATE"))
                     : holder.exec(QStringLiteral("BEGIN")) &&
                           holder.exec(QStringLiteral("LOCK TABLE serials IN EXCLUSIVE MODE"));
        EXPECT_TRUE(locked) << holder.lastError().text().toStdString();
    };
    QProcess proc;
    proc.setProgram(QStringLiteral(TESSARON_CLI_PROGRAM));
    proc.setArguments(QStringList{"serial-no", "auto", "--serial-prefix", prefix, "--lan",
                                  printer.lan(), "--close-wait", "0"} +
                      journalArgs());
    proc.start();
    ASSERT_TRUE(proc.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return locked; }, kLoopbackMs));
    QTest::qWait(kModeToRecordMs + 1500);
    ASSERT_EQ(proc.state(), QProcess::Running) << proc.readAllStandardError().toStdString();
    QElapsedTimer stopped;
    stopped.start();
    ::kill(static_cast<pid_t>(proc.processId()), sig);
    ASSERT_TRUE(proc.waitForFinished(10000));
    EXPECT_LT(stopped.elapsed(), 2000);
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 130) << proc.readAllStandardError().toStdString();
    EXPECT_FALSE(printer.received.contains("S20B0FFFD0"));
    holder.exec(QStringLiteral("ROLLBACK"));
    // The number never left: it is not noted as sent.
    const NumberState after = state(prefix + QStringLiteral("0001"));
    EXPECT_TRUE(after == NumberState::Reserved || after == NumberState::Free);
}

// Another process or station holds the journal's lock longer than a job waits (it hangs):
// the job fails with a message that names the journal and says it is busy, its record never
// leaves, and its number is not noted as sent. Takes the whole wait (30 s).
// Another station holds the ledger's lock before the draw: a stop during that wait leaves no
// row of the command unfinished, where the jobs table can still be written.
TEST_P(CliJournalTest, AStopDuringTheDrawLeavesNoRowUnfinished) {
    QSqlDatabase db = raw();
    QSqlQuery holder(db);
    ASSERT_TRUE(GetParam() == Db::SQLite
                    ? holder.exec(QStringLiteral("BEGIN IMMEDIATE"))
                    : holder.exec(QStringLiteral("BEGIN")) &&
                          holder.exec(QStringLiteral("LOCK TABLE serials IN EXCLUSIVE MODE")))
        << holder.lastError().text().toStdString();
    Listener printer;
    QProcess proc;
    proc.setProgram(QStringLiteral(TESSARON_CLI_PROGRAM));
    proc.setArguments(QStringList{"serial-no", "auto", "--serial-prefix", "U1X", "--lan",
                                  printer.lan(), "--close-wait", "0"} +
                      journalArgs());
    proc.start();
    ASSERT_TRUE(proc.waitForStarted(10000));
    QTest::qWait(2000);
    ASSERT_EQ(proc.state(), QProcess::Running) << proc.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(10000));
    EXPECT_EQ(proc.exitCode(), 130) << proc.readAllStandardError().toStdString();
    holder.exec(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(printer.connections, 0);
    QSqlQuery open(db);
    ASSERT_TRUE(open.exec(QStringLiteral("SELECT COUNT(*) FROM jobs WHERE ended IS NULL")))
        << open.lastError().text().toStdString();
    ASSERT_TRUE(open.next());
    EXPECT_EQ(open.value(0).toInt(), 0);
}

TEST_P(CliJournalTest, AWaitThatRunsOutFailsTheJobAndSaysTheJournalIsBusy) {
    QSqlDatabase db = raw();
    QSqlQuery holder(db);
    Listener printer;
    QElapsedTimer held;
    printer.onReceived = [&] {
        if (held.isValid() || !printer.received.contains("ZLP")) return;
        const bool locked =
            GetParam() == Db::SQLite
                ? holder.exec(QStringLiteral("BEGIN IMMEDIATE"))
                : holder.exec(QStringLiteral("BEGIN")) &&
                      holder.exec(QStringLiteral("LOCK TABLE serials IN EXCLUSIVE MODE"));
        EXPECT_TRUE(locked) << holder.lastError().text().toStdString();
        held.start();
    };
    QProcess proc;
    proc.setProgram(QStringLiteral(TESSARON_CLI_PROGRAM));
    proc.setArguments(QStringList{"serial-no", "auto", "--serial-prefix", "H1X", "--lan",
                                  printer.lan(), "--close-wait", "0"} +
                      journalArgs());
    proc.start();
    ASSERT_TRUE(proc.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.isValid(); }, kLoopbackMs));
    // Past the wait; then the holder lets go, so the end of the job can be written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.elapsed() > kModeToRecordMs + 33000; },
                                kModeToRecordMs + 40000));
    holder.exec(QStringLiteral("ROLLBACK"));
    ASSERT_TRUE(proc.waitForFinished(60000));
    const QString err = QString::fromUtf8(proc.readAllStandardError());
    EXPECT_EQ(proc.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("The journal at %1 is busy").arg(location)))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("cannot be created"))) << err.toStdString();
    EXPECT_FALSE(printer.received.contains("S20B0FFFD0"));
    const NumberState after = state(QStringLiteral("H1X0001"));
    EXPECT_TRUE(after == NumberState::Reserved || after == NumberState::Free);
}

// What a load job's row holds, in the CLI's JSON and CSV listings, newest first.
TEST_P(CliJournalTest, TheListingInCsvAndJson) {
    QTemporaryDir files;
    const QByteArray firmware = *makeSampleFirmware(40000);
    const QString path = files.filePath("FW0001.hex");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(firmware);
    }
    Sim loaded;
    ASSERT_EQ(runCli(QStringList{"load", path, "--lan", loaded.lan(), "--serial-no", "auto",
                                 "--serial-prefix", "L1X", "--close-wait", "0"} +
                     journalArgs())
                  .code,
              0);
    ASSERT_EQ(loaded.written(), QStringLiteral("L1X0001"));
    SimServer::Options refuse;
    refuse.refuse = true;
    Sim refused(refuse);
    EXPECT_EQ(runCli(QStringList{"clear", "nv-user", "--lan", refused.lan(), "--close-wait", "0"} +
                     journalArgs())
                  .code,
              1);

    const QJsonArray rows = listed();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject clear = rows[0].toObject();
    const QJsonObject load = rows[1].toObject();
    EXPECT_EQ(clear[QStringLiteral("operation")].toString(), QStringLiteral("clear"));
    EXPECT_EQ(clear[QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
    EXPECT_EQ(clear[QStringLiteral("target")].toString(), refused.lan());
    EXPECT_TRUE(clear[QStringLiteral("serial_no")].isNull());
    EXPECT_EQ(load[QStringLiteral("operation")].toString(), QStringLiteral("load"));
    EXPECT_EQ(load[QStringLiteral("outcome")].toString(), QStringLiteral("completed"));
    EXPECT_EQ(load[QStringLiteral("serial_no")].toString(), QStringLiteral("L1X0001"));
    EXPECT_EQ(load[QStringLiteral("firmware")].toString(), path);
    EXPECT_EQ(load[QStringLiteral("size")].toInteger(), firmware.size());
    EXPECT_EQ(load[QStringLiteral("sha256")].toString(),
              QString::fromLatin1(
                  QCryptographicHash::hash(firmware, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(load[QStringLiteral("lines_sent")].toInteger(), firmware.count('\n'));
    EXPECT_GT(clear[QStringLiteral("id")].toInteger(), load[QStringLiteral("id")].toInteger());

    const CliOutcome csv = runCli(QStringList{"journal", "--csv", "--last", "1"} + journalArgs());
    ASSERT_EQ(csv.code, 0);
    const QStringList lines = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    for (const char* column : {"started", "station", "operation", "target", "firmware", "sha256",
                               "serial_no", "outcome", "reason"})
        EXPECT_TRUE(lines[0].split(QLatin1Char(',')).contains(QLatin1String(column))) << column;
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",clear,"))) << lines[1].toStdString();
}

// The journal goes away while a job runs: the record whose marking failed is never sent,
// the job fails with the reason, the end that could not be recorded is reported, and
// nothing hangs.
TEST_P(CliJournalTest, AJournalLostMidJobKeepsTheRecordBack) {
    auto j = open();
    ASSERT_TRUE(j);
    j.reset();
    QSqlDatabase db = raw();  // opened now, so that it outlives what the printer's arrival does
    Listener printer;
    printer.onConnect = [&] {
        QSqlQuery q(db);
        if (GetParam() == Db::SQLite)
            EXPECT_TRUE(q.exec(QStringLiteral("ALTER TABLE serials RENAME TO serials_gone")));
        else
            EXPECT_TRUE(q.exec(
                QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                               "WHERE datname = current_database() AND pid <> pg_backend_pid()")));
    };
    const CliOutcome r =
        runCli(QStringList{"serial-no", "26X0051", "--lan", printer.lan(), "--close-wait", "0"} +
               journalArgs());
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(printer.connections, 1);
    EXPECT_FALSE(printer.received.isEmpty());
    EXPECT_FALSE(printer.received.contains("S2")) << printer.received.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral(
        "the journal could not note serial number 26X0051 as sent, so its record was not sent")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("the journal could not record the end of this job")))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Journal, CliJournalTest, ::testing::Values(Db::SQLite, Db::PostgreSQL),
                         dbName);

// A journal that cannot be used stops the command before any printer is contacted, and a
// file that is not a journal is left byte for byte as it was.
TEST(CliJournalRefused, BeforeAnyPrinterIsContacted) {
    QTemporaryDir dir;
    const QString notADatabase = dir.filePath("notes.txt");
    const QByteArray notes = "line 3 station notes\nnot a database\n";
    {
        QFile f(notADatabase);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(notes);
    }
    quint16 closedPort = 0;
    {
        QTcpServer s;
        closedPort = bindLowPort([&s](quint16 p) { return s.listen(QHostAddress::LocalHost, p); });
    }
    struct Case {
        QString name;
        QString location;
        QString message;  // a part of what the operator reads
    };
    QList<Case> cases = {
        {"not a database", notADatabase, journaltext::kNotADatabase.arg(notADatabase)},
        {"a folder", dir.path(), journaltext::kNotAFile.arg(dir.path())},
        {"a wrong address", "postgresql://line@/journal", "not a usable PostgreSQL address"},
        {"a password in the address", "postgresql://line:secret@127.0.0.1:5432/journal",
         "carries a password"},
        {"no server", QStringLiteral("postgresql://line@127.0.0.1:%1/journal").arg(closedPort),
         "Cannot open the journal at"},
    };
    if (!testServerUrl().isEmpty())
        cases.append({"no such database", withDatabase(testServerUrl(), "no_such_journal_db"),
                      "Cannot open the journal at"});
    for (const Case& c : cases) {
        for (const char* serial : {"26X0001", "auto"}) {
            SCOPED_TRACE(c.name.toStdString() + ", " + serial);
            Listener printer;
            const CliOutcome r =
                runCli({"serial-no", serial, "--lan", printer.lan(), "--journal", c.location});
            EXPECT_EQ(r.code, 2);
            EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty());
            QTest::qWait(20);
            EXPECT_EQ(printer.connections, 0);
        }
        // The listing refuses it the same way.
        EXPECT_EQ(runCli({"journal", "--journal", c.location}).code, 2) << c.name.toStdString();
    }
    QFile f(notADatabase);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), notes);
}

// --no-journal writes nothing; without it the job lands in the default journal (the test's
// own data folder, set for every test), which is made on first use with one line that says
// where, and which the listing reads by default.
TEST(CliJournalOff, NoJournalWritesNothing) {
    const QString file = qEnvironmentVariable("XDG_DATA_HOME") + "/tessaron/journal.sqlite";
    ASSERT_FALSE(QFile::exists(file));
    {
        Sim printer;
        const CliOutcome r = runCli(
            {"serial-no", "26X0061", "--lan", printer.lan(), "--close-wait", "0", "--no-journal"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(printer.written(), QStringLiteral("26X0061"));
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(runCli({"serial-no", "auto", "--lan", printer.lan(), "--no-journal"}).code, 2);
    }
    const QString made = journaltext::kJournalCreated.arg(file);
    for (int run = 0; run < 2; ++run) {
        Sim printer;
        const CliOutcome r =
            runCli({"serial-no", "auto", "--lan", printer.lan(), "--close-wait", "0"});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.err.count(made), run == 0 ? 1 : 0) << r.err.toStdString();
    }
    EXPECT_TRUE(QFile::exists(file));
    const CliOutcome r = runCli({"journal", "--json"});
    EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).array().size(), 2) << r.out.toStdString();
}

// A journal that is not there (a mistyped name, a database without the tables) is refused
// before any printer is contacted, through --journal and TESSARON_JOURNAL alike, and nothing
// is made; journal --init makes it, and an existing journal is left as it is by --init.
TEST_P(CliNewJournalTest, AMissingJournalIsRefusedUntilInitMakesIt) {
    const QString named =
        GetParam() == Db::SQLite ? location + QStringLiteral("x") : location;  // d3.sqllite
    const QString hint = journaltext::kNoJournal.arg(named);
    for (bool fromEnvironment : {false, true}) {
        SCOPED_TRACE(fromEnvironment ? "TESSARON_JOURNAL" : "--journal");
        const QStringList where =
            fromEnvironment ? QStringList() : QStringList{QStringLiteral("--journal"), named};
        if (fromEnvironment) qputenv("TESSARON_JOURNAL", named.toUtf8());
        Listener printer;
        for (const QStringList& args :
             {QStringList{"serial-no", "auto", "--lan", printer.lan()},
              QStringList{"serial-no", "26X0001", "--lan", printer.lan()}, QStringList{"journal"},
              QStringList{"journal", "--release", "26X0001"}}) {
            const CliOutcome r = runCli(args + where);
            EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
            EXPECT_TRUE(r.err.contains(hint)) << r.err.toStdString();
        }
        qunsetenv("TESSARON_JOURNAL");
        QTest::qWait(20);
        EXPECT_EQ(printer.connections, 0);
    }
    if (GetParam() == Db::SQLite) {
        EXPECT_FALSE(QFile::exists(named));
    } else {
        EXPECT_TRUE(raw().tables(QSql::Tables).isEmpty());
    }

    const CliOutcome made = runCli({"journal", "--init", named});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_EQ(made.out.trimmed(),
              journaltext::kJournalReady.arg(named).arg(journal::kSchemaVersion));
    Sim printer;
    ASSERT_EQ(runCli({"serial-no", "auto", "--serial-prefix", "I1X", "--lan", printer.lan(),
                      "--close-wait", "0", "--journal", named})
                  .code,
              0);
    EXPECT_EQ(printer.written(), QStringLiteral("I1X0001"));
    // A second --init keeps what the journal holds.
    ASSERT_EQ(runCli({"journal", "--init", named}).code, 0);
    const CliOutcome listed = runCli({"journal", "--csv", "--journal", named});
    EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains(QStringLiteral("I1X0001"))) << listed.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Journal, CliNewJournalTest,
                         ::testing::Values(Db::SQLite, Db::PostgreSQL), dbName);

// The default journal is the same whatever the program file is called; one that an earlier
// version kept in a folder named after the program file is not left behind for a new, empty
// journal: the command says where it is and how to move it.
TEST(CliJournalDefault, AnEarlierDefaultJournalIsPointedToNotReplaced) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString earlier =
        data + QLatin1Char('/') + QCoreApplication::applicationName() + "/journal.sqlite";
    const QString file = data + "/tessaron/journal.sqlite";
    {
        QString error;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(earlier).absolutePath()));
        ASSERT_TRUE(journal::openJournal(earlier, &error, journal::OpenMode::Create))
            << error.toStdString();
    }
    Listener printer;
    const CliOutcome r = runCli({"serial-no", "auto", "--lan", printer.lan()});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(clitext::kEarlierJournal.arg(earlier, file))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    QTest::qWait(20);
    EXPECT_EQ(printer.connections, 0);
    // Moved into place, it is the default.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    ASSERT_TRUE(QFile::rename(earlier, file));
    Sim sim;
    const CliOutcome moved =
        runCli({"serial-no", "auto", "--lan", sim.lan(), "--close-wait", "0"});
    EXPECT_EQ(moved.code, 0) << moved.err.toStdString();
    EXPECT_FALSE(moved.err.contains(journaltext::kJournalCreated.arg(file)));
}

// Runs started together on a new station (a rack's script, two terminals) meet a default
// journal that one of them is still making: none is told that it is missing, and only the
// one that made it says so.
TEST(CliJournalDefault, RunsStartedTogetherMakeTheDefaultJournalOnce) {
    for (const QString& command : {QStringLiteral("journal"), QStringLiteral("--release")}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(command.toStdString() + " round " + std::to_string(round));
            QTemporaryDir data;
            ASSERT_TRUE(data.isValid());
            const QString file = data.path() + "/tessaron/journal.sqlite";
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
            env.remove(QStringLiteral("TESSARON_JOURNAL"));
            std::vector<std::unique_ptr<QProcess>> runs;
            for (int i = 0; i < 6; ++i) {
                auto& p = runs.emplace_back(std::make_unique<QProcess>());
                p->setProgram(QStringLiteral(TESSARON_CLI_PROGRAM));
                p->setArguments(command == QStringLiteral("journal")
                                    ? QStringList{"journal"}
                                    : QStringList{"journal", "--release", "R1X0001"});
                p->setProcessEnvironment(env);
                p->start();
            }
            int made = 0;
            for (auto& p : runs) {
                ASSERT_TRUE(p->waitForFinished(60000));
                const QString err = QString::fromUtf8(p->readAllStandardError());
                EXPECT_FALSE(err.contains(journaltext::kNoJournal.arg(file))) << err.toStdString();
                if (command == QStringLiteral("journal")) {
                    EXPECT_EQ(p->exitCode(), 0) << err.toStdString();
                }
                made += err.count(journaltext::kJournalCreated.arg(file));
            }
            EXPECT_EQ(made, 1);
        }
    }
}

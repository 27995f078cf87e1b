// The serial-number ledger against both databases: numbers drawn in order, released,
// uncertain, written, given by hand, used up, and drawn by several processes at once.

#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>

#include "journal/JournalFixture.h"
#include "journal/JournalTexts.h"

namespace tessaron::test {
namespace {

using journal::JobEnd;
using journal::NumberCheck;
using journal::NumberState;
using journal::Outcome;
using journal::Reservation;

using LedgerTest = JournalTest;

NumberState stateOf(journal::Journal& j, const QString& number) {
    QString error;
    const std::optional<NumberState> s = j.numberState(number, &error);
    EXPECT_TRUE(s) << error.toStdString();
    return s.value_or(NumberState::Free);
}

TEST_P(LedgerTest, AutoNumbersAreConsecutiveAcrossBatchesAndSeries) {
    {
        auto j = open();
        ASSERT_TRUE(j);
        EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0001"));
        EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0002"));
        EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0003"));
    }
    // The next batch, a new process's journal, goes on where the last one stopped; a
    // prefix in lower case or with blanks is the same series; another series starts at 1.
    auto j = open();
    ASSERT_TRUE(j);
    EXPECT_EQ(drawWritten(*j, QStringLiteral(" 26x ")), QStringLiteral("26X0004"));
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26Y")), QStringLiteral("26Y0001"));
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0005"));
    EXPECT_EQ(drawWritten(*j, QStringLiteral("ABCDEF")), QStringLiteral("ABCDEF0001"));

    QString error;
    const auto jobs = j->listJobs({}, &error);
    ASSERT_TRUE(jobs) << error.toStdString();
    ASSERT_EQ(jobs->size(), 7);
    EXPECT_EQ(jobs->front().serialNo, QStringLiteral("ABCDEF0001"));
    EXPECT_EQ(jobs->back().serialNo, QStringLiteral("26X0001"));
}

TEST_P(LedgerTest, PrefixesThatMakeNoSerialNumberAreRefused) {
    auto j = open();
    ASSERT_TRUE(j);
    const qint64 job = beginJob(*j);
    for (const QString& prefix :
         {QString(), QStringLiteral("26"), QStringLiteral("ABCDEFG"), QStringLiteral("26\tX")}) {
        const Reservation r = j->reserveNumber(job, prefix);
        EXPECT_EQ(r.status, Reservation::Status::BadPrefix) << prefix.toStdString();
        EXPECT_TRUE(r.serialNo.isEmpty());
    }
}

// A job that ends before its record is sent gives its number back, however it ends; the
// number is the lowest free one again, even with higher numbers taken meanwhile.
TEST_P(LedgerTest, AJobThatEndsBeforeSendingReleasesItsNumber) {
    enum class How { FinishedFailed, FinishedInterrupted, ReleasedThenCompleted };
    for (How how : {How::FinishedFailed, How::FinishedInterrupted, How::ReleasedThenCompleted}) {
        SCOPED_TRACE(static_cast<int>(how));
        auto j = open();
        ASSERT_TRUE(j);
        const QString prefix = QStringLiteral("P%1X").arg(static_cast<int>(how));
        const qint64 job = beginJob(*j);
        const Reservation r = j->reserveNumber(job, prefix);
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        EXPECT_EQ(r.serialNo, prefix + QStringLiteral("0001"));
        EXPECT_EQ(stateOf(*j, r.serialNo), NumberState::Reserved);
        EXPECT_EQ(drawWritten(*j, prefix), prefix + QStringLiteral("0002"));

        QString error;
        if (how == How::ReleasedThenCompleted) {
            ASSERT_TRUE(j->releaseNumber(job, r.serialNo, &error)) << error.toStdString();
            ASSERT_TRUE(j->finishJob(job, {Outcome::Completed, {}, 0}, &error));
        } else {
            const Outcome o = how == How::FinishedFailed ? Outcome::Failed : Outcome::Interrupted;
            ASSERT_TRUE(j->finishJob(job, {o, QStringLiteral("No answer"), 0}, &error))
                << error.toStdString();
        }
        EXPECT_EQ(stateOf(*j, r.serialNo), NumberState::Free);
        EXPECT_EQ(drawWritten(*j, prefix), prefix + QStringLiteral("0001"));
        EXPECT_EQ(drawWritten(*j, prefix), prefix + QStringLiteral("0003"));
    }
}

TEST_P(LedgerTest, ARecordSentButNotConfirmedMakesItsNumberUncertainForGood) {
    auto j = open();
    ASSERT_TRUE(j);
    const qint64 job = beginJob(*j);
    const Reservation r = j->reserveNumber(job, QStringLiteral("26X"));
    ASSERT_TRUE(r.ok());
    QString error;
    ASSERT_TRUE(j->markSent(job, r.serialNo, &error)) << error.toStdString();
    ASSERT_TRUE(j->finishJob(job, {Outcome::Failed, QStringLiteral("timeout"), 12}, &error));
    // Neither the end of the job nor a late release of the job gives it back.
    ASSERT_TRUE(j->releaseNumber(job, r.serialNo, &error));
    EXPECT_EQ(stateOf(*j, r.serialNo), NumberState::Uncertain);

    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0002"));
    const journal::ReleaseResult rel = j->operatorRelease(r.serialNo);
    EXPECT_EQ(rel.status, journal::ReleaseResult::Status::RefusedUncertain);
    EXPECT_EQ(stateOf(*j, r.serialNo), NumberState::Uncertain);
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0003"));
}

// A number given by hand, in each state the ledger can hold it, with and without reuse.
TEST_P(LedgerTest, HandGivenNumbersAreCheckedAgainstTheLedger) {
    auto j = open();
    ASSERT_TRUE(j);
    QString error;
    const QString written = drawWritten(*j, QStringLiteral("26X"));  // 26X0001
    const qint64 sentJob = beginJob(*j);
    const QString uncertain = j->reserveNumber(sentJob, QStringLiteral("26X")).serialNo;
    ASSERT_TRUE(j->markSent(sentJob, uncertain, &error));
    ASSERT_TRUE(j->finishJob(sentJob, {Outcome::Failed, {}, 0}, &error));
    const qint64 running = beginJob(*j);
    const QString reserved = j->reserveNumber(running, QStringLiteral("26X")).serialNo;
    ASSERT_EQ(reserved, QStringLiteral("26X0003"));

    struct Case {
        QString number;
        bool reuse;
        NumberCheck::Verdict verdict;
    };
    const Case cases[] = {
        {QStringLiteral("26X0099"), false, NumberCheck::Verdict::Allowed},
        {QStringLiteral("SN-12AB"), false, NumberCheck::Verdict::Allowed},
        {written, false, NumberCheck::Verdict::RefusedWritten},
        {QStringLiteral(" 26x0001"), false, NumberCheck::Verdict::RefusedWritten},
        {written, true, NumberCheck::Verdict::AllowedReuse},
        {uncertain, false, NumberCheck::Verdict::RefusedUncertain},
        {uncertain, true, NumberCheck::Verdict::AllowedReuse},
        {reserved, false, NumberCheck::Verdict::RefusedReserved},
        {reserved, true, NumberCheck::Verdict::RefusedReserved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number.toStdString() + (c.reuse ? " reuse" : ""));
        const NumberCheck check = j->checkNumber(c.number, c.reuse);
        EXPECT_EQ(check.verdict, c.verdict) << check.message.toStdString();
        EXPECT_EQ(check.message.isEmpty(), c.verdict == NumberCheck::Verdict::Allowed);
        // Claiming gives the same verdict, and takes nothing it refuses.
        const qint64 job = beginJob(*j);
        const NumberCheck claim = j->claimNumber(job, c.number, c.reuse);
        EXPECT_EQ(claim.verdict, c.verdict);
        ASSERT_TRUE(j->finishJob(job, {Outcome::Failed, {}, 0}, &error));
    }
    EXPECT_EQ(j->checkNumber(uncertain, false).message,
              journaltext::kUncertainRefused.arg(uncertain));
    EXPECT_EQ(j->checkNumber(uncertain, true).message,
              journaltext::kUncertainReused.arg(uncertain));
    EXPECT_EQ(j->checkNumber(written, false).message, journaltext::kWrittenRefused.arg(written));
    // The claims above ended before sending: the free numbers are free again, the others
    // kept their state.
    EXPECT_EQ(stateOf(*j, QStringLiteral("26X0099")), NumberState::Free);
    EXPECT_EQ(stateOf(*j, written), NumberState::Written);
    EXPECT_EQ(stateOf(*j, uncertain), NumberState::Uncertain);
    EXPECT_EQ(stateOf(*j, reserved), NumberState::Reserved);
}

TEST_P(LedgerTest, AHandGivenNumberOfASeriesIsSkippedByAutoOnceWritten) {
    auto j = open();
    ASSERT_TRUE(j);
    QString error;
    const qint64 job = beginJob(*j);
    ASSERT_TRUE(j->claimNumber(job, QStringLiteral("26x0001"), false).allowed());
    ASSERT_TRUE(j->markSent(job, QStringLiteral("26X0001"), &error));
    ASSERT_TRUE(j->confirmWritten(job, QStringLiteral("26X0001"), &error));
    ASSERT_TRUE(j->finishJob(job, {Outcome::Completed, {}, 3}, &error));
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0002"));

    // A re-flash of the written number that fails before its record never frees it.
    const qint64 again = beginJob(*j);
    ASSERT_EQ(j->claimNumber(again, QStringLiteral("26X0001"), true).verdict,
              NumberCheck::Verdict::AllowedReuse);
    ASSERT_TRUE(j->releaseNumber(again, QStringLiteral("26X0001"), &error));
    ASSERT_TRUE(j->finishJob(again, {Outcome::Failed, {}, 0}, &error));
    EXPECT_EQ(stateOf(*j, QStringLiteral("26X0001")), NumberState::Written);
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0003"));
}

TEST_P(LedgerTest, NumbersNotHeldByTheJobCannotBeSentOrConfirmed) {
    auto j = open();
    ASSERT_TRUE(j);
    const qint64 a = beginJob(*j);
    const qint64 b = beginJob(*j);
    const QString number = j->reserveNumber(a, QStringLiteral("26X")).serialNo;
    QString error;
    EXPECT_FALSE(j->markSent(b, number, &error));
    EXPECT_EQ(error, journaltext::kNotHeld.arg(number).arg(b));
    EXPECT_FALSE(j->confirmWritten(b, number, &error));
    EXPECT_FALSE(j->markSent(a, QStringLiteral("26X0042"), &error));
    EXPECT_EQ(stateOf(*j, number), NumberState::Reserved);
    EXPECT_FALSE(j->finishJob(9999, {Outcome::Completed, {}, 0}, &error));
    EXPECT_EQ(error, journaltext::kNoSuchJob.arg(9999));
}

TEST_P(LedgerTest, AUsedUpSeriesIsRefusedNeverWrapped) {
    auto j = open();
    ASSERT_TRUE(j);
    // A ledger in which 26X0001..26X9998 are written but 26X0500, and one job's number.
    {
        QSqlDatabase db = raw();
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(QStringLiteral(
            "INSERT INTO serials (serial_no, prefix, counter, state, job_id, changed) "
            "VALUES (?, '26X', ?, 'written', 1, '2026-12-01T00:00:00.000Z')")));
        QVariantList numbers, counters;
        for (int n = 1; n <= 9998; ++n) {
            if (n == 500) continue;
            numbers << QStringLiteral("26X%1").arg(n, 4, 10, QLatin1Char('0'));
            counters << n;
        }
        q.addBindValue(numbers);
        q.addBindValue(counters);
        ASSERT_TRUE(q.execBatch());
        ASSERT_TRUE(db.commit());
    }
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0500"));
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X9999"));
    const qint64 job = beginJob(*j);
    const Reservation r = j->reserveNumber(job, QStringLiteral("26X"));
    EXPECT_EQ(r.status, Reservation::Status::SeriesUsedUp);
    EXPECT_TRUE(r.serialNo.isEmpty());
    EXPECT_EQ(r.message,
              journaltext::kSeriesUsedUp.arg(QStringLiteral("26X"), QStringLiteral("26X0001"),
                                             QStringLiteral("26X9999")));
    EXPECT_EQ(stateOf(*j, QStringLiteral("26X0000")), NumberState::Free);
    EXPECT_EQ(stateOf(*j, QStringLiteral("26X10000")), NumberState::Free);
    // The refused job holds no number, and the other series are untouched.
    QString error;
    const auto rows = j->listJobs({1, {}}, &error);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->front().serialNo.isEmpty());
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26Y")), QStringLiteral("26Y0001"));
}

// The database's complaint reaches the operator on one line (PostgreSQL adds DETAIL and
// HINT lines), so the batch's table keeps one line per printer; the number is not taken.
TEST_P(LedgerTest, ADatabaseErrorIsOneLine) {
    auto j = open();
    ASSERT_TRUE(j);
    // A row an earlier program left under another series blocks the next number's insert.
    rawExec({QStringLiteral("INSERT INTO serials (serial_no, prefix, counter, state, job_id, "
                            "changed) VALUES ('M1X0001', 'OLD', NULL, 'written', 1, "
                            "'2026-12-01T00:00:00.000Z')")});
    const Reservation r = j->reserveNumber(beginJob(*j), QStringLiteral("M1X"));
    EXPECT_EQ(r.status, Reservation::Status::Failed);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_FALSE(r.message.contains(QLatin1Char('\n'))) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("M1X0001")) ||
                r.message.contains(QStringLiteral("UNIQUE")))
        << r.message.toStdString();
}

// ---- several processes -----------------------------------------------------------------

struct Drawer {
    QProcess process;
    QStringList lines;

    void start(const QStringList& args) {
        process.setProgram(QStringLiteral(TESSARON_JOURNAL_DRAWER));
        process.setArguments(args);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
    }
    // Reads lines until one starts with PREFIX; false when the process ends first.
    bool waitFor(const QString& prefix) {
        for (;;) {
            while (process.canReadLine()) {
                const QString line = QString::fromLatin1(process.readLine()).trimmed();
                lines << line;
                if (line.startsWith(prefix)) return true;
            }
            if (!process.waitForReadyRead(120000)) return false;
        }
    }
    // Sends the line that starts the drawing. QProcess only passes written bytes on from
    // its event loop or a wait, so wait here: otherwise the second process would only get
    // its line once the first has finished.
    bool go() { return process.write("go\n") == 3 && process.waitForBytesWritten(60000); }
    std::string errors() { return process.readAllStandardError().toStdString(); }
};

TEST_P(LedgerTest, TwoProcessesDrawingAtOnceGetDistinctConsecutiveNumbers) {
    // Both open the new journal (and create its tables) at the same time, then draw.
    Drawer a, b;
    a.start({location, QStringLiteral("26X"), QStringLiteral("draw"), QStringLiteral("50")});
    b.start({location, QStringLiteral("26X"), QStringLiteral("draw"), QStringLiteral("50")});
    ASSERT_TRUE(a.waitFor(QStringLiteral("ready"))) << a.errors();
    ASSERT_TRUE(b.waitFor(QStringLiteral("ready"))) << b.errors();
    ASSERT_TRUE(a.go());
    ASSERT_TRUE(b.go());
    ASSERT_TRUE(a.waitFor(QStringLiteral("done"))) << a.errors();
    ASSERT_TRUE(b.waitFor(QStringLiteral("done"))) << b.errors();
    ASSERT_TRUE(a.process.waitForFinished(60000));
    ASSERT_TRUE(b.process.waitForFinished(60000));
    EXPECT_EQ(a.process.exitCode(), 0);
    EXPECT_EQ(b.process.exitCode(), 0);

    QSet<QString> all;
    for (Drawer* d : {&a, &b}) {
        const QStringList numbers = d->lines.mid(1, d->lines.size() - 2);
        ASSERT_EQ(numbers.size(), 50);
        for (int i = 1; i < numbers.size(); ++i)
            EXPECT_LT(numbers[i - 1], numbers[i]) << "a process's numbers go up";
        for (const QString& n : numbers) all.insert(n);
    }
    QSet<QString> expected;
    for (int n = 1; n <= 100; ++n)
        expected.insert(QStringLiteral("26X%1").arg(n, 4, 10, QLatin1Char('0')));
    EXPECT_EQ(all, expected);

    auto j = open();
    ASSERT_TRUE(j);
    QString error;
    const auto jobs = j->listJobs({}, &error);
    ASSERT_TRUE(jobs) << error.toStdString();
    EXPECT_EQ(jobs->size(), 100);
    for (const journal::JobRecord& r : *jobs) EXPECT_EQ(r.outcome, QStringLiteral("completed"));
    EXPECT_EQ(stateOf(*j, QStringLiteral("26X0100")), NumberState::Written);
}

TEST_P(LedgerTest, AKilledJobKeepsItsNumberUntilAnOperatorReleasesIt) {
    Drawer d;
    d.start({location, QStringLiteral("26X"), QStringLiteral("hold")});
    ASSERT_TRUE(d.waitFor(QStringLiteral("ready"))) << d.errors();
    ASSERT_TRUE(d.go());
    ASSERT_TRUE(d.waitFor(QStringLiteral("held "))) << d.errors();
    EXPECT_EQ(d.lines.last(), QStringLiteral("held 26X0001"));
    ::kill(static_cast<pid_t>(d.process.processId()), SIGKILL);
    ASSERT_TRUE(d.process.waitForFinished(60000));
    EXPECT_EQ(d.process.exitStatus(), QProcess::CrashExit);

    auto j = open();
    ASSERT_TRUE(j);
    QString error;
    const auto jobs = j->listJobs({}, &error);
    ASSERT_TRUE(jobs) << error.toStdString();
    ASSERT_EQ(jobs->size(), 1);
    EXPECT_FALSE(jobs->front().finished());
    EXPECT_TRUE(jobs->front().outcome.isEmpty());
    EXPECT_EQ(jobs->front().serialNo, QStringLiteral("26X0001"));

    // Not handed out again, not by hand either, until an operator frees it.
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0002"));
    EXPECT_EQ(j->checkNumber(QStringLiteral("26X0001"), true).verdict,
              NumberCheck::Verdict::RefusedReserved);
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0003"));

    struct Case {
        QString number;
        journal::ReleaseResult::Status status;
    };
    for (const Case& c :
         {Case{QStringLiteral("26X0002"), journal::ReleaseResult::Status::RefusedWritten},
          Case{QStringLiteral("26X0777"), journal::ReleaseResult::Status::NotInLedger},
          Case{QStringLiteral("26x0001"), journal::ReleaseResult::Status::Released},
          Case{QStringLiteral("26X0001"), journal::ReleaseResult::Status::NotInLedger}}) {
        const journal::ReleaseResult r = j->operatorRelease(c.number);
        EXPECT_EQ(r.status, c.status) << c.number.toStdString() << ": " << r.message.toStdString();
        EXPECT_FALSE(r.message.isEmpty());
    }
    EXPECT_EQ(stateOf(*j, QStringLiteral("26X0002")), NumberState::Written);
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0001"));
    EXPECT_EQ(drawWritten(*j, QStringLiteral("26X")), QStringLiteral("26X0004"));
    // The killed job's row still says it never finished.
    const auto after = j->listJobs({0, QStringLiteral("26X0001")}, &error);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 2);
    EXPECT_TRUE(after->at(0).finished());
    EXPECT_FALSE(after->at(1).finished());
}

INSTANTIATE_TEST_SUITE_P(Journal, LedgerTest, ::testing::Values(Db::SQLite, Db::PostgreSQL),
                         dbName);

// A listing from another process while this process holds two connections to an SQLite
// journal (a batch's own and a job's): the other process's close must not take the
// write-ahead log away from under them. What they write afterwards is seen by a new process,
// and the file stays sound.
TEST(SqliteJournalLocks, AListingFromAnotherProcessLosesNoLaterWrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString location = dir.filePath(QStringLiteral("journal.sqlite"));
    QString error;
    auto first = journal::openJournal(location, &error, journal::OpenMode::Create);
    ASSERT_TRUE(first) << error.toStdString();
    EXPECT_EQ(drawWritten(*first, QStringLiteral("L1X")), QStringLiteral("L1X0001"));
    auto second = journal::openJournal(location, &error);
    ASSERT_TRUE(second) << error.toStdString();

    const auto listing = [&](int rows) {
        Drawer lister;
        lister.start({location, QStringLiteral("-"), QStringLiteral("list")});
        ASSERT_TRUE(lister.waitFor(QStringLiteral("listed"))) << lister.errors();
        ASSERT_TRUE(lister.process.waitForFinished(60000));
        EXPECT_EQ(lister.process.exitCode(), 0) << lister.errors();
        EXPECT_EQ(lister.lines.last(), QStringLiteral("listed %1").arg(rows));
    };
    listing(1);
    EXPECT_EQ(drawWritten(*first, QStringLiteral("L1X")), QStringLiteral("L1X0002"));
    EXPECT_EQ(drawWritten(*second, QStringLiteral("L1X")), QStringLiteral("L1X0003"));
    listing(3);
    EXPECT_EQ(drawWritten(*first, QStringLiteral("L1X")), QStringLiteral("L1X0004"));
    listing(4);

    first.reset();
    second.reset();
    const QString name = QStringLiteral("integrity");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(location);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM serials WHERE state = 'written'")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 4);
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace
}  // namespace tessaron::test

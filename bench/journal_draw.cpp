// Serial numbers drawn by several processes at the same time from one journal: an SQLite
// file on this station, and a PostgreSQL server shared by several stations. Each process
// runs printer jobs the way the command line does (begin the job, draw its number, record
// sent, confirmed, job finished) and times each draw. Figures: numbers per second over all
// processes, the slowest draw, and the check that no number was issued twice and none was
// skipped.
//
// A ninth process lists the journal in a loop meanwhile, opening and closing it each time
// as a listing (reading) or another run from another terminal (writing) does; afterwards the journal's own
// check must find it sound (SQLite's integrity_check; PostgreSQL: no number in two rows).
//
// Usage: bench-journal-draw [--processes N] [--draws N] [--pg URL] [--no-lister]
//   --processes N  processes drawing at once (default 8)
//   --draws N      numbers each process draws (default 200)
//   --pg URL       the PostgreSQL journal (scripts/bench.sh starts a throwaway server on
//                  127.0.0.1); without it only SQLite is measured
//   --no-lister    no listing process
// Each run draws from a series of its own, so runs against one server do not mix.

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <poll.h>

#include "BenchSupport.h"
#include "journal/Journal.h"

using namespace tessaron;
using namespace tessaron::journal;

namespace {

// One drawing process: opens the journal, says "ready", waits for a line, then draws COUNT
// numbers and prints "NUMBER MICROSECONDS" for each, then "done".
int child(const QString& location, const QString& prefix, int count) {
    QString error;
    std::unique_ptr<Journal> j = openJournal(location, &error, OpenMode::Create);
    if (!j) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) return 1;
    for (int i = 0; i < count; ++i) {
        JobStart s;
        s.operation = Operation::SerialNo;
        s.target = QStringLiteral("127.0.0.1:9100");
        const qint64 job = j->beginJob(s, &error);
        if (job < 0) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer t;
        t.start();
        const Reservation r = j->reserveNumber(job, prefix);
        const qint64 us = t.nsecsElapsed() / 1000;
        if (!r.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(r.message));
            return 1;
        }
        if (!j->markSent(job, r.serialNo, &error) || !j->confirmWritten(job, r.serialNo, &error) ||
            !j->finishJob(job, {Outcome::Completed, QString(), 3}, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s %lld\n", qPrintable(r.serialNo), static_cast<long long>(us));
    }
    std::puts("done");
    std::fflush(stdout);
    return 0;
}

// The listing process: opens the journal, lists every row and closes it again, over and
// over, until a line (or the end) comes on standard input; then prints "listed N". Every
// other time it opens the journal for writing, as another run of the command does, whose
// close may fold the write-ahead log into the file; the others only read, as `journal` does.
int lister(const QString& location) {
    int listings = 0;
    for (;;) {
        pollfd in{0, POLLIN, 0};
        if (::poll(&in, 1, 0) > 0) break;
        QString error;
        std::unique_ptr<Journal> j = openJournal(
            location, &error, listings % 2 == 0 ? OpenMode::Existing : OpenMode::ReadOnly);
        if (!j || !j->listJobs({}, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        ++listings;
    }
    std::printf("listed %d\n", listings);
    std::fflush(stdout);
    return 0;
}

// The database's own word on the journal after the run.
QString soundness(const QString& location, const QString& prefix) {
    const QString name = QStringLiteral("check");
    QString verdict;
    {
        QSqlDatabase db;
        if (isDatabaseUrl(location)) {
            const QUrl u(location);
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(u.host());
            db.setPort(u.port(5432));
            db.setUserName(u.userName());
            db.setDatabaseName(u.path().mid(1));
        } else {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(location);
        }
        QSqlQuery q(db);
        if (!db.open()) {
            verdict = QStringLiteral("cannot open");
        } else if (!isDatabaseUrl(location)) {
            verdict = q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()
                          ? q.value(0).toString()
                          : QStringLiteral("check failed");
        } else {
            // Every completed job of the run has a number of its own.
            q.prepare(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT serial_no) FROM jobs "
                                     "WHERE outcome = 'completed' AND serial_no LIKE ?"));
            q.addBindValue(prefix + QLatin1Char('%'));
            verdict = q.exec() && q.next()
                          ? (q.value(0).toInt() == 0 ? QStringLiteral("ok")
                                                     : QStringLiteral("numbers in two rows"))
                          : QStringLiteral("check failed");
        }
    }
    QSqlDatabase::removeDatabase(name);
    return verdict;
}

struct RunFigures {
    bool ok = false;
    int numbers = 0;
    double perSecond = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double slowestMs = 0;
    int duplicates = 0;
    int missing = 0;
    int listings = -1;  // -1: no listing process
    QString integrity;
};

RunFigures run(const QString& title, const QString& location, int processes, int draws,
               bool withLister) {
    RunFigures f;
    const QString prefix =
        QStringLiteral("B%1").arg(QRandomGenerator::global()->bounded(10000, 99999));
    bench::say(QStringLiteral("%1: %2 processes x %3 numbers, series %4, journal %5")
                   .arg(title)
                   .arg(processes)
                   .arg(draws)
                   .arg(prefix, location) +
               QLatin1Char('\n'));
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int i = 0; i < processes; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProgram(QCoreApplication::applicationFilePath());
        p->setArguments({QStringLiteral("--child"), location, prefix, QString::number(draws)});
        p->start();
        procs.push_back(std::move(p));
    }
    const auto readLine = [](QProcess& p, QString* out) {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(300000)) return false;
        *out = QString::fromLatin1(p.readLine()).trimmed();
        return true;
    };
    QString line;
    for (auto& p : procs) {
        if (!readLine(*p, &line) || line != QLatin1String("ready")) {
            bench::say(QStringLiteral("  a process did not start: ") +
                       QString::fromLocal8Bit(p->readAllStandardError()) + QLatin1Char('\n'));
            return f;
        }
    }
    // The listing process starts once the journal is there.
    QProcess listing;
    if (withLister) {
        listing.setProgram(QCoreApplication::applicationFilePath());
        listing.setArguments({QStringLiteral("--lister"), location});
        listing.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        listing.start();
        listing.waitForStarted(60000);
    }
    // Every process gets its line before the clock starts.
    for (auto& p : procs) {
        p->write("go\n");
        p->waitForBytesWritten(60000);
    }
    const std::int64_t start = bench::wallNs();
    std::vector<qint64> latencies;
    QSet<QString> seen;
    for (auto& p : procs) {
        for (;;) {
            if (!readLine(*p, &line)) {
                bench::say(QStringLiteral("  a process failed: ") +
                           QString::fromLocal8Bit(p->readAllStandardError()) + QLatin1Char('\n'));
                return f;
            }
            if (line == QLatin1String("done")) break;
            const QStringList parts = line.split(QLatin1Char(' '));
            if (seen.contains(parts[0])) ++f.duplicates;
            seen.insert(parts[0]);
            latencies.push_back(parts.value(1).toLongLong());
        }
    }
    const std::int64_t wall = bench::wallNs() - start;
    for (auto& p : procs) p->waitForFinished(60000);
    if (withLister) {
        listing.write("stop\n");
        listing.waitForBytesWritten(60000);
        if (readLine(listing, &line) && line.startsWith(QLatin1String("listed ")))
            f.listings = line.mid(7).toInt();
        listing.waitForFinished(60000);
    }
    f.integrity = soundness(location, prefix);
    f.numbers = static_cast<int>(latencies.size());
    for (int n = 1; n <= processes * draws; ++n)
        if (!seen.contains(prefix + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'))))
            ++f.missing;
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<size_t>(q * static_cast<double>(latencies.size())))] /
               1000.0;
    };
    f.perSecond = f.numbers / (static_cast<double>(wall) / 1e9);
    f.medianMs = at(0.5);
    f.p99Ms = at(0.99);
    f.slowestMs = latencies.back() / 1000.0;
    f.ok = f.duplicates == 0 && f.missing == 0 && f.numbers == processes * draws &&
           f.integrity == QLatin1String("ok") && (!withLister || f.listings > 0);

    bench::printFigure(QStringLiteral("numbers drawn"), QString::number(f.numbers));
    bench::printFigure(QStringLiteral("wall time"), bench::fixed(wall / 1e9, 2),
                       QStringLiteral("s"));
    bench::printFigure(QStringLiteral("numbers per second (whole job cycle)"),
                       bench::fixed(f.perSecond, 1));
    bench::printFigure(QStringLiteral("draw, median"), bench::fixed(f.medianMs, 2),
                       QStringLiteral("ms"));
    bench::printFigure(QStringLiteral("draw, 99th percentile"), bench::fixed(f.p99Ms, 2),
                       QStringLiteral("ms"));
    bench::printFigure(QStringLiteral("slowest draw"), bench::fixed(f.slowestMs, 2),
                       QStringLiteral("ms"));
    bench::printFigure(QStringLiteral("numbers issued twice"), QString::number(f.duplicates));
    bench::printFigure(QStringLiteral("numbers of the range not issued"),
                       QString::number(f.missing));
    if (withLister)
        bench::printFigure(QStringLiteral("listings meanwhile (open, list, close)"),
                           QString::number(f.listings));
    bench::printFigure(QStringLiteral("integrity check"), f.integrity);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--child") && args.size() == 4)
        return child(args[1], args[2], args[3].toInt());
    if (args.value(0) == QLatin1String("--lister") && args.size() == 2) return lister(args[1]);

    int processes = 8, draws = 200;
    bool withLister = true;
    QString pg;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString v = args.value(i + 1);
        if (a == QLatin1String("--processes"))
            processes = v.toInt(), ++i;
        else if (a == QLatin1String("--draws"))
            draws = v.toInt(), ++i;
        else if (a == QLatin1String("--pg"))
            pg = v, ++i;
        else if (a == QLatin1String("--no-lister"))
            withLister = false;
        else {
            std::fprintf(stderr,
                         "usage: bench-journal-draw [--processes N] [--draws N] [--pg URL] "
                         "[--no-lister]\n");
            return 2;
        }
    }
    if (processes < 1 || draws < 1 || processes * draws > 9999) {
        std::fprintf(stderr,
                     "bench-journal-draw: the counts must be positive and fit one series\n");
        return 2;
    }
    bench::say(QStringLiteral("machine: ") + bench::machineText() + QLatin1Char('\n'));

    QTemporaryDir dir;
    const RunFigures lite = run(QStringLiteral("SQLite, one file on this station"),
                                dir.filePath(QStringLiteral("journal.sqlite")), processes, draws, withLister);
    RunFigures server;
    if (!pg.isEmpty())
        server = run(QStringLiteral("PostgreSQL, one server"), pg, processes, draws, withLister);
    else
        bench::say(QStringLiteral("PostgreSQL: no --pg URL, not measured\n"));

    bench::ResultLine result(QStringLiteral("journal"));
    result.add(QStringLiteral("processes"), static_cast<std::int64_t>(processes))
        .add(QStringLiteral("sqlite_per_s"), lite.perSecond, 1)
        .add(QStringLiteral("sqlite_median_ms"), lite.medianMs, 2)
        .add(QStringLiteral("sqlite_p99_ms"), lite.p99Ms, 2)
        .add(QStringLiteral("sqlite_slowest_ms"), lite.slowestMs, 2)
        .add(QStringLiteral("sqlite_twice"), static_cast<std::int64_t>(lite.duplicates))
        .add(QStringLiteral("sqlite_listings"), static_cast<std::int64_t>(lite.listings))
        .add(QStringLiteral("sqlite_integrity"), lite.integrity)
        .add(QStringLiteral("sqlite_ok"), QString::number(lite.ok));
    if (!pg.isEmpty())
        result.add(QStringLiteral("pg_per_s"), server.perSecond, 1)
            .add(QStringLiteral("pg_median_ms"), server.medianMs, 2)
            .add(QStringLiteral("pg_p99_ms"), server.p99Ms, 2)
            .add(QStringLiteral("pg_slowest_ms"), server.slowestMs, 2)
            .add(QStringLiteral("pg_twice"), static_cast<std::int64_t>(server.duplicates))
            .add(QStringLiteral("pg_listings"), static_cast<std::int64_t>(server.listings))
            .add(QStringLiteral("pg_integrity"), server.integrity)
            .add(QStringLiteral("pg_ok"), QString::number(server.ok));
    result.print();
    return lite.ok && (pg.isEmpty() || server.ok) ? 0 : 1;
}

// Draws serial numbers from a journal the way a printer job does, for the tests that run
// several processes against one journal. Opens the journal, says "ready", waits for a line
// on standard input, then:
//   draw  COUNT jobs: each begins and reserves a number, then each has its record sent,
//         confirmed and the job finished; prints each number on a line of its own, then
//         "done"
//   hold  one job that reserves a number, prints "held NUMBER", and waits for standard
//         input to close (the test kills it first)
//   list  (at once, without waiting) the job rows are read, "listed N" printed, and the
//         journal closed, as another run from another terminal does
//
// Usage: tessaron-journal-drawer LOCATION PREFIX draw COUNT | LOCATION PREFIX hold
//        | LOCATION - list

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "journal/Journal.h"

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4 || (std::strcmp(argv[3], "draw") == 0 && argc != 5)) {
        std::fputs(
            "usage: tessaron-journal-drawer LOCATION PREFIX draw COUNT | LOCATION PREFIX hold | "
            "LOCATION - list\n",
            stderr);
        return 2;
    }
    using namespace tessaron::journal;
    const QString location = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const bool hold = std::strcmp(argv[3], "hold") == 0;
    const int count = argc == 5 ? std::atoi(argv[4]) : 1;

    QString error;
    // The drawers make a new journal together, as two stations' first runs would; the
    // listing opens it for writing, like another run of the command: the last writer to
    // close a journal is the one that may fold the write-ahead log into it and delete it.
    const bool list = std::strcmp(argv[3], "list") == 0;
    std::unique_ptr<Journal> journal =
        openJournal(location, &error, list ? OpenMode::Existing : OpenMode::Create);
    if (!journal) return fail(error);
    if (list) {
        const auto rows = journal->listJobs({}, &error);
        if (!rows) return fail(error);
        std::printf("listed %d\n", static_cast<int>(rows->size()));
        return 0;
    }
    std::puts("ready");
    std::fflush(stdout);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) return fail(QStringLiteral("no go"));

    // Like a batch: every printer's job begins and draws its number first, then the
    // records go out and are confirmed one after the other.
    QList<qint64> jobs;
    QStringList numbers;
    for (int i = 0; i < count; ++i) {
        JobStart start;
        start.operation = Operation::SerialNo;
        start.target = QStringLiteral("127.0.0.1:%1").arg(9100 + i);
        const qint64 job = journal->beginJob(start, &error);
        if (job < 0) return fail(error);
        const Reservation r = journal->reserveNumber(job, prefix);
        if (!r.ok()) return fail(r.message);
        if (hold) {
            std::printf("held %s\n", r.serialNo.toLatin1().constData());
            std::fflush(stdout);
            while (std::fgets(line, sizeof line, stdin)) {
            }
            return 0;
        }
        jobs << job;
        numbers << r.serialNo;
    }
    for (int i = 0; i < count; ++i) {
        if (!journal->markSent(jobs[i], numbers[i], &error)) return fail(error);
        if (!journal->confirmWritten(jobs[i], numbers[i], &error)) return fail(error);
        if (!journal->finishJob(jobs[i], {Outcome::Completed, QString(), 3}, &error))
            return fail(error);
        std::printf("%s\n", numbers[i].toLatin1().constData());
        std::fflush(stdout);
    }
    std::puts("done");
    return 0;
}

// Draws serial numbers from a journal the way a printer job does, for the tests that run
// several processes against one journal. Opens the journal, says "ready", waits for a line
// on standard input, then:
//   draw  COUNT jobs: each begins and reserves a number, then each has its record sent,
//         confirmed and the job finished; prints each number on a line of its own, then
//         "done"
//   hold  one job that reserves a number, prints "held NUMBER", and waits for standard
//         input to close (the test kills it first)
//
// Usage: tessaron-journal-drawer LOCATION PREFIX draw COUNT | LOCATION PREFIX hold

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
            "usage: tessaron-journal-drawer LOCATION PREFIX draw COUNT | LOCATION PREFIX hold\n",
            stderr);
        return 2;
    }
    using namespace tessaron::journal;
    const QString location = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const bool hold = std::strcmp(argv[3], "hold") == 0;
    const int count = hold ? 1 : std::atoi(argv[4]);

    QString error;
    std::unique_ptr<Journal> journal = openJournal(location, &error);
    if (!journal) return fail(error);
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

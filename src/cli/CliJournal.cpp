/*
 * Keeps the journal for a command-line run: it finds and opens the journal, gives each job a
 * journal row and a serial number before any printer is contacted, and after the batch finishes
 * any rows the jobs' own connections could not finish. It also runs the journal subcommand, which
 * makes a journal, releases a number or lists jobs. A JournalStopWatch turns Ctrl-C and SIGTERM
 * into a journal stop on a thread of its own, made before the journal is opened. The order in a
 * run is: watch, openCommandJournal, prepareJournalJobs, the batch, then finishJournalLeftovers
 * with the specs that prepareJournalJobs filled in.
 */
#include "cli/CliJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "cli/CliRunner.h"
#include "cli/CliTexts.h"
#include "cli/StopSignals.h"
#include "journal/JournalTexts.h"
#include "line/JobJournal.h"
#include "load/SerialNumber.h"

namespace tessaron::cli {

namespace {

// Every row begun so far ends as failed, with the reason: a reserved number is freed.
void abandon(journal::Journal& journal, const QList<qint64>& rows, const QString& reason) {
    // Rows are only ever closed as failed here; each finishJob error goes into ignored and is
    // dropped, so the caller reports the reason that started the abandon.
    journal::JobEnd end;
    end.outcome = journal::Outcome::Failed;
    end.reason = reason;
    QString ignored;
    for (qint64 id : rows) journal.finishJob(id, end, &ignored);
}

// Pads with spaces on the right and never cuts, because of the false: "abc" at width 5 gives "abc
// ", and a longer text stays whole.
QString column(const QString& text, int width) {
    return text.leftJustified(width, QLatin1Char(' '), false);
}

}  // namespace

// A --journal that is given wins even when it is empty, and an empty name falls back to the
// default file: --journal "" gives the default, not the environment's location.
QString journalLocationFor(const CliCommand& c) {
    if (c.noJournal) return {};
    const QString named = c.journal ? *c.journal : journal::environmentJournalLocation();
    return named.isEmpty() ? journal::defaultJournalFile() : named;
}

std::unique_ptr<journal::Journal> openCommandJournal(const CliCommand& c, journal::OpenMode mode,
                                                     QTextStream& err) {
    QString why;
    std::unique_ptr<journal::Journal> j;
    // The same choice as journalLocationFor, but a named location is opened as it is, and only the
    // default file may be made here.
    const QString named = c.journal ? *c.journal : journal::environmentJournalLocation();
    if (!named.isEmpty()) {
        j = journal::openJournal(named, &why, mode);
    } else {
        const QString file = journal::defaultJournalFile();
        if (QFileInfo::exists(file)) {
            // Another run started at the same moment may have made the file and not yet its
            // tables: the default is completed then rather than refused as missing.
            if (mode == journal::OpenMode::ReadOnly)
                j = journal::openJournal(file, &why, mode);
            // Any mode other than ReadOnly goes straight to Create on an existing default file.
            if (!j && (mode != journal::OpenMode::ReadOnly ||
                       why == journaltext::kNoJournal.arg(file)))
                j = journal::openJournal(file, &why, journal::OpenMode::Create);
        } else if (const QString earlier = journal::earlierDefaultJournalFile(); !earlier.isEmpty()) {
            // A journal of an earlier version is not left behind for a new, empty one.
            why = clitext::kEarlierJournal.arg(earlier, file);
        } else {
            // The parent folder may not exist yet on a new station.
            QDir().mkpath(QFileInfo(file).absolutePath());
            // Of several runs started together on a new station, the one that makes the file
            // says so; the others open it.
            QFile made(file);
            // NewOnly fails when the file already exists, so of runs racing here only the one
            // whose open succeeds sees first true; the file is left empty and Create fills it.
            const bool first = made.open(QIODevice::WriteOnly | QIODevice::NewOnly);
            made.close();
            j = journal::openJournal(file, &why, journal::OpenMode::Create);
            if (j && first)
                err << clitext::kProgram << ": " << journaltext::kJournalCreated.arg(file) << '\n';
        }
    }
    // The reason is whatever the last openJournal or the earlier-journal check set.
    if (!j) err << clitext::kProgram << ": " << why << '\n';
    err.flush();
    return j;
}

// mutex guards onStop between setOnStop and the watching thread; ending tells the thread that the
// next byte is the destructor's end byte, not a stop.
struct JournalStopWatch::Private {
    std::mutex mutex;
    std::function<void()> onStop;
    std::thread thread;
    int fds[2] = {-1, -1};  // the stop signal's byte, or the end byte
    std::atomic<bool> ending{false};
};

JournalStopWatch::JournalStopWatch() : d_(std::make_unique<Private>()) {
    // Clears a stop left by an earlier command before anything can wait on the journal.
    journal::clearJournalStop();
#ifdef Q_OS_UNIX
    // Without a pipe there is no thread and no wake-up: the watch then does nothing.
    if (::pipe(d_->fds) != 0) return;
    for (int fd : d_->fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(d_->fds[1], F_SETFL, ::fcntl(d_->fds[1], F_GETFL) | O_NONBLOCK);
    Private* d = d_.get();
    d_->thread = std::thread([d] {
        for (;;) {
            char b = 0;
            // Blocks until a stop or the end byte arrives.
            const auto n = ::read(d->fds[0], &b, 1);
            if (n < 0 && errno == EINTR) continue;
            // End of file, a read error or the end byte stops the thread; any other byte is a
            // stop, and the loop then waits for the next one.
            if (n <= 0 || d->ending.load()) return;
            {
                // The jobs learn first that they are stopped, so a journal call that fails
                // because of the stop ends its job as interrupted.
                const std::lock_guard<std::mutex> lock(d->mutex);
                if (d->onStop) d->onStop();
            }
            // Every journal is stopped only after onStop has run, so jobs already know they are
            // stopped.
            journal::stopAllJournals();
        }
    });
    StopSignals::setAlsoWake(d_->fds[1]);
#endif
}

// Unhooks the pipe first, so no signal writes into it while it closes; ending is set before the
// byte is written, so the thread returns on that byte instead of stopping the journals.
JournalStopWatch::~JournalStopWatch() {
#ifdef Q_OS_UNIX
    StopSignals::setAlsoWake(-1);
    if (d_->thread.joinable()) {
        d_->ending.store(true);
        const char b = 0;
        [[maybe_unused]] const auto n = ::write(d_->fds[1], &b, 1);
        d_->thread.join();
    }
    // Both ends stay -1 when pipe failed and are then skipped.
    for (int fd : d_->fds)
        if (fd >= 0) ::close(fd);
#endif
}

void JournalStopWatch::setOnStop(std::function<void()> onStop) {
    const std::lock_guard<std::mutex> lock(d_->mutex);
    d_->onStop = std::move(onStop);
}

QString defaultSeriesPrefix() {
    // The first three characters of DefaultSerialNo.
    return DefaultSerialNo().left(3);
}

bool prepareJournalJobs(journal::Journal& journal, const CliCommand& c, const QString& prefix,
                        QList<JobSpec>& specs, QTextStream& err) {
    auto refuse = [&err](const QString& why) {
        err << clitext::kProgram << ": " << why << '\n';
        err.flush();
        return false;
    };
    // Numbers given by hand are all looked at first, so that nothing is taken for a batch
    // that is refused.
    if (!c.serialAuto) {
        // Any refusal ends the batch before a row is begun; a number that is allowed with a
        // warning only prints its message.
        for (const JobSpec& s : specs) {
            if (s.serialNo.isEmpty()) continue;
            const journal::NumberCheck check = journal.checkNumber(s.serialNo, c.reuseSerial);
            if (!check.allowed()) return refuse(check.message);
            if (check.verdict != journal::NumberCheck::Verdict::Allowed)
                err << clitext::kProgram << ": " << check.message << '\n';
        }
    }
    QString firmwareSha;
    qint64 firmwareSize = -1;
    // The first spec's firmware is digested once and its size and SHA-256 go on every row; with no
    // firmware or a failed digest the size stays -1 and the hash empty.
    if (!specs.isEmpty() && !specs.front().firmware.isEmpty()) {
        if (const auto digest = journal::digestFile(specs.front().firmware)) {
            firmwareSize = digest->size;
            firmwareSha = digest->sha256;
        }
    }
    QList<qint64> rows;
    for (JobSpec& s : specs) {
        journal::JobStart start;
        start.operation = journalOperation(s.operation);
        start.target = jobTarget(s);
        start.firmwarePath = s.firmware;
        start.firmwareSize = firmwareSize;
        start.firmwareSha256 = firmwareSha;
        // With auto a row starts without a number and gets one from reserveNumber right after.
        start.serialNo = c.serialAuto ? QString() : s.serialNo;
        QString why;
        const qint64 id = journal.beginJob(start, &why);
        // The row that failed to begin is not in rows; only those begun earlier are abandoned.
        if (id < 0) {
            abandon(journal, rows, why);
            return refuse(why);
        }
        // The id is kept before the number is drawn or claimed: if the third of three specs fails
        // its claim, all three rows are finished as failed.
        rows << id;
        // The job uses this location and id to finish its own row.
        s.journalLocation = journal.location();
        s.journalJobId = id;
        if (c.serialAuto) {
            const journal::Reservation r = journal.reserveNumber(id, prefix);
            if (!r.ok()) {
                abandon(journal, rows, r.message);
                return refuse(r.message);
            }
            s.serialNo = r.serialNo;
        } else if (!s.serialNo.isEmpty()) {
            // Another station may have taken it since the look above.
            const journal::NumberCheck claim = journal.claimNumber(id, s.serialNo, c.reuseSerial);
            if (!claim.allowed()) {
                abandon(journal, rows, claim.message);
                return refuse(claim.message);
            }
        }
    }
    err.flush();
    return true;
}

void finishJournalLeftovers(journal::Journal& journal, const QList<JobSpec>& specs,
                            const QList<JobFinished>& results, QTextStream& err) {
    // Specs and results are paired by index, up to the shorter list; a spec without a row (id
    // below 0) is skipped.
    for (qsizetype i = 0; i < specs.size() && i < results.size(); ++i) {
        const JobFinished& f = results[i];
        if (specs[i].journalJobId < 0) continue;
        const qint64 id = specs[i].journalJobId;
        // What the job's own connection could not do is tried once more on this one.
        QString why;
        // A job's journal error is reported unless its number was written and confirmWritten
        // succeeds on this connection.
        if (!f.journalError.isEmpty() &&
            !(f.serialWritten && journal.confirmWritten(id, f.serialNo, &why)))
            why = f.journalError;
        if (!f.journalFinished) {
            journal::JobEnd end;
            // Any outcome other than Completed or Interrupted is kept as Failed.
            end.outcome = f.outcome == JobOutcome::Completed     ? journal::Outcome::Completed
                          : f.outcome == JobOutcome::Interrupted ? journal::Outcome::Interrupted
                                                                 : journal::Outcome::Failed;
            end.reason = journalReason(f);
            end.linesSent = f.linesSent;
            QString again;
            // A second failure is joined to the first with "; ".
            if (!journal.finishJob(id, end, &again))
                why = why.isEmpty() ? again : why + QStringLiteral("; ") + again;
        }
        if (!why.isEmpty())
            err << clitext::kProgram << ": " << clitext::kJournalNotKept.arg(f.printer, why)
                << '\n';
    }
    err.flush();
}

int runJournalCommand(const CliCommand& c, QTextStream& out, QTextStream& err) {
    // --init makes the journal and prints its location and schema version; nothing else runs.
    if (!c.init.isEmpty()) {
        QString why;
        const auto made = journal::openJournal(c.init, &why, journal::OpenMode::Create);
        if (!made) {
            err << clitext::kProgram << ": " << why << '\n';
            return kExitUsage;
        }
        out << journaltext::kJournalReady.arg(made->location()).arg(made->schemaVersion()) << '\n';
        return kExitDone;
    }
    // A listing only reads: it works on a journal the user may not write.
    const auto journal = openCommandJournal(
        c, c.release.isEmpty() ? journal::OpenMode::ReadOnly : journal::OpenMode::Existing, err);
    if (!journal) return kExitUsage;
    if (!c.release.isEmpty()) {
        const journal::ReleaseResult r = journal->operatorRelease(c.release);
        (r.ok() ? out : err) << (r.ok() ? QString() : clitext::kProgram + QStringLiteral(": "))
                             << r.message << '\n';
        return r.ok() ? kExitDone : kExitUsage;
    }
    journal::JobFilter filter;
    filter.last = c.last;
    // The filter number goes through ledgerNumber before it is matched.
    filter.serialNo = c.serialFilter.isEmpty() ? QString() : journal::ledgerNumber(c.serialFilter);
    QString why;
    const auto jobs = journal->listJobs(filter, &why);
    if (!jobs) {
        err << clitext::kProgram << ": " << why << '\n';
        return kExitUsage;
    }
    // CSV and JSON are written even for an empty list; only the table reports no rows, on err,
    // with a done status.
    switch (c.listFormat) {
        case CliCommand::ListFormat::Csv:
            out << journal::formatCsv(*jobs);
            return kExitDone;
        case CliCommand::ListFormat::Json: {
            const QByteArray json = journal::formatJson(*jobs);
            out << QString::fromUtf8(json);
            if (!json.endsWith('\n')) out << '\n';
            return kExitDone;
        }
        case CliCommand::ListFormat::Table:
            break;
    }
    if (jobs->isEmpty()) {
        err << clitext::kNoJournalRows << '\n';
        return kExitDone;
    }
    // A plain table for a person: the newest first, a job that never finished says so.
    QList<QStringList> rows;
    rows << QStringList{QStringLiteral("started (UTC)"), QStringLiteral("station"),
                        QStringLiteral("operation"),     QStringLiteral("target"),
                        QStringLiteral("serial_no"),     QStringLiteral("number"),
                        QStringLiteral("outcome"),       QStringLiteral("lines"),
                        QStringLiteral("reason")};
    QStringList unsent;
    for (const journal::JobRecord& j : *jobs) {
        if (j.holdsUnsentNumber()) unsent << clitext::kUnsentNumber.arg(j.serialNo).arg(j.id);
        rows << QStringList{j.started.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            j.station,
                            j.operation,
                            j.target,
                            j.serialNo,
                            j.holdsUnsentNumber() ? QStringLiteral("reserved, never sent")
                                                  : j.serialState,
                            j.finished() ? j.outcome : QStringLiteral("unfinished"),
                            j.linesSent >= 0 ? QString::number(j.linesSent) : QString(),
                            QString(j.reason).simplified()};
    }
    // Widths cover every column but the last, so the reason is never padded; each column gets its
    // widest cell plus 2, for example a date of 19 characters gives 21.
    QList<int> widths(rows.front().size(), 0);
    for (const QStringList& r : rows)
        for (qsizetype k = 0; k + 1 < r.size(); ++k)
            widths[k] = std::max(widths[k], static_cast<int>(r[k].size()));
    for (const QStringList& r : rows) {
        QString line;
        for (qsizetype k = 0; k + 1 < r.size(); ++k) line += column(r[k], widths[k] + 2);
        line += r.last();
        // trimmed drops the padding left when the reason is empty.
        out << line.trimmed() << '\n';
    }
    // Numbers that a job which never finished reserved: no printer has them.
    if (!unsent.isEmpty()) {
        err << clitext::kUnsentNumbers << '\n';
        for (const QString& u : unsent) err << "  " << u << '\n';
    }
    return kExitDone;
}

}  // namespace tessaron::cli

/*
 * Wraps the station's journal for a program that runs one job at a time. open() finds or creates
 * the journal, and lookUp() reads what the ledger holds on a serial number. Each job then calls
 * begin(), markSent(), confirmWritten() and finish() against the row id kept in jobId_. Failures
 * in lookUp, begin and finish go through lose(), which drops the journal. After that, begin and
 * markSent report problem_, while confirmWritten and finish return true. targetOf() names the link
 * a row records.
 */
#include "line/StationJournal.h"

#include "line/JobJournal.h"
#include "line/LineTexts.h"
#include "settings/Globals.h"
#include "settings/Version.h"

#include <QDir>
#include <QFileInfo>

namespace tessaron::line {

QString targetOf(const Globals& g) {
    switch (g.IFType) {
        case 1:
            return QStringLiteral("COM%1").arg(g.COMPortNo);
        case 2:
            return QStringLiteral("LPT%1").arg(g.LPTPortNo);
        case 3:
            return QStringLiteral("USB");
        case 4:
            return QStringLiteral("%1.%2.%3.%4:%5")
                .arg(g.LANPrnIP[0])
                .arg(g.LANPrnIP[1])
                .arg(g.LANPrnIP[2])
                .arg(g.LANPrnIP[3])
                .arg(g.LANSendPort);
        default:
            return QString();
    }
}

StationJournal::StationJournal(QString program) : program_(std::move(program)) {}

StationJournal::~StationJournal() = default;

bool StationJournal::open() {
    // Once open, a further call neither reopens the journal nor changes location_.
    if (journal_) return true;
    // TESSARON_JOURNAL must name a journal that is there; only the station's default is made
    // here, so a mistyped name never starts a second journal beside the station's.
    const QString named = journal::environmentJournalLocation();
    QString why;
    if (!named.isEmpty()) {
        location_ = named;
        journal_ = journal::openJournal(location_, &why, journal::OpenMode::Existing);
    } else {
        location_ = journal::defaultJournalFile();
        // The default's folder is made first, so that the Create open has a directory to write
        // into.
        QDir().mkpath(QFileInfo(location_).absolutePath());
        journal_ = journal::openJournal(location_, &why, journal::OpenMode::Create);
    }
    if (!journal_) {
        problem_ = why;
        return false;
    }
    problem_.clear();
    return true;
}

bool StationJournal::tellProblemOnce() {
    // Returns true at most once per object, and never while the journal is usable.
    if (usable() || problemTold_) return false;
    problemTold_ = true;
    return true;
}

void StationJournal::lose(const QString& why) {
    // A journal that cannot be written is no use for the rest of the session.
    problem_ = why;
    journal_.reset();
    // Clearing the row id makes markSent, confirmWritten and finish see no open job.
    jobId_ = -1;
}

StationJournal::Prior StationJournal::lookUp(const QString& serialNo) {
    Prior p;
    if (!journal_) return p;
    p.check = journal_->checkNumber(serialNo, false);
    // A Failed verdict means the journal could not answer at all. The journal is then dropped, and
    // p goes back with only check set.
    if (p.check.verdict == journal::NumberCheck::Verdict::Failed) {
        lose(p.check.message);
        return p;
    }
    journal::JobFilter filter;
    filter.serialNo = journal::ledgerNumber(serialNo);
    QString why;
    if (const auto jobs = journal_->listJobs(filter, &why)) {
        // Newest first: the last job that wrote it, else the last that took it.
        for (const journal::JobRecord& j : *jobs) {
            // JobRecord keeps the outcome as the journal's text, so the match is against
            // outcomeText.
            if (j.outcome == journal::outcomeText(journal::Outcome::Completed)) {
                p.lastJob = j;
                break;
            }
        }
        // With no completed job, the newest listed job counts, whatever its outcome. A failed
        // listJobs leaves lastJob empty and keeps the journal.
        if (!p.lastJob && !jobs->isEmpty()) p.lastJob = jobs->front();
    }
    return p;
}

bool StationJournal::begin(JobOperation op, const QString& target, const QString& firmware,
                           const QString& serialNo, bool reuse, QString* why) {
    // The per-job state is reset first, so a failed begin leaves no row id or flags from the
    // previous job.
    jobId_ = -1;
    serialNo_ = serialNo;
    reuse_ = reuse;
    confirmed_ = false;
    if (!journal_) {
        *why = problem_;
        return false;
    }
    journal::JobStart start;
    start.operation = journalOperation(op);
    start.target = target;
    start.programVersion =
        QStringLiteral("%1 %2.%3").arg(program_).arg(kVersionMajor).arg(kVersionMinor);
    if (op == JobOperation::Load) {
        start.firmwarePath = firmware;
        // A firmware file that cannot be digested still gets its row, without a size or hash.
        if (const auto digest = journal::digestFile(firmware)) {
            start.firmwareSize = digest->size;
            start.firmwareSha256 = digest->sha256;
        }
    }
    start.serialNo = serialNo;
    const qint64 id = journal_->beginJob(start, why);
    if (id < 0) {
        lose(*why);
        return false;
    }
    jobId_ = id;
    // A job with no serial number needs no claim.
    if (serialNo.isEmpty()) return true;
    // Another station may have taken it since the look before.
    const journal::NumberCheck claim = journal_->claimNumber(id, serialNo, reuse);
    if (claim.allowed()) return true;
    *why = claim.message;
    // The row already begun is closed as Failed. The outcome of that finish is ignored, because
    // why already holds the claim's reason.
    journal::JobEnd end;
    end.outcome = journal::Outcome::Failed;
    end.reason = claim.message;
    QString ignored;
    journal_->finishJob(id, end, &ignored);
    jobId_ = -1;
    // Only a Failed verdict drops the journal. A refused number leaves it usable for the next job.
    if (claim.verdict == journal::NumberCheck::Verdict::Failed) lose(claim.message);
    return false;
}

bool StationJournal::markSent(const QString& serialNo, QString* why) {
    if (!journal_ || jobId_ < 0) {
        *why = problem_;
        return false;
    }
    if (journal_->markSent(jobId_, serialNo, why)) return true;
    *why = linetext::kJournalMarkFailed.arg(serialNo, *why);
    return false;
}

bool StationJournal::confirmWritten(const QString& serialNo, QString* why) {
    if (!journal_ || jobId_ < 0) return true;
    confirmed_ = journal_->confirmWritten(jobId_, serialNo, why);
    return confirmed_;
}

bool StationJournal::finish(JobOutcome outcome, const QString& reason, std::int64_t linesSent,
                            QString* why) {
    if (!journal_ || jobId_ < 0) return true;
    journal::JobEnd end;
    end.outcome = journalOutcome(outcome);
    end.reason = reason;
    // For a reused number, the reason changes only when the run completed and the printer
    // confirmed the write.
    if (outcome == JobOutcome::Completed && reuse_ && confirmed_)
        end.reason = linetext::kWrittenAgain.arg(serialNo_);
    end.linesSent = linesSent;
    const bool ok = journal_->finishJob(jobId_, end, why);
    // The row id is cleared whatever the result, so a second finish returns true without writing.
    jobId_ = -1;
    if (!ok) lose(*why);
    return ok;
}

}  // namespace tessaron::line

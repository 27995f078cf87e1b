#pragma once

#include "journal/Journal.h"
#include "line/JobEvents.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tessaron {
struct Globals;
}

namespace tessaron::line {

// Where the job on a program's own link goes, as the journal names it: "10.0.0.5:9100",
// "COM3", "LPT1", "USB".
QString targetOf(const Globals& g);

// The journal of a program that runs one job at a time on its own thread (the window): the
// station's journal at its default location, opened at the first job. Each job gets its row;
// a serial number is checked and claimed before anything is sent, noted as sent before its
// record leaves and as written once the printer confirmed it, as on the command line.
class StationJournal {
  public:
    // program: the name the rows carry with the version, "tessaron".
    explicit StationJournal(QString program);
    ~StationJournal();

    // Opens the journal when it is not open yet; false when it cannot be used (problem()
    // says why). A journal is only ever made at the default location.
    bool open();
    bool usable() const { return journal_ != nullptr; }
    QString location() const { return location_; }
    QString problem() const { return problem_; }
    // True the first time it is asked after the journal turned out unusable: the operator
    // hears of it once per session.
    bool tellProblemOnce();

    // What the ledger says of a number a job is about to write, and the last job that took
    // it (for "when and into which printer").
    struct Prior {
        journal::NumberCheck check;
        std::optional<journal::JobRecord> lastJob;
    };
    Prior lookUp(const QString& serialNo);

    // The row of a job that starts now, with its number (if any) claimed for it: reuse, the
    // operator said a number written before is meant. False with *why; a row begun is then
    // finished as failed.
    bool begin(JobOperation op, const QString& target, const QString& firmware,
               const QString& serialNo, bool reuse, QString* why);
    bool jobOpen() const { return jobId_ >= 0; }

    // The record gate: the number is noted as sent before its record leaves; false (and
    // why) keeps the record back.
    bool markSent(const QString& serialNo, QString* why);
    // The printer confirmed the record; false with *why (the number then stays uncertain).
    bool confirmWritten(const QString& serialNo, QString* why);
    // Completes the job's row; false with *why.
    bool finish(JobOutcome outcome, const QString& reason, std::int64_t linesSent, QString* why);

  private:
    void lose(const QString& why);

    QString program_;
    QString location_;
    QString problem_;
    bool problemTold_ = false;
    std::unique_ptr<journal::Journal> journal_;
    qint64 jobId_ = -1;
    QString serialNo_;
    bool reuse_ = false;
    bool confirmed_ = false;
};

}  // namespace tessaron::line

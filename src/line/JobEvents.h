#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tessaron::line {

enum class JobOperation { Load, SerialNo, ClearBitImage, ClearUser };
enum class JobOutcome { Completed, Failed, Interrupted };

QString operationName(JobOperation op);   // "load", "serial-no", "clear nv-bit-image", ...
QString outcomeName(JobOutcome outcome);  // "completed", "failed", "interrupted"

// What one printer's job tells the batch. Each event is a copy made by the job: the batch and
// its views never reach into a running job.
struct JobStarted {
    int index = 0;
    QString printer;        // the name it goes by in the output, "10.0.0.5:9100"
    QString target;         // what it was resolved to, "10.0.0.5:9100" or the device
    QString interfaceText;  // the interface as the window would show it
    JobOperation operation = JobOperation::Load;
    QString firmware;  // absolute path, empty for serial-no and clear
    QString serialNo;  // the number this printer is to get; empty when none
    QDateTime started;
};

struct JobProgress {
    int index = 0;
    int percent = 0;
    QString stage;       // what the job is doing, in a few words
    double seconds = 0;  // since the job started
};

struct JobMessage {
    int index = 0;
    QString text;  // a message the window would show in a box: title and text on one line
};

// The serial-number record went out to the printer. Until the job's end says it was
// confirmed, the printer may or may not hold it.
struct SerialRecordSent {
    int index = 0;
    QString serialNo;
};

struct JobFinished {
    int index = 0;
    QString printer;
    JobOutcome outcome = JobOutcome::Failed;
    QString reason;              // why it failed or stopped: the first cause
    QStringList messages;        // every message the job showed, in order
    std::int64_t linesSent = 0;  // firmware lines handed to the link
    QString serialNo;            // the number this printer was to get; empty when none
    bool serialWritten = false;  // the record arrived and the number was advanced
    QString loadTime;            // "Time:  0m 44sec." as the window shows it, when completed
    QDateTime started;
    QDateTime finished;
    double seconds = 0;
    // The journal: the job's row was completed (false also without a journal), or why the
    // journal could not be kept up to date for this job.
    bool journalFinished = false;
    QString journalError;
};

// Whoever follows a batch: the terminal view, the summary, the JSON report, a journal. Called
// on the thread that runs the batch, in the order each job sent its events.
class BatchObserver {
  public:
    virtual ~BatchObserver() = default;
    virtual void jobStarted(const JobStarted&) {}
    virtual void jobProgress(const JobProgress&) {}
    virtual void jobMessage(const JobMessage&) {}
    virtual void serialRecordSent(const SerialRecordSent&) {}
    virtual void jobFinished(const JobFinished&) {}
    // Every job has finished; interrupted: a signal stopped the batch.
    virtual void batchFinished(bool /*interrupted*/) {}
};

}  // namespace tessaron::line

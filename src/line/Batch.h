#pragma once

#include "line/Job.h"
#include "line/JobEvents.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tessaron::line {

// The serial numbers of a batch: printer i (from 0, in the order given) gets `first`
// advanced i times with the program's advance rule. The one place they are handed out.
QStringList serialNumbersFor(const QString& first, int count);

// Runs the jobs of a batch, all at the same time, and passes their events to the observers
// on the thread that called run(). The jobs share nothing: each has its own engine, and what
// it says reaches the batch as a copied event.
class Batch : public QObject {
  public:
    // onThisThread: for runHere(), the single printer's job on the calling thread.
    explicit Batch(const QList<JobSpec>& specs, bool onThisThread = false);
    ~Batch() override;

    void addObserver(BatchObserver* observer) { observers_.append(observer); }

    // Each job on a thread of its own (its own event loop for its waits and its socket), at
    // most maxAtOnce at a time (0: all at once): a job starts when one before it has ended.
    // Returns when every job has finished, in the order of the specs. After a stop the jobs
    // that have not started end as stopped without touching their printer.
    QList<JobFinished> run(double waitScale, int maxAtOnce = 0);
    // The one job of a single-printer command, on the calling thread, with the given time
    // seam, ports and terminal output (each may be null for the job's own).
    JobFinished runHere(Pacer* pacer, const Ports* ports, Operator* display, double waitScale);

    // Stops every job (Ctrl-C, SIGTERM). From any thread.
    void stopAll();
    bool interrupted() const { return interrupted_.load(); }

  private:
    void deliver(const std::function<void(BatchObserver&)>& event);

    std::vector<std::unique_ptr<Job>> jobs_;
    QList<BatchObserver*> observers_;
    std::atomic<bool> interrupted_{false};
    std::mutex stopHookMutex_;        // stopAll() may come from a thread that watches for stops
    std::function<void()> stopHook_;  // while run() waits: ends the jobs not yet started
};

}  // namespace tessaron::line

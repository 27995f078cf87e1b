/*
 * Runs a set of jobs built from specs and relays each job's events to every registered observer
 * through deliver, either directly or, for jobs on their own threads, queued back to the batch's
 * thread. run starts jobs on separate QThreads, at most maxAtOnce at a time, and spins a local
 * event loop until all have finished. A temporary observer collects each job's JobFinished into a
 * list indexed by the job's spec index. stopAll marks the batch interrupted, asks every job to
 * stop, and wakes run's loop through a mutex-guarded hook. runHere runs only the first job on the
 * caller's thread.
 */
#include "line/Batch.h"

#include "load/SerialNumber.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>

namespace tessaron::line {

// Each number comes from the previous one via NextSerialNo, so a count of 3 gives first and the
// next two numbers; a zero or negative count gives an empty list.
QStringList serialNumbersFor(const QString& first, int count) {
    QStringList numbers;
    QString n = first;
    for (int i = 0; i < count; ++i) {
        numbers << n;
        n = NextSerialNo(n);
    }
    return numbers;
}

Batch::Batch(const QList<JobSpec>& specs, bool onThisThread) {
    for (const JobSpec& s : specs) {
        if (onThisThread) {
            jobs_.push_back(std::make_unique<Job>(
                s, [this](std::function<void(BatchObserver&)> event) { deliver(event); }));
        } else {
            jobs_.push_back(
                std::make_unique<Job>(s, [this](std::function<void(BatchObserver&)> event) {
                    // From a job's thread: the event is run on the batch's thread, in order.
                    QMetaObject::invokeMethod(
                        this, [this, event = std::move(event)] { deliver(event); },
                        Qt::QueuedConnection);
                }));
        }
    }
}

Batch::~Batch() = default;

void Batch::deliver(const std::function<void(BatchObserver&)>& event) {
    for (BatchObserver* o : observers_) event(*o);
}

namespace {

// The batch's own record of how each job ended, from the jobs' last events.
class Outcomes : public BatchObserver {
public:
    explicit Outcomes(QList<JobFinished>& results) : results_(results) {}
    // Stores the event by spec index, so every index must lie below the number of jobs.
    void jobFinished(const JobFinished& e) override { results_[e.index] = e; }

private:
    QList<JobFinished>& results_;
};

}  // namespace

QList<JobFinished> Batch::run(double waitScale, int maxAtOnce) {
    QList<JobFinished> results(static_cast<qsizetype>(jobs_.size()));
    Outcomes outcomes(results);
    // Prepended so results are filled before any other observer sees the same event.
    observers_.prepend(&outcomes);
    const int total = static_cast<int>(jobs_.size());
    // A limit of zero or less runs all jobs at once; a limit of 3 with 10 jobs runs three at a
    // time.
    const int atOnce = maxAtOnce > 0 ? std::min(maxAtOnce, total) : total;
    std::vector<std::unique_ptr<QThread>> threads;
    QEventLoop loop;
    int running = 0;
    int next = 0;
    // Starts jobs while there is room; after a stop the rest end without starting.
    std::function<void()> startMore = [&] {
        // Once interrupted, the running limit no longer applies, so every remaining job is
        // reported as interrupted in this one pass.
        while (next < total && (running < atOnce || interrupted_)) {
            Job* job = jobs_[static_cast<std::size_t>(next++)].get();
            if (interrupted_) {
                JobFinished f;
                f.index = job->spec().index;
                f.printer = job->spec().printer;
                f.serialNo = job->spec().serialNo;
                f.outcome = JobOutcome::Interrupted;
                f.reason = interruptedText();
                f.started = f.finished = QDateTime::currentDateTimeUtc();
                deliver([f](BatchObserver& o) { o.jobFinished(f); });
                continue;
            }
            threads.emplace_back(QThread::create(
                [job, waitScale] { job->run(nullptr, nullptr, nullptr, waitScale); }));
            // With the loop as context, this handler runs on run's thread, so running and next are
            // only touched there.
            QObject::connect(threads.back().get(), &QThread::finished, &loop, [&] {
                --running;
                startMore();
                if (running == 0 && next >= total) loop.quit();
            });
            ++running;
            threads.back()->start();
        }
    };
    {
        const std::lock_guard<std::mutex> lock(stopHookMutex_);
        // Queued so that startMore runs on run's thread even when stopAll is called from another
        // thread.
        stopHook_ = [&] { QMetaObject::invokeMethod(&loop, startMore, Qt::QueuedConnection); };
    }
    startMore();
    // If nothing was started, the loop is skipped, because no finished signal would ever quit it.
    if (running > 0) loop.exec();
    {
        const std::lock_guard<std::mutex> lock(stopHookMutex_);
        // Cleared before loop and startMore go out of scope, so a later stopAll cannot reach them.
        stopHook_ = nullptr;
    }
    for (auto& t : threads) t->wait();
    // Whatever the jobs said before they ended is delivered before the batch's end.
    QCoreApplication::sendPostedEvents(this);
    observers_.removeOne(&outcomes);
    for (BatchObserver* o : observers_) o->batchFinished(interrupted_);
    return results;
}

JobFinished Batch::runHere(Pacer* pacer, const Ports* ports, Operator* display,
                           double waitScale) {
    // Requires at least one job.
    const JobFinished done = jobs_.front()->run(pacer, ports, display, waitScale);
    for (BatchObserver* o : observers_) o->batchFinished(interrupted_);
    return done;
}

void Batch::stopAll() {
    interrupted_ = true;
    for (auto& j : jobs_) j->requestStop();
    const std::lock_guard<std::mutex> lock(stopHookMutex_);
    if (stopHook_) stopHook_();
}

}  // namespace tessaron::line

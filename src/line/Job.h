#pragma once

#include "line/JobEvents.h"
#include "line/LinkSpec.h"
#include "link/Link.h"
#include "settings/Globals.h"
#include "settings/Operator.h"
#include "settings/Pacer.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace tessaron::line {

class JobPacer;

// One printer's job, as given to the batch.
struct JobSpec {
    int index = 0;
    LinkSpec link;    // a host name already resolved into lanOctets
    QString printer;  // the name it goes by in the output: its resolved target
    QString given;    // the words that named it ("vm:9100", "settings rack.ini")
    JobOperation operation = JobOperation::Load;
    QString firmware;  // absolute path (load)
    QString serialNo;  // the number this printer gets; empty: none
    bool noCr = false;
    std::optional<int> closeWait;
    QString programDir;    // where Tessaron.ini is looked for
    int comForDevice = 0;  // a serial device path goes by this COM number (its TESSARON_COMn)
    int lptForDevice = 0;  // a printer device path goes by this LPT number (its TESSARON_LPTn)
    // The journal row of this job, begun (and its number reserved or claimed) before the
    // batch started; empty location: no journal. The job opens a connection of its own.
    QString journalLocation;
    qint64 journalJobId = -1;
};

// Where the job goes, as the journal and the events name it: "10.0.0.5:9100" or the device.
QString jobTarget(const JobSpec& spec);

// The settings the job's engine starts with: the defaults, then the saved interface or the
// settings file, then what the command line says of the link.
void prepareJobGlobals(const JobSpec& spec, Globals& g);

// Hands an event to the batch: a function the batch calls with each of its observers.
using EventSink = std::function<void(std::function<void(BatchObserver&)>)>;

// One printer's job with the engine the window uses: its own Globals, link, time seam and
// operator. run() goes to the end on the calling thread; requestStop() may come from any
// thread and ends the job promptly: every wait returns at once, every time limit runs out
// and the link refuses to send, so the engine takes its own failure path and closes the link.
class Job {
  public:
    Job(JobSpec spec, EventSink sink);
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // pacer, ports: null for the job's own (real time with waits scaled by waitScale, the real
    // ports). display: where a front end shows the single printer's job (the terminal), or
    // null in a batch.
    JobFinished run(Pacer* pacer, const Ports* ports, Operator* display, double waitScale);

    void requestStop();
    bool stopRequested() const { return stop_.load(); }
    const JobSpec& spec() const { return spec_; }

  private:
    void setWaker(QObject* context, JobPacer* pacer);

    JobSpec spec_;
    EventSink sink_;
    std::atomic<bool> stop_{false};
    std::mutex wakerMutex_;
    QObject* wakeContext_ = nullptr;  // lives on the job's thread while it runs
    JobPacer* pacer_ = nullptr;
};

// Why a job stopped, when the engine showed no message of its own.
QString interruptedText();

// What the journal keeps of why a job ended: the first cause, then every other message.
QString journalReason(const JobFinished& f);

}  // namespace tessaron::line

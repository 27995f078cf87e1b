#pragma once

#include <QString>

#include <cstdint>

namespace tessaron {

// Where a run (a load or a flash clear) has got to.
enum class RunStage {
    Opening,         // the link to the printer is being opened
    PreparingFlash,  // CR went out: the printer prepares its flash
    LoadingMode,     // LP went out: the printer switches to loading mode
    Transfer,        // the printer is ready: the firmware (or the record alone) follows
    SerialNo,        // after its firmware the printer is put into loading mode again
    Erasing,         // the clear command went out: the printer erases the area
    ClearJob,        // the confirmation job of a clear goes out
};

// Why a run stopped. The first cause is kept when later steps fail as well.
enum class StopCause {
    None,
    SerialNoRefused,  // the serial number cannot be written (too short, too long, bad character)
    OpenFailed,
    CommandCR,        // CR did not reach the printer
    ResponseCR,       // no answer or a wrong one after CR
    ResponseLP,       // no answer or a wrong one after LP
    NotReady,         // the printer was not ready to take the firmware
    Transfer,         // the firmware did not reach the printer (link or file)
    SerialNoStep,     // the serial-number commands or record did not reach the printer
    ClearCommand,     // the clear command did not reach the printer
    ClearNotReady,    // the printer was still busy after erasing: no confirmation job was sent
    ClearJob,         // the confirmation job did not reach the printer
    Unexpected,       // an error the run did not foresee; reported, link closed
};

struct RunOutcome {
    bool completed = false;
    StopCause cause = StopCause::None;  // None when completed
};

// What a load or a flash clear tells whoever follows it, as it happens. The run's bytes,
// waits and window effects do not depend on anyone listening. Every call comes on the
// run's own thread.
class RunEvents {
public:
    virtual ~RunEvents() = default;
    virtual void stageReached(RunStage) {}
    // Firmware lines handed whole to the link so far in this run.
    virtual void linesSent(std::int64_t /*lines*/) {}
    // The serial-number record went out: from here the printer may hold the number.
    virtual void serialRecordSent(const QString& /*serialNo*/) {}
    // The record arrived: the printer holds the number.
    virtual void serialRecordConfirmed(const QString& /*serialNo*/) {}
    // The end of the run, after the link was closed.
    virtual void runFinished(const RunOutcome&) {}
};

}  // namespace tessaron

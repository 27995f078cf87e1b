#pragma once

#include "link/Link.h"
#include "settings/Globals.h"
#include "settings/Operator.h"
#include "settings/Pacer.h"
#include "settings/RunEvents.h"

#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

namespace tessaron {

// How a run ended, for a front end that must tell a script. The window itself only shows
// the run's messages and captions, which stay as they are.
enum class LoadResult { Completed, Failed };

// Where a failed run stopped. Several of these end the run without a message in the window
// (a printer that stays silent or busy), so a front end that needs to say why reads it here.
using LoadStop = StopCause;

enum class SerialStepResult { Skipped, Written, Failed };

// The load run behind START: lock the window, open the link, put the printer into its
// loading mode, stream the firmware, write the serial number, close and unlock. One per
// job owner (the window, the command line); it holds references only.
class LoadRun {
public:
    // Opens the firmware file; the default opens it from disk in binary. Tests hand in a
    // device that fails part-way.
    using FirmwareOpener = std::function<std::unique_ptr<QIODevice>(const QString& path)>;
    // Asked with the number just before its record goes out; false keeps the record back
    // and fails the serial-number step (the command line's journal must note the number as
    // sent first).
    using RecordGate = std::function<bool(const QString& serialNo)>;

    LoadRun(Globals& g, Pacer& pacer, Operator& op, Link& link);

    // The whole run, to the end of the unlock. Also recorded in lastResult()/lastStop().
    // A START while a run is in progress does nothing, returns Failed and records nothing.
    LoadResult CmdStart_Click();

    // Streams FirmwareFile to the printer, one send per line, with the percentage and the
    // elapsed time, and reports its own outcome. True when every line was sent. A file that
    // cannot be opened or read sets CommError like a failed send.
    bool Load_Firmware();

    // Writes the serial-number record after a transfer (or alone in serial-number-only
    // mode) and advances the number in the text box.
    SerialStepResult LoadSerialNo();

    // The "Load only Serial No." check item.
    void MnuHelpLoadSN_Click();

    LoadResult lastResult() const { return lastResult_; }
    LoadStop lastStop() const { return lastStop_; }

    void setFirmwareOpener(FirmwareOpener opener) { opener_ = std::move(opener); }
    void setRecordGate(RecordGate gate) { recordGate_ = std::move(gate); }
    // Who hears what the run does; null: nobody. Not owned.
    void setEvents(RunEvents* events) { events_ = events; }

private:
    // Everything between the lock and the unlock; returns where the run stops.
    void runSteps();
    // The printer's one-byte answer on a serial link; false ends the run.
    bool responseCheck(const QString& messageLead);
    void lockWindow();
    void showLoadingDisplay();
    void endRun();
    void fail(LoadStop where) {
        if (lastStop_ == LoadStop::None) lastStop_ = where;
    }

    Globals& g_;
    Pacer& pacer_;
    Operator& op_;
    Link& link_;
    FirmwareOpener opener_;
    RecordGate recordGate_;
    RunEvents* events_ = nullptr;
    LoadResult lastResult_ = LoadResult::Completed;
    LoadStop lastStop_ = LoadStop::None;
};

}  // namespace tessaron

#pragma once

#include "link/Link.h"
#include "settings/Globals.h"
#include "settings/Operator.h"
#include "settings/Pacer.h"
#include "settings/RunEvents.h"

#include <QString>

namespace tessaron {

// How a clear ended, for a front end that must tell a script. The window shows no outcome
// of its own: the printed confirmation line is the operator's feedback.
enum class ClearResult { Completed, Failed };

// The two flash-memory clear commands of the Set menu: a guarded command, a pause while the
// printer erases the area, then a short job that prints a confirmation line.
class FlashClear {
public:
    FlashClear(Globals& g, Pacer& pacer, Operator& op, Link& link);

    ClearResult MnuSetFMClearNVBI_Click();
    ClearResult MnuSetFMClearNVUser_Click();

    // Who hears what the clear does; null: nobody. Not owned.
    void setEvents(RunEvents* events) { events_ = events; }
    // Why the last clear failed; None after a completed one.
    StopCause lastStop() const { return lastStop_; }

    // The confirmation jobs as hex text (20 and 37 bytes).
    static QString NVBIJob();
    static QString NVUserJob();

private:
    ClearResult clear(const QString& code, const QString& job);

    Globals& g_;
    Pacer& pacer_;
    Operator& op_;
    Link& link_;
    RunEvents* events_ = nullptr;
    StopCause lastStop_ = StopCause::None;
};

}  // namespace tessaron

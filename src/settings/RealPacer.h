#pragma once

#include "settings/Pacer.h"

#include <QElapsedTimer>

namespace tessaron {

// Real time. With a Qt application object the waits run a nested event loop, so the
// window repaints, sockets deliver their events and nothing spins; without one (a bare
// command-line tool) it sleeps. Either way the pending events run once afterwards.
//
// A wait ends on time: the event loop's timers count whole milliseconds and fire late when
// events keep the loop busy, so the loop runs only until kLoopMarginMs before the end; the
// pending events then run once more, and the rest is slept to the microsecond. The 10 ms
// pause after every line sent over the network is thereby 10 ms, not 10 ms and whatever the
// loop and the events add.
class RealPacer : public Pacer {
public:
    static constexpr std::int32_t kLoopMarginMs = 2;

    RealPacer();
    void WaitMs(std::int32_t ms) override;
    void DoEvents() override;
    void Nap(std::int32_t ms) override;
    void NapUs(std::int64_t us) override;
    std::int64_t NowMs() override;
    std::int64_t NowUs() override;
    double Seconds() override;

protected:
    // Sleeps, without letting events run, until the clock reads deadlineUs.
    void sleepUntilUs(std::int64_t deadlineUs);

private:
    QElapsedTimer clock_;
};

}  // namespace tessaron

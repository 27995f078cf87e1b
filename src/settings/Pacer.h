#pragma once

#include <cstdint>

namespace tessaron {

// The one way the program waits or lets pending events run. The window and the command
// line use RealPacer; tests use VirtualPacer, which advances a clock instead of sleeping,
// so a 20-second load is checked in milliseconds with every wait recorded.
class Pacer {
public:
    virtual ~Pacer() = default;

    // Wait, letting the pending events run at least once, as the wait ends (the real clock
    // runs them just before its last stretch, so that they do not make the wait late). The
    // program's fixed delays.
    virtual void WaitMs(std::int32_t ms) = 0;

    // Let the pending events run once, without waiting.
    virtual void DoEvents() = 0;

    // A short pause inside a polling loop (a status line, a draining queue). Events do not
    // run: the polling loops must not let another handler in. Never a busy-wait.
    virtual void Nap(std::int32_t ms) = 0;

    // The same pause to the microsecond, for a queue that empties faster than whole
    // milliseconds can follow: a firmware line leaves a 115200 bit/s port in under 7 ms, and
    // waking up to a millisecond late costs such a line up to an eighth of its speed. A clock
    // that only counts milliseconds rounds it up.
    virtual void NapUs(std::int64_t us) { Nap(static_cast<std::int32_t>((us + 999) / 1000)); }

    // Monotonic clock in milliseconds, for the polling time limits.
    virtual std::int64_t NowMs() = 0;

    // The same clock in microseconds, for the brief spin of a port that answers in
    // microseconds. A clock that only counts milliseconds gives whole milliseconds.
    virtual std::int64_t NowUs() { return NowMs() * 1000; }

    // Clock in seconds with fractions that does not wrap during a transfer (elapsed time).
    virtual double Seconds() = 0;
};

}  // namespace tessaron

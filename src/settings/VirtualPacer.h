#pragma once

#include "settings/Pacer.h"

#include <functional>
#include <vector>

namespace tessaron {

// Virtual time for tests: waiting advances a clock instantly and every wait is recorded,
// so a full load (about 20 s of fixed waits) runs in milliseconds and its waits can be
// asserted in order. Fakes read NowMs() to change state "later" (a status line coming on
// after 0.5 s), and onEvents lets a test run code wherever the engine lets events run.
class VirtualPacer : public Pacer {
public:
    enum class Kind { Wait, Events, Nap };
    struct Entry {
        Kind kind;
        std::int32_t ms;     // 0 for Events
        std::int64_t atMs;   // clock when the call started
    };

    void WaitMs(std::int32_t ms) override;
    void DoEvents() override;
    void Nap(std::int32_t ms) override;
    std::int64_t NowMs() override { return nowMs_; }
    double Seconds() override { return startSeconds + static_cast<double>(nowMs_) / 1000.0; }

    void advance(std::int64_t ms) { nowMs_ += ms; }

    // The fixed waits (WaitMs) in order, without the naps of the polling loops.
    std::vector<std::int32_t> waits() const;
    // Sum of all virtual time spent napping in polling loops.
    std::int64_t nappedMs() const;
    const std::vector<Entry>& log() const { return log_; }
    void clearLog() { log_.clear(); }

    double startSeconds = 1000.0;         // the clock reading at virtual time 0
    std::function<void()> onEvents;       // called whenever events would run

private:
    std::int64_t nowMs_ = 0;
    std::vector<Entry> log_;
};

}  // namespace tessaron

#include "settings/VirtualPacer.h"

namespace tessaron {

void VirtualPacer::WaitMs(std::int32_t ms) {
    log_.push_back({Kind::Wait, ms, nowMs_});
    if (ms > 0) nowMs_ += ms;
    if (onEvents) onEvents();
}

void VirtualPacer::DoEvents() {
    log_.push_back({Kind::Events, 0, nowMs_});
    if (onEvents) onEvents();
}

void VirtualPacer::Nap(std::int32_t ms) {
    log_.push_back({Kind::Nap, ms, nowMs_});
    // A nap always moves the clock, so a polling loop under test can never spin forever.
    nowMs_ += ms > 0 ? ms : 1;
}

std::vector<std::int32_t> VirtualPacer::waits() const {
    std::vector<std::int32_t> out;
    for (const auto& e : log_)
        if (e.kind == Kind::Wait) out.push_back(e.ms);
    return out;
}

std::int64_t VirtualPacer::nappedMs() const {
    std::int64_t sum = 0;
    for (const auto& e : log_)
        if (e.kind == Kind::Nap) sum += e.ms > 0 ? e.ms : 1;
    return sum;
}

}  // namespace tessaron

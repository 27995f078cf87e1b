#pragma once

#include "settings/RealPacer.h"

#include <algorithm>

namespace tessaron {

// Real time with the fixed waits shortened by a factor (events still run, sockets still
// talk): end-to-end runs against the simulated printer take seconds instead of minutes.
// Never used by the programs themselves.
class ScaledPacer : public RealPacer {
public:
    explicit ScaledPacer(double factor) : factor_(factor) {}
    void WaitMs(std::int32_t ms) override {
        RealPacer::WaitMs(ms <= 0 ? ms : std::max<std::int32_t>(1, static_cast<std::int32_t>(ms * factor_)));
    }

private:
    double factor_;
};

}  // namespace tessaron

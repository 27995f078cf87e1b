#pragma once

#include "settings/Pacer.h"

#include <QElapsedTimer>

namespace tessaron {

// Real time. With a Qt application object the waits run a nested event loop, so the
// window repaints, sockets deliver their events and nothing spins; without one (a bare
// command-line tool) it sleeps. Either way the pending events run once afterwards.
class RealPacer : public Pacer {
public:
    RealPacer();
    void WaitMs(std::int32_t ms) override;
    void DoEvents() override;
    void Nap(std::int32_t ms) override;
    void NapUs(std::int64_t us) override;
    std::int64_t NowMs() override;
    std::int64_t NowUs() override;
    double Seconds() override;

private:
    QElapsedTimer clock_;
};

}  // namespace tessaron

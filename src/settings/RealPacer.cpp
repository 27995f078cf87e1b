#include "settings/RealPacer.h"

#include "settings/PreciseNaps.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace tessaron {

RealPacer::RealPacer() { clock_.start(); }

void RealPacer::WaitMs(std::int32_t ms) {
    if (ms <= 0) return DoEvents();
    const std::int64_t deadlineUs = NowUs() + std::int64_t{ms} * 1000;
    if (QCoreApplication::instance() != nullptr && ms > kLoopMarginMs) {
        // A nested loop keeps the window painting and the socket events flowing during long
        // waits. User input is let through too: the caller has disabled everything that
        // could start a second job.
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(ms - kLoopMarginMs);
        loop.exec();
    }
    // The pending events run once more now, and the rest is slept: what they take is not
    // added to the end of the wait.
    DoEvents();
    sleepUntilUs(deadlineUs);
}

void RealPacer::sleepUntilUs(std::int64_t deadlineUs) {
    const PreciseNaps precise;
    for (std::int64_t left = deadlineUs - NowUs(); left > 0; left = deadlineUs - NowUs())
        std::this_thread::sleep_for(std::chrono::microseconds(left));
}

void RealPacer::DoEvents() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

void RealPacer::Nap(std::int32_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void RealPacer::NapUs(std::int64_t us) {
    if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

std::int64_t RealPacer::NowMs() { return clock_.elapsed(); }

std::int64_t RealPacer::NowUs() {
    return clock_.nsecsElapsed() / 1000;
}

double RealPacer::Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tessaron

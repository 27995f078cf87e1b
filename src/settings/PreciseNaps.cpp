#include "settings/PreciseNaps.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace tessaron {

#ifdef Q_OS_LINUX

PreciseNaps::PreciseNaps() {
    const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack < 0) return;
    saved_ = slack;
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
}

PreciseNaps::~PreciseNaps() {
    // 0 would mean "the default" to the system, which is what a saved 0 cannot have been.
    if (saved_ > 0) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_), 0, 0, 0);
}

#else

PreciseNaps::PreciseNaps() = default;
PreciseNaps::~PreciseNaps() = default;

#endif

}  // namespace tessaron

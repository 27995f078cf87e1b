// The real clock's waits: never shorter than asked, events running while they last (the
// window keeps painting, the socket's events arrive), and the thread's timer slack as it was
// once a wait is over. How close to its time a wait ends is measured by bench-lan-load.

#include "settings/RealPacer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

using namespace tessaron;

namespace {

TEST(RealPacer, AWaitLastsItsTimeAndLetsEventsRun) {
#ifdef Q_OS_LINUX
    const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
#endif
    struct Case {
        std::int32_t ms;
        bool eventDuring;  // an event due well inside the wait runs before it ends
    } cases[] = {{30, true}, {10, true}, {RealPacer::kLoopMarginMs, false}, {1, false}};
    for (const auto& c : cases) {
        RealPacer pacer;
        bool ran = false;
        if (c.eventDuring) QTimer::singleShot(c.ms / 4, [&] { ran = true; });
        QElapsedTimer clock;
        clock.start();
        pacer.WaitMs(c.ms);
        EXPECT_GE(clock.nsecsElapsed(), std::int64_t{c.ms} * 1000000) << c.ms << " ms";
        if (c.eventDuring) {
            EXPECT_TRUE(ran) << c.ms << " ms";
        }
        QCoreApplication::processEvents();  // nothing of this case is left for the next
    }
#ifdef Q_OS_LINUX
    EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), slack);
#endif
}

}  // namespace

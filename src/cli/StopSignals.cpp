#include "cli/StopSignals.h"

#include <QSocketNotifier>

#include <atomic>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace tessaron::cli {

#ifdef Q_OS_UNIX

namespace {

int pipeFds[2] = {-1, -1};
std::atomic<int> alsoWakeFd{-1};
struct sigaction oldInt;
struct sigaction oldTerm;

extern "C" void onStopSignal(int) {
    const char b = 1;
    // Nothing else is safe in a handler; a full pipe already holds a stop.
    [[maybe_unused]] const auto n = ::write(pipeFds[1], &b, 1);
    const int also = alsoWakeFd.load();
    if (also >= 0) {
        [[maybe_unused]] const auto m = ::write(also, &b, 1);
    }
}

}  // namespace

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    if (::pipe(pipeFds) != 0) return;
    for (int fd : pipeFds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char buf[16];
        while (::read(pipeFds[0], buf, sizeof buf) > 0) {
        }
        if (onStop_) onStop_();
    });
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &oldInt);
    ::sigaction(SIGTERM, &sa, &oldTerm);
}

StopSignals::~StopSignals() {
    if (!notifier_) return;
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    notifier_.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void StopSignals::setAlsoWake(int fd) { alsoWakeFd.store(fd); }

#else

void StopSignals::setAlsoWake(int) {}

// Elsewhere the system's default stays: Ctrl-C ends the program.
StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {}
StopSignals::~StopSignals() = default;

#endif

}  // namespace tessaron::cli

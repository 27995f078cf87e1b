#include "cli/StopSignals.h"

#include <QSocketNotifier>

#include <atomic>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tessaron::cli {

namespace {

// Lock-free, so the handler may touch it.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool StopSignals::requested() {
    return stopSignal.load() != 0;
}

int StopSignals::signalNumber() {
    return stopSignal.load();
}

#ifdef Q_OS_UNIX

namespace {

std::atomic<int> alsoWakeFd{-1};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = 3;

int pipeFds[2] = {-1, -1};
struct sigaction oldActions[kSignalCount];
bool caught[kSignalCount] = {false, false, false};

extern "C" void onStopSignal(int sig) {
    const int savedErrno = errno;
    int none = 0;
    stopSignal.compare_exchange_strong(none, sig);
    // A stop is under way: the next Ctrl-C takes the default action and ends the program at
    // once. sigaction() may be called from a handler.
    if (caught[0]) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(SIGINT, &dfl, nullptr);
    }
    const char b = static_cast<char>(sig);
    // Nothing else is safe in a handler; a full pipe already holds a stop.
    [[maybe_unused]] const auto n = ::write(pipeFds[1], &b, 1);
    const int also = alsoWakeFd.load();
    if (also >= 0) {
        [[maybe_unused]] const auto m = ::write(also, &b, 1);
    }
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
    stopSignal.store(0);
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
        deliver();
    });
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        // The other stop signals wait while the handler runs.
        for (int s : kStopSignals) sigaddset(&sa.sa_mask, s);
        sa.sa_flags = SA_RESTART;
        ::sigaction(kStopSignals[i], nullptr, &oldActions[i]);
        // Whoever started us with the signal ignored meant it to be.
        caught[i] = oldActions[i].sa_handler != SIG_IGN;
        if (caught[i]) ::sigaction(kStopSignals[i], &sa, nullptr);
    }
    installed_ = true;
}

StopSignals::~StopSignals() {
    if (!installed_) return;
    for (int i = 0; i < kSignalCount; ++i) {
        if (caught[i]) ::sigaction(kStopSignals[i], &oldActions[i], nullptr);
        caught[i] = false;
    }
    notifier_.reset();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
    // The stop belonged to the command that is over (the tests run several in one process).
    stopSignal.store(0);
}

void StopSignals::setAlsoWake(int fd) { alsoWakeFd.store(fd); }

#else

void StopSignals::setAlsoWake(int) {}

// Elsewhere the system's default stays: Ctrl-C ends the program.
StopSignals::StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {}
StopSignals::~StopSignals() = default;

#endif

void StopSignals::setOnStop(std::function<void()> onStop) {
    onStop_ = std::move(onStop);
    if (requested()) deliver();
}

void StopSignals::deliver() {
    if (onStop_) onStop_();
}

}  // namespace tessaron::cli

/*
 * Reports the size of the terminal on stderr and whether it can move its cursor, and turns
 * SIGWINCH into a callback on the event thread. The handler only writes a byte into a non-blocking
 * pipe. A socket notifier on the pipe's read end then calls onResize outside signal context. The
 * pipe and the saved old action are shared file-level state, so only one ResizeWatch may exist at
 * a time.
 */
#include "cli/Terminal.h"

#include <QSocketNotifier>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace tessaron::cli {

TerminalSize stderrTerminalSize() {
    TerminalSize size;
#ifdef Q_OS_UNIX
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0) {
        // A zero field means the kernel does not know that dimension, so the 80 by 24 default
        // stays.
        if (ws.ws_col > 0) size.columns = ws.ws_col;
        if (ws.ws_row > 0) size.rows = ws.ws_row;
    }
#elif defined(Q_OS_WIN)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // The window edges are inclusive: Left 0 and Right 119 give 120 columns.
        size.columns = info.srWindow.Right - info.srWindow.Left + 1;
        size.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    }
#endif
    return size;
}

bool stderrIsCapableTerminal() {
#ifdef Q_OS_WIN
    return _isatty(2) != 0;
#else
    if (::isatty(STDERR_FILENO) == 0) return false;
    const QByteArray term = qgetenv("TERM");
    return !term.isEmpty() && term != "dumb";
#endif
}

#ifdef Q_OS_UNIX

namespace {

int resizePipe[2] = {-1, -1};
struct sigaction oldWinch;

extern "C" void onResizeSignal(int) {
    const int savedErrno = errno;
    const char b = 1;
    // When the pipe is full, a wake-up is already pending and the byte is dropped.
    [[maybe_unused]] const auto n = ::write(resizePipe[1], &b, 1);
    errno = savedErrno;
}

}  // namespace

ResizeWatch::ResizeWatch(std::function<void()> onResize) : onResize_(std::move(onResize)) {
    if (::pipe(resizePipe) != 0) return;
    for (int fd : resizePipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    notifier_ = std::make_unique<QSocketNotifier>(resizePipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char buf[16];
        // Draining every byte folds a burst of resizes into one call.
        while (::read(resizePipe[0], buf, sizeof buf) > 0) {
        }
        if (onResize_) onResize_();
    });
    struct sigaction sa {};
    sa.sa_handler = onResizeSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &sa, &oldWinch);
}

ResizeWatch::~ResizeWatch() {
    // With no notifier the pipe failed and no handler was installed.
    if (!notifier_) return;
    ::sigaction(SIGWINCH, &oldWinch, nullptr);
    notifier_.reset();
    ::close(resizePipe[0]);
    ::close(resizePipe[1]);
    resizePipe[0] = resizePipe[1] = -1;
}

#else

// Elsewhere the view asks for the size at each redraw.
ResizeWatch::ResizeWatch(std::function<void()> onResize) : onResize_(std::move(onResize)) {}
ResizeWatch::~ResizeWatch() = default;

#endif

}  // namespace tessaron::cli

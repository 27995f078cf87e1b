#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tessaron::cli {

// A terminal's size in character cells.
struct TerminalSize {
    int columns = 80;
    int rows = 24;
};

// The size of the terminal on stderr, as the kernel has it (TIOCGWINSZ); 80 by 24 when it
// cannot be asked.
TerminalSize stderrTerminalSize();

// stderr is a terminal that understands cursor movement (not TERM=dumb).
bool stderrIsCapableTerminal();

// Calls onResize (on this thread, when its events run) after the terminal's size changed
// (SIGWINCH). One at a time; the previous handler comes back when this goes.
class ResizeWatch {
  public:
    explicit ResizeWatch(std::function<void()> onResize);
    ~ResizeWatch();
    ResizeWatch(const ResizeWatch&) = delete;
    ResizeWatch& operator=(const ResizeWatch&) = delete;

  private:
    std::function<void()> onResize_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tessaron::cli

#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tessaron::cli {

// Ctrl-C (SIGINT) and SIGTERM while a command runs: the handler only writes a byte into a
// pipe, and onStop runs on this thread the next time its events run (every wait of the
// engine lets them run). The previous handlers come back when this goes. One at a time.
class StopSignals {
  public:
    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A descriptor (a pipe's write end) that the handler also writes a byte into at each
    // stop signal, for a thread of its own that must learn of a stop while this thread is
    // busy; -1: none. Safe to call from any thread.
    static void setAlsoWake(int fd);

  private:
    std::function<void()> onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tessaron::cli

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

  private:
    std::function<void()> onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tessaron::cli

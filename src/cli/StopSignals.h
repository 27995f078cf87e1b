#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace tessaron::cli {

// Ctrl-C (SIGINT), SIGTERM and SIGHUP while a command runs, from its very first step. The
// handler only notes the signal in an atomic flag and writes a byte into a pipe (saving and
// restoring errno); the command's reaction, onStop, runs on the thread that made this object
// the next time its events run. After the first stop a further Ctrl-C has its default action
// and ends the program at once, as a user expects of a tool that hangs. A signal the program
// was started with set to "ignore" (a command started with & from a script, nohup) stays
// ignored. The previous handlers come back when this goes. One at a time.
class StopSignals {
  public:
    explicit StopSignals(std::function<void()> onStop = {});
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A descriptor (a pipe's write end) that the handler also writes a byte into at each
    // stop signal, for a thread of its own that must learn of a stop while this thread is
    // busy; -1: none. Safe to call from any thread.
    static void setAlsoWake(int fd);

    // What a stop does in the command's present step (look-up, batch...); it runs at once
    // when a stop has already come.
    void setOnStop(std::function<void()> onStop);

    // From any thread: a stop signal came while the handlers are installed.
    static bool requested();
    // The signal that asked for the stop first; 0 when none.
    static int signalNumber();

  private:
    void deliver();

    std::function<void()> onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
};

}  // namespace tessaron::cli

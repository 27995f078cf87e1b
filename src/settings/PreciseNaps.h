#pragma once

namespace tessaron {

// While one of these lives, the thread's sleeps end on time. Linux lets a sleeping thread
// wake up to its timer slack late (50 us by default), which turns the 20 us naps of the
// direct parallel poll into 90 us ones and makes a printer that is ready again wait for the
// sender. The slack is set to 1 ns for the lifetime of this object and then put back, so
// the rest of the program keeps the system's default. Elsewhere it does nothing.
class PreciseNaps {
  public:
    PreciseNaps();
    ~PreciseNaps();
    PreciseNaps(const PreciseNaps&) = delete;
    PreciseNaps& operator=(const PreciseNaps&) = delete;

  private:
    long saved_ = -1;  // the slack before, in ns; -1 when it could not be read
};

}  // namespace tessaron

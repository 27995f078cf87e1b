#pragma once

// Helpers for the tests that drive the real port backends: an environment variable set for
// the length of a test, a pseudo-terminal standing in for a serial printer, and a bounded
// wait that lets Qt's events run.

#include "support/Unprivileged.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QtGlobal>

#include <functional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace tessaron::test {

// Sets (or clears, with a null value) an environment variable and puts it back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QString& value) : name_(name) {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_.constData(), old_);
        else
            qunsetenv(name_.constData());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    QByteArray name_;
    QByteArray old_;
    bool had_ = false;
};

// Runs Qt's events until the condition holds or the limit has passed.
inline bool eventually(const std::function<bool()>& condition, int limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        QTest::qWait(5);
    }
    return true;
}

#ifdef Q_OS_UNIX

// A pseudo-terminal: the program opens the slave side as its serial port, the test plays
// the printer on the master side.
class Pty {
  public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)) {
            ::close(master_);
            master_ = -1;
        }
        if (master_ >= 0) slave_ = QString::fromLocal8Bit(::ptsname(master_));
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0 && !slave_.isEmpty(); }
    const QString& slavePath() const { return slave_; }

    // What the program has sent, until count bytes have come or the limit has passed.
    QByteArray read(qsizetype count, int limitMs) {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < count) {
            const int left = limitMs - static_cast<int>(clock.elapsed());
            if (left <= 0) break;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) break;
            char buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<qsizetype>(n));
        }
        return got;
    }

    // The printer answers.
    bool write(const QByteArray& bytes) {
        return ::write(master_, bytes.constData(), static_cast<size_t>(bytes.size())) ==
               bytes.size();
    }

  private:
    int master_ = -1;
    QString slave_;
};

#endif  // Q_OS_UNIX

}  // namespace tessaron::test

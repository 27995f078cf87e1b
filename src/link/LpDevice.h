#pragma once

#include "link/Ports.h"

#include <QString>

#ifndef Q_OS_LINUX
#include <QFile>
#endif

namespace tessaron {

// The system's parallel printer device, written one raw byte at a time.
//
// "LPTn:" is /dev/lp<n-1> on Linux and the LPTn device on Windows. The environment variable
// TESSARON_LPT<n> points a port at another device, for instance the /dev/usb/lp0 of a
// USB-parallel adapter. On Linux the device is told to report printer errors instead of
// waiting for them (LPABORT, LPCAREFUL), so a write to a printer that is off line, out of
// paper or in error fails at once rather than blocking the program for good. The device is
// opened and written without blocking: a busy printer (or a device nobody reads) makes
// writeByte return false at once, and the link waits for it with its own clock, where a stop
// or a time limit can end the wait; the program never sits in a write the system will not
// end. The device's own flags are read on open (LPGETFLAGS) and put back on close: the
// spooler and every other program find the device as it was.
class LpDevice : public LptDevice {
  public:
    LpDevice() = default;
    ~LpDevice() override;
    LpDevice(const LpDevice&) = delete;
    LpDevice& operator=(const LpDevice&) = delete;

    void open(const QString& name) override;
    bool isOpen() const override;
    bool writeByte(std::uint8_t b) override;
    void close() override;

    // The device for a port name such as "LPT1:"; empty when the name is no printer port.
    static QString deviceFor(const QString& name);

  protected:
#ifdef Q_OS_LINUX
    // The driver's requests, one place: the device's flags (LPGETFLAGS), and one flag on or
    // off (LPABORT, LPCAREFUL). Each returns 0 or -1 with errno set, as ioctl does.
    virtual int getFlags(int fd, int& flags);
    virtual int setFlag(int fd, unsigned long request, int on);
#endif

  private:
#ifdef Q_OS_LINUX
    void restoreFlags();
#endif

    QString device_;
#ifdef Q_OS_LINUX
    int fd_ = -1;
    int savedFlags_ = -1;  // the device's flags before we set ours; -1 when it has none
#else
    QFile file_;
#endif
};

}  // namespace tessaron

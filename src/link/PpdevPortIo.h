#pragma once

#include "link/Ports.h"

#include <QList>
#include <QString>

namespace tessaron {

// Direct access to the parallel port's registers through the Linux ppdev driver.
//
// The base address picks the port: the /dev/parportN whose base address the kernel lists as
// that one (/proc/sys/dev/parport/parportN/base-addr). Only where the kernel lists no ports
// at all is the usual numbering taken: 378 hex is /dev/parport0, 278 hex /dev/parport1 and
// 3BC hex /dev/parport2. Where it lists ports, but none at the address asked for, there is no
// port: another address's port under a second name would be driven by two names at once.
// The environment variable TESSARON_PARPORT<n>, with n the LPT number 1..3, points a port at
// another device.
// InitPortIO claims the port and ShutdownPortIO releases it, so the kernel's own printer
// driver can use it again between jobs. A port another driver or program holds is waited
// for at most claimLimitMs, then reported as in use, naming the holder when the kernel
// tells it. The data and control registers are written and the status register is read
// with one ioctl each, exactly the values the link gives.
//
// On systems without ppdev every access fails with a clear PortError.
class PpdevPortIo : public PortIo {
  public:
    PpdevPortIo() = default;
    ~PpdevPortIo() override;
    PpdevPortIo(const PpdevPortIo&) = delete;
    PpdevPortIo& operator=(const PpdevPortIo&) = delete;

    void InitPortIO(std::uint16_t baseAddr) override;
    void ShutdownPortIO() override;
    std::uint8_t GetPortVal(std::uint16_t addr) override;
    void SetPortVal(std::uint16_t addr, std::uint8_t value) override;

    bool isClaimed() const { return fd_ >= 0; }

    // Where the kernel's process information is ("/proc"); tests point it at a tree of
    // their own.
    void setProcRoot(const QString& root) { procRoot_ = root; }
    // How long the claim waits for a port another holder has.
    void setClaimLimitMs(int ms) { claimLimitMs_ = ms; }
    static constexpr int kClaimLimitMs = 2000;

    // The device for a base address; empty when no port is known there.
    static QString deviceFor(std::uint16_t baseAddr,
                             const QString& procRoot = QStringLiteral("/proc"));
    // The kernel's number N of the port (parportN) for a base address; -1 for none.
    static int portNumberFor(std::uint16_t baseAddr,
                             const QString& procRoot = QStringLiteral("/proc"));
    // The ports the kernel lists: number N of parportN, and its base address.
    struct KernelPort {
        int number;
        int baseAddr;
    };
    static QList<KernelPort> kernelPorts(const QString& procRoot = QStringLiteral("/proc"));

  protected:
    // Every request to the driver passes here: 0 or more on success, -1 with errno set, as
    // ioctl. The claim (PPCLAIM) sleeps while another holder has the port; a signal ends the
    // sleep with EINTR.
    virtual int portControl(int fd, unsigned long request, void* arg);

  private:
    [[noreturn]] void fail(const QString& text, int error) const;
    // PPCLAIM, given up after claimLimitMs_. Returns false when the port stayed taken.
    bool claimWithin(int fd, int& error);
    QString holderOf(std::uint16_t baseAddr) const;

    int fd_ = -1;
    std::uint16_t base_ = 0;
    QString device_;
    QString procRoot_ = QStringLiteral("/proc");
    int claimLimitMs_ = kClaimLimitMs;
};

}  // namespace tessaron

#pragma once

#include "link/Ports.h"

#include <QString>

namespace tessaron {

// Direct access to the parallel port's registers through the Linux ppdev driver.
//
// The base address picks the port: 378 hex is /dev/parport0, 278 hex /dev/parport1, 3BC hex
// /dev/parport2. The environment variable TESSARON_PARPORT<n>, with n the LPT number 1..3,
// points a port at another device (an add-in card that the kernel numbered differently).
// InitPortIO claims the port and ShutdownPortIO releases it, so the kernel's own printer
// driver can use it again between jobs. The data and control registers are written and the
// status register is read with one ioctl each, exactly the values the link gives.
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

    // The device for a base address; empty when no port is known there.
    static QString deviceFor(std::uint16_t baseAddr);

  private:
    [[noreturn]] void fail(const QString& text, int error) const;

    int fd_ = -1;
    std::uint16_t base_ = 0;
    QString device_;
};

}  // namespace tessaron

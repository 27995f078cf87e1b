#include "link/PpdevPortIo.h"

#include "link/LinkTexts.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tessaron {

namespace {

[[maybe_unused]] QString hexAddress(std::uint16_t addr) {
    return QString::number(addr, 16).toUpper();
}

// LPT number of a standard base address, 0 for none.
int lptNumberOf(std::uint16_t baseAddr) {
    switch (baseAddr) {
        case 0x378:
            return 1;
        case 0x278:
            return 2;
        case 0x3BC:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

PpdevPortIo::~PpdevPortIo() { PpdevPortIo::ShutdownPortIO(); }

QString PpdevPortIo::deviceFor(std::uint16_t baseAddr) {
    const int lpt = lptNumberOf(baseAddr);
    if (lpt == 0) return {};
    const QString override =
        qEnvironmentVariable(qPrintable(QStringLiteral("TESSARON_PARPORT%1").arg(lpt)));
    if (!override.isEmpty()) return override;
    return QStringLiteral("/dev/parport%1").arg(lpt - 1);
}

#ifdef Q_OS_LINUX

void PpdevPortIo::fail(const QString& text, int error) const {
    QString message = text.arg(device_, QString::fromLocal8Bit(std::strerror(error)));
    if (error == EACCES || error == EPERM)
        message += QStringLiteral("\r\n") + linktext::kParallelPermissionHint;
    throw PortError(message);
}

void PpdevPortIo::InitPortIO(std::uint16_t baseAddr) {
    ShutdownPortIO();
    const QString device = deviceFor(baseAddr);
    if (device.isEmpty()) throw PortError(linktext::kParportUnknownBase.arg(hexAddress(baseAddr)));
    device_ = device;

    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fail(linktext::kParportCannotOpen, errno);
    if (::ioctl(fd, PPCLAIM) != 0) {
        const int error = errno;
        ::close(fd);
        fail(linktext::kParportCannotClaim, error);
    }
    // Another program may have left the port reading; the printer needs our data lines.
    int forward = 0;
    if (::ioctl(fd, PPDATADIR, &forward) != 0) {
        const int error = errno;
        ::ioctl(fd, PPRELEASE);
        ::close(fd);
        fail(linktext::kParportFailed, error);
    }
    fd_ = fd;
    base_ = baseAddr;
}

void PpdevPortIo::ShutdownPortIO() {
    if (fd_ < 0) return;
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
    fd_ = -1;
}

std::uint8_t PpdevPortIo::GetPortVal(std::uint16_t addr) {
    if (fd_ < 0) throw PortError(linktext::kParportNotOpen);
    if (addr != base_ + 1) throw PortError(linktext::kParportNoRegister.arg(hexAddress(addr)));
    unsigned char status = 0;
    if (::ioctl(fd_, PPRSTATUS, &status) != 0) fail(linktext::kParportFailed, errno);
    return status;
}

void PpdevPortIo::SetPortVal(std::uint16_t addr, std::uint8_t value) {
    if (fd_ < 0) throw PortError(linktext::kParportNotOpen);
    unsigned long request = 0;
    if (addr == base_)
        request = PPWDATA;
    else if (addr == base_ + 2)
        request = PPWCONTROL;
    else
        throw PortError(linktext::kParportNoRegister.arg(hexAddress(addr)));
    unsigned char byte = value;
    if (::ioctl(fd_, request, &byte) != 0) fail(linktext::kParportFailed, errno);
}

#else  // no ppdev on this system

void PpdevPortIo::fail(const QString&, int) const {
    throw PortError(linktext::kParportUnavailable);
}

void PpdevPortIo::InitPortIO(std::uint16_t) {
    throw PortError(linktext::kParportUnavailable);
}

void PpdevPortIo::ShutdownPortIO() {}

std::uint8_t PpdevPortIo::GetPortVal(std::uint16_t) {
    throw PortError(linktext::kParportUnavailable);
}

void PpdevPortIo::SetPortVal(std::uint16_t, std::uint8_t) {
    throw PortError(linktext::kParportUnavailable);
}

#endif

}  // namespace tessaron

#include "link/LpDevice.h"

#include "link/LinkTexts.h"

#include <QRegularExpression>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace tessaron {

namespace {

#ifdef Q_OS_LINUX
QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The open's failure, with what to do when the system refused this user the device.
QString openFailure(const QString& device, int error) {
    QString message = linktext::kLptCannotOpen.arg(device, systemReason(error));
    if (error == EACCES || error == EPERM)
        message += QStringLiteral("\r\n") + linktext::kParallelPermissionHint;
    return message;
}
#endif

}  // namespace

LpDevice::~LpDevice() { LpDevice::close(); }

QString LpDevice::deviceFor(const QString& name) {
    static const QRegularExpression lptName(QStringLiteral("^LPT([1-9]):?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = lptName.match(name);
    if (!match.hasMatch()) return {};
    const int n = match.captured(1).toInt();
    const QString override =
        qEnvironmentVariable(qPrintable(QStringLiteral("TESSARON_LPT%1").arg(n)));
    if (!override.isEmpty()) return override;
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\LPT%1").arg(n);
#else
    return QStringLiteral("/dev/lp%1").arg(n - 1);
#endif
}

#ifdef Q_OS_LINUX

void LpDevice::open(const QString& name) {
    close();
    const QString device = deviceFor(name);
    if (device.isEmpty()) throw PortError(linktext::kLptBadName.arg(name));

    // Without blocking from the open on: a device nobody reads (a pipe without a reader)
    // fails here instead of waiting for one.
    const int fd =
        ::open(device.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw PortError(openFailure(device, errno));
    fd_ = fd;
    device_ = device;
    // What the device was set to, so that close can put it back.
    int flags = 0;
    savedFlags_ = getFlags(fd, flags) == 0 ? flags : -1;
    // Report an off-line, paper-out or failing printer as a failed write instead of waiting
    // for someone to fix it. A device that does not know these requests (a USB printer
    // class device, a file) reports its errors its own way and is used as it is.
    for (const unsigned long request :
         {static_cast<unsigned long>(LPABORT), static_cast<unsigned long>(LPCAREFUL)}) {
        if (setFlag(fd, request, 1) == -1 && errno != ENOTTY && errno != EINVAL) {
            const int error = errno;
            close();
            throw PortError(linktext::kLptCannotSetUp.arg(device, systemReason(error)));
        }
    }
}

int LpDevice::getFlags(int fd, int& flags) {
    return ::ioctl(fd, LPGETFLAGS, &flags);
}

int LpDevice::setFlag(int fd, unsigned long request, int on) {
    return ::ioctl(fd, request, on);
}

void LpDevice::restoreFlags() {
    if (savedFlags_ < 0) return;
    setFlag(fd_, LPABORT, (savedFlags_ & LP_ABORT) != 0 ? 1 : 0);
    setFlag(fd_, LPCAREFUL, (savedFlags_ & LP_CAREFUL) != 0 ? 1 : 0);
    savedFlags_ = -1;
}

bool LpDevice::isOpen() const {
    return fd_ >= 0;
}

bool LpDevice::writeByte(std::uint8_t b) {
    if (fd_ < 0) throw PortError(linktext::kLptNotOpen);
    const char byte = static_cast<char>(b);
    for (;;) {
        const ssize_t written = ::write(fd_, &byte, 1);
        if (written == 1) return true;
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;  // busy
        const QString why = written < 0 ? systemReason(errno) : linktext::kLptNothingWritten;
        throw PortError(linktext::kLptWriteFailed.arg(device_, why));
    }
}

void LpDevice::close() {
    if (fd_ < 0) return;
    restoreFlags();
    ::close(fd_);
    fd_ = -1;
}

#else  // other systems: the device as a plain file

void LpDevice::open(const QString& name) {
    close();
    const QString device = deviceFor(name);
    if (device.isEmpty()) throw PortError(linktext::kLptBadName.arg(name));
    file_.setFileName(device);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw PortError(linktext::kLptCannotOpen.arg(device, file_.errorString()));
    device_ = device;
}

bool LpDevice::isOpen() const {
    return file_.isOpen();
}

bool LpDevice::writeByte(std::uint8_t b) {
    if (!file_.isOpen()) throw PortError(linktext::kLptNotOpen);
    const char byte = static_cast<char>(b);
    if (file_.write(&byte, 1) != 1)
        throw PortError(linktext::kLptWriteFailed.arg(device_, file_.errorString()));
    return true;
}

void LpDevice::close() {
    if (file_.isOpen()) file_.close();
}

#endif

}  // namespace tessaron

#include "link/PpdevPortIo.h"

#include "link/LinkTexts.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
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

QList<PpdevPortIo::KernelPort> PpdevPortIo::kernelPorts(const QString& procRoot) {
    // The kernel lists each port's base address, decimal, first in base-addr.
    QList<KernelPort> out;
    const QDir ports(procRoot + QStringLiteral("/sys/dev/parport"));
    static const QRegularExpression portName(QStringLiteral("^parport(\\d+)$"));
    for (const QString& name : ports.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const auto match = portName.match(name);
        if (!match.hasMatch()) continue;
        QFile file(ports.filePath(name + QStringLiteral("/base-addr")));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> fields = file.read(64).simplified().split(' ');
        bool ok = false;
        const int base = fields.isEmpty() ? 0 : fields.first().toInt(&ok);
        if (ok) out.append({match.captured(1).toInt(), base});
    }
    std::sort(out.begin(), out.end(),
              [](const KernelPort& a, const KernelPort& b) { return a.number < b.number; });
    return out;
}

int PpdevPortIo::portNumberFor(std::uint16_t baseAddr, const QString& procRoot) {
    const int lpt = lptNumberOf(baseAddr);
    if (lpt == 0) return -1;
    const QList<KernelPort> ports = kernelPorts(procRoot);
    for (const KernelPort& p : ports)
        if (p.baseAddr == baseAddr) return p.number;
    // The usual numbering only where the kernel lists no port at all (no /proc to go by).
    return ports.isEmpty() ? lpt - 1 : -1;
}

QString PpdevPortIo::deviceFor(std::uint16_t baseAddr, const QString& procRoot) {
    const int lpt = lptNumberOf(baseAddr);
    if (lpt == 0) return {};
    const QString override =
        qEnvironmentVariable(qPrintable(QStringLiteral("TESSARON_PARPORT%1").arg(lpt)));
    if (!override.isEmpty()) return override;
    const int n = portNumberFor(baseAddr, procRoot);
    return n < 0 ? QString() : QStringLiteral("/dev/parport%1").arg(n);
}

QString PpdevPortIo::holderOf(std::uint16_t baseAddr) const {
    static const QRegularExpression parport(QStringLiteral("^/dev/parport(\\d+)$"));
    const auto match = parport.match(device_);
    const int n = match.hasMatch() ? match.captured(1).toInt() : portNumberFor(baseAddr, procRoot_);
    QFile active(procRoot_ + QStringLiteral("/sys/dev/parport/parport%1/devices/active").arg(n));
    if (!active.open(QIODevice::ReadOnly)) return {};
    const QString holder = QString::fromLocal8Bit(active.read(256)).trimmed();
    return holder == QLatin1String("none") ? QString() : holder;
}

#ifdef Q_OS_LINUX

namespace {

// The signal that ends a claim that waits too long. Its handler does nothing: it is there so
// that the signal interrupts the driver's sleep instead of ending the program.
int claimSignal() {
    return SIGRTMIN + 5;
}

void ignoreSignal(int) {}

void installClaimSignal() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = ignoreSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the claim must come back with EINTR
        return sigaction(claimSignal(), &action, nullptr) == 0;
    }();
    (void)installed;
}

std::int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int PpdevPortIo::portControl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}

void PpdevPortIo::fail(const QString& text, int error) const {
    QString message = text.arg(device_, QString::fromLocal8Bit(std::strerror(error)));
    if (error == EACCES || error == EPERM)
        message += QStringLiteral("\r\n") + linktext::kParallelPermissionHint;
    throw PortError(message);
}

bool PpdevPortIo::claimWithin(int fd, int& error) {
    // The driver sleeps in the claim while another holder (the kernel's printer driver in a
    // stuck write, another program) has the port, and nothing but a signal ends that sleep.
    // A timer of this thread's own sends one at the limit, and every 50 ms after, in case
    // the first came just before the sleep began.
    installClaimSignal();
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = claimSignal();
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
    timer_t timer{};
    const bool timed = timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
    if (timed) {
        itimerspec when{};
        when.it_value.tv_sec = claimLimitMs_ / 1000;
        when.it_value.tv_nsec = static_cast<long>(claimLimitMs_ % 1000) * 1000000 + 1;
        when.it_interval.tv_nsec = 50 * 1000000;
        timer_settime(timer, 0, &when, nullptr);
    }
    const std::int64_t start = monotonicMs();
    bool claimed = false;
    for (;;) {
        if (portControl(fd, PPCLAIM, nullptr) == 0) {
            claimed = true;
            break;
        }
        error = errno;
        // Another signal came, and the limit has not passed: wait on.
        if (error == EINTR && monotonicMs() - start < claimLimitMs_) continue;
        break;
    }
    if (timed) timer_delete(timer);
    return claimed;
}

void PpdevPortIo::InitPortIO(std::uint16_t baseAddr) {
    ShutdownPortIO();
    const QString device = deviceFor(baseAddr, procRoot_);
    if (device.isEmpty()) {
        // Say which ports there are, so that the operator can pick the address of one.
        QStringList listed;
        for (const KernelPort& p : kernelPorts(procRoot_))
            listed << linktext::kParportListed.arg(QStringLiteral("/dev/parport%1").arg(p.number),
                                                   hexAddress(static_cast<std::uint16_t>(p.baseAddr)));
        throw PortError(listed.isEmpty() || lptNumberOf(baseAddr) == 0
                            ? linktext::kParportUnknownBase.arg(hexAddress(baseAddr))
                            : linktext::kParportNotListed.arg(hexAddress(baseAddr),
                                                              listed.join(QStringLiteral(", "))));
    }
    device_ = device;

    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fail(linktext::kParportCannotOpen, errno);
    int error = 0;
    if (!claimWithin(fd, error)) {
        ::close(fd);  // also takes us off the port's waiting list
        if (error == EINTR) {
            const QString holder = holderOf(baseAddr);
            throw PortError(holder.isEmpty() ? linktext::kParportInUse.arg(device_)
                                             : linktext::kParportInUseBy.arg(device_, holder));
        }
        fail(linktext::kParportCannotClaim, error);
    }
    // Another program may have left the port reading; the printer needs our data lines.
    int forward = 0;
    if (portControl(fd, PPDATADIR, &forward) != 0) {
        const int failure = errno;
        portControl(fd, PPRELEASE, nullptr);
        ::close(fd);
        fail(linktext::kParportFailed, failure);
    }
    fd_ = fd;
    base_ = baseAddr;
}

void PpdevPortIo::ShutdownPortIO() {
    if (fd_ < 0) return;
    portControl(fd_, PPRELEASE, nullptr);
    ::close(fd_);
    fd_ = -1;
}

std::uint8_t PpdevPortIo::GetPortVal(std::uint16_t addr) {
    if (fd_ < 0) throw PortError(linktext::kParportNotOpen);
    if (addr != base_ + 1) throw PortError(linktext::kParportNoRegister.arg(hexAddress(addr)));
    unsigned char status = 0;
    if (portControl(fd_, PPRSTATUS, &status) != 0) fail(linktext::kParportFailed, errno);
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
    if (portControl(fd_, request, &byte) != 0) fail(linktext::kParportFailed, errno);
}

#else  // no ppdev on this system

int PpdevPortIo::portControl(int, unsigned long, void*) {
    return -1;
}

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

#include "FaultSupport.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <QTimer>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#endif

namespace tessaron::test {

#ifdef Q_OS_LINUX

RawPeer::RawPeer(Mode mode, qint64 resetAfter) : mode_(mode), resetAfter_(resetAfter) {
    port_ = bindLowPort([this](quint16 p) { return listen(QHostAddress::LocalHost, p); });
    if (port_ != 0 && mode_ == Mode::NeverRead) {
        // Accepted connections inherit it: a printer that does not read is full after a few
        // kilobytes, whatever this machine's defaults are, and the rest waits at the sender.
        int size = 4096;
        ::setsockopt(static_cast<int>(socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size,
                     sizeof size);
    }
}

RawPeer::~RawPeer() {
    close();
    for (auto& [fd, watch] : open_) {
        if (watch) watch->setEnabled(false);
        watch.reset();
        ::close(fd);
    }
}

void RawPeer::incomingConnection(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    ++connections_;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::unique_ptr<QSocketNotifier> watch;
    if (mode_ != Mode::NeverRead) {
        watch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(watch.get(), &QSocketNotifier::activated, this,
                         [this, fd] { readSome(fd); });
    }
    open_.emplace(fd, std::move(watch));
    if (mode_ == Mode::ResetAfter && resetAfter_ <= 0) drop(fd, true);
    if (mode_ == Mode::HalfClose) ::shutdown(fd, SHUT_WR);
}

void RawPeer::readSome(int fd) {
    char buf[64 * 1024];
    for (;;) {
        qint64 want = static_cast<qint64>(sizeof buf);
        if (mode_ == Mode::ResetAfter) want = std::min(want, resetAfter_ - received_.size());
        const ssize_t n = ::read(fd, buf, static_cast<size_t>(want));
        if (n > 0) {
            received_.append(buf, static_cast<qsizetype>(n));
            if (mode_ == Mode::ResetAfter && received_.size() >= resetAfter_) return drop(fd, true);
            if (mode_ == Mode::HangUpAtMark && !mark_.isEmpty() && received_.endsWith(mark_)) {
                hungUp_ = true;
                // Everything read is acknowledged now, not with a delayed acknowledgement
                // that the reset would overtake.
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
                if (hangUpDelayMs_ <= 0) return drop(fd, resetAtMark_);
                if (const auto it = open_.find(fd); it != open_.end() && it->second)
                    it->second->setEnabled(false);
                QTimer::singleShot(hangUpDelayMs_, this, [this, fd] { drop(fd, resetAtMark_); });
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // Everything that has arrived is read: a close now is a FIN, not a reset.
            if (mode_ == Mode::CloseAfter && received_.size() >= resetAfter_) {
                hungUp_ = true;
                return drop(fd, false);
            }
            return;
        }
        clientClosed_ = true;  // the end of the stream, or the client reset it
        return drop(fd, false);
    }
}

void RawPeer::drop(int fd, bool reset) {
    const auto it = open_.find(fd);
    if (it == open_.end()) return;
    if (it->second) it->second->setEnabled(false);
    if (reset) {
        // Closing with a zero linger time sends RST instead of FIN; the bytes still unread
        // are thrown away, as by a printer that crashed.
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        reset_ = true;
    }
    ::close(fd);
    // The watch goes later: this may run inside its own signal.
    if (QSocketNotifier* watch = it->second.release()) watch->deleteLater();
    open_.erase(it);
}

#endif

}  // namespace tessaron::test

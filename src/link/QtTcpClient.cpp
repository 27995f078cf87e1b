#include "link/QtTcpClient.h"

#include "link/LinkTexts.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tessaron {

namespace {

#ifdef Q_OS_LINUX
// Owns the second descriptor of a connection; goes with its socket. While it lives the
// connection stands even after Qt has closed its own descriptor, so what the printer did
// can still be asked; the printer sees our close when this goes.
class DescriptorKeeper : public QObject {
  public:
    DescriptorKeeper(int fd, QObject* socket) : QObject(socket), fd_(fd) {}
    ~DescriptorKeeper() override { ::close(fd_); }

  private:
    int fd_;
};

// Bytes the system has sent or holds to send and the printer has not acknowledged.
std::int64_t unacknowledged(int fd) {
    int queued = 0;
    if (fd >= 0 && ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0) return queued;
    return 0;
}
#endif

}  // namespace

int QtTcpClient::winsockNumber(int qtError, const QString& description) {
    switch (static_cast<QAbstractSocket::SocketError>(qtError)) {
        case QAbstractSocket::ConnectionRefusedError:
            return wsa::kConnectionRefused;
        case QAbstractSocket::RemoteHostClosedError:
            return wsa::kConnectionReset;
        case QAbstractSocket::HostNotFoundError:
            return wsa::kHostNotFound;
        case QAbstractSocket::SocketAccessError:
            return wsa::kAccessDenied;
        case QAbstractSocket::SocketTimeoutError:
            return wsa::kTimedOut;
        case QAbstractSocket::AddressInUseError:
            return wsa::kAddressInUse;
        case QAbstractSocket::NetworkError:
            // Qt's texts for the system's ENETUNREACH, EHOSTUNREACH and ETIMEDOUT.
            if (description.contains(QLatin1String("network unreachable"), Qt::CaseInsensitive))
                return wsa::kNetworkUnreachable;
            if (description.contains(QLatin1String("host unreachable"), Qt::CaseInsensitive))
                return wsa::kHostUnreachable;
            if (description.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
                return wsa::kTimedOut;
            if (description.contains(QLatin1String("connection reset"), Qt::CaseInsensitive))
                return wsa::kConnectionReset;
            break;
        default:
            break;
    }
    return qtError;
}

QtTcpClient::~QtTcpClient() {
    ++generation_;
    if (socket_ != nullptr) {
        QObject::disconnect(socket_, nullptr, &anchor_, nullptr);
        socket_->abort();
    }
    // The sockets still lingering are children of anchor_ and go with it.
}

void QtTcpClient::connectToPrinter() {
    close();  // a connection left over from an earlier job is let go first

    QHostAddress address;
    if (!address.setAddress(host_)) throw PortError(linktext::kLanBadAddress.arg(host_));
    if (port_ < 1 || port_ > 65535) throw PortError(linktext::kLanBadPort.arg(port_));

    auto* socket = new QTcpSocket(&anchor_);
    socket_ = socket;
    const std::uint64_t generation = ++generation_;

    peerClosed_ = false;

    QObject::connect(socket, &QAbstractSocket::connected, &anchor_, [this, socket] {
        // Each line must leave at once, not wait for the printer's acknowledgement of the last.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
#ifdef Q_OS_LINUX
        const int fd = ::fcntl(static_cast<int>(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) {
            new DescriptorKeeper(fd, socket);
            watchFd_ = fd;
        }
#endif
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &anchor_,
                     [this, socket, generation](QAbstractSocket::SocketError error) {
                         const QString description = socket->errorString();
                         if (error == QAbstractSocket::RemoteHostClosedError)
                             return remoteClosed(socket, generation);
                         reportLater(generation, winsockNumber(error, description), description);
                     });
    socket->connectToHost(address, static_cast<quint16>(port_));
}

void QtTcpClient::remoteClosed(QTcpSocket* socket, std::uint64_t generation) {
    // Runs as Qt notices the close, before anything more is sent: what had not arrived by now
    // never will.
    bool reset = false;
    std::int64_t undelivered = socket->bytesToWrite();
#ifdef Q_OS_LINUX
    if (watchFd_ >= 0) {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(watchFd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0)
            reset = info.tcpi_state == TCP_CLOSE;  // a normal close leaves us in CLOSE_WAIT
        undelivered += unacknowledged(watchFd_);
    }
#endif
    if (reset)
        reportLater(generation, wsa::kConnectionReset, linktext::kLanReset);
    else if (undelivered > 0)
        reportLater(generation, wsa::kConnectionReset, linktext::kLanClosedEarly);
    else if (generation == generation_)
        peerClosed_ = true;  // the printer has its job; nothing to report
}

void QtTcpClient::reportLater(std::uint64_t generation, int number, const QString& description) {
    // The event reaches the link when events next run, never in the middle of a send or of
    // the connection call.
    QMetaObject::invokeMethod(
        &anchor_,
        [this, generation, number, description] {
            if (generation == generation_ && onError) onError(number, description);
        },
        Qt::QueuedConnection);
}

bool QtTcpClient::isConnected() const {
    return socket_ != nullptr && socket_->state() == QAbstractSocket::ConnectedState;
}

void QtTcpClient::send(const QByteArray& block) {
    if (!isConnected()) throw PortError(linktext::kNotConnected);
    if (socket_->write(block) != block.size())
        throw PortError(linktext::kLanSendFailed.arg(socket_->errorString()));
    // Qt would wait for the event loop; the printer gets the bytes now.
    socket_->flush();
}

std::int64_t QtTcpClient::bytesPending() const {
    if (socket_ == nullptr) return 0;
    std::int64_t pending = socket_->bytesToWrite();
#ifdef Q_OS_LINUX
    // Qt counts only its own buffer. The system's send queue comes on top: it takes
    // megabytes, and keeps what the printer has not acknowledged, so a printer that stopped
    // reading shows only there.
    pending +=
        unacknowledged(watchFd_ >= 0 ? watchFd_ : static_cast<int>(socket_->socketDescriptor()));
#endif
    return pending;
}

void QtTcpClient::close() {
    if (socket_ == nullptr) return;
    ++generation_;  // error events already on their way belong to a finished job
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    QObject::disconnect(socket, nullptr, &anchor_, nullptr);
    watchFd_ = -1;  // goes with the socket
    peerClosed_ = false;

    socket->flush();
    socket->disconnectFromHost();  // sends what is still queued, then closes
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kLingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

}  // namespace tessaron

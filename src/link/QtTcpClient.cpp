#include "link/QtTcpClient.h"

#include "link/LinkTexts.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

// The connection has gone: the printer reset it, or answered a send after its close with a
// reset. A connection the printer only closed (a half-close) waits in CLOSE_WAIT.
bool connectionGone(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
           info.tcpi_state == TCP_CLOSE;
}
#endif

// Qt's texts for the failures it reports as a network error, as Qt gives them: translated
// when a translation of Qt is loaded, in English otherwise. Both forms are kept, so a
// text already made before a translation was loaded still maps.
std::vector<std::pair<QString, int>> networkErrorTexts() {
    static constexpr struct {
        const char* text;
        int number;
    } kTexts[] = {
        {QT_TRANSLATE_NOOP("QNativeSocketEngine", "Network unreachable"),
         wsa::kNetworkUnreachable},
        {QT_TRANSLATE_NOOP("QNativeSocketEngine", "Host unreachable"), wsa::kHostUnreachable},
        {QT_TRANSLATE_NOOP("QNativeSocketEngine", "Connection timed out"), wsa::kTimedOut},
        {"Connection reset", wsa::kConnectionReset},  // the system's own text, passed on
    };
    std::vector<std::pair<QString, int>> out;
    for (const auto& t : kTexts) {
        out.emplace_back(QCoreApplication::translate("QNativeSocketEngine", t.text), t.number);
        out.emplace_back(QString::fromLatin1(t.text), t.number);
    }
    return out;
}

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
            // Qt gives the system's ENETUNREACH, EHOSTUNREACH, ETIMEDOUT and ECONNRESET one
            // code and tells them apart by its texts, in the language of the translations
            // loaded, if any: compare with the texts as Qt gives them now.
            for (const auto& [text, number] : networkErrorTexts()) {
                if (description.contains(text, Qt::CaseInsensitive)) return number;
            }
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
    after_ = AfterClose{};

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
    // Runs as Qt notices the close, before anything more is sent. What Qt still holds never
    // reaches the printer: Qt gives the socket up.
    if (generation != generation_) return;
    const std::int64_t unwritten = socket->bytesToWrite();
    bool watched = false;
    bool reset = false;
    std::int64_t unacked = 0;
#ifdef Q_OS_LINUX
    if (watchFd_ >= 0) {
        watched = true;
        reset = connectionGone(watchFd_);  // a normal close leaves us in CLOSE_WAIT
        unacked = unacknowledged(watchFd_);
    }
#endif
    if (unwritten > 0) {
        reportLater(generation, wsa::kConnectionReset,
                    reset ? linktext::kLanReset : linktext::kLanClosedEarly);
    } else if (reset && unacked > 0) {
        reportLater(generation, wsa::kConnectionReset, linktext::kLanReset);
    } else if (reset || !watched) {
        peerClosed_ = true;  // the printer has everything; nothing to report
    } else {
        // A close (FIN): the printer may have closed only its sending side and still read.
        // The rest goes out on our descriptor; what the printer does with it (and with
        // anything still on its way) decides, as it is acknowledged or reset.
        peerClosed_ = true;
        after_.active = true;
    }
}

void QtTcpClient::pollAfterClose() {
#ifdef Q_OS_LINUX
    if (!after_.active || after_.lost || watchFd_ < 0) return;
    while (!after_.queue.isEmpty() && !after_.sendFailed) {
        const ssize_t n = ::send(watchFd_, after_.queue.constData(),
                                 static_cast<size_t>(after_.queue.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            after_.queue.remove(0, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;  // the system's queue is full; the rest goes at the next look
        } else {
            after_.sendFailed = true;
        }
    }
    if (!after_.sendFailed && !connectionGone(watchFd_)) return;
    after_.lost = true;
    const std::int64_t undelivered = after_.queue.size() + unacknowledged(watchFd_);
    after_.queue.clear();
    if (undelivered == 0) return;  // reset once everything had arrived: the printer has it
    if (after_.sent > 0)
        reportLater(generation_, wsa::kConnectionAborted, linktext::kLanPeerClosed);
    else
        reportLater(generation_, wsa::kConnectionReset, linktext::kLanClosedEarly);
#endif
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
    if (socket_ == nullptr) return false;
    return socket_->state() == QAbstractSocket::ConnectedState ||
           (after_.active && !after_.lost);
}

void QtTcpClient::send(const QByteArray& block) {
    if (after_.active) {
        pollAfterClose();
        if (after_.lost) throw PortError(linktext::kLanPeerClosed);
        after_.queue += block;
        after_.sent += block.size();
        pollAfterClose();
        return;
    }
    if (!isConnected()) throw PortError(linktext::kNotConnected);
    if (socket_->write(block) != block.size())
        throw PortError(linktext::kLanSendFailed.arg(socket_->errorString()));
    // Qt would wait for the event loop; the printer gets the bytes now.
    socket_->flush();
}

std::int64_t QtTcpClient::bytesPending() const {
    if (socket_ == nullptr) return 0;
    if (after_.active) {
        // Looking is what moves the data on and finds a reset: the link asks while it waits.
        const_cast<QtTcpClient*>(this)->pollAfterClose();
        if (after_.lost) return 0;  // nothing more will be taken; a loss has been reported
    }
    std::int64_t pending = socket_->bytesToWrite() + after_.queue.size();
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
    pollAfterClose();  // the last bytes for a printer that closed only its sending side
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    QObject::disconnect(socket, nullptr, &anchor_, nullptr);
    watchFd_ = -1;  // goes with the socket
    peerClosed_ = false;
    after_ = AfterClose{};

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

#include "link/QtTcpClient.h"

#include "link/LinkTexts.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace tessaron {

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

    // Each line must leave at once, not wait for the printer's acknowledgement of the last.
    QObject::connect(socket, &QAbstractSocket::connected, &anchor_,
                     [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &anchor_,
                     [this, socket, generation](QAbstractSocket::SocketError error) {
                         const int number = static_cast<int>(error);
                         const QString description = socket->errorString();
                         // The event reaches the link when events next run, never in the middle of
                         // a send or of the connection call.
                         QMetaObject::invokeMethod(
                             &anchor_,
                             [this, generation, number, description] {
                                 if (generation == generation_ && onError)
                                     onError(number, description);
                             },
                             Qt::QueuedConnection);
                     });
    socket->connectToHost(address, static_cast<quint16>(port_));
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
    const qintptr fd = socket_->socketDescriptor();
    int queued = 0;
    if (fd >= 0 && ::ioctl(static_cast<int>(fd), SIOCOUTQ, &queued) == 0 && queued > 0)
        pending += queued;
#endif
    return pending;
}

void QtTcpClient::close() {
    if (socket_ == nullptr) return;
    ++generation_;  // error events already on their way belong to a finished job
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    QObject::disconnect(socket, nullptr, &anchor_, nullptr);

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

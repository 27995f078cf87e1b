#pragma once

#include "link/Ports.h"

#include <QObject>
#include <QString>

#include <cstdint>

class QTcpSocket;

namespace tessaron {

// The TCP client to the printer over QTcpSocket.
//
// Each connection gets a socket of its own. The socket's errors reach onError with Qt's
// error number and text, delivered the next time events run, as the link expects of an
// error event. close() detaches the socket at once, so nothing it does afterwards reaches a
// later job, and lets it hand its last queued bytes to the printer in the background
// before it goes (at most kLingerMs, then it is dropped).
class QtTcpClient : public TcpClient {
  public:
    QtTcpClient() = default;
    ~QtTcpClient() override;
    QtTcpClient(const QtTcpClient&) = delete;
    QtTcpClient& operator=(const QtTcpClient&) = delete;

    void setRemoteHost(const QString& host) override { host_ = host; }
    void setRemotePort(std::int32_t port) override { port_ = port; }
    // Throws PortError when the address or the port cannot be used.
    void connectToPrinter() override;
    bool isConnected() const override;
    void send(const QByteArray& block) override;
    std::int64_t bytesPending() const override;
    void close() override;

    static constexpr int kLingerMs = 30000;

  private:
    QObject anchor_;  // parent of the sockets, context of every connection we make
    QTcpSocket* socket_ = nullptr;
    QString host_;
    std::int32_t port_ = 0;
    std::uint64_t generation_ = 0;  // which connection an error event belongs to
};

}  // namespace tessaron

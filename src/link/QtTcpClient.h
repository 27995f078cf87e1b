#pragma once

#include "link/Ports.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

class QTcpSocket;

namespace tessaron {

// The TCP client to the printer over QTcpSocket.
//
// Each connection gets a socket of its own. The socket's errors reach onError with the
// Windows Sockets number (winsockNumber) and Qt's text, delivered the next time events run,
// as the link expects of an error event. Qt reports a printer's normal close and a reset
// alike as "remote host closed", and gives the socket up either way; on Linux a second
// descriptor of the connection, kept while it stands, tells them apart, shows whether
// everything sent had been acknowledged, and carries on sending to a printer that closed
// only its sending side (a half-close): the data goes out on that descriptor, and a printer
// that had in fact closed for good answers it with a reset, which is reported then.
// close() detaches the socket at once, so nothing it does afterwards reaches a later job,
// and lets it hand its last queued bytes to the printer in the background before it goes
// (at most kLingerMs, then it is dropped).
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
    bool peerClosed() const override { return peerClosed_; }
    void close() override;

    // The Windows Sockets number for a socket error of Qt; Qt's own where none fits. Qt
    // gives several failures of the connection attempt the same code and tells them apart
    // by their text only.
    static int winsockNumber(int qtError, const QString& description);

    static constexpr int kLingerMs = 30000;

  private:
    // The printer's side went away: a normal close after everything arrived, or an error.
    void remoteClosed(QTcpSocket* socket, std::uint64_t generation);
    void reportLater(std::uint64_t generation, int number, const QString& description);
    // After the printer's close, on our own descriptor: hands the queued bytes to the system,
    // and finds out whether the connection has gone since; a loss with bytes still
    // unacknowledged is reported once.
    void pollAfterClose();

    // The sending that goes on after the printer's close (half-close).
    struct AfterClose {
        bool active = false;       // Qt has given the socket up; we send on watchFd_
        bool lost = false;         // the connection has gone (reported if it mattered)
        bool sendFailed = false;   // the system refused a send: the printer reset
        QByteArray queue;          // not yet taken by the system
        std::int64_t sent = 0;     // bytes handed over after the close
    };

    QObject anchor_;  // parent of the sockets, context of every connection we make
    QTcpSocket* socket_ = nullptr;
    QString host_;
    std::int32_t port_ = 0;
    std::uint64_t generation_ = 0;  // which connection an error event belongs to
    int watchFd_ = -1;  // a second descriptor of the connection (Linux), owned by the socket
    bool peerClosed_ = false;
    AfterClose after_;
};

}  // namespace tessaron

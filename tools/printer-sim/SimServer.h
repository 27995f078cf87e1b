#pragma once

#include "PrinterStream.h"
#include "SimVerdict.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <map>
#include <memory>

class QTcpSocket;

namespace tessaron {

// The simulated printer on TCP: one job per connection, a verdict when it ends, and it keeps
// listening. Connections are served side by side, each with its own PrinterStream.
class SimServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        int closeAfterLines = 0;  // > 0: drop each connection after that many firmware lines
        bool refuse = false;      // close every connection at once
        QString reportPath;       // non-empty: each verdict is written there as JSON
    };

    explicit SimServer(Options options, QObject* parent = nullptr);
    ~SimServer() override;

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const { return server_.errorString(); }
    QHostAddress address() const { return server_.serverAddress(); }
    quint16 port() const { return server_.serverPort(); }

    // The printer's output: confirmation lines it prints and the verdict of each connection.
    std::function<void(const QString&)> out;
    // Troubles of the simulator itself (a report it cannot write).
    std::function<void(const QString&)> err;

signals:
    void connectionFinished(const tessaron::SimVerdict& verdict);

private:
    struct Session {
        PrinterStream stream;
        QString peer;
        explicit Session(int closeAfterLines) : stream(closeAfterLines) {}
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void endSession(QTcpSocket* socket);
    void publish(const SimVerdict& verdict, const QString& peer);
    void say(const QString& line) const;

    Options options_;
    QTcpServer server_;
    std::map<QTcpSocket*, std::unique_ptr<Session>> sessions_;
    int connections_ = 0;  // verdicts given so far
};

// "127.0.0.1:9100", "[::1]:9100"
QString hostPortText(const QHostAddress& address, quint16 port);

}  // namespace tessaron

#include "SimServer.h"

#include "SimTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTcpSocket>

namespace tessaron {

QString hostPortText(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

SimServer::SimServer(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    connect(&server_, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
}

SimServer::~SimServer() {
    // The sockets belong to the server object, which goes after this one's members: cut them
    // loose first so that their last signals find nobody.
    for (auto& [socket, session] : sessions_) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
    }
    sessions_.clear();
}

bool SimServer::listen(const QHostAddress& address, quint16 port) {
    return server_.listen(address, port);
}

void SimServer::say(const QString& line) const {
    if (out) out(line);
}

void SimServer::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const QString peer = hostPortText(socket->peerAddress(), socket->peerPort());
        if (options_.refuse) {
            socket->abort();
            socket->deleteLater();
            SimVerdict v;
            v.refused = true;
            publish(v, peer);
            continue;
        }
        auto session = std::make_unique<Session>(options_.closeAfterLines);
        session->peer = peer;
        session->stream.onPrinted = [this](const QString& text) {
            say(simtext::kPrinted.arg(text));
        };
        sessions_.emplace(socket, std::move(session));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { endSession(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
            if (socket->state() == QAbstractSocket::UnconnectedState) endSession(socket);
        });
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0) onReadyRead(socket);
    }
}

void SimServer::onReadyRead(QTcpSocket* socket) {
    const auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    PrinterStream& stream = it->second->stream;
    stream.feed(socket->readAll());
    if (stream.wantsToDrop()) {
        endSession(socket);
        // abort(), not close(): the sender is still sending and must see the connection gone.
        socket->abort();
    }
}

void SimServer::endSession(QTcpSocket* socket) {
    const auto it = sessions_.find(socket);
    if (it == sessions_.end()) return;
    std::unique_ptr<Session> session = std::move(it->second);
    sessions_.erase(it);
    // What is still buffered arrived before the end.
    if (!session->stream.wantsToDrop() && socket->bytesAvailable() > 0)
        session->stream.feed(socket->readAll());
    session->stream.finish();
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
    publish(session->stream.verdict(), session->peer);
}

namespace {

// The verdicts written to each report file so far: the printers of one process (one per
// --listen) share the file, and every connection keeps its own entry.
QJsonArray& reportEntries(const QString& path) {
    static std::map<QString, QJsonArray> entries;
    return entries[path];
}

}  // namespace

void SimServer::publish(const SimVerdict& verdict, const QString& peer) {
    Q_UNUSED(peer);
    // The printer is the address it listens on: a batch knows its printers by those.
    const QString printer = hostPortText(server_.serverAddress(), server_.serverPort());
    ++connections_;
    say(simtext::kVerdictFrom.arg(printer, verdictLine(verdict)));
    if (!options_.reportPath.isEmpty()) {
        QJsonObject entry = verdictJson(verdict);
        entry[QStringLiteral("printer")] = printer;
        entry[QStringLiteral("connection")] = connections_;
        QJsonArray& entries = reportEntries(options_.reportPath);
        entries.append(entry);
        QJsonObject top;
        top[QStringLiteral("verdicts")] = entries;
        // Written whole or not at all, so that whoever watches the file never reads half a report.
        QSaveFile file(options_.reportPath);
        const QByteArray json = QJsonDocument(top).toJson(QJsonDocument::Indented);
        if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
            if (err) err(simtext::kCannotWriteReport.arg(options_.reportPath, file.errorString()));
        }
    }
    emit connectionFinished(verdict);
}

}  // namespace tessaron

#pragma once

// A simulated printer on a loopback port the command line can name, for the test programs
// that link the simulated printer's library.

#include "SimServer.h"
#include "support/CliInProcess.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QTest>

namespace tessaron::test {

// A simulated printer with the verdicts of its connections.
struct LoopbackSim {
    static constexpr int kVerdictMs = 20000;

    explicit LoopbackSim(SimServer::Options o = {}) : server(std::move(o)) {
        port = bindLowPort([this](quint16 p) { return server.listen(QHostAddress::LocalHost, p); });
        QObject::connect(&server, &SimServer::connectionFinished,
                         [this](const SimVerdict& v) { verdicts << v; });
    }
    QString lan() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    bool waitVerdict() {
        return QTest::qWaitFor([this] { return !verdicts.isEmpty(); }, kVerdictMs);
    }
    // The number the printer stored from its first connection; empty when none.
    QString written() {
        if (!waitVerdict()) return {};
        return verdicts[0].serialNumberWritten ? verdicts[0].serialNumber : QString();
    }

    SimServer server;
    quint16 port = 0;
    QList<SimVerdict> verdicts;
};

}  // namespace tessaron::test

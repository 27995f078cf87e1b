#pragma once

// What the fault tests share: the command line run in this process, a TCP client that
// records how the link used it, and peers on 127.0.0.1 that misbehave in the ways a printer
// on the network can.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTextStream>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "cli/CliRunner.h"
#include "link/Link.h"
#include "link/QtTcpClient.h"
#include "load/LoadTestSupport.h"
#include "settings/Pacer.h"
#include "support/CliInProcess.h"

namespace tessaron::test {

inline void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(content), content.size());
}

// One command line, run in this process with the given clock and ports.
struct CliResult {
    int code = -1;
    QString out;
    QString err;
};

inline CliResult runCommandLine(const QStringList& args, const QString& programDir, Pacer& pacer,
                                const Ports* ports) {
    CliResult r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    cli::CliContext ctx;
    ctx.programDir = programDir;
    ctx.pacer = &pacer;
    ctx.ports = ports;
    r.code = cli::runCli(args, out, err, ctx);
    out.flush();
    err.flush();
    return r;
}

// The real TCP client, with a count of how the link used it: whether the job's connection
// was let go at the end is not visible from outside the client otherwise.
class WatchedTcp : public TcpClient {
  public:
    WatchedTcp() {
        inner_.onError = [this](int number, const QString& description) {
            if (onError) onError(number, description);
        };
    }
    void setRemoteHost(const QString& host) override { inner_.setRemoteHost(host); }
    void setRemotePort(std::int32_t port) override { inner_.setRemotePort(port); }
    void connectToPrinter() override {
        ++connects;
        inner_.connectToPrinter();
    }
    bool isConnected() const override { return inner_.isConnected(); }
    void send(const QByteArray& block) override {
        ++sends;
        inner_.send(block);
    }
    std::int64_t bytesPending() const override { return inner_.bytesPending(); }
    bool peerClosed() const override { return inner_.peerClosed(); }
    void close() override {
        ++closes;
        inner_.close();
    }

    int connects = 0;
    int closes = 0;
    int sends = 0;

  private:
    QtTcpClient inner_;
};

// A printer on 127.0.0.1 that works on the raw socket, so that what it reads, and when, is
// the test's to say (a QTcpSocket would read everything into its own buffer behind the
// test's back).
class RawPeer : public QTcpServer {
  public:
    enum class Mode {
        Collect,       // reads everything until the client closes
        NeverRead,     // accepts and never reads; its receive buffer is kept small
        ResetAfter,    // reads exactly resetAfter bytes, then resets the connection (RST)
        CloseAfter,    // reads at least resetAfter bytes and all that came with them, then
                       // closes normally (FIN): the printer hangs up while more is coming
        HangUpAtMark,  // reads everything; once what it read ends with the mark, closes
                       // normally (FIN), or resets (RST) when resetAtMark is set, having
                       // acknowledged all it read (after hangUpDelayMs, if given)
        HalfClose,     // closes its sending side at once (shutdown) and reads everything
    };

    explicit RawPeer(Mode mode, qint64 resetAfter = 0);
    // HangUpAtMark: what the printer takes for the end of the job.
    void setMark(const QByteArray& mark, bool reset = false, int hangUpDelayMs = 0) {
        mark_ = mark;
        resetAtMark_ = reset;
        hangUpDelayMs_ = hangUpDelayMs;
    }
    bool didHangUp() const { return hungUp_; }
    ~RawPeer() override;

    quint16 boundPort() const { return port_; }
    const QByteArray& received() const { return received_; }
    bool clientClosed() const { return clientClosed_; }
    bool didReset() const { return reset_; }
    int connections() const { return connections_; }

  protected:
    void incomingConnection(qintptr fd) override;

  private:
    void readSome(int fd);
    void drop(int fd, bool reset);

    Mode mode_;
    qint64 resetAfter_;
    quint16 port_ = 0;
    QByteArray received_;
    bool clientClosed_ = false;
    bool reset_ = false;
    bool hungUp_ = false;
    QByteArray mark_;
    bool resetAtMark_ = false;
    int hangUpDelayMs_ = 0;
    int connections_ = 0;
    std::map<int, std::unique_ptr<QSocketNotifier>> open_;  // descriptor -> its read watch
};

}  // namespace tessaron::test

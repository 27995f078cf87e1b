// The QTcpSocket backend against a listener on 127.0.0.1, with the real clock: the bytes of
// a job arrive exactly, a refused connection fails the open, and a printer that hangs up
// mid-job sets CommError through the error event. Each open takes its 2.5 s of real waits.

#include "QtPrinters.h"
#include "RealPortSupport.h"
#include "link/Link.h"
#include "link/LinkTexts.h"
#include "link/RealPorts.h"
#include "settings/RealPacer.h"
#include "settings/Text.h"
#include "support/Fakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTranslator>

#include <random>

using namespace tessaron;
using namespace tessaron::test;

namespace {

// A printer on loopback that records everything it receives.
class LoopbackPrinter {
  public:
    LoopbackPrinter() {
        // The printer's port is a 16-bit signed setting, so stay below 32768.
        std::mt19937 pick(std::random_device{}());
        for (int attempt = 0; attempt < 200 && port_ == 0; ++attempt) {
            const auto port = static_cast<quint16>(20000 + pick() % 12000);
            if (server_.listen(QHostAddress::LocalHost, port)) port_ = port;
        }
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                peer_ = s;
                ++connections_;
                QObject::connect(s, &QTcpSocket::readyRead,
                                 [this, s] { received_ += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, [this] { peerClosed_ = true; });
            }
        });
    }

    quint16 port() const { return port_; }
    const QByteArray& received() const { return received_; }
    bool peerClosed() const { return peerClosed_; }
    int connections() const { return connections_; }
    QTcpSocket* peer() const { return peer_; }
    // Stops listening: later connections are refused.
    void stopListening() { server_.close(); }

  private:
    QTcpServer server_;
    quint16 port_ = 0;
    QByteArray received_;
    QTcpSocket* peer_ = nullptr;
    bool peerClosed_ = false;
    int connections_ = 0;
};

// A printer job owner on the real ports and the real clock, aimed at 127.0.0.1.
struct LanJob {
    explicit LanJob(quint16 port) {
        InitGlobals(g);
        g.IFType = 4;
        g.LANPrnIP = {127, 0, 0, 1};
        g.LANSendPort = static_cast<std::int16_t>(port);
        g.IFWait = 0;
    }
    Globals g;
    RealPacer pacer;
    RecordingOperator op;
    RealPorts ports;
    Link link{g, pacer, op, ports.ports()};
};

// A loopback port that was free a moment ago and has no listener now.
quint16 refusedPort() {
    LoopbackPrinter gone;
    gone.stopListening();
    return gone.port();
}

QByteArray everyByte() {
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
    return all;
}

TEST(TcpClient, TheBytesOfAJobArriveExactly) {
    LoopbackPrinter printer;
    ASSERT_NE(printer.port(), 0);
    LanJob job(printer.port());

    ASSERT_TRUE(job.link.OpenPrinterPort());
    EXPECT_FALSE(job.g.CommError);
    EXPECT_EQ(printer.connections(), 1);

    job.link.SendModeCommand(linktext::kCodeDB);
    job.link.LANPrint(StrToHex(everyByte()));  // bytes above 127 included
    job.link.LANPrint(QStringLiteral("5"));    // a single digit sends nothing
    // A block handed to the socket is on its way at once, not when events next run.
    job.ports.tcp.send(QByteArray("\r\n"));
    EXPECT_EQ(job.ports.tcp.bytesPending(), 0);

    job.link.ClosePrinterPort();
    ASSERT_TRUE(eventually([&] { return printer.peerClosed(); }));
    const QByteArray expected =
        QByteArray::fromHex("1B5A4442064D66823341467C545C623155810A0182") + everyByte() + "\r\n";
    EXPECT_EQ(printer.received().toHex(), expected.toHex());
    EXPECT_FALSE(job.g.CommError);
    EXPECT_TRUE(job.op.messages.isEmpty());
}

TEST(TcpClient, ARefusedConnectionFailsTheOpenWithTheSocketsMessage) {
    const quint16 port = refusedPort();
    ASSERT_NE(port, 0);
    LanJob job(port);

    EXPECT_FALSE(job.link.OpenPrinterPort());
    EXPECT_TRUE(job.g.CommError);
    ASSERT_EQ(job.op.messages.size(), 1);  // the error event speaks, the open does not repeat it
    const Message& m = job.op.messages[0];
    EXPECT_TRUE(m.text.startsWith(QStringLiteral("LAN Port ERROR!!  Number= 10061\r\n")))
        << m.text.toStdString();  // the Windows Sockets number for a refused connection
    EXPECT_GT(m.text.size(), QStringLiteral("LAN Port ERROR!!  Number= 10061\r\n").size());
    EXPECT_EQ(m.title, QStringLiteral("LAN Port Error!"));

    job.link.ClosePrinterPort();
    QTest::qWait(50);
    EXPECT_EQ(job.op.messages.size(), 1);
}

TEST(TcpClient, APrinterThatHangsUpMidJobSetsCommErrorThroughTheEvent) {
    LoopbackPrinter printer;
    ASSERT_NE(printer.port(), 0);
    LanJob job(printer.port());
    ASSERT_TRUE(job.link.OpenPrinterPort());

    job.link.LANPrint(QStringLiteral("53303033"));
    ASSERT_TRUE(eventually([&] { return printer.received().size() == 4; }));
    printer.peer()->close();

    // The job goes on line by line, as the firmware stream does, until it sees the failure.
    int lines = 0;
    while (!job.g.CommError && lines < 200) {
        job.link.LANPrint(QStringLiteral("5331"));
        ++lines;
    }
    EXPECT_TRUE(job.g.CommError);
    ASSERT_EQ(job.op.messages.size(), 1);
    // Lines sent after the printer closed reach nobody: the printer resets them (10054), or
    // the close was seen first and the next line is refused (10053).
    const QString& text = job.op.messages[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("LAN Port ERROR!!  Number= 10054\r\n")) ||
                text.startsWith(QStringLiteral("LAN Port ERROR!!  Number= 10053\r\n")))
        << text.toStdString();

    // Further lines are refused quietly; closing lets nothing of this socket speak again.
    job.link.LANPrint(QStringLiteral("5331"));
    job.link.ClosePrinterPort();
    QTest::qWait(50);
    EXPECT_EQ(job.op.messages.size(), 1);
}

// A job that ends while its connection attempt is still under way must not hear of that
// attempt later: its refusal would land in the next job as a LAN error.
TEST(TcpClient, AConnectionLetGoSpeaksNoMore) {
    const quint16 port = refusedPort();
    ASSERT_NE(port, 0);
    QtTcpClient tcp;
    int events = 0;
    tcp.onError = [&](int, const QString&) { ++events; };
    tcp.setRemoteHost(QStringLiteral("127.0.0.1"));
    tcp.setRemotePort(port);

    tcp.connectToPrinter();
    tcp.close();
    QTest::qWait(300);
    EXPECT_EQ(events, 0);

    // The same attempt, kept, is refused and says so.
    tcp.connectToPrinter();
    EXPECT_TRUE(eventually([&] { return events == 1; }, 3000));
    EXPECT_FALSE(tcp.isConnected());
}

TEST(TcpClient, AnAddressOrPortTheSocketCannotUseFailsAtOnceWithCode64) {
    struct Case {
        std::array<std::int16_t, 4> ip;
        std::int16_t port;
        const char* reason;  // the second line of the message
    } cases[] = {
        // not an address: nothing is sent anywhere
        {{300, 0, 0, 1}, 9100, "The printer address 300.0.0.1 is not a valid network address."},
        {{127, 0, 0, 1}, 0, "The printer port 0 is not a valid TCP port."},
        {{127, 0, 0, 1}, -1, "The printer port -1 is not a valid TCP port."},
    };
    for (const auto& c : cases) {
        Globals g;
        InitGlobals(g);
        g.IFType = 4;
        g.LANPrnIP = c.ip;
        g.LANSendPort = c.port;
        VirtualPacer pacer;
        RecordingOperator op;
        RealPorts ports;
        Link link(g, pacer, op, ports.ports());
        EXPECT_FALSE(link.OpenPrinterPort());
        EXPECT_TRUE(g.CommError);
        ASSERT_EQ(op.messages.size(), 1);
        EXPECT_EQ(op.messages[0].text,
                  QStringLiteral("Failed the port open or communication.  Code=64\r\n") +
                      QString::fromLatin1(c.reason));
        EXPECT_TRUE(pacer.waits().empty());
        EXPECT_FALSE(ports.tcp.isConnected());
    }
}

// The LAN message carries the number the printers' service documents list.
TEST(TcpClient, ErrorNumbersAreTheWindowsSocketsNumbers) {
    struct Case {
        QAbstractSocket::SocketError error;
        const char* description;
        int number;
    } cases[] = {
        {QAbstractSocket::ConnectionRefusedError, "Connection refused", 10061},
        {QAbstractSocket::SocketTimeoutError, "Socket operation timed out", 10060},
        {QAbstractSocket::RemoteHostClosedError, "The remote host closed the connection", 10054},
        {QAbstractSocket::NetworkError, "Network unreachable", 10051},
        {QAbstractSocket::NetworkError, "Host unreachable", 10065},
        {QAbstractSocket::NetworkError, "Connection timed out", 10060},
        {QAbstractSocket::HostNotFoundError, "Host not found", 11001},
        {QAbstractSocket::AddressInUseError, "Address already in use", 10048},
        {QAbstractSocket::SocketAccessError, "Permission denied", 10013},
        // No Windows Sockets number fits: Qt's own.
        {QAbstractSocket::NetworkError, "Broken pipe", 7},
        {QAbstractSocket::SocketResourceError, "Out of resources", 4},
        {QAbstractSocket::UnknownSocketError, "Unknown error", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtTcpClient::winsockNumber(c.error, QString::fromLatin1(c.description)), c.number)
            << c.description;
}

// Qt's texts for the network errors in another language, as a loaded translation of Qt
// gives them.
class GermanSocketTexts : public QTranslator {
  public:
    QString translate(const char* context, const char* source, const char* = nullptr,
                      int = -1) const override {
        if (QLatin1String(context) != QLatin1String("QNativeSocketEngine")) return {};
        static const QMap<QString, QString> texts{
            {QStringLiteral("Network unreachable"), QStringLiteral("Das Netzwerk ist nicht erreichbar")},
            {QStringLiteral("Host unreachable"), QStringLiteral("Der Rechner ist nicht erreichbar")},
            {QStringLiteral("Connection timed out"), QStringLiteral("Zeitüberschreitung der Verbindung")},
        };
        return texts.value(QString::fromLatin1(source));
    }
    bool isEmpty() const override { return false; }
};

// Mended: the numbers that Qt tells apart only by its texts keep working with a translation
// of Qt loaded.
TEST(TcpClient, ErrorNumbersDoNotDependOnQtsLanguage) {
    GermanSocketTexts german;
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    struct Case {
        const char* description;
        int number;
    } cases[] = {
        {"Das Netzwerk ist nicht erreichbar", 10051},
        {"Der Rechner ist nicht erreichbar", 10065},
        {"Zeitüberschreitung der Verbindung", 10060},
        {"Network unreachable", 10051},  // a text made before the translation came
        {"Die Leitung ist unterbrochen", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtTcpClient::winsockNumber(QAbstractSocket::NetworkError,
                                             QString::fromUtf8(c.description)),
                  c.number)
            << c.description;
    QCoreApplication::removeTranslator(&german);
}

TEST(TcpClient, SendWithoutAConnectionIsRefused) {
    QtTcpClient tcp;
    EXPECT_FALSE(tcp.isConnected());
    EXPECT_EQ(tcp.bytesPending(), 0);
    EXPECT_THROW(tcp.send(QByteArray("A")), PortError);
    EXPECT_NO_THROW(tcp.close());
}

}  // namespace

/*
 * Tests the printer simulator's command-line parsing and its sample-firmware writer, plus one run
 * of the built program. Option strings are split on spaces into a list for parseSimArgs, and the
 * resulting SimArgs is compared field by field with the expected action, address, port and flags,
 * or with the exact error text. The program test starts the simulator with two --listen addresses
 * and --once. It reads the free ports from its "listening on" lines and connects to each in turn.
 * It checks that the process keeps running until both addresses have had a connection.
 */
#include "SimArgs.h"

#include "srec/SRecChecker.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace tessaron;

namespace {

// Empty parts are skipped, so "" gives an empty list and the table's first row shows the defaults.
QStringList words(const char* s) {
    return QString::fromLatin1(s).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

TEST(SimArgs, Table) {
    using A = SimArgs::Action;
    struct Case {
        const char* args;
        A action;
        const char* host;
        int port;
        int closeAfter;
        bool refuse;
        bool once;
        const char* report;
    } cases[] = {
        {"", A::Serve, "127.0.0.1", 9100, 0, false, false, ""},
        {"--listen 127.0.0.1:0 --once", A::Serve, "127.0.0.1", 0, 0, false, true, ""},
        {"--listen=localhost:9101 --refuse", A::Serve, "127.0.0.1", 9101, 0, true, false, ""},
        {"--listen [::1]:9100 --close-after-lines 50 --report r.json", A::Serve, "::1", 9100, 50,
         false, false, "r.json"},
        {"--close-after-lines=1", A::Serve, "127.0.0.1", 9100, 1, false, false, ""},
        {"--help --bogus", A::Help, "127.0.0.1", 9100, 0, false, false, ""},
        {"--version", A::Version, "127.0.0.1", 9100, 0, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const SimArgs a = parseSimArgs(words(c.args));
        EXPECT_EQ(a.action, c.action) << a.error.toStdString();
        EXPECT_EQ(a.host, QHostAddress(QString::fromLatin1(c.host)));
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.closeAfterLines, c.closeAfter);
        EXPECT_EQ(a.refuse, c.refuse);
        EXPECT_EQ(a.once, c.once);
        EXPECT_EQ(a.reportPath, QString::fromLatin1(c.report));
    }
}

TEST(SimArgs, SeveralAddressesForARack) {
    const SimArgs a =
        parseSimArgs(words("--listen 127.0.0.1:9101 --once --listen [::1]:9102 --listen "
                           "127.0.0.1:0 --listen 127.0.0.1:0"));
    ASSERT_EQ(a.action, SimArgs::Action::Serve) << a.error.toStdString();
    ASSERT_EQ(a.listens.size(), 4);
    EXPECT_EQ(a.listens[0], std::make_pair(QHostAddress(QHostAddress::LocalHost), quint16{9101}));
    EXPECT_EQ(a.listens[1], std::make_pair(QHostAddress(QStringLiteral("::1")), quint16{9102}));
    EXPECT_EQ(a.listens[3].second, 0);                         // free ports, as many as asked
    EXPECT_EQ(a.host, QHostAddress(QHostAddress::LocalHost));  // the first address
    EXPECT_EQ(a.port, 9101);
    const SimArgs twice = parseSimArgs(words("--listen 127.0.0.1:9101 --listen localhost:9101"));
    EXPECT_EQ(twice.action, SimArgs::Action::Error);
    EXPECT_EQ(twice.error, QStringLiteral("--listen localhost:9101 is given twice"));
}

// The program itself: one verdict per connection on each address; with --once it ends once
// every address has had its connection.
TEST(SimProgram, EveryAddressServesItsOwnConnections) {
    // The two "listening on" lines are expected before anything else, so out[2] is the first
    // verdict.
    QProcess sim;
    sim.start(QStringLiteral(TESSARON_SIM_PROGRAM),
              {"--listen", "127.0.0.1:0", "--listen", "127.0.0.1:0", "--once"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    QStringList out;
    auto readLines = [&] {
        while (sim.canReadLine()) out << QString::fromUtf8(sim.readLine()).trimmed();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            readLines();
            return out.size() >= 2;
        },
        10000));
    QList<quint16> ports;
    for (const QString& l : out) {
        ASSERT_TRUE(l.startsWith(QStringLiteral("listening on 127.0.0.1:"))) << l.toStdString();
        // The port is the text after the last colon.
        ports << l.section(QLatin1Char(':'), -1).toUShort();
    }
    ASSERT_NE(ports[0], ports[1]);
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, ports[0]);
    ASSERT_TRUE(first.waitForConnected(5000));
    first.disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            readLines();
            return out.size() >= 3;
        },
        10000));
    EXPECT_TRUE(out[2].startsWith(QStringLiteral("verdict 127.0.0.1:"))) << out[2].toStdString();
    // A short wait gives the program time to end early. It must not end, since --once waits for
    // every address.
    QTest::qWait(300);
    EXPECT_EQ(sim.state(), QProcess::Running);  // the second address has had nothing yet
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, ports[1]);
    ASSERT_TRUE(second.waitForConnected(5000));
    second.disconnectFromHost();
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST(SimArgs, MakeSample) {
    SimArgs a = parseSimArgs(words("--make-sample fw.hex"));
    EXPECT_EQ(a.action, SimArgs::Action::MakeSample);
    EXPECT_EQ(a.samplePath, QStringLiteral("fw.hex"));
    EXPECT_EQ(a.sampleSize, kSampleDefaultBytes);
    // --size may come before --make-sample.
    a = parseSimArgs(words("--size 1289099 --make-sample fw.hex"));
    EXPECT_EQ(a.action, SimArgs::Action::MakeSample);
    EXPECT_EQ(a.sampleSize, 1289099);
}

// Among these, a host name other than localhost is refused, and an IPv6 address needs brackets
// before its port. Ports outside 0 to 65535 fail. --size is only allowed with --make-sample, and
// --make-sample allows no server option.
TEST(SimArgs, UsageErrorsSayWhatIsWrong) {
    struct Case {
        const char* args;
        const char* error;
    } cases[] = {
        {"--bogus", "unknown option \"--bogus\""},
        {"9100", "unknown option \"9100\""},
        {"--listen", "--listen needs a value"},
        {"--listen 9100", "--listen wants HOST:PORT, for example 127.0.0.1:9100; got \"9100\""},
        {"--listen printer.example:9100",
         "--listen wants HOST:PORT, for example 127.0.0.1:9100; got \"printer.example:9100\""},
        {"--listen 127.0.0.1:65536",
         "--listen wants HOST:PORT, for example 127.0.0.1:9100; got \"127.0.0.1:65536\""},
        {"--listen 127.0.0.1:-1",
         "--listen wants HOST:PORT, for example 127.0.0.1:9100; got \"127.0.0.1:-1\""},
        {"--listen ::1:9100",
         "--listen wants HOST:PORT, for example 127.0.0.1:9100; got \"::1:9100\""},
        {"--close-after-lines 0",
         "--close-after-lines wants a whole number of at least 1; got \"0\""},
        {"--close-after-lines x",
         "--close-after-lines wants a whole number of at least 1; got \"x\""},
        {"--refuse=yes", "unknown option \"--refuse=yes\""},
        {"--size 50000", "--size goes with --make-sample"},
        {"--make-sample fw.hex --size -3", "--size wants a whole number of at least 1; got \"-3\""},
        {"--make-sample fw.hex --once",
         "--make-sample takes only --size; it does not start the printer"},
        {"--report", "--report needs a value"},
    };
    for (const auto& c : cases) {
        const SimArgs a = parseSimArgs(words(c.args));
        EXPECT_EQ(a.action, SimArgs::Action::Error) << c.args;
        EXPECT_EQ(a.error, QString::fromLatin1(c.error)) << c.args;
    }
}

// The written file must be exactly the size asked and pass checkFirmware. A missing folder and a
// size below 71 bytes both return false with a message.
TEST(SimArgs, WriteSampleFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.hex"));
    QString message;
    ASSERT_TRUE(writeSampleFile(path, kFirmwareMinBytes, &message)) << message.toStdString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("wrote %1: 39000 bytes, ").arg(path)))
        << message.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.size(), kFirmwareMinBytes);
    EXPECT_TRUE(checkFirmware(bytes).ok());

    EXPECT_FALSE(writeSampleFile(dir.filePath(QStringLiteral("missing/fw.hex")), 50000, &message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("cannot write "))) << message.toStdString();
    EXPECT_FALSE(writeSampleFile(path, 10, &message));
    EXPECT_EQ(message, QStringLiteral("a sample firmware file needs at least 71 bytes, 10 asked"));
}

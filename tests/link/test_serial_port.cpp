// The QSerialPort backend on a pseudo-terminal: the settings reach the driver, bytes arrive
// unchanged, answers are read without an event loop, and a device without modem lines
// reads as a printer that is not ready.

#include "QtPrinters.h"
#include "RealPortSupport.h"
#include "link/ForwardingSerialControl.h"
#include "link/Link.h"
#include "link/LinkTexts.h"
#include "link/QtSerialControl.h"
#include "link/RealPorts.h"
#include "settings/RealPacer.h"
#include "settings/Text.h"
#include "support/Fakes.h"

#include <gtest/gtest.h>

#include <QtGlobal>

// These tests use Linux devices and a pseudo-terminal.
#ifdef Q_OS_LINUX
#include <termios.h>

using namespace tessaron;
using namespace tessaron::test;

namespace {

// The COM number the tests point at their pseudo-terminal.
constexpr int kTestCom = 7;
constexpr const char* kTestComVar = "TESSARON_COM7";

class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()) << "no pseudo-terminal available"; }

    // Opens the control on the pseudo-terminal with these settings.
    void open(const QString& settings) {
        serial.setCommPort(kTestCom);
        serial.setSettings(settings);
        serial.setPortOpen(true);
        ASSERT_TRUE(serial.portOpen());
    }

    termios lineSettings() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(serial.nativeHandle(), &t), 0);
        return t;
    }

    Pty pty;
    ScopedEnv env{kTestComVar, pty.slavePath()};
    QtSerialControl serial;
};

TEST(SerialDevice, ComNumberToDevice) {
    ScopedEnv none1("TESSARON_COM1", QString());
    ScopedEnv none3("TESSARON_COM3", QString());
    ScopedEnv empty4("TESSARON_COM4", QStringLiteral(""));
    ScopedEnv usb5("TESSARON_COM5", QStringLiteral("/dev/ttyUSB0"));
    struct Case {
        int port;
        const char* device;
    } cases[] = {
        {1, "/dev/ttyS0"},
        {3, "/dev/ttyS2"},
        {4, "/dev/ttyS3"},
        {5, "/dev/ttyUSB0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtSerialControl::deviceFor(c.port).toStdString(), c.device) << c.port;
}

TEST(SerialDevice, SettingsTextTable) {
    using S = QSerialPort;
    struct Case {
        const char* text;
        bool ok;
        qint32 baud;
        S::Parity parity;
        S::DataBits bits;
        S::StopBits stop;
    } cases[] = {
        {"19200,N,8,1", true, 19200, S::NoParity, S::Data8, S::OneStop},
        {"9600,E,7,1", true, 9600, S::EvenParity, S::Data7, S::OneStop},
        {"2400,O,8,2", true, 2400, S::OddParity, S::Data8, S::TwoStop},
        {"115200,n,8,1", true, 115200, S::NoParity, S::Data8, S::OneStop},
        {"", false, 0, S::NoParity, S::Data8, S::OneStop},
        {"19200,N,8", false, 0, S::NoParity, S::Data8, S::OneStop},
        {"19200,X,8,1", false, 0, S::NoParity, S::Data8, S::OneStop},
        {"fast,N,8,1", false, 0, S::NoParity, S::Data8, S::OneStop},
        {"0,N,8,1", false, 0, S::NoParity, S::Data8, S::OneStop},
        {"19200,N,9,1", false, 0, S::NoParity, S::Data8, S::OneStop},
        {"19200,N,8,3", false, 0, S::NoParity, S::Data8, S::OneStop},
    };
    for (const auto& c : cases) {
        const auto s = QtSerialControl::parseSettings(QString::fromLatin1(c.text));
        ASSERT_EQ(s.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(s->baud, c.baud) << c.text;
        EXPECT_EQ(s->parity, c.parity) << c.text;
        EXPECT_EQ(s->dataBits, c.bits) << c.text;
        EXPECT_EQ(s->stopBits, c.stop) << c.text;
    }
}

// A pseudo-terminal keeps the speed, the parity sense and the stop bits it is given (it
// forces 8 data bits and no parity whatever it is told, so those are not looked at here).
TEST_F(SerialPortTest, OpenAppliesTheSettingsToTheDriver) {
    struct Case {
        const char* settings;
        speed_t speed;
        bool odd;
        bool twoStop;
    } cases[] = {
        {"19200,N,8,1", B19200, false, false},
        {"9600,E,7,1", B9600, false, false},
        {"2400,O,8,1", B2400, true, false},
        {"115200,N,8,2", B115200, false, true},
    };
    for (const auto& c : cases) {
        open(QString::fromLatin1(c.settings));
        const termios t = lineSettings();
        EXPECT_EQ(::cfgetospeed(&t), c.speed) << c.settings;
        EXPECT_EQ(::cfgetispeed(&t), c.speed) << c.settings;
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd) << c.settings;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop) << c.settings;
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << c.settings << ": no hardware flow control";
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u) << c.settings << ": no XON/XOFF";
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.settings << ": bytes leave untranslated";
        serial.setPortOpen(false);
        EXPECT_FALSE(serial.portOpen());
    }
}

TEST_F(SerialPortTest, BytesArriveUnchangedWithoutAnEventLoop) {
    open(QStringLiteral("19200,N,8,1"));
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
    serial.output(all);  // nothing lets Qt's events run between here and the read
    EXPECT_EQ(pty.read(all.size(), 2000).toHex(), all.toHex());
    EXPECT_EQ(serial.outBufferCount(), 0);
}

TEST_F(SerialPortTest, NoModemLinesReadsAsDsrOffAndSpoilsNothing) {
    open(QStringLiteral("19200,N,8,1"));
    serial.setDTREnable(true);
    EXPECT_FALSE(serial.dsrHolding());
    EXPECT_FALSE(serial.dsrHolding());
    // The refused modem-line requests leave the port fully usable.
    serial.output(QByteArray("AB"));
    EXPECT_EQ(pty.read(2, 2000), QByteArray("AB"));
    EXPECT_EQ(serial.outBufferCount(), 0);
    serial.setDTREnable(false);
    serial.output(QByteArray("C"));
    EXPECT_EQ(pty.read(1, 2000), QByteArray("C"));
}

TEST_F(SerialPortTest, AnswersAreReadAndDiscardedWithoutAnEventLoop) {
    open(QStringLiteral("19200,N,8,1"));
    ASSERT_TRUE(pty.write(QByteArray("A")));
    // The terminal hands the byte over asynchronously; look until it is there.
    ASSERT_TRUE(eventually([&] { return serial.inBufferCount() == 1; }, 2000));
    EXPECT_EQ(serial.input(), QByteArray("A"));
    EXPECT_EQ(serial.inBufferCount(), 0);

    ASSERT_TRUE(pty.write(QByteArray("XYZ")));
    ASSERT_TRUE(eventually([&] { return serial.inBufferCount() == 3; }, 2000));
    serial.clearInBuffer();
    EXPECT_EQ(serial.inBufferCount(), 0);
    EXPECT_TRUE(serial.input().isEmpty());
}

TEST_F(SerialPortTest, ClosedPortTable) {
    // Safe on a closed port: the link clears buffers and drops DTR on close and start-up.
    EXPECT_FALSE(serial.portOpen());
    EXPECT_NO_THROW(serial.clearInBuffer());
    EXPECT_NO_THROW(serial.clearOutBuffer());
    EXPECT_NO_THROW(serial.setDTREnable(false));
    EXPECT_NO_THROW(serial.setPortOpen(false));
    EXPECT_EQ(serial.inBufferCount(), 0);
    EXPECT_TRUE(serial.input().isEmpty());
    // A failure: the link turns these into CommError.
    EXPECT_THROW(serial.dsrHolding(), PortError);
    EXPECT_THROW(serial.output(QByteArray("A")), PortError);
    EXPECT_THROW(serial.outBufferCount(), PortError);
}

TEST_F(SerialPortTest, OpenFailureNamesTheDevice) {
    ScopedEnv missing("TESSARON_COM9", QStringLiteral("/nonexistent/tty-for-tessaron-test"));
    serial.setCommPort(9);
    try {
        serial.setPortOpen(true);
        FAIL() << "opened a device that does not exist";
    } catch (const PortError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("/nonexistent/tty-for-tessaron-test")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(serial.portOpen());

    serial.setCommPort(kTestCom);
    serial.setSettings(QStringLiteral("19200,Q,8,1"));
    try {
        serial.setPortOpen(true);
        FAIL() << "opened with unusable settings";
    } catch (const PortError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("19200,Q,8,1")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(serial.portOpen());
}

// The whole link over the real control: a pseudo-terminal cannot report DSR, so it is a
// printer that is not ready. The settings still reach the driver, and nothing is sent.
TEST_F(SerialPortTest, LinkOpenOnAPseudoTerminalFailsWithCode01) {
    Globals g;
    InitGlobals(g);
    g.IFType = 1;
    g.COMPortNo = kTestCom;
    g.COMBaud = 96;
    g.IFWait = 0;
    VirtualPacer pacer;
    RecordingOperator op;
    RealPorts ports;
    Link link(g, pacer, op, ports.ports());
    // What the interface summary does before any job.
    ports.serial.setCommPort(g.COMPortNo);
    ports.serial.setSettings(SerialSettingsText(g));

    EXPECT_FALSE(link.OpenPrinterPort());
    EXPECT_TRUE(g.CommError);
    ASSERT_EQ(op.messages.size(), 1);
    EXPECT_EQ(op.messages[0].text,
              QStringLiteral("Failed the port open or communication.  Code=01"));
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Communication ERROR!!"));
    ASSERT_TRUE(ports.serial.portOpen());
    termios t{};
    ASSERT_EQ(::tcgetattr(ports.serial.nativeHandle(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));

    // A caller that sends anyway: DSR stays off for the whole second, nothing goes out.
    g.CommError = false;
    link.COMPrint(QStringLiteral("1B5A"));
    EXPECT_TRUE(g.CommError);
    EXPECT_EQ(pacer.nappedMs(), 1000);
    EXPECT_TRUE(pty.read(1, 50).isEmpty());

    link.ClosePrinterPort();
    EXPECT_FALSE(ports.serial.portOpen());
    EXPECT_EQ(op.messages.size(), 1);
}

// The real control with its DSR line read as on, as a printer with modem lines would give.
class ReadyLine : public ForwardingSerialControl {
  public:
    using ForwardingSerialControl::ForwardingSerialControl;
    bool dsrHolding() override { return true; }
};

// A whole job over the real control and the real clock: the command and a line longer than
// one write arrive complete and in order, the blocks of the line following each other with
// no event processing in between.
TEST_F(SerialPortTest, LinkJobBytesArriveInOrderWithLongLinesWhole) {
    Globals g;
    InitGlobals(g);
    g.IFType = 1;
    g.COMPortNo = kTestCom;
    g.IFWait = 0;
    RealPacer pacer;
    RecordingOperator op;
    RealPorts ports;
    ReadyLine line(ports.serial);
    Link link(g, pacer, op, Ports{line, ports.portIo, ports.lpt, ports.tcp});
    line.setCommPort(g.COMPortNo);
    line.setSettings(SerialSettingsText(g));

    ASSERT_TRUE(link.OpenPrinterPort());
    link.SendModeCommand(linktext::kCodeCR);
    QByteArray longLine;
    for (int i = 0; i < 600; ++i) longLine.append(static_cast<char>(255 - i % 256));
    link.COMPrint(StrToHex(longLine));
    EXPECT_FALSE(g.CommError);
    const QByteArray expected =
        QByteArray::fromHex("1B5A4352064D66823341467C545C623155810A0182") + longLine;
    EXPECT_EQ(pty.read(expected.size(), 3000).toHex(), expected.toHex());
    link.ClosePrinterPort();
    EXPECT_FALSE(ports.serial.portOpen());
    EXPECT_TRUE(op.messages.isEmpty());
}

TEST_F(SerialPortTest, LinkOpenOnAMissingDeviceSaysWhichDevice) {
    ScopedEnv missing("TESSARON_COM2", QStringLiteral("/nonexistent/ttyUSB9"));
    Globals g;
    InitGlobals(g);
    g.IFType = 1;
    g.COMPortNo = 2;
    VirtualPacer pacer;
    RecordingOperator op;
    RealPorts ports;
    Link link(g, pacer, op, ports.ports());
    ports.serial.setCommPort(2);
    ports.serial.setSettings(SerialSettingsText(g));

    EXPECT_FALSE(link.OpenPrinterPort());
    EXPECT_TRUE(g.CommError);
    ASSERT_EQ(op.messages.size(), 1);
    const QString text = op.messages[0].text;
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Failed the port open or communication.  Code=FF\r\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/nonexistent/ttyUSB9"))) << text.toStdString();
    link.ClosePrinterPort();
}

}  // namespace

#endif  // Q_OS_LINUX

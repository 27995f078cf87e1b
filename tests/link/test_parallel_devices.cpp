// The parallel backends on this machine: the ppdev register access and the system's printer
// device. No parallel port is needed: the failures are real (a missing device, a device that
// is not a parallel port, a device that refuses every write), and a plain file stands in for
// a printer device that takes every byte.

#include "QtPrinters.h"
#include "RealPortSupport.h"
#include "link/Link.h"
#include "link/LinkTexts.h"
#include "link/LpDevice.h"
#include "link/PpdevPortIo.h"
#include "link/RealPorts.h"
#include "support/Fakes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

// These tests use Linux devices and a pseudo-terminal.
#ifdef Q_OS_LINUX

#include <fcntl.h>
#include <linux/lp.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaron;
using namespace tessaron::test;

namespace {

QString portErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PortError& e) {
        return e.message();
    }
    return {};
}

// A printer job owner on the real ports with the virtual clock.
struct ParallelJob {
    ParallelJob() {
        InitGlobals(g);
        g.IFType = 2;
        g.LPTPortNo = 1;
        g.LPTBaseAddr = 888;
    }
    Globals g;
    VirtualPacer pacer;
    RecordingOperator op;
    RealPorts ports;
    Link link{g, pacer, op, ports.ports()};
};

// --- Direct register access ----------------------------------------------------------------

TEST(PpdevPortIo, BaseAddressToDevice) {
    ScopedEnv none1("TESSARON_PARPORT1", QString());
    ScopedEnv none3("TESSARON_PARPORT3", QString());
    ScopedEnv card2("TESSARON_PARPORT2", QStringLiteral("/dev/parport5"));
    struct Case {
        std::uint16_t base;
        const char* device;
    } cases[] = {
        {0x378, "/dev/parport0"},
        {0x278, "/dev/parport5"},
        {0x3BC, "/dev/parport2"},
        {0x300, ""},
        {0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PpdevPortIo::deviceFor(c.base).toStdString(), c.device) << std::hex << c.base;
}

// A tree of the kernel's parallel port information in a folder of the test's own.
struct FakeProc {
    FakeProc() { EXPECT_TRUE(dir.isValid()); }
    void port(int n, const QByteArray& baseAddr, const QByteArray& active = {}) {
        const QString folder = dir.path() + QStringLiteral("/sys/dev/parport/parport%1").arg(n);
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/devices")));
        write(folder + QStringLiteral("/base-addr"), baseAddr);
        if (!active.isNull()) write(folder + QStringLiteral("/devices/active"), active);
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString root() const { return dir.path(); }
    QTemporaryDir dir;
};

// The kernel numbers ports as it finds them: a card found before the mainboard's port makes
// 378 hex parport1. The base address decides; only where the kernel lists no ports at all,
// the usual numbers. Mended: a port the kernel does not list at that address is no port,
// rather than the usual number, which may be another address's port under a second name.
TEST(PpdevPortIo, BaseAddressToTheKernelsPortNumber) {
    ScopedEnv none1("TESSARON_PARPORT1", QString());
    ScopedEnv none2("TESSARON_PARPORT2", QString());
    ScopedEnv none3("TESSARON_PARPORT3", QString());
    FakeProc proc;
    proc.port(0, "632\t1656\n");  // 278 hex
    proc.port(1, "888\t1912\n");  // 378 hex
    proc.port(2, "49152\t-1\n");  // a PCI card elsewhere
    FakeProc none;
    struct Case {
        std::uint16_t base;
        QString root;
        const char* device;
    } cases[] = {
        {0x378, proc.root(), "/dev/parport1"}, {0x278, proc.root(), "/dev/parport0"},
        {0x3BC, proc.root(), ""},  // not listed, though the kernel lists others: no port
        {0x378, none.root(), "/dev/parport0"},  // no ports listed at all
        {0x3BC, none.root(), "/dev/parport2"}, {0x300, proc.root(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PpdevPortIo::deviceFor(c.base, c.root).toStdString(), c.device)
            << std::hex << c.base;
}

// A parallel port driver stand-in: every request succeeds, except that the claim sleeps
// while the port is taken, as the kernel's does (only a signal or the holder ends it).
class TakenParport : public PpdevPortIo {
  public:
    int heldForMs = -1;  // the holder lets go after this long; -1: never
    QStringList requests;

  protected:
    int portControl(int, unsigned long request, void* arg) override {
        if (request == PPRSTATUS) *static_cast<unsigned char*>(arg) = 0xD8;  // ready
        if (request != PPCLAIM) return 0;
        requests << QStringLiteral("claim");
        timespec limit{};
        const int ms = heldForMs < 0 ? 10000 : heldForMs;  // 10 s: a safety net, not a wait
        limit.tv_sec = ms / 1000;
        limit.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
        // An empty set of descriptors: sleeps until the time is up or a signal comes.
        if (::ppoll(nullptr, 0, &limit, nullptr) < 0) return -1;  // errno EINTR
        return heldForMs < 0 ? (errno = EIO, -1) : 0;
    }
};

// The claim of a port another holder keeps never hangs the open: it gives up with Code=FF
// and says the port is in use, by whom when the kernel tells. A holder that lets go in time
// leaves the port to us.
TEST(PpdevPortIo, APortKeptByAnotherHolderFailsTheOpenInsteadOfHanging) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath(QStringLiteral("parport"));
    FakeProc::write(device, {});
    ScopedEnv env("TESSARON_PARPORT1", device);
    FakeProc withHolder;
    withHolder.port(0, "888\t1912\n", "lp\n");
    FakeProc noHolder;
    noHolder.port(0, "888\t1912\n", "none\n");
    struct Case {
        const char* name;
        QString procRoot;
        int heldForMs;
        QString message;  // empty: the open succeeds
    } cases[] = {
        {"held by the printer driver", withHolder.root(), -1,
         QStringLiteral("Failed the port open or communication.  Code=FF\r\nThe parallel port ") +
             device + QStringLiteral(" is in use by lp.")},
        {"held, the kernel names nobody", noHolder.root(), -1,
         QStringLiteral("Failed the port open or communication.  Code=FF\r\nThe parallel port ") +
             device + QStringLiteral(" is in use by another driver or program.")},
        {"let go within the limit", withHolder.root(), 50, QString()},
    };
    for (const auto& c : cases) {
        TakenParport port;
        port.setProcRoot(c.procRoot);
        port.setClaimLimitMs(300);
        port.heldForMs = c.heldForMs;
        Globals g;
        InitGlobals(g);
        g.IFType = 2;
        g.VirtualLPT = false;
        g.LPTBaseAddr = 0x378;
        VirtualPacer pacer;
        RecordingOperator op;
        FakeSerial serial{pacer};
        FakeLpt lpt;
        FakeTcp tcp;
        Link link(g, pacer, op, Ports{serial, port, lpt, tcp});

        const bool opened = link.OpenPrinterPort();
        EXPECT_EQ(opened, c.message.isEmpty()) << c.name;
        EXPECT_EQ(port.isClaimed(), opened) << c.name;
        EXPECT_FALSE(port.requests.isEmpty()) << c.name;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(op.messages.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(op.messages.size(), 1) << c.name;
            EXPECT_EQ(op.messages[0].text, c.message) << c.name;
        }
        link.ClosePrinterPort();
        EXPECT_FALSE(port.isClaimed()) << c.name;
    }
    EXPECT_EQ(PpdevPortIo::kClaimLimitMs, 2000);
}

// The message for an address the kernel lists no port at names the ports it does list.
TEST(PpdevPortIo, AnAddressWithoutAPortListsTheKernelsPorts) {
    ScopedEnv none2("TESSARON_PARPORT2", QString());
    FakeProc proc;
    proc.port(0, "888\t1912\n");
    proc.port(1, "49152\t-1\n");
    FakeProc none;
    struct Case {
        QString root;
        QString message;
    } cases[] = {
        {proc.root(), QStringLiteral("There is no parallel port at address 278; the system has "
                                     "/dev/parport0 at 378, /dev/parport1 at C000.")},
        // No ports listed at all: the usual device is tried, and it is not there.
        {none.root(), QStringLiteral("Cannot open the parallel port /dev/parport1: ")},
    };
    for (const auto& c : cases) {
        PpdevPortIo io;
        io.setProcRoot(c.root);
        const QString error = portErrorOf([&] { io.InitPortIO(0x278); });
        EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
        EXPECT_FALSE(io.isClaimed());
    }
}

TEST(PpdevPortIo, APortThatCannotBeHadSaysWhichAndWhy) {
    struct Case {
        const char* what;
        const char* device;  // for LPT1
        std::uint16_t base;
        QString mustName;
    } cases[] = {
        {"missing device", "/nonexistent/parport-for-tessaron-test", 0x378,
         QStringLiteral("/nonexistent/parport-for-tessaron-test")},
        {"not a parallel port", "/dev/null", 0x378, QStringLiteral("/dev/null")},
        {"no port at that address", "/dev/null", 0x300, QStringLiteral("300")},
    };
    for (const auto& c : cases) {
        ScopedEnv device("TESSARON_PARPORT1", QString::fromLatin1(c.device));
        PpdevPortIo io;
        const QString error = portErrorOf([&] { io.InitPortIO(c.base); });
        EXPECT_TRUE(error.contains(c.mustName)) << c.what << ": " << error.toStdString();
        EXPECT_FALSE(io.isClaimed()) << c.what;
    }
}

TEST(PpdevPortIo, RegistersNeedAClaimedPort) {
    PpdevPortIo io;
    EXPECT_NO_THROW(io.ShutdownPortIO());  // the link shuts down what it may never have opened
    EXPECT_FALSE(portErrorOf([&] { io.GetPortVal(0x379); }).isEmpty());
    EXPECT_FALSE(portErrorOf([&] { io.SetPortVal(0x378, 0x1B); }).isEmpty());
}

TEST(PpdevPortIo, LinkOpenFailsAndNamesTheDevice) {
    ScopedEnv device("TESSARON_PARPORT1", QStringLiteral("/nonexistent/parport0"));
    ParallelJob job;
    job.g.VirtualLPT = false;
    EXPECT_FALSE(job.link.OpenPrinterPort());
    EXPECT_TRUE(job.g.CommError);
    ASSERT_EQ(job.op.messages.size(), 1);
    const QString text = job.op.messages[0].text;
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Failed the port open or communication.  Code=FF\r\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/nonexistent/parport0"))) << text.toStdString();
    EXPECT_NO_THROW(job.link.ClosePrinterPort());
    EXPECT_EQ(job.op.messages.size(), 1);
}

// --- Permissions ---------------------------------------------------------------------------

// A port the system refuses this user: the code (FF, or 00 for the printer device), the
// reason, and what to do on Linux. The device is a file nobody but its owner may open, tried
// as an unprivileged user.
TEST(PortPermissions, ARefusedPortSaysWhichGroupTheUserNeeds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
    const QString device = dir.filePath(QStringLiteral("port"));
    {
        QFile f(device);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(device, QFile::Permissions()));

    struct Case {
        const char* name;
        const char* variable;
        std::function<void(Globals&)> select;
        QString hint;
        const char* code = "FF";
    } cases[] = {
        {"serial port", "TESSARON_COM9",
         [](Globals& g) {
             g.IFType = 1;
             g.COMPortNo = 9;
         },
         linktext::kSerialPermissionHint},
        {"parallel port, direct access", "TESSARON_PARPORT1",
         [](Globals& g) {
             g.IFType = 2;
             g.VirtualLPT = false;
         },
         linktext::kParallelPermissionHint},
        {"parallel port, system printer device", "TESSARON_LPT1",
         [](Globals& g) {
             g.IFType = 2;
             g.VirtualLPT = true;
         },
         linktext::kParallelPermissionHint, "00"},
    };
    for (const auto& c : cases) {
        ScopedEnv env(c.variable, device);
        const QString text = runUnprivileged([&] {
            ParallelJob job;
            c.select(job.g);
            job.ports.serial.setCommPort(job.g.COMPortNo);
            job.link.OpenPrinterPort();
            job.link.ClosePrinterPort();
            return job.op.messages.size() == 1
                       ? job.op.messages[0].text
                       : QStringLiteral("<%1 messages>").arg(job.op.messages.size());
        });
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 3) << c.name << ": " << text.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Failed the port open or communication.  Code=") +
                                QString::fromLatin1(c.code))
            << c.name;
        EXPECT_TRUE(lines[1].contains(device)) << c.name << ": " << text.toStdString();
        EXPECT_TRUE(lines[1].contains(QString::fromLocal8Bit(std::strerror(EACCES))))
            << c.name << ": " << text.toStdString();
        EXPECT_EQ(lines[2], c.hint) << c.name;
    }
}

// --- System printer device -----------------------------------------------------------------

TEST(LpDevice, PortNameToDevice) {
    ScopedEnv none1("TESSARON_LPT1", QString());
    ScopedEnv none3("TESSARON_LPT3", QString());
    ScopedEnv usb2("TESSARON_LPT2", QStringLiteral("/dev/usb/lp0"));
    struct Case {
        const char* name;
        const char* device;
    } cases[] = {
        {"LPT1:", "/dev/lp0"}, {"LPT2:", "/dev/usb/lp0"},
        {"LPT3:", "/dev/lp2"}, {"LPT3", "/dev/lp2"},
        {"COM1:", ""},         {"LPT:", ""},
        {"LPT10:", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LpDevice::deviceFor(QString::fromLatin1(c.name)).toStdString(), c.device)
            << c.name;
}

// A printer device whose driver keeps its flags as the kernel's lp driver does: a plain
// file stands in for the device, the flag requests are kept here.
class FlaggedLpDevice : public LpDevice {
  public:
    explicit FlaggedLpDevice(int flags) : flags(flags) {}
    ~FlaggedLpDevice() override { close(); }
    int flags;
    QStringList requests;

  protected:
    int getFlags(int, int& out) override {
        requests << QStringLiteral("get");
        out = flags;
        return 0;
    }
    int setFlag(int, unsigned long request, int on) override {
        const int bit = request == LPABORT ? LP_ABORT : request == LPCAREFUL ? LP_CAREFUL : 0;
        requests << QStringLiteral("%1 %2").arg(bit == LP_ABORT ? "abort" : "careful").arg(on);
        flags = on != 0 ? (flags | bit) : (flags & ~bit);
        return 0;
    }
};

// The device reports printer errors to us while we hold it, and is left as it was found for
// the spooler and every other program once we close it.
TEST(LpDevice, TheDevicesFlagsArePutBackOnClose) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("printer"));
    QFile create(path);
    ASSERT_TRUE(create.open(QIODevice::WriteOnly));
    create.close();
    ScopedEnv device("TESSARON_LPT1", path);

    struct Case {
        const char* name;
        int before;
    } cases[] = {
        {"neither flag", 0},
        {"careful already, and a flag of the driver's own", LP_CAREFUL | LP_ABORTOPEN},
        {"both", LP_ABORT | LP_CAREFUL},
    };
    for (const auto& c : cases) {
        FlaggedLpDevice lpt(c.before);
        lpt.open(QStringLiteral("LPT1:"));
        EXPECT_EQ(lpt.flags & (LP_ABORT | LP_CAREFUL), LP_ABORT | LP_CAREFUL) << c.name;
        lpt.writeByte(0x41);
        lpt.close();
        EXPECT_EQ(lpt.flags, c.before) << c.name;
        EXPECT_EQ(lpt.requests.first(), QStringLiteral("get")) << c.name;
        // A second close changes nothing more.
        const QStringList requests = lpt.requests;
        lpt.close();
        EXPECT_EQ(lpt.requests, requests) << c.name;
    }
}

TEST(LpDevice, EveryByteReachesTheDevice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("printer"));
    QFile create(path);
    ASSERT_TRUE(create.open(QIODevice::WriteOnly));
    create.close();
    ScopedEnv device("TESSARON_LPT1", path);

    LpDevice lpt;
    lpt.open(QStringLiteral("LPT1:"));
    EXPECT_TRUE(lpt.isOpen());
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(static_cast<char>(i));
        lpt.writeByte(static_cast<std::uint8_t>(i));
    }
    lpt.close();
    EXPECT_FALSE(lpt.isOpen());

    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toHex(), all.toHex());
}

TEST(LpDevice, FailuresSayWhichDeviceAndWhy) {
    ScopedEnv missing("TESSARON_LPT1", QStringLiteral("/nonexistent/lp-for-tessaron-test"));
    ScopedEnv full("TESSARON_LPT2", QStringLiteral("/dev/full"));
    LpDevice lpt;

    EXPECT_TRUE(portErrorOf([&] {
                    lpt.open(QStringLiteral("LPT1:"));
                }).contains(QStringLiteral("/nonexistent/lp-for-tessaron-test")));
    EXPECT_FALSE(lpt.isOpen());
    EXPECT_FALSE(portErrorOf([&] { lpt.open(QStringLiteral("PRN")); }).isEmpty());
    EXPECT_FALSE(portErrorOf([&] { lpt.writeByte(0x41); }).isEmpty());  // nothing open

    lpt.open(QStringLiteral("LPT2:"));  // a device that refuses every write
    const QString refused = portErrorOf([&] { lpt.writeByte(0x41); });
    EXPECT_TRUE(refused.contains(QStringLiteral("/dev/full"))) << refused.toStdString();
    EXPECT_NO_THROW(lpt.close());
    EXPECT_NO_THROW(lpt.close());
}

// A printer that holds BUSY without an error, played by a pipe whose reader never reads:
// the device takes what fits, then the link waits for the printer on its own clock, events
// running, and gives up after the time limit instead of sitting in a write for good. The
// device's flags are put back when the link closes. A pipe nobody has open for reading
// fails the open at once instead of waiting for a reader.
TEST(LpDevice, ABusyDeviceIsGivenUpAfterTheTimeLimitAndLeftAsItWasFound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("lp0"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    ScopedEnv device("TESSARON_LPT1", path);

    Globals g;
    InitGlobals(g);
    g.IFType = 2;
    g.VirtualLPT = true;
    g.LPTPortNo = 1;
    g.IFWait = 0;
    VirtualPacer pacer;
    int events = 0;
    pacer.onEvents = [&] { ++events; };
    RecordingOperator op;
    FakeSerial serial{pacer};
    FakePortIo portIo{pacer};
    FakeTcp tcp;
    FlaggedLpDevice lpt(LP_CAREFUL);
    Link link(g, pacer, op, Ports{serial, portIo, lpt, tcp});

    {
        SCOPED_TRACE("nobody reads the pipe");
        EXPECT_FALSE(link.OpenPrinterPort());
        ASSERT_EQ(op.messages.size(), 1);
        EXPECT_TRUE(op.messages[0].text.startsWith(
            QStringLiteral("Failed the port open or communication.  Code=00\r\n"
                           "Cannot open the printer device ") +
            path))
            << op.messages[0].text.toStdString();
        link.ClosePrinterPort();
        op.messages.clear();
    }

    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int capacity = ::fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GE(capacity, 4096);
    ASSERT_TRUE(link.OpenPrinterPort());
    EXPECT_EQ(lpt.flags & (LP_ABORT | LP_CAREFUL), LP_ABORT | LP_CAREFUL);
    const QByteArray job = QByteArray(capacity + 100, 'A');
    events = 0;
    const std::int64_t start = pacer.NowMs();
    link.LPTPrint(QString::fromLatin1(job.toHex().toUpper()));
    const std::int64_t took = pacer.NowMs() - start;
    EXPECT_TRUE(g.CommError);
    EXPECT_GE(took, Link::kLptReadyAfterMs);
    EXPECT_LT(took, Link::kLptReadyAfterMs + 100);
    EXPECT_GT(events, 5);  // the window is kept alive while the printer is busy
    link.ClosePrinterPort();
    EXPECT_FALSE(lpt.isOpen());
    EXPECT_EQ(lpt.flags, LP_CAREFUL);

    QByteArray arrived(capacity + 200, '\0');
    const ssize_t n = ::read(reader, arrived.data(), static_cast<size_t>(arrived.size()));
    EXPECT_EQ(n, capacity);  // what fitted, and nothing after the printer was given up
    ::close(reader);
    EXPECT_TRUE(op.messages.isEmpty());  // the caller reports the failed send
}

// Mended: a write the system refuses is a failed send, not a silent loss.
TEST(LpDevice, LinkOutputToADeviceThatRefusesSetsCommError) {
    ScopedEnv full("TESSARON_LPT2", QStringLiteral("/dev/full"));
    ParallelJob job;
    job.g.VirtualLPT = true;
    job.g.LPTPortNo = 2;
    ASSERT_TRUE(job.link.OpenPrinterPort());
    job.link.SendModeCommand(linktext::kCodeDB);
    EXPECT_TRUE(job.g.CommError);
    ASSERT_EQ(job.op.messages.size(), 1);
    EXPECT_EQ(job.op.messages[0].text, QStringLiteral("Failed the data output."));
    job.link.ClosePrinterPort();
    EXPECT_FALSE(job.ports.lpt.isOpen());
}

// Mended: the code stays 00, and the system's reason comes with it.
TEST(LpDevice, LinkOpenOfAMissingDeviceFailsWithCode00AndTheReason) {
    ScopedEnv missing("TESSARON_LPT1", QStringLiteral("/nonexistent/lp0"));
    ParallelJob job;
    job.g.VirtualLPT = true;
    EXPECT_FALSE(job.link.OpenPrinterPort());
    EXPECT_TRUE(job.g.CommError);
    ASSERT_EQ(job.op.messages.size(), 1);
    EXPECT_EQ(job.op.messages[0].text,
              QStringLiteral("Failed the port open or communication.  Code=00\r\n"
                             "Cannot open the printer device /nonexistent/lp0: ") +
                  QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_TRUE(job.pacer.waits().empty());
}

}  // namespace

#endif  // Q_OS_LINUX

#include "cli/PortsList.h"
#include "support/CliInProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tessaron;
using namespace tessaron::cli;

namespace {

bool put(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

}  // namespace

// The kernel's view in a tree of the test's own: two parallel ports, one held and one whose
// device node is missing, and printer devices of the port and of USB, counted as people count.
TEST(PortsList, ParallelPortsAndPrinterDevicesAsTheKernelListsThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PortsRoots roots;
    roots.proc = dir.filePath("proc");
    roots.dev = dir.filePath("dev");
    roots.sys = dir.filePath("sys");
    roots.serialFromQt = false;
    const QString pp = roots.proc + "/sys/dev/parport/";
    ASSERT_TRUE(put(pp + "parport0/base-addr", "888\t1912\n"));
    ASSERT_TRUE(put(pp + "parport0/modes", "PCSPP,TRISTATE,EPP\n"));
    ASSERT_TRUE(put(pp + "parport0/devices/active", "lp0\n"));
    ASSERT_TRUE(put(pp + "parport1/base-addr", "632\t1656\n"));
    ASSERT_TRUE(put(pp + "parport1/modes", "PCSPP\n"));
    ASSERT_TRUE(put(pp + "parport1/devices/active", "none\n"));
    ASSERT_TRUE(put(pp + "default/spintime", "500\n"));
    for (const char* node : {"parport0", "lp0", "lp10", "lp2", "lpx", "usb/lp0", "usb/hiddev0"})
        ASSERT_TRUE(put(roots.dev + "/" + node, ""));

    const QList<PortEntry> ports = listPorts(roots);
    QStringList devices;
    for (const PortEntry& e : ports) devices << e.device.mid(roots.dev.size());
    EXPECT_EQ(devices, QStringList({"/parport0", "/parport1", "/lp0", "/lp2", "/lp10", "/usb/lp0"}));
    ASSERT_EQ(ports.size(), 6);
    EXPECT_EQ(ports[0].kind, PortEntry::Kind::Parallel);
    EXPECT_EQ(ports[0].baseAddress, QStringLiteral("378"));
    EXPECT_EQ(ports[0].modes, QStringLiteral("PCSPP,TRISTATE,EPP"));
    EXPECT_EQ(ports[0].holder, QStringLiteral("lp0"));
    EXPECT_EQ(ports[1].baseAddress, QStringLiteral("278"));
    EXPECT_TRUE(ports[1].holder.isEmpty());
    EXPECT_FALSE(ports[1].mayOpen);  // no /dev/parport1
    EXPECT_TRUE(ports[1].reason.contains(QStringLiteral("ppdev")));
    EXPECT_EQ(ports[5].kind, PortEntry::Kind::Printer);

    QString text;
    QTextStream out(&text);
    printPorts(ports, out);
    EXPECT_TRUE(text.contains(QStringLiteral("Serial ports (--serial DEVICE):\n  none\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/parport0: base address 378, modes PCSPP,TRISTATE,EPP, held by lp0")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/parport1: base address 278, modes PCSPP, free, you may not open it")))
        << text.toStdString();
}

// A refused node names the group that may open it; the listing tells which one to join.
TEST(PortsList, ARefusedPortNamesTheGroupToJoin) {
    PortEntry e;
    e.kind = PortEntry::Kind::Serial;
    e.device = QStringLiteral("/dev/ttyS1");
    e.reason = QStringLiteral("Permission denied");
    e.group = QStringLiteral("dialout");
    QString text;
    QTextStream out(&text);
    printPorts({e}, out);
    EXPECT_TRUE(text.contains(QStringLiteral(
        "  /dev/ttyS1: you may not open it (Permission denied): join the dialout group (sudo "
        "usermod -aG dialout USER, then log in again)\n")))
        << text.toStdString();
}

// A printer device path goes to the job as the device of an LPT number of its own.
TEST(PortsList, APrinterDevicePathReachesTheJob) {
    QTemporaryDir dir;
    cli::CliContext ctx;
    ctx.programDir = dir.path();
    const test::CliOutcome r = test::runCliInProcess(
        {"clear", "nv-user", "--parallel", "/dev/usb/lp97", "--no-journal"}, ctx);
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_EQ(qEnvironmentVariable("TESSARON_LPT1"), QStringLiteral("/dev/usb/lp97"));
}

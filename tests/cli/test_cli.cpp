/*
 * Tests the command-line front end at three depths: parseCliArgs alone over a table of argument
 * lists, the runner in process for usage errors, version text and the check command on damaged
 * S-record files, and the whole load and clear paths over loopback TCP into a SimServer. Every
 * in-process run goes through run(), which forwards the arguments and a CliContext to
 * runCliInProcess and returns exit code, stdout and stderr. The end-to-end fixture gives that
 * context a temporary program directory and a scaled pacer. It starts the simulator before each
 * run and reads the simulator's verdicts afterwards.
 */
#include "cli/CliArgs.h"
#include "cli/CliRunner.h"
#include "support/CliInProcess.h"
#include "SimServer.h"
#include "settings/ScaledPacer.h"
#include "srec/SampleFirmware.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tessaron;
using namespace tessaron::cli;

namespace {

using CliRun = test::CliOutcome;
using test::writeFile;

// Tests that need a program directory or a pacer pass their own context; the rest use a
// default-constructed one.
CliRun run(const QStringList& args, const CliContext& ctx = {}) {
    return test::runCliInProcess(args, ctx);
}

}  // namespace

// Each case pairs an argument list with whether parsing must succeed; after the table, three
// parses are inspected field by field.
TEST(CliArgs, Table) {
    struct Case {
        QStringList args;
        bool ok;
    } cases[] = {
        {{}, false},
        {{"--help"}, true},
        {{"--version"}, true},
        {{"load"}, false},
        {{"load", "fw.hex"}, true},
        {{"load", "fw.hex", "--lan", "127.0.0.1"}, true},
        {{"load", "fw.hex", "--lan", "127.0.0.1:9101", "--serial-no", "26X0001", "--no-cr",
          "--close-wait", "0"},
         true},
        {{"load", "fw.hex", "--lan", "127.0.0.1:0"}, false},
        {{"load", "fw.hex", "--lan", "127.0.0.1:10000"}, false},
        {{"load", "fw.hex", "--lan", "256.0.0.1"}, false},
        {{"load", "fw.hex", "--lan", "printer.local"}, true},
        {{"load", "fw.hex", "--lan", "-printer"}, false},
        {{"load", "fw.hex", "--lan", "10.0.0"}, false},
        {{"load", "fw.hex", "--lan", "127.0.0.1", "--serial", "COM1"}, true},
        {{"load", "fw.hex", "--lan", "127.0.0.1", "--lan", "localhost"}, false},  // one printer twice
        {{"load", "fw.hex", "--no-check", "--report", "r.json"}, true},
        {{"load", "fw.hex", "--report"}, false},
        {{"check", "fw.hex", "--no-check"}, false},
        {{"clear", "nv-user", "--lan", "10.0.0.5", "--lan", "10.0.0.6", "--report", "r.json"}, true},
        {{"load", "fw.hex", "--serial", "COM3", "--baud", "9600", "--parity", "even", "--bits", "7",
          "--response-check"},
         true},
        {{"load", "fw.hex", "--serial", "/dev/ttyUSB0"}, true},
        {{"load", "fw.hex", "--serial", "COM16"}, false},
        {{"load", "fw.hex", "--serial", "COM1", "--baud", "9601"}, false},
        {{"load", "fw.hex", "--baud", "9600"}, false},
        {{"load", "fw.hex", "--parallel", "LPT2", "--direct"}, true},
        {{"load", "fw.hex", "--parallel", "LPT4"}, false},
        {{"load", "fw.hex", "--parallel", "/dev/usb/lp0"}, true},
        {{"clear", "nv-user", "--parallel", "/dev/lp1", "--parallel", "/dev/usb/lp12"}, true},
        {{"load", "fw.hex", "--parallel", "/dev/usb/lp0", "--direct"}, false},  // no registers
        {{"load", "fw.hex", "--parallel", "/dev/ttyS0"}, false},
        {{"load", "fw.hex", "--parallel", "/dev/usb/lp"}, false},
        {{"ports"}, true},
        {{"ports", "--lan", "10.0.0.5"}, false},
        {{"load", "fw.hex", "--direct"}, false},
        {{"load", "fw.hex", "--close-wait", "11"}, false},
        {{"load", "fw.hex", "--close-wait"}, false},
        {{"load", "fw.hex", "--settings", "x.ini"}, true},
        {{"serial-no", "26X0001", "--lan", "127.0.0.1"}, true},
        {{"serial-no"}, false},
        {{"serial-no", "26X0001", "--no-cr"}, false},
        {{"clear", "nv-bit-image"}, true},
        {{"clear", "nv-user", "--parallel", "LPT1"}, true},
        {{"clear", "nv-all"}, false},
        {{"check", "fw.hex"}, true},
        {{"check", "fw.hex", "--lan", "127.0.0.1"}, false},
        {{"flash"}, false},
        // The journal and the ledger.
        {{"load", "fw.hex", "--serial-no", "auto", "--serial-prefix", "27A", "--journal", "j.db"}, true},
        {{"serial-no", "AUTO", "--journal", "postgresql://line@db1:5432/tessaron"}, true},
        {{"serial-no", "26X0001", "--reuse-serial", "--no-journal"}, true},
        {{"clear", "nv-user", "--no-journal"}, true},
        {{"load", "fw.hex", "--serial-no", "auto", "--no-journal"}, false},
        {{"load", "fw.hex", "--serial-prefix", "27A"}, false},     // only with auto
        // A series that makes no serial number with four digits.
        {{"serial-no", "auto", "--serial-prefix", "27"}, false},
        {{"serial-no", "auto", "--serial-prefix", "ABCDEFG"}, false},
        {{"serial-no", "auto", "--serial-prefix", "2\t7A"}, false},
        {{"serial-no", "auto", "--serial-prefix", "ABCDEF"}, true},
        {{"journal", "--init", "j.db"}, true},
        {{"journal", "--init", "j.db", "--journal", "k.db"}, false},
        {{"journal", "--init", "j.db", "--csv"}, false},
        {{"journal", "--init"}, false},
        {{"load", "fw.hex", "--init", "j.db"}, false},
        {{"load", "fw.hex", "--serial-no", "auto", "--reuse-serial"}, false},
        {{"load", "fw.hex", "--reuse-serial"}, false},             // no number to reuse
        {{"load", "fw.hex", "--journal", "j.db", "--no-journal"}, false},
        {{"load", "fw.hex", "--journal", " "}, false},
        {{"check", "fw.hex", "--journal", "j.db"}, false},
        {{"journal"}, true},
        {{"journal", "--journal", "j.db", "--last", "5", "--serial", "26X0001", "--csv"}, true},
        {{"journal", "--json", "--json"}, true},
        {{"journal", "--csv", "--json"}, false},
        {{"journal", "--last", "0"}, false},
        {{"journal", "--last", "x"}, false},
        {{"journal", "--release", "26X0001"}, true},
        {{"journal", "--release", "26X0001", "--csv"}, false},
        {{"journal", "--no-journal"}, false},
        {{"journal", "--lan", "10.0.0.5"}, false},
    };
    // Every refusal must carry an error text, so a user never gets a bare failure; the joined
    // arguments identify a failing case in the output.
    for (const auto& c : cases) {
        const CliParse p = parseCliArgs(c.args);
        EXPECT_EQ(p.ok, c.ok) << c.args.join(' ').toStdString() << " -> " << p.error.toStdString();
        if (!p.ok) {
            EXPECT_FALSE(p.error.isEmpty());
        }
    }
    // One address with a port, so the single link holds both the split octets and 9101, and an
    // explicit number leaves serialAuto off.
    const CliParse p = parseCliArgs({"load", "fw.hex", "--lan", "127.0.0.1:9101", "--serial-no",
                                     "26X0001", "--no-cr", "--close-wait", "0"});
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.command.links.size(), 1);
    EXPECT_EQ(p.command.links[0].link, LinkKind::Lan);
    EXPECT_EQ(p.command.links[0].lanPort, 9101);
    EXPECT_EQ(p.command.links[0].lanOctets[0], 127);
    EXPECT_EQ(p.command.serialNo.value_or(QString()), QStringLiteral("26X0001"));
    EXPECT_TRUE(p.command.noCr);
    EXPECT_EQ(p.command.closeWait.value_or(-1), 0);
    EXPECT_FALSE(p.command.serialAuto);
    // A device path under /dev/usb is kept as the link's device rather than mapped to an LPT
    // number, direct access stays off, and linkName shows the path itself.
    const CliParse usb = parseCliArgs({"load", "fw.hex", "--parallel", "/dev/usb/lp0"});
    ASSERT_TRUE(usb.ok);
    EXPECT_EQ(usb.command.links[0].link, LinkKind::Parallel);
    EXPECT_EQ(usb.command.links[0].lptDevice, QStringLiteral("/dev/usb/lp0"));
    EXPECT_FALSE(usb.command.links[0].direct);
    EXPECT_EQ(linkName(usb.command.links[0]), QStringLiteral("/dev/usb/lp0"));
    // "auto" is no number: it asks the ledger.
    const CliParse a = parseCliArgs({"serial-no", "Auto", "--serial-prefix", "27A"});
    ASSERT_TRUE(a.ok) << a.error.toStdString();
    EXPECT_TRUE(a.command.serialAuto);
    EXPECT_FALSE(a.command.serialNo.has_value());
    EXPECT_EQ(a.command.serialPrefix.value_or(QString()), QStringLiteral("27A"));
}

// A usage error is one line that says what is wrong and where help is, not the whole usage.
TEST(CliUsage, BadUsageExitsTwoWithOneLine) {
    // Usage errors exit with 2, apart from the 1 used when a command runs and fails.
    const CliRun r = run({"load"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, QStringLiteral("tessaron-cli: load: the firmware file is missing (see "
                                    "tessaron-cli --help)\n"));
    // "26X01" has five characters, below the length range the error names.
    const CliRun bad = run({"serial-no", "26X01", "--lan", "127.0.0.1"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("7 to 10")));
    // The version goes to stdout with exit code 0, not to stderr like the usage line.
    const CliRun v = run({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, QStringLiteral("tessaron-cli Version 2.23\n"));
}

TEST(CliCheck, Table) {
    QTemporaryDir dir;
    // The generated firmware is dereferenced without a check, so the test relies on generation
    // succeeding for this size.
    const QByteArray good = *makeSampleFirmware(40000);
    QList<QByteArray> lines = good.split('\n');
    // The split on '\n' leaves each '\r' in place, so rejoining with '\n' reproduces the file
    // except for the edited line.
    auto file = [&](QList<QByteArray> ls) { return ls.join('\n'); };

    // Line 17 with a wrong checksum: flip its last digit.
    QList<QByteArray> badSum = lines;
    // Index 16 is the seventeenth line, the number the checker must report.
    QByteArray& l17 = badSum[16];
    // Each line still ends in '\r', so size minus 2 is the last checksum digit.
    const int at = l17.size() - 2;  // before the CR
    // Swapping between '0' and '1' always changes the digit, whatever it was.
    l17[at] = l17[at] == '0' ? '1' : '0';
    // A wrong count on line 5.
    QList<QByteArray> badCount = lines;
    // Index 3 is the low digit of the count byte after "S1"; swapping 'F' and 'E' always changes
    // it.
    badCount[4][3] = badCount[4][3] == 'F' ? 'E' : 'F';
    // A non-hex digit on line 3.
    QList<QByteArray> notHex = lines;
    // Index 10 lies in the record's hex digits, and 'G' is not a hex digit.
    notHex[2][10] = 'G';
    // No terminator: drop the S8 line.
    QList<QByteArray> noEnd;
    // Removing every line that begins with S8 leaves the records without their terminator.
    for (const QByteArray& l : lines)
        if (!l.startsWith("S8")) noEnd << l;

    struct Case {
        const char* name;
        QByteArray content;
        int code;
        const char* mention;
    } cases[] = {
        {"valid", good, 0, "records"},
        // Sound records, but load would refuse a file this small: so does check.
        {"too small", *makeSampleFirmware(3000), 1, "outside the range the window accepts"},
        {"checksum", file(badSum), 1, "line 17"},
        {"count", file(badCount), 1, "line 5"},
        {"hex", file(notHex), 1, "line 3"},
        {"noend", file(noEnd), 1, "end"},
        {"empty", QByteArray(), 1, "empty"},
    };
    // Each case gets its own file named after it; the expected word may appear on either stream
    // and in any case.
    for (const auto& c : cases) {
        const QString path = writeFile(dir, QString::fromLatin1(c.name) + ".hex", c.content);
        const CliRun r = run({"check", path});
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE((r.out + r.err).contains(QString::fromLatin1(c.mention), Qt::CaseInsensitive))
            << c.name << ": " << r.out.toStdString() << r.err.toStdString();
    }
    // The path is never written, so the checker must report the missing file by name with exit
    // code 1.
    const CliRun missing = run({"check", dir.filePath("missing.hex")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("missing.hex: no such file"))) << missing.err.toStdString();
}

// A 1000-byte file is refused before any transfer and exits with 2, while check reports a
// too-small file with 1; the message includes the size.
TEST(CliLoad, RefusedFileExitsTwo) {
    QTemporaryDir dir;
    const QString small = writeFile(dir, "small.hex", *makeSampleFirmware(1000));
    const CliRun r = run({"load", small, "--lan", "127.0.0.1:9"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Open ERROR!! Cannot open the selected file.")));
    EXPECT_TRUE(r.err.contains(QStringLiteral("1000 bytes")));
}

// End to end: the command line's engine over real TCP into the simulated printer on
// loopback, with the fixed waits shortened.
class CliEndToEnd : public ::testing::Test {
protected:
    // The firmware file and the program directory share the temporary directory; the context
    // points at the fixture's own pacer, which outlives each run.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        firmware = writeFile(dir, "fw.hex", *makeSampleFirmware(40000));
        ctx.programDir = dir.path();
        ctx.pacer = &pacer;
    }

    // The printer's port must fit the settings (1..9999): try ports until one binds.
    void startSim(SimServer::Options o = {}) {
        sim = std::make_unique<SimServer>(o);
        auto* rng = QRandomGenerator::global();
        for (int tries = 0; tries < 200; ++tries) {
            const quint16 p = static_cast<quint16>(rng->bounded(2000, 9999));
            if (sim->listen(QHostAddress::LocalHost, p)) {
                port = p;
                break;
            }
        }
        ASSERT_NE(port, 0);
        sim->out = [this](const QString& line) { simOut << line; };
        QObject::connect(sim.get(), &SimServer::connectionFinished,
                         [this](const SimVerdict& v) { verdicts << v; });
    }

    QString lan() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    // The verdict arrives through the connectionFinished signal, so the event loop is run for up
    // to 10000 ms until one is there.
    bool waitVerdict() {
        return QTest::qWaitFor([this] { return !verdicts.isEmpty(); }, 10000);
    }

    QTemporaryDir dir;
    QString firmware;
    // The factor 0.01 is the shortening of the fixed waits the fixture comment speaks of.
    ScaledPacer pacer{0.01};
    CliContext ctx;
    std::unique_ptr<SimServer> sim;
    quint16 port = 0;
    QList<SimVerdict> verdicts;
    QStringList simOut;
};

// The number written is 26X0041 and stdout carries the next one, 26X0042, only because the load
// succeeded.
TEST_F(CliEndToEnd, WholeLoadWithSerialNumberIsAcceptedAndTheNextNumberPrinted) {
    startSim();
    const CliRun r = run({"load", firmware, "--lan", lan(), "--serial-no", "26X0041", "--close-wait", "0"}, ctx);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("26X0042\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("Completed. Time: ")));
    // The simulator's verdict covers the same connection: every record accepted, the serial number
    // stored and no access rejected.
    ASSERT_TRUE(waitVerdict());
    const SimVerdict& v = verdicts[0];
    EXPECT_EQ(v.firmware, SimVerdict::Firmware::Accepted);
    EXPECT_EQ(v.badRecords, 0);
    EXPECT_GT(v.records, 100);
    EXPECT_TRUE(v.serialNumberWritten);
    EXPECT_EQ(v.serialNumber, QStringLiteral("26X0041"));
    EXPECT_EQ(v.accessRejected, 0);
    EXPECT_TRUE(v.errors.isEmpty()) << v.errors.join("; ").toStdString();
}

TEST_F(CliEndToEnd, FlashClearPrintsTheConfirmationLine) {
    startSim();
    // Clearing nv-user must reach the simulated flash and print the confirmation line.
    const CliRun r = run({"clear", "nv-user", "--lan", lan(), "--close-wait", "0"}, ctx);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    ASSERT_TRUE(waitVerdict());
    EXPECT_EQ(verdicts[0].flashCleared, QStringList{QStringLiteral("nv-user")});
    EXPECT_EQ(verdicts[0].printed, QStringList{QStringLiteral("NVUSER CLEAR")});
}

TEST_F(CliEndToEnd, ConnectionDroppedAfterFiftyLinesFailsAndKeepsTheNumber) {
    // The simulator closes the connection after 50 lines, in the middle of the firmware.
    SimServer::Options o;
    o.closeAfterLines = 50;
    startSim(o);
    const CliRun r = run({"load", firmware, "--lan", lan(), "--serial-no", "26X0041", "--close-wait", "0"}, ctx);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Loading ERROR!! Failed the firmware loading.")))
        << r.err.toStdString();
    // A failed load prints no next number on either stream, and the verdict shows the number was
    // never written.
    EXPECT_TRUE(r.out.isEmpty());  // no next number: this printer did not get its firmware
    EXPECT_FALSE(r.err.contains(QStringLiteral("Next serial number")));
    ASSERT_TRUE(waitVerdict());
    EXPECT_EQ(verdicts[0].droppedAfterLines, 50);
    EXPECT_FALSE(verdicts[0].serialNumberWritten);
}

TEST_F(CliEndToEnd, NobodyListeningFailsTheOpen) {
    startSim();
    const QString where = lan();
    // Destroying the simulator closes its listener, so the run hits a closed port on loopback.
    sim.reset();  // the port is free again: the connection is refused
    const CliRun r = run({"load", firmware, "--lan", where, "--close-wait", "0"}, ctx);
    EXPECT_EQ(r.code, 1);
    // The socket reports the refusal itself; the open then fails without a second message.
    EXPECT_TRUE(r.err.contains(QStringLiteral("LAN Port Error! LAN Port ERROR!!  Number= 10061")))
        << r.err.toStdString();
    // After the socket's own error line, the run still ends with a FAILED: line and exit code 1.
    EXPECT_TRUE(r.err.contains(QStringLiteral("FAILED: ")));
}

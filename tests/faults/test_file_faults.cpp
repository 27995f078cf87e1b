// Firmware files that changed after they were chosen, and files whose bytes are hard on a
// link: NUL and bytes above 127, lines longer than one serial write, a megabyte on one line.

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>

#include "FaultRig.h"
#include "FaultSupport.h"
#include "files/FileSelection.h"
#include "load/LoadTexts.h"
#include "srec/SampleFirmware.h"

using namespace tessaron;
using namespace tessaron::test;

namespace {

const QString kNumber = QStringLiteral("26X0001");

// A file the system will not open for us, whatever our rights (the tests run as root, who
// reads files whatever their mode says).
class RefusedDevice : public QIODevice {
  public:
    explicit RefusedDevice(const QString& why) { setErrorString(why); }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

QByteArray sample(std::int64_t size) {
    const auto fw = makeSampleFirmware(size);
    EXPECT_TRUE(fw.has_value());
    return fw.value_or(QByteArray());
}

// Every byte value but CR, in lines of `width` with CR LF ends, then a line of NULs and an
// empty line.
QByteArray everyByteInLines(int width) {
    QByteArray out;
    QByteArray line;
    for (int i = 0; i < 3 * 256; ++i) {
        if (i % 256 == '\r') continue;
        line.append(static_cast<char>(i % 256));
        if (line.size() == width) {
            out += line + "\r\n";
            line.clear();
        }
    }
    out += line + "\r\n";
    out += QByteArray(7, '\0') + "\r\n";
    out += "\r\n";
    return out;
}

}  // namespace

// The file is chosen (and accepted for its size), then changes before the printer takes it.
TEST(FileFaults, FirmwareFileGoneOrUnreadableAtStart) {
    struct Case {
        const char* name;
        std::function<void(FaultRig&)> change;
        QString reason;  // part of the message's second line; empty: the system's words
    } cases[] = {
        {"deleted", [](FaultRig& f) { ASSERT_TRUE(QFile::remove(f.path)); }, {}},
        {"a folder in its place",
         [](FaultRig& f) {
             ASSERT_TRUE(QFile::remove(f.path));
             ASSERT_TRUE(QDir().mkdir(f.path));
         },
         {}},
        {"the system refuses to open it",
         [](FaultRig& f) {
             f.run.setFirmwareOpener([](const QString&) -> std::unique_ptr<QIODevice> {
                 return std::make_unique<RefusedDevice>(QStringLiteral("Permission denied"));
             });
         },
         QStringLiteral("Permission denied")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRig f;
        f.g.IFType = 1;
        f.firmware(sample(40000));
        FileSelection files(f.g, f.op);
        ASSERT_TRUE(files.Accept(f.path, QStringLiteral("fw.hex")));
        f.serialNumber(kNumber);
        f.op.messages.clear();
        c.change(f);

        EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Failed);
        EXPECT_EQ(f.run.lastStop(), LoadStop::Transfer);
        ASSERT_EQ(f.op.messages.size(), 1);
        const QString lead =
            QStringLiteral("Failed the firmware loading.\r\nThe firmware file cannot be read: ") +
            QDir::toNativeSeparators(f.path) + QStringLiteral(" (");
        EXPECT_TRUE(f.op.messages[0].text.startsWith(lead)) << f.op.messages[0].text.toStdString();
        EXPECT_GT(f.op.messages[0].text.size(), lead.size() + 1);  // the system's reason
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(f.op.messages[0].text.contains(c.reason));
        }
        EXPECT_EQ(f.op.messages[0].title, QStringLiteral("Loading ERROR!!"));
        EXPECT_EQ(f.serial.sent, kCRFrame + kLPFrame);  // not a byte of firmware
        EXPECT_EQ(f.op.captions.value(Ctl::LblLoadTime), QString());
        EXPECT_EQ(f.op.captions.value(Ctl::TxtSerialNo), kNumber);
        EXPECT_FALSE(f.serial.portOpen());
        EXPECT_TRUE(f.unlocked());
    }
}

// A file cut short after it was chosen is sent as it now stands: its last, partial line with
// a line end, and nothing from before the cut.
TEST(FileFaults, FirmwareFileTruncatedAtStartIsSentAsItNowStands) {
    FaultRig f;
    f.g.IFType = 4;
    const QByteArray whole = sample(40000);
    f.firmware(whole);
    FileSelection files(f.g, f.op);
    ASSERT_TRUE(files.Accept(f.path, QStringLiteral("fw.hex")));
    const qsizetype cut = whole.indexOf('\n', 1000) + 31;  // in the middle of a line
    ASSERT_TRUE(QFile::resize(f.path, cut));

    EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Completed);
    EXPECT_EQ(f.tcp.sent, kCRFrame + kLPFrame + whole.left(cut) + "\r\n");
}

// The command line says so with its exit status: the file goes while the link opens.
TEST(FileFaults, CommandLineExitsWith1WhenTheFileGoesAfterSelection) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.hex"));
    writeFile(path, sample(40000));
    VirtualPacer pacer;
    FakeSerial serial(pacer);
    FakePortIo portIo(pacer);
    FakeLpt lpt;
    FakeTcp tcp;  // no traffic: the printer is a fake
    const Ports ports{serial, portIo, lpt, tcp};
    pacer.onEvents = [&] { QFile::remove(path); };

    const CliResult r =
        runCommandLine({QStringLiteral("load"), path, QStringLiteral("--lan"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("--serial-no"), kNumber},
                       dir.path(), pacer, &ports);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("FAILED: Loading ERROR!! Failed the firmware loading. / The "
                                      "firmware file cannot be read: ")))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(tcp.sent, kCRFrame + kLPFrame);
    EXPECT_EQ(tcp.ops.last(), QStringLiteral("close"));
}

// NUL, line feeds inside a line and bytes above 127 go out unchanged on every link.
TEST(FileFaults, EveryByteValueReachesThePrinterUnchanged) {
    const QByteArray content = everyByteInLines(100);
    struct Case {
        const char* name;
        std::uint8_t ifType;
        bool systemDevice;
        std::function<QByteArray(const FaultRig&)> received;
    } cases[] = {
        {"serial", 1, false, [](const FaultRig& f) { return f.serial.sent; }},
        {"parallel, registers", 2, false, [](const FaultRig& f) { return f.portIo.data; }},
        {"parallel, system device", 2, true, [](const FaultRig& f) { return f.lpt.written; }},
        {"network", 4, false, [](const FaultRig& f) { return f.tcp.sent; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultRig f;
        f.g.IFType = c.ifType;
        f.g.VirtualLPT = c.systemDevice;
        f.firmware(content);
        ASSERT_TRUE(f.link.OpenPrinterPort());
        EXPECT_TRUE(f.run.Load_Firmware());
        EXPECT_TRUE(f.messages().isEmpty());
        EXPECT_EQ(c.received(f).toHex(), content.toHex());
    }
}

// The serial control takes at most 256 bytes per write: longer lines go out whole, in
// consecutive writes, never cut and never joined to the next line.
TEST(FileFaults, SerialLinesAroundAndAboveOneWrite) {
    struct Case {
        int chars;
        bool addCR;
        int writes;
    } cases[] = {
        {254, true, 1}, {255, true, 2}, {255, false, 1},  {256, false, 2},
        {510, true, 2}, {511, true, 3}, {5000, true, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chars << " characters, CR " << c.addCR);
        FaultRig f;
        f.g.IFType = 1;
        f.g.AddCRCode = c.addCR;
        QByteArray line;
        for (int i = 0; i < c.chars; ++i) line.append("0123456789ABCDEF"[i % 16]);
        f.firmware(line + "\r\n" + "S9030000FC\r\n");
        QList<qsizetype> sizes;
        f.serial.onOutput = [&](const QByteArray& b, QByteArray&) { sizes << b.size(); };
        ASSERT_TRUE(f.link.OpenPrinterPort());

        EXPECT_TRUE(f.run.Load_Firmware());
        const QByteArray end = c.addCR ? "\r\n" : "\n";
        EXPECT_EQ(f.serial.sent, line + end + "S9030000FC" + end);
        ASSERT_EQ(sizes.size(), c.writes + 1);
        EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), 256);
        EXPECT_EQ(sizes.last(), 10 + end.size());  // the next line is a write of its own
    }
}

// A 1.2 MB file whose lines end in line feeds alone is one line: it reaches a serial
// printer whole, in writes of at most 256 bytes.
TEST(FileFaults, OneMegabyteLineOverSerial) {
    QByteArray lfOnly = sample(1216000);
    lfOnly.replace("\r\n", "\n");
    ASSERT_FALSE(lfOnly.contains('\r'));
    ASSERT_GE(lfOnly.size(), 1200000);

    FaultRig f;
    f.g.IFType = 1;
    f.firmware(lfOnly);
    FileSelection files(f.g, f.op);
    ASSERT_TRUE(files.Accept(f.path, QStringLiteral("fw.hex")));
    f.op.messages.clear();
    qsizetype largest = 0;
    f.serial.onOutput = [&](const QByteArray& b, QByteArray&) {
        largest = std::max(largest, b.size());
    };

    EXPECT_EQ(f.run.CmdStart_Click(), LoadResult::Completed);
    EXPECT_TRUE(f.messages().isEmpty());
    EXPECT_TRUE(f.serial.sent == kCRFrame + kLPFrame + lfOnly + "\r\n");
    EXPECT_EQ(f.serial.outputCalls, 2 + (lfOnly.size() + 2 + 255) / 256);
    EXPECT_EQ(largest, 256);
    // One line: one per-cent step for the whole file, then 100 % at the end.
    QStringList bar;
    for (const QString& l : f.op.log)
        if (l.startsWith(QStringLiteral("value PrBarSize "))) bar << l.mid(16);
    EXPECT_EQ(bar, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("100")}));
    EXPECT_FALSE(f.serial.portOpen());
}

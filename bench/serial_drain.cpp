// Serial drain: a firmware file sent line by line through Link::COMPrint over the real serial
// control (QSerialPort) into a pseudo-terminal whose far end is read at the byte rate of
// 115200 bit/s (11,520 bytes/s), in small slices paced by the clock.
//
// The far end plays the printer's serial line: a child process, so its CPU time is not the
// loader's, that waits for data, then takes at most 11,520 bytes per second from the moment
// the data arrived, a slice at a time; when it runs dry the line is idle and the unused time
// is lost, as on a real line. It counts and hashes what it read, so the figures only count
// when every byte arrived intact.
//
// A pseudo-terminal has no DSR line, so the benchmark reads DSR as on. It has no transmit
// queue either: on Linux TIOCOUTQ of a pseudo-terminal is always 0, and the kernel takes
// about 20 KiB before it pushes back. Four runs, side by side:
// - "pty":  the transmit count as the control reports it (Qt's buffer plus TIOCOUTQ, which
//           is 0 here). The sender is paced only by the pseudo-terminal pushing back, so the
//           drain wait after each line hardly waits.
// - "uart": the transmit count as a UART without a FIFO would report it: the bytes that a
//           line at 11,520 bytes/s would not yet have shifted out, counted from the moment
//           each block was written. The drain wait after each line then waits as long as it
//           would on a real port; this is the run that shows what the drain polling costs.
//           (A 16550 or a USB adapter reports 0 while its own FIFO still sends, so a real port
//           lets the next line start a little earlier than this: see "uart-fifo".)
// - "uart-ms": the same, with the drain's naps rounded up to whole milliseconds, as the drain
//           slept before it took microseconds: the two side by side show what that costs.
// - "uart-fifo": as "uart", for a 16550 UART: its count leaves out the 16 bytes in its FIFO,
//           so it reads 0 while the last of them still go out. What a real port gives.

#include "BenchSupport.h"
#include "link/ForwardingSerialControl.h"
#include "link/Link.h"
#include "link/RealPorts.h"
#include "load/FirmwareLineReader.h"
#include "settings/Globals.h"
#include "settings/RealPacer.h"
#include "settings/Text.h"
#include "srec/SampleFirmware.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>

namespace tessaron::bench {
namespace {

constexpr double kBytesPerSecond = 11520.0;  // 115200 bit/s, 10 bits per byte
constexpr std::int16_t kBaudHundreds = 1152;
constexpr std::int64_t kDefaultSize = 115200;  // 10 s at the line's pace
constexpr int kDefaultSliceUs = 250;
constexpr int kUartFifoBytes = 16;  // a 16550's transmit FIFO
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t fnv(std::uint64_t h, const char* data, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= kFnvPrime;
    }
    return h;
}

// What the far end has seen, shared between the reading child and the loader.
struct FarEnd {
    std::atomic<std::int64_t> bytesRead{0};
    std::atomic<std::int64_t> firstArrivalNs{0};
    std::atomic<std::int64_t> lastReadNs{0};
    std::atomic<std::int64_t> idleGaps{0};  // times the line ran dry
    std::atomic<std::uint64_t> hash{kFnvOffset};
    std::atomic<int> stop{0};
};

std::int64_t monoNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntil(std::int64_t ns) {
    timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// The far end of the line, in the child process.
[[noreturn]] void readAtLinePace(int master, FarEnd& far, int sliceUs) {
    ::prctl(PR_SET_TIMERSLACK, 1UL);  // wake on time, not up to 50 us late
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const std::int64_t sliceNs = static_cast<std::int64_t>(sliceUs) * 1000;
    char buf[4096];
    for (;;) {
        // Idle line: wait for the next data.
        pollfd p{master, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0 || (p.revents & POLLIN) == 0) {
            if (far.stop.load()) break;
            // No slave side open yet (or closed again): the master reports a hang-up.
            if (r > 0) ::usleep(10000);
            continue;
        }
        const std::int64_t lineStart = monoNs();
        std::int64_t expected = 0;
        far.firstArrivalNs.compare_exchange_strong(expected, lineStart);
        std::int64_t taken = 0;
        std::int64_t tick = lineStart;
        for (;;) {
            tick += sliceNs;
            sleepUntil(tick);
            const std::int64_t now = monoNs();
            std::int64_t allowed = static_cast<std::int64_t>(static_cast<double>(now - lineStart) *
                                                             kBytesPerSecond / 1e9) -
                                   taken;
            if (allowed <= 0) continue;
            allowed = std::min<std::int64_t>(allowed, sizeof buf);
            const ssize_t n = ::read(master, buf, static_cast<size_t>(allowed));
            if (n > 0) {
                far.hash.store(fnv(far.hash.load(), buf, n));
                far.bytesRead.fetch_add(n);
                far.lastReadNs.store(now);
                taken += n;
            }
            int left = 0;
            if (n < allowed || ::ioctl(master, FIONREAD, &left) != 0 || left == 0) {
                far.idleGaps.fetch_add(1);
                break;  // ran dry: the line is idle until more comes
            }
        }
    }
    ::_exit(0);
}

struct FarLine {
    int master = -1;
    QString slavePath;
    FarEnd* far = nullptr;
    pid_t reader = -1;
};

// A pseudo-terminal and the child that reads its far end. Made before any Qt object exists.
bool openFarLine(FarLine& line, int sliceUs) {
    line.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (line.master < 0 || ::grantpt(line.master) != 0 || ::unlockpt(line.master) != 0)
        return false;
    line.slavePath = QString::fromLocal8Bit(::ptsname(line.master));
    void* shared =
        ::mmap(nullptr, sizeof(FarEnd), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return false;
    line.far = new (shared) FarEnd;
    line.reader = ::fork();
    if (line.reader < 0) return false;
    if (line.reader == 0) readAtLinePace(line.master, *line.far, sliceUs);
    return true;
}

void closeFarLine(FarLine& line) {
    if (line.far != nullptr) line.far->stop.store(1);
    if (line.reader > 0) {
        int status = 0;
        ::waitpid(line.reader, &status, 0);
    }
    if (line.master >= 0) ::close(line.master);
}

// The real serial control with DSR read as on; in the "uart" run the transmit count is that
// of a UART sending at the line's rate.
class BenchLine : public ForwardingSerialControl {
  public:
    BenchLine(SerialControl& port, bool uartCount, int fifoBytes)
        : ForwardingSerialControl(port), uartCount_(uartCount), fifoBytes_(fifoBytes) {}
    bool dsrHolding() override { return true; }
    std::int64_t outBufferCount() override {
        // Always asks the control: that is what moves Qt's buffer on into the driver.
        const std::int64_t reported = port_.outBufferCount();
        if (!uartCount_) return reported;
        const std::int64_t now = monoNs();
        const std::int64_t onLine =
            static_cast<std::int64_t>(
                std::ceil(static_cast<double>(lineBusyUntilNs_ - now) * kBytesPerSecond / 1e9)) -
            fifoBytes_;
        const std::int64_t waiting = std::max<std::int64_t>({reported, onLine, 0});
        if (waiting == 0 && awaitingDrain_) {
            // The first look that finds the count at 0: how long after the last bit (before
            // it, when a FIFO still sends).
            awaitingDrain_ = false;
            lateNs += now - lineBusyUntilNs_;
            lastSeenEmptyNs_ = now;
        }
        return waiting;
    }
    void output(const QByteArray& bytes) override {
        const std::int64_t now = monoNs();
        port_.output(bytes);
        if (lastSeenEmptyNs_ > 0) betweenNs += now - lastSeenEmptyNs_;
        lineBusyUntilNs_ = std::max(lineBusyUntilNs_, now) +
                           static_cast<std::int64_t>(bytes.size() * 1e9 / kBytesPerSecond);
        awaitingDrain_ = true;
        ++blocks;
    }

    // "uart" runs: per block, how long after the line emptied the drain wait saw it, and how
    // long from that moment to the next block written.
    std::int64_t blocks = 0;
    std::int64_t lateNs = 0;
    std::int64_t betweenNs = 0;

  private:
    bool uartCount_;
    int fifoBytes_;
    std::int64_t lineBusyUntilNs_ = 0;
    std::int64_t lastSeenEmptyNs_ = 0;
    bool awaitingDrain_ = false;
};

// Real time, counting the naps of the polling loops. With wholeMs the drain's naps are
// rounded up to whole milliseconds, as the drain slept before it took microseconds.
class CountingPacer : public RealPacer {
  public:
    explicit CountingPacer(bool wholeMs) : wholeMs_(wholeMs) {}
    void Nap(std::int32_t ms) override {
        const std::int64_t start = wallNs();
        RealPacer::Nap(ms);
        count(static_cast<std::int64_t>(ms) * 1000, start);
    }
    void NapUs(std::int64_t us) override {
        if (wholeMs_) {
            Pacer::NapUs(us);  // rounds up, and naps through Nap()
            return;
        }
        const std::int64_t start = wallNs();
        RealPacer::NapUs(us);
        count(us, start);
    }
    std::int64_t naps = 0;
    std::int64_t napUs = 0;
    std::int64_t oversleptNs = 0;  // woken later than asked, summed

  private:
    void count(std::int64_t us, std::int64_t startNs) {
        ++naps;
        napUs += us;
        oversleptNs += wallNs() - startNs - us * 1000;
    }
    bool wholeMs_;
};

struct RunFigures {
    QString mode;
    bool ok = false;
    QString failure;
    std::int64_t lines = 0;
    std::int64_t bytes = 0;
    double sendSeconds = 0;
    double cpuSeconds = 0;
    double farSeconds = 0;
    std::int64_t farBytes = 0;
    bool intact = false;
    std::int64_t naps = 0;
    std::int64_t napMs = 0;
    double oversleptMs = 0;  // mean, per nap
    std::int64_t idleGaps = 0;
    std::int64_t blocks = 0;
    double lateMs = 0;     // mean, per block
    double betweenMs = 0;  // mean, per block
};

RunFigures runOne(const QString& mode, FarLine& line, int comPort, const QString& firmware) {
    RunFigures f;
    f.mode = mode;
    qputenv(qPrintable(QStringLiteral("TESSARON_COM%1").arg(comPort)),
            QFile::encodeName(line.slavePath));

    Globals g;
    InitGlobals(g);
    g.IFType = 1;
    g.COMPortNo = static_cast<std::uint8_t>(comPort);
    g.COMBaud = kBaudHundreds;
    g.IFWait = 0;
    CountingPacer pacer(mode == QLatin1String("uart-ms"));
    KeepingOperator op;
    RealPorts real;
    BenchLine serial(real.serial, mode.startsWith(QLatin1String("uart")),
                     mode == QLatin1String("uart-fifo") ? kUartFifoBytes : 0);
    Link link(g, pacer, op, Ports{serial, real.portIo, real.lpt, real.tcp});
    // What the interface summary hands the port before any job.
    serial.setCommPort(g.COMPortNo);
    serial.setSettings(SerialSettingsText(g));

    if (!link.OpenPrinterPort()) {
        f.failure =
            QStringLiteral("the port did not open: ") + op.messages.join(QStringLiteral("; "));
        link.ClosePrinterPort();
        return f;
    }
    FirmwareLineReader reader;
    if (!reader.open(firmware)) {
        f.failure = reader.errorString();
        link.ClosePrinterPort();
        return f;
    }

    std::uint64_t hash = kFnvOffset;
    QByteArray text;
    const std::int64_t cpu0 = cpuNs();
    const std::int64_t wall0 = wallNs();
    while (!g.CommError && reader.readLine(text)) {
        link.COMPrint(StrToHex(text) + QStringLiteral("0D0A"));
        text += "\r\n";
        hash = fnv(hash, text.constData(), text.size());
        f.bytes += text.size();
        ++f.lines;
    }
    f.sendSeconds = static_cast<double>(wallNs() - wall0) / 1e9;
    f.cpuSeconds = static_cast<double>(cpuNs() - cpu0) / 1e9;
    f.naps = pacer.naps;
    f.napMs = pacer.napUs / 1000;
    if (pacer.naps > 0) f.oversleptMs = static_cast<double>(pacer.oversleptNs) / 1e6 / pacer.naps;
    f.blocks = serial.blocks;
    if (serial.blocks > 0) {
        f.lateMs = static_cast<double>(serial.lateNs) / 1e6 / serial.blocks;
        f.betweenMs = static_cast<double>(serial.betweenNs) / 1e6 / serial.blocks;
    }

    // Whatever the pseudo-terminal still holds reaches the far end at the line's pace.
    const std::int64_t limit =
        wallNs() + static_cast<std::int64_t>((f.bytes / kBytesPerSecond + 10) * 1e9);
    while (line.far->bytesRead.load() < f.bytes && wallNs() < limit) QThread::msleep(20);
    link.ClosePrinterPort();

    const FarEnd& far = *line.far;
    f.farBytes = far.bytesRead.load();
    f.farSeconds = static_cast<double>(far.lastReadNs.load() - far.firstArrivalNs.load()) / 1e9;
    f.idleGaps = far.idleGaps.load();
    f.intact = f.farBytes == f.bytes && far.hash.load() == hash;
    if (g.CommError)
        f.failure = QStringLiteral("the send failed: ") + op.messages.join(QStringLiteral("; "));
    else if (reader.failed())
        f.failure = reader.errorString();
    else if (!f.intact)
        f.failure =
            QStringLiteral("the far end read %1 of %2 bytes%3")
                .arg(f.farBytes)
                .arg(f.bytes)
                .arg(f.farBytes == f.bytes ? QStringLiteral(", not the same bytes") : QString());
    f.ok = f.failure.isEmpty();
    return f;
}

void printRun(const RunFigures& f) {
    QTextStream out(stdout);
    out << "Run \"" << f.mode << "\":\n";
    out.flush();
    if (!f.failure.isEmpty()) {
        out << "  FAILED: " << f.failure << "\n\n";
        out.flush();
    }
    printFigure(QStringLiteral("lines sent with COMPrint"), QString::number(f.lines));
    printFigure(QStringLiteral("bytes sent"), QString::number(f.bytes));
    printFigure(QStringLiteral("bytes read by the far end, intact"),
                QString::number(f.farBytes) +
                    (f.intact ? QStringLiteral(", yes") : QStringLiteral(", NO")));
    printFigure(QStringLiteral("sender: first line to last COMPrint return"),
                fixed(f.sendSeconds, 3), QStringLiteral("s"));
    printFigure(QStringLiteral("sender throughput / 11,520 bytes/s"),
                fixed(f.sendSeconds > 0 ? f.bytes / f.sendSeconds / kBytesPerSecond : 0, 4));
    printFigure(QStringLiteral("far end: first arrival to last byte read"), fixed(f.farSeconds, 3),
                QStringLiteral("s"));
    printFigure(QStringLiteral("far-end throughput / 11,520 bytes/s"),
                fixed(f.farSeconds > 0 ? f.farBytes / f.farSeconds / kBytesPerSecond : 0, 4));
    printFigure(QStringLiteral("times the far end ran dry"), QString::number(f.idleGaps));
    printFigure(QStringLiteral("loader CPU / sender wall time"),
                fixed(f.sendSeconds > 0 ? 100 * f.cpuSeconds / f.sendSeconds : 0, 2),
                QStringLiteral("%"));
    printFigure(QStringLiteral("drain naps per line (their total)"),
                fixed(f.lines > 0 ? static_cast<double>(f.naps) / f.lines : 0, 2) +
                    QStringLiteral(" (%1 ms)").arg(f.napMs));
    printFigure(QStringLiteral("woken later than asked, mean per nap"), fixed(f.oversleptMs, 3),
                QStringLiteral("ms"));
    if (f.mode.startsWith(QLatin1String("uart")) && f.blocks > 0) {
        printFigure(QStringLiteral("line time of one 78-byte line"),
                    fixed(78 * 1000 / kBytesPerSecond, 3), QStringLiteral("ms"));
        printFigure(QStringLiteral("count seen at 0 after the line emptied, mean"),
                    fixed(f.lateMs, 3), QStringLiteral("ms"));
        // What the drain itself adds, apart from the machine waking the loader late.
        printFigure(QStringLiteral("  less the late wake-up: the drain's own share"),
                    fixed(f.lateMs - f.oversleptMs, 3), QStringLiteral("ms"));
        printFigure(QStringLiteral("from then to the next line written, mean"),
                    fixed(f.betweenMs, 3), QStringLiteral("ms"));
    }
    out << '\n';
    out.flush();
}

}  // namespace
}  // namespace tessaron::bench

int main(int argc, char** argv) {
    using namespace tessaron;
    using namespace tessaron::bench;

    std::int64_t size = kDefaultSize;
    int sliceUs = kDefaultSliceUs;
    QStringList modes{QStringLiteral("pty"), QStringLiteral("uart-ms"), QStringLiteral("uart"),
                      QStringLiteral("uart-fifo")};
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const QString v = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
        if (a == QLatin1String("--size")) {
            size = v.toLongLong();
            ++i;
        } else if (a == QLatin1String("--slice-us")) {
            sliceUs = std::max(50, v.toInt());
            ++i;
        } else if (a == QLatin1String("--modes")) {
            modes = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
            ++i;
        } else {
            QTextStream(stdout) << "Usage: bench-serial-drain [--size BYTES] [--slice-us US] "
                                   "[--modes pty,uart-ms,uart,uart-fifo]\n";
            return a == QLatin1String("--help") ? 0 : 2;
        }
    }

    // The far ends fork before any Qt object exists.
    QList<FarLine> lines;
    for (qsizetype i = 0; i < modes.size(); ++i) {
        FarLine line;
        if (!openFarLine(line, sliceUs)) {
            QTextStream(stdout) << "cannot make a pseudo-terminal with its reader\n";
            return 2;
        }
        lines << line;
    }

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    QString why;
    const auto sample = makeSampleFirmware(size, &why);
    const QString firmware = dir.filePath(QStringLiteral("fw.hex"));
    QFile file(firmware);
    if (!sample || !file.open(QIODevice::WriteOnly) || file.write(*sample) != sample->size()) {
        out << "cannot write the sample firmware: " << why << '\n';
        return 2;
    }
    file.close();

    out << "Serial drain through a pseudo-terminal read at 11,520 bytes/s (115200 bit/s, 8N1)\n";
    out << "  machine: " << machineText() << '\n';
    out << "  firmware: sample of " << size << " bytes; far end read in " << sliceUs
        << " us slices\n\n";
    out.flush();

    bool allOk = true;
    ResultLine summary(QStringLiteral("serial"));
    for (qsizetype i = 0; i < modes.size(); ++i) {
        const RunFigures f = runOne(modes[i], lines[i], 8 + static_cast<int>(i), firmware);
        closeFarLine(lines[i]);
        printRun(f);
        allOk = allOk && f.ok;
        const QString m = modes[i];
        summary
            .add(m + QStringLiteral("_far_ratio"),
                 f.farSeconds > 0 ? f.farBytes / f.farSeconds / kBytesPerSecond : 0, 4)
            .add(m + QStringLiteral("_send_ratio"),
                 f.sendSeconds > 0 ? f.bytes / f.sendSeconds / kBytesPerSecond : 0, 4)
            .add(m + QStringLiteral("_cpu_percent"),
                 f.sendSeconds > 0 ? 100 * f.cpuSeconds / f.sendSeconds : 0, 2)
            .add(m + QStringLiteral("_overslept_ms"), f.oversleptMs, 3);
        if (f.blocks > 0 && m.startsWith(QLatin1String("uart")))
            summary.add(m + QStringLiteral("_drain_own_ms"), f.lateMs - f.oversleptMs, 3);
        summary.add(m + QStringLiteral("_intact"), QLatin1String(f.intact ? "yes" : "no"));
    }
    summary.add(QStringLiteral("complete"), QLatin1String(allOk ? "yes" : "no"));
    summary.print();
    return allOk ? 0 : 1;
}

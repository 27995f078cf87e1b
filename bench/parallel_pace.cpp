// Direct parallel output at a real printer's pace: Link::LPTPrint into a port whose status
// register follows the clock the way a printer does. After each strobe the printer is busy
// for 2 us; after every 4096th byte its buffer is full and it is busy for 20 ms while it
// prints. The firmware goes out as the load sends it, in 78-byte lines, on the real-time
// pacer.
//
// Figures: the throughput achieved over the printer's own rate (the time the printer itself
// needed over the wall time of the transfer; goal at least 0.98), and the CPU share of the
// transfer (CPU time over wall time; goal at most 35 %: the 2 us spells alone are about 30 %
// of the printer's time, and nothing may spin through the 20 ms ones). Beside each run of the
// link, the bare register sequence spinning on the status without a pause measures what
// this machine allows at that moment: on a machine shared with other work a spinning
// process loses the CPU now and then, and the printer's time is lost with it.

#include "BenchSupport.h"
#include "link/Link.h"
#include "settings/Globals.h"
#include "settings/PreciseNaps.h"
#include "settings/RealPacer.h"
#include "settings/Text.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace tessaron::bench {
namespace {

constexpr std::uint16_t kBase = 0x378;
constexpr std::int64_t kStrobeBusyNs = 2000;
constexpr std::int64_t kBufferBusyNs = 20000000;
constexpr int kBufferBytes = 4096;
constexpr int kBuffersPerRun = 64;  // 256 KiB, about 1.8 s of the printer's time
constexpr int kRuns = 5;

// The printer behind the port, driven by the wall clock.
class ClockedPrinterPort : public PortIo {
  public:
    void InitPortIO(std::uint16_t) override {}
    void ShutdownPortIO() override {}
    std::uint8_t GetPortVal(std::uint16_t) override {
        ++statusReads;
        return wallNs() < busyUntilNs_ ? 0x58 : 0xD8;  // busy, or D8: ready
    }
    void SetPortVal(std::uint16_t addr, std::uint8_t value) override {
        if (addr == kBase) {
            ++dataBytes;
        } else if (addr == kBase + 2 && value == 0xCC) {  // the strobe ends: the byte is taken
            const std::int64_t busy = dataBytes % kBufferBytes == 0 ? kBufferBusyNs : kStrobeBusyNs;
            busyUntilNs_ = wallNs() + busy;
            printerNs += busy;
        }
    }
    std::int64_t dataBytes = 0;
    std::int64_t statusReads = 0;
    std::int64_t printerNs = 0;  // the time the printer itself needed for what it took

  private:
    std::int64_t busyUntilNs_ = 0;
};

// Counts the naps the link takes, as the real pacer.
class CountingPacer : public RealPacer {
  public:
    void NapUs(std::int64_t us) override {
        ++naps;
        RealPacer::NapUs(us);
    }
    std::int64_t naps = 0;
};

struct Run {
    double rateRatio = 0;        // printer time / wall time
    double bareRatio = 0;        // the same for the bare spinning sequence
    std::int64_t preempted = 0;  // involuntary context switches during the link's transfer
    double cpuPercent = 0;       // CPU time / wall time
    double readsPerByte = 0;
    std::int64_t naps = 0;
    double kibPerSecond = 0;
    bool ok = false;
};

std::int64_t involuntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nivcsw;
}

// The register sequence alone, spinning on the status without ever pausing: the rate this
// machine lets a sender reach right now.
double bareRatio(std::int64_t total) {
    ClockedPrinterPort port;
    PortIo& io = port;
    const std::int64_t wall0 = wallNs();
    for (std::int64_t i = 0; i < total; ++i) {
        io.SetPortVal(kBase, static_cast<std::uint8_t>(i));
        io.SetPortVal(kBase + 2, 0xCD);
        io.SetPortVal(kBase + 2, 0xCC);
        while ((io.GetPortVal(kBase + 1) & 0xF8) != 0xD8) {
        }
    }
    return static_cast<double>(port.printerNs) / static_cast<double>(wallNs() - wall0);
}

Run runOnce() {
    Globals g;
    InitGlobals(g);
    g.IFType = 2;
    g.VirtualLPT = false;
    g.LPTBaseAddr = kBase;
    CountingPacer pacer;
    KeepingOperator op;
    ClockedPrinterPort port;
    NoSerial serial;
    NoLpt lpt;
    NoTcp tcp;
    Link link(g, pacer, op, Ports{serial, port, lpt, tcp});

    // 78-byte lines (a 32-byte S2 record with CR LF), the last one cut to fit.
    const std::int64_t total = std::int64_t{kBuffersPerRun} * kBufferBytes;
    QByteArray line("S2");
    while (line.size() < 76) line.append("0123456789ABCDEF"[line.size() % 16]);
    line += "\r\n";
    const QString lineHex = StrToHex(line);

    const std::int64_t preempted0 = involuntarySwitches();
    const std::int64_t wall0 = wallNs();
    const std::int64_t cpu0 = cpuNs();
    std::int64_t sent = 0;
    while (sent < total && !g.CommError) {
        const std::int64_t n = std::min<std::int64_t>(line.size(), total - sent);
        link.LPTPrint(n == line.size() ? lineHex : lineHex.left(static_cast<qsizetype>(n * 2)));
        sent += n;
    }
    const std::int64_t wall = wallNs() - wall0;
    const std::int64_t cpu = cpuNs() - cpu0;
    const std::int64_t preempted = involuntarySwitches() - preempted0;

    Run r;
    r.preempted = preempted;
    r.bareRatio = bareRatio(total);
    r.ok = !g.CommError && port.dataBytes == total;
    if (!r.ok) {
        for (const QString& m : op.messages)
            say(QStringLiteral("  message: ") + m + QLatin1Char('\n'));
        return r;
    }
    r.rateRatio = static_cast<double>(port.printerNs) / static_cast<double>(wall);
    r.cpuPercent = 100.0 * static_cast<double>(cpu) / static_cast<double>(wall);
    r.readsPerByte = static_cast<double>(port.statusReads) / static_cast<double>(total);
    r.naps = pacer.naps;
    r.kibPerSecond = static_cast<double>(total) / 1024.0 * 1e9 / static_cast<double>(wall);
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// How long the pacer's naps of the poll really take, median of many, with the system's
// timer slack and with the 1 ns the direct output sets.
double napTakesUs(std::int64_t us, bool precise) {
    RealPacer pacer;
    std::optional<PreciseNaps> slack;
    if (precise) slack.emplace();
    std::vector<double> took;
    for (int i = 0; i < 500; ++i) {
        const std::int64_t t = wallNs();
        pacer.NapUs(us);
        took.push_back(static_cast<double>(wallNs() - t) / 1000.0);
    }
    return median(took);
}

}  // namespace
}  // namespace tessaron::bench

int main(int argc, char** argv) {
    using namespace tessaron::bench;
    // The link lets events run after every line; give it the application object the
    // programs have.
    QCoreApplication app(argc, argv);
    say(QStringLiteral(
            "Direct parallel output at the printer's pace: busy 2 us per byte, 20 ms per "
            "4 KiB; %1 KiB per run, %2 runs\n")
            .arg(kBuffersPerRun * kBufferBytes / 1024)
            .arg(kRuns));
    say(QStringLiteral("  machine: ") + machineText() + QLatin1Char('\n'));
    // The printer's own rate: 4096 bytes per (4095 x 2 us + 20 ms).
    const double printerRate =
        kBufferBytes / 1024.0 / ((kBufferBytes - 1) * kStrobeBusyNs + kBufferBusyNs) * 1e9;
    printFigure(QStringLiteral("printer's own rate"), fixed(printerRate, 1),
                QStringLiteral("KiB/s"));
    const double nap20 = napTakesUs(20, false);
    const double nap20Precise = napTakesUs(20, true);
    const double nap200 = napTakesUs(200, false);
    const double nap200Precise = napTakesUs(200, true);
    printFigure(QStringLiteral("nap of 20 us takes (median), system slack / 1 ns slack"),
                fixed(nap20, 1) + QStringLiteral(" / ") + fixed(nap20Precise, 1),
                QStringLiteral("us"));
    printFigure(QStringLiteral("nap of 200 us takes (median), system slack / 1 ns slack"),
                fixed(nap200, 1) + QStringLiteral(" / ") + fixed(nap200Precise, 1),
                QStringLiteral("us"));

    std::vector<double> ratios, bares, linkOverBare, cpus;
    Run last;
    for (int i = 0; i < kRuns; ++i) {
        const Run r = runOnce();
        if (!r.ok) {
            say(QStringLiteral("run %1 failed\n").arg(i + 1));
            return 1;
        }
        say(QStringLiteral("  run %1: %2 KiB/s, %3 of the printer's rate (bare spin %4), CPU %5 %, "
                           "%6 status reads per byte, %7 naps, preempted %8 times\n")
                .arg(i + 1)
                .arg(fixed(r.kibPerSecond, 1), fixed(r.rateRatio, 3), fixed(r.bareRatio, 3),
                     fixed(r.cpuPercent, 1), fixed(r.readsPerByte, 1))
                .arg(r.naps)
                .arg(r.preempted));
        ratios.push_back(r.rateRatio);
        bares.push_back(r.bareRatio);
        linkOverBare.push_back(r.rateRatio / r.bareRatio);
        cpus.push_back(r.cpuPercent);
        last = r;
    }
    const double ratio = median(ratios);
    const double cpu = median(cpus);
    printFigure(QStringLiteral("throughput / printer's rate (median)"), fixed(ratio, 3),
                QStringLiteral("[>= 0.98]"));
    printFigure(QStringLiteral("bare spin / printer's rate (median)"), fixed(median(bares), 3));
    printFigure(QStringLiteral("link / bare spin (median)"), fixed(median(linkOverBare), 3));
    printFigure(QStringLiteral("CPU / wall (median)"), fixed(cpu, 1),
                QStringLiteral("% [<= 35 %]"));
    printFigure(QStringLiteral("worst run: rate, CPU"),
                fixed(*std::min_element(ratios.begin(), ratios.end()), 3) + QStringLiteral(", ") +
                    fixed(*std::max_element(cpus.begin(), cpus.end()), 1) + QStringLiteral(" %"));
    ResultLine(QStringLiteral("parallel_pace"))
        .add(QStringLiteral("rate_ratio"), ratio, 3)
        .add(QStringLiteral("cpu_percent"), cpu, 1)
        .add(QStringLiteral("bare_rate_ratio"), median(bares), 3)
        .add(QStringLiteral("link_over_bare"), median(linkOverBare), 3)
        .add(QStringLiteral("worst_rate_ratio"), *std::min_element(ratios.begin(), ratios.end()), 3)
        .add(QStringLiteral("worst_cpu_percent"), *std::max_element(cpus.begin(), cpus.end()), 1)
        .add(QStringLiteral("reads_per_byte"), last.readsPerByte, 1)
        .add(QStringLiteral("naps"), last.naps)
        .add(QStringLiteral("nap20_us"), nap20, 1)
        .add(QStringLiteral("nap20_precise_us"), nap20Precise, 1)
        .add(QStringLiteral("nap200_us"), nap200, 1)
        .add(QStringLiteral("nap200_precise_us"), nap200Precise, 1)
        .print();
    return 0;
}

// Direct parallel output into a port whose status register reads ready at once: how fast
// Link::LPTPrint strobes bytes out, and what it costs in CPU per byte, side by side with the
// bare register sequence (data, strobe on, strobe off, one status read per byte) done
// without the link. Both run on the real-time pacer; its naps are counted, so a wait of the
// link's own would show as naps and as wall time above CPU time.

#include "BenchSupport.h"
#include "link/Link.h"
#include "settings/Globals.h"
#include "settings/RealPacer.h"
#include "settings/Text.h"

#include <QCoreApplication>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace tessaron::bench {
namespace {

constexpr std::uint16_t kBase = 0x378;
constexpr std::uint8_t kReady = 0xD8;

// Registers of a printer that takes every byte at once.
class InstantPort : public PortIo {
  public:
    void InitPortIO(std::uint16_t) override {}
    void ShutdownPortIO() override {}
    std::uint8_t GetPortVal(std::uint16_t) override {
        ++statusReads;
        return kReady;
    }
    void SetPortVal(std::uint16_t addr, std::uint8_t value) override {
        if (addr == kBase) {
            ++dataBytes;
            last = value;
        }
    }
    std::int64_t statusReads = 0;
    std::int64_t dataBytes = 0;
    std::uint8_t last = 0;
};

class CountingPacer : public RealPacer {
  public:
    void Nap(std::int32_t ms) override {
        ++naps;
        RealPacer::Nap(ms);
    }
    void WaitMs(std::int32_t ms) override {
        ++waits;
        RealPacer::WaitMs(ms);
    }
    std::int64_t naps = 0;
    std::int64_t waits = 0;
};

// One firmware line of the given length with its CR LF, as hex text.
QString lineHex(int bytes) {
    QByteArray line("S2");
    while (line.size() < bytes - 2) line.append("0123456789ABCDEF"[line.size() % 16]);
    return StrToHex(line) + QStringLiteral("0D0A");
}

// Figures of the last (the reported) run of each benchmark, for the summary.
struct Last {
    double bytesPerSecond = 0;  // wall time
    double cpuNsPerByte = 0;
    std::int64_t naps = 0;
    double wallOverCpu = 0;
};
std::map<std::string, Last> g_last;

void finish(benchmark::State& state, const std::string& key, std::int64_t bytes, std::int64_t wall,
            std::int64_t cpu, std::int64_t naps, std::int64_t reads) {
    state.SetBytesProcessed(bytes);
    const double b = static_cast<double>(std::max<std::int64_t>(1, bytes));
    state.counters["cpu_ns_per_byte"] = static_cast<double>(cpu) / b;
    state.counters["wall_over_cpu"] = cpu > 0 ? static_cast<double>(wall) / cpu : 0;
    state.counters["naps"] = static_cast<double>(naps);
    state.counters["reads_per_byte"] = static_cast<double>(reads) / b;
    g_last[key + "/" + std::to_string(state.range(0))] = {
        wall > 0 ? b * 1e9 / static_cast<double>(wall) : 0, static_cast<double>(cpu) / b, naps,
        cpu > 0 ? static_cast<double>(wall) / static_cast<double>(cpu) : 0};
}

void BM_LinkLPTPrint(benchmark::State& state) {
    Globals g;
    InitGlobals(g);
    g.IFType = 2;
    g.VirtualLPT = false;
    g.LPTBaseAddr = kBase;
    CountingPacer pacer;
    KeepingOperator op;
    InstantPort port;
    NoSerial serial;
    NoLpt lpt;
    NoTcp tcp;
    Link link(g, pacer, op, Ports{serial, port, lpt, tcp});
    const QString hex = lineHex(static_cast<int>(state.range(0)));

    const std::int64_t wall0 = wallNs();
    const std::int64_t cpu0 = cpuNs();
    for (auto _ : state) {
        link.LPTPrint(hex);
        if (g.CommError) {
            state.SkipWithError("CommError set: the port was taken for not ready");
            break;
        }
    }
    const std::int64_t wall = wallNs() - wall0;
    const std::int64_t cpu = cpuNs() - cpu0;
    if (port.dataBytes != static_cast<std::int64_t>(state.iterations()) * state.range(0))
        state.SkipWithError("not every byte reached the data register");
    finish(state, "link", port.dataBytes, wall, cpu, pacer.naps, port.statusReads);
}

// The same register traffic without the link: the floor the link is measured against.
void BM_BareRegisters(benchmark::State& state) {
    InstantPort port;
    PortIo& io = port;  // through the interface, as the link calls it
    const QByteArray bytes = hexToBytes(lineHex(static_cast<int>(state.range(0))));
    const std::int64_t wall0 = wallNs();
    const std::int64_t cpu0 = cpuNs();
    for (auto _ : state) {
        for (const char b : bytes) {
            io.SetPortVal(kBase, static_cast<std::uint8_t>(b));
            io.SetPortVal(kBase + 2, 0xCD);
            io.SetPortVal(kBase + 2, 0xCC);
            benchmark::DoNotOptimize(io.GetPortVal(kBase + 1) & 0xF8);
        }
    }
    const std::int64_t wall = wallNs() - wall0;
    const std::int64_t cpu = cpuNs() - cpu0;
    finish(state, "bare", port.dataBytes, wall, cpu, 0, port.statusReads);
}

// Two pieces of the link's own cost, for reading the figures above: the clock it reads once
// per byte (the start of each readiness wait), and the events it lets run once per call.
void BM_PacerClock(benchmark::State& state) {
    RealPacer pacer;
    for (auto _ : state) benchmark::DoNotOptimize(pacer.NowMs());
}

void BM_PacerEvents(benchmark::State& state) {
    RealPacer pacer;
    for (auto _ : state) pacer.DoEvents();
}

// 78 bytes: a 32-byte S2 record with CR LF, the lines of the sample firmware. 256 bytes: the
// longest line the serial link takes in one write.
BENCHMARK(BM_LinkLPTPrint)->Arg(78)->Arg(256)->UseRealTime();
BENCHMARK(BM_BareRegisters)->Arg(78)->Arg(256)->UseRealTime();
BENCHMARK(BM_PacerClock);
BENCHMARK(BM_PacerEvents);

}  // namespace
}  // namespace tessaron::bench

int main(int argc, char** argv) {
    using namespace tessaron::bench;
    // The link lets events run after every call; give it the application object the
    // programs have.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    QTextStream(stdout) << "Direct parallel output, status ready at once\n  machine: "
                        << machineText() << "\n";
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    QTextStream out(stdout);
    out << "\nLink::LPTPrint beside the bare register sequence (wall time)\n";
    out.flush();
    ResultLine summary(QStringLiteral("parallel"));
    for (const char* arg : {"78", "256"}) {
        const Last& l = g_last[std::string("link/") + arg];
        const double link = l.bytesPerSecond;
        const Last& r = g_last[std::string("bare/") + arg];
        const double bare = r.bytesPerSecond;
        if (link <= 0 || bare <= 0) continue;
        printFigure(QStringLiteral("%1-byte lines: link bytes/s").arg(arg), fixed(link / 1e6, 2),
                    QStringLiteral("MB/s"));
        printFigure(QStringLiteral("%1-byte lines: bare bytes/s").arg(arg), fixed(bare / 1e6, 2),
                    QStringLiteral("MB/s"));
        printFigure(QStringLiteral("%1-byte lines: link / bare").arg(arg), fixed(link / bare, 3));
        printFigure(QStringLiteral("%1-byte lines: link CPU per byte").arg(arg),
                    fixed(l.cpuNsPerByte, 1), QStringLiteral("ns"));
        printFigure(QStringLiteral("%1-byte lines: naps taken by the link").arg(arg),
                    QString::number(l.naps));
        // Wall time above CPU time is time spent not running: both loops see the same share
        // when the machine is busy, and the link's would be larger if it waited by itself.
        printFigure(QStringLiteral("%1-byte lines: wall / CPU, link and bare").arg(arg),
                    fixed(l.wallOverCpu, 2) + QStringLiteral(" and ") + fixed(r.wallOverCpu, 2));
        summary.add(QStringLiteral("link_mbps_%1").arg(arg), link / 1e6, 2)
            .add(QStringLiteral("link_over_bare_%1").arg(arg), link / bare, 3)
            .add(QStringLiteral("cpu_ns_per_byte_%1").arg(arg), l.cpuNsPerByte, 1)
            .add(QStringLiteral("naps_%1").arg(arg), l.naps)
            .add(QStringLiteral("wall_over_cpu_%1").arg(arg), l.wallOverCpu, 2)
            .add(QStringLiteral("bare_wall_over_cpu_%1").arg(arg), r.wallOverCpu, 2);
    }
    summary.print();
    return 0;
}

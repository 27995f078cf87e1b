// LAN load into the simulated printer on loopback, with the real engine and the real clock.
//
// Without arguments it runs the whole benchmark: it writes two sample firmware files (the
// largest and the smallest size the program accepts), starts tessaron-printer-sim on
// 127.0.0.1 as a process of its own, and then loads each file from a fresh process of this
// program ("--load"), so that every load has its own CPU time and its own peak memory. A
// load goes through the command line's runCli with the real TCP client and a real-time
// pacer; both are wrapped only to note when each firmware line leaves.
//
// Figures:
// - transfer time over lines x 10 ms: each line is followed by the 10 ms pause of the LAN
//   send, so the transfer cannot take less; the span runs from the first firmware line
//   handed to the socket to the end of the pause after the last one;
// - where the time over the bound goes: the 10 ms pauses as they ran, and the rest of each
//   line; and, in the same process just before the load, idle 10 ms pauses taken in turn
//   with plain 10 ms sleeps of the operating system: what the clock alone costs here;
// - the mean pause per line over the mean of plain 10 ms sleeps that a thread of the loading
//   process takes at the same time (goal at most 1.005): the pause must end as a sleep
//   does, whatever the load's events do to the event loop;
// - CPU time of the loading process over the wall time of the transfer;
// - peak resident memory (ru_maxrss) of each loading process, read from wait4() by a small
//   launcher (see rusage_run.cpp for why), and by the load itself at its end.

#include "BenchSupport.h"
#include "cli/CliRunner.h"
#include "link/RealPorts.h"
#include "settings/RealPacer.h"
#include "srec/SampleFirmware.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace tessaron::bench {
namespace {

constexpr int kLinePauseMs = 10;             // the LAN send's pause after every block
constexpr int kDefaultBaselinePauses = 300;  // each a pause and a plain sleep: 6 s
constexpr quint16 kFirstPort = 9100;
constexpr quint16 kLastPort = 9999;

// When the firmware lines leave, as seen from the socket and from the clock.
struct TransferMarks {
    std::int64_t lines = 0;
    std::int64_t bytes = 0;
    std::int64_t firstSendNs = 0;
    std::int64_t lastSendNs = 0;
    std::int64_t cpuAtFirstNs = 0;
    std::int64_t endNs = 0;  // end of the pause after the last line
    std::int64_t cpuAtEndNs = 0;
    std::int64_t linesAtEnd = 0;
    std::int64_t pauses = 0;   // the 10 ms pauses once the lines have begun
    std::int64_t pauseNs = 0;  // and how long they really took
};

// The real TCP client; notes each firmware line (they all start with "S") as it is handed
// over. The maintenance commands start with ESC and are not counted.
class MarkingTcp : public TcpClient {
  public:
    MarkingTcp(TcpClient& inner, TransferMarks& marks) : inner_(inner), marks_(marks) {
        inner_.onError = [this](int number, const QString& description) {
            if (onError) onError(number, description);
        };
    }
    ~MarkingTcp() override { inner_.onError = nullptr; }

    void setRemoteHost(const QString& host) override { inner_.setRemoteHost(host); }
    void setRemotePort(std::int32_t port) override { inner_.setRemotePort(port); }
    void connectToPrinter() override { inner_.connectToPrinter(); }
    bool isConnected() const override { return inner_.isConnected(); }
    void send(const QByteArray& block) override {
        if (!block.isEmpty() && block.at(0) == 'S') {
            const std::int64_t now = wallNs();
            if (marks_.lines == 0) {
                marks_.firstSendNs = now;
                marks_.cpuAtFirstNs = cpuNs();
            }
            marks_.lastSendNs = now;
            ++marks_.lines;
            marks_.bytes += block.size();
        }
        inner_.send(block);
    }
    std::int64_t bytesPending() const override { return inner_.bytesPending(); }
    bool peerClosed() const override { return inner_.peerClosed(); }
    void close() override { inner_.close(); }

  private:
    TcpClient& inner_;
    TransferMarks& marks_;
};

// Real time; notes the end of the first wait that follows a new firmware line, so the last
// such note is the end of the pause after the last line.
class MarkingPacer : public RealPacer {
  public:
    explicit MarkingPacer(TransferMarks& marks) : marks_(marks) {}
    void WaitMs(std::int32_t ms) override {
        const std::int64_t start = wallNs();
        RealPacer::WaitMs(ms);
        if (ms == kLinePauseMs && marks_.lines > 0) {
            ++marks_.pauses;
            marks_.pauseNs += wallNs() - start;
        }
        if (marks_.lines > marks_.linesAtEnd) {
            marks_.endNs = wallNs();
            marks_.cpuAtEndNs = cpuNs();
            marks_.linesAtEnd = marks_.lines;
        }
    }

  private:
    TransferMarks& marks_;
};

QString argValue(const QStringList& args, const QString& name) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

// ---- one load, in a process of its own ----------------------------------------------------

int loadOnce(const QStringList& args) {
    const QString firmware = argValue(args, QStringLiteral("--load"));
    const QString port = argValue(args, QStringLiteral("--port"));
    const QString resultPath = argValue(args, QStringLiteral("--result"));
    const int pauses = argValue(args, QStringLiteral("--pauses")).toInt();

    TransferMarks marks;
    MarkingPacer pacer(marks);

    // The clock alone, before the load: the engine's 10 ms pause with nothing sent, taken in
    // turn with a plain 10 ms sleep of the operating system, which shows what the event loop
    // of the pause adds to what the scheduler costs anyway.
    double pauseRatio = 0;
    double sleepRatio = 0;
    double pauseCpuUs = 0;
    double sleepCpuUs = 0;
    if (pauses > 0) {
        std::int64_t inPauses = 0;
        std::int64_t inSleeps = 0;
        std::int64_t cpuPauses = 0;
        std::int64_t cpuSleeps = 0;
        for (int i = 0; i < pauses; ++i) {
            std::int64_t t = wallNs();
            std::int64_t c = cpuNs();
            pacer.WaitMs(kLinePauseMs);
            inPauses += wallNs() - t;
            cpuPauses += cpuNs() - c;
            t = wallNs();
            c = cpuNs();
            std::this_thread::sleep_for(std::chrono::milliseconds(kLinePauseMs));
            inSleeps += wallNs() - t;
            cpuSleeps += cpuNs() - c;
        }
        pauseRatio = static_cast<double>(inPauses) / (pauses * kLinePauseMs * 1e6);
        sleepRatio = static_cast<double>(inSleeps) / (pauses * kLinePauseMs * 1e6);
        pauseCpuUs = static_cast<double>(cpuPauses) / pauses / 1000;
        sleepCpuUs = static_cast<double>(cpuSleeps) / pauses / 1000;
    }

    // Plain 10 ms sleeps in a thread of their own, all through the load; those that fall
    // wholly within the transfer are set against the pauses.
    struct Sleep {
        std::int64_t startNs, endNs;
    };
    std::vector<Sleep> sleeps;
    std::atomic<bool> loading{true};
    std::thread sleeper([&] {
        while (loading.load()) {
            const std::int64_t t = wallNs();
            std::this_thread::sleep_for(std::chrono::milliseconds(kLinePauseMs));
            sleeps.push_back({t, wallNs()});
        }
    });

    RealPorts real;
    MarkingTcp tcp(real.tcp, marks);
    const Ports ports{real.serial, real.portIo, real.lpt, tcp};
    cli::CliContext ctx;
    ctx.programDir = QFileInfo(firmware).absolutePath();  // no settings file there
    ctx.terminal = false;
    ctx.pacer = &pacer;
    ctx.ports = &ports;

    // The command line's own output is kept and shown without its per-cent lines.
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    const int exitCode = cli::runCli(
        {QStringLiteral("load"), firmware, QStringLiteral("--lan"),
         QStringLiteral("127.0.0.1:") + port, QStringLiteral("--close-wait"), QStringLiteral("0"),
         // The transfer is measured, not the journal, and no run writes into the user's.
         QStringLiteral("--no-journal")},
        out, err, ctx);
    out.flush();
    err.flush();
    loading.store(false);
    sleeper.join();
    std::int64_t sleptNs = 0;
    std::int64_t slept = 0;
    for (const Sleep& s : sleeps) {
        if (s.startNs < marks.firstSendNs || s.endNs > marks.endNs) continue;
        sleptNs += s.endNs - s.startNs;
        ++slept;
    }
    const double sleepMeanMs = slept > 0 ? sleptNs / 1e6 / static_cast<double>(slept) : 0;
    const std::int64_t peakKiB = maxRssKiB();
    const std::int64_t hwmKiB = highWaterKiB();

    QTextStream so(stdout);
    for (const QString& line : errText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("progress "))) so << "  tessaron-cli: " << line << '\n';
    so.flush();

    const double spanNs = static_cast<double>(marks.endNs - marks.firstSendNs);
    ResultLine r(QStringLiteral("lan-load"));
    r.add(QStringLiteral("exit"), static_cast<std::int64_t>(exitCode))
        .add(QStringLiteral("file_bytes"), static_cast<std::int64_t>(QFileInfo(firmware).size()))
        .add(QStringLiteral("lines"), marks.lines)
        .add(QStringLiteral("line_bytes"), marks.bytes)
        .add(QStringLiteral("span_ms"), spanNs / 1e6, 1)
        .add(QStringLiteral("send_span_ms"), (marks.lastSendNs - marks.firstSendNs) / 1e6, 1)
        .add(QStringLiteral("cpu_ms"), (marks.cpuAtEndNs - marks.cpuAtFirstNs) / 1e6, 1)
        .add(QStringLiteral("maxrss_kib"), peakKiB)
        .add(QStringLiteral("vmhwm_kib"), hwmKiB)
        .add(QStringLiteral("pause_ratio"), pauseRatio, 4)
        .add(QStringLiteral("sleep_ratio"), sleepRatio, 4)
        .add(QStringLiteral("pause_cpu_us"), pauseCpuUs, 1)
        .add(QStringLiteral("sleep_cpu_us"), sleepCpuUs, 1)
        .add(QStringLiteral("pauses"), marks.pauses)
        .add(QStringLiteral("pause_ms"), marks.pauseNs / 1e6, 1)
        .add(QStringLiteral("sleeps_during"), slept)
        .add(QStringLiteral("sleep_during_mean_ms"), sleepMeanMs, 4);
    QFile result(resultPath);
    if (!result.open(QIODevice::WriteOnly | QIODevice::Text)) return 3;
    result.write(r.text().toUtf8() + '\n');
    return exitCode;
}

// ---- the whole benchmark ------------------------------------------------------------------

struct LoadFigures {
    qint64 size = 0;
    int exitCode = -1;
    QString result;  // the RESULT line the load wrote
    long waitRssKiB = 0;
    QString verdict;
};

bool makeSample(const QString& sim, const QString& path, qint64 size) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(sim, {QStringLiteral("--make-sample"), path, QStringLiteral("--size"),
                  QString::number(size)});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    return QFileInfo(path).size() == size;
}

// Runs this program again for one load, through the small launcher that reports the load's
// own resource use, and waits for it.
std::optional<LoadFigures> spawnLoad(const QString& firmware, quint16 port,
                                     const QString& resultPath, int pauses) {
    const QByteArray launcher = QFile::encodeName(QStringLiteral(TESSARON_RUSAGE_PROGRAM));
    const QString usagePath = resultPath + QStringLiteral(".rusage");
    QList<QByteArray> argv{launcher,   QFile::encodeName(usagePath),
                           "--",       QFile::encodeName(QCoreApplication::applicationFilePath()),
                           "--load",   QFile::encodeName(firmware),
                           "--port",   QByteArray::number(port),
                           "--result", QFile::encodeName(resultPath),
                           "--pauses", QByteArray::number(pauses)};
    std::vector<char*> raw;
    for (QByteArray& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);

    pid_t pid = 0;
    if (::posix_spawn(&pid, launcher.constData(), nullptr, nullptr, raw.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return std::nullopt;

    LoadFigures f;
    f.size = QFileInfo(firmware).size();
    QFile usage(usagePath);
    if (!usage.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    const QString used = QString::fromUtf8(usage.readAll()).trimmed();
    f.exitCode = resultValue(used, QStringLiteral("exit")).toInt();
    f.waitRssKiB = resultValue(used, QStringLiteral("maxrss_kib")).toLong();
    QFile result(resultPath);
    if (result.open(QIODevice::ReadOnly | QIODevice::Text))
        f.result = QString::fromUtf8(result.readAll()).trimmed();
    return f;
}

// Whether the simulated printer says it listens, within a few seconds.
bool listening(QProcess& sim) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && sim.state() != QProcess::NotRunning) {
        while (sim.canReadLine())
            if (QString::fromUtf8(sim.readLine()).startsWith(QLatin1String("listening on ")))
                return true;
        sim.waitForReadyRead(200);
    }
    return false;
}

// The next verdict line of the simulated printer, or nothing within the limit.
QString nextVerdict(QProcess& sim, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        while (sim.canReadLine()) {
            const QString line = QString::fromUtf8(sim.readLine()).trimmed();
            if (line.startsWith(QLatin1String("verdict "))) return line;
        }
        sim.waitForReadyRead(100);
    }
    return {};
}

double num(const QString& result, const char* key) {
    return resultValue(result, QLatin1String(key)).toDouble();
}

int runAll(const QStringList& args) {
    QString sim = argValue(args, QStringLiteral("--sim"));
    if (sim.isEmpty()) sim = QStringLiteral(TESSARON_SIM_PROGRAM);
    int pauses = kDefaultBaselinePauses;
    if (args.contains(QStringLiteral("--pauses")))
        pauses = argValue(args, QStringLiteral("--pauses")).toInt();
    QList<qint64> sizes{kFirmwareMaxBytes, kFirmwareMinBytes};
    if (args.contains(QStringLiteral("--sizes"))) {
        sizes.clear();
        for (const QString& s : argValue(args, QStringLiteral("--sizes")).split(QLatin1Char(',')))
            sizes << s.toLongLong();
    }

    say(QStringLiteral(
            "LAN load into the simulated printer on 127.0.0.1 (real engine, real clock)\n"
            "  machine: %1\n")
            .arg(machineText()));

    QTemporaryDir dir;
    if (!dir.isValid()) {
        say(QStringLiteral("cannot make a temporary folder\n"));
        return 2;
    }
    QStringList files;
    for (const qint64 size : sizes) {
        const QString path = dir.filePath(QStringLiteral("fw-%1.hex").arg(size));
        if (!makeSample(sim, path, size)) {
            say(QStringLiteral("cannot make the sample firmware of %1 bytes with %2\n")
                    .arg(size)
                    .arg(sim));
            return 2;
        }
        files << path;
    }

    // The command line takes printer ports up to 9999, as the settings do: the printer
    // listens on the first free port from 9100 on.
    QProcess printer;
    printer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quint16 port = 0;
    for (quint16 candidate = kFirstPort; port == 0 && candidate <= kLastPort; ++candidate) {
        printer.start(sim,
                      {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(candidate)});
        if (listening(printer))
            port = candidate;
        else
            printer.waitForFinished(3000);
    }
    if (port == 0) {
        say(QStringLiteral("the simulated printer did not start: %1\n").arg(sim));
        return 2;
    }
    say(QStringLiteral("  simulated printer: tessaron-printer-sim on 127.0.0.1:%1\n\n").arg(port));

    QList<LoadFigures> loads;
    bool allGood = true;
    for (int i = 0; i < files.size(); ++i) {
        say(QStringLiteral("Load of %1 bytes, in a process of its own:\n").arg(sizes[i]));
        const auto f = spawnLoad(files[i], port, dir.filePath(QStringLiteral("result-%1").arg(i)),
                                 i == 0 ? pauses : 0);
        if (!f) {
            say(QStringLiteral("  the load process could not be run\n"));
            allGood = false;
            continue;
        }
        LoadFigures figures = *f;
        figures.verdict = nextVerdict(printer, 15000);
        const QString& r = figures.result;
        const double lines = num(r, "lines");
        const double spanMs = num(r, "span_ms");
        const double cpuMs = num(r, "cpu_ms");
        const double bound = lines * kLinePauseMs;
        printFigure(QStringLiteral("exit status of the load"), QString::number(figures.exitCode));
        printFigure(QStringLiteral("firmware lines sent"), QString::number(lines, 'f', 0));
        printFigure(QStringLiteral("bytes sent in those lines"),
                    resultValue(r, QStringLiteral("line_bytes")));
        printFigure(QStringLiteral("transfer time (first line to end of last pause)"),
                    fixed(spanMs / 1000, 3), QStringLiteral("s"));
        printFigure(QStringLiteral("lower bound, lines x 10 ms"), fixed(bound / 1000, 3),
                    QStringLiteral("s"));
        printFigure(QStringLiteral("transfer time / lower bound"),
                    fixed(bound > 0 ? spanMs / bound : 0, 4));
        // Where the time over the bound goes: the pauses themselves, measured as they ran,
        // and everything else of a line (reading, converting, sending, events).
        const double pauses = num(r, "pauses");
        const double pauseMs = num(r, "pause_ms");
        if (pauses > 0 && lines > 0) {
            printFigure(QStringLiteral("  of which the 10 ms pauses, mean each"),
                        fixed(pauseMs / pauses, 3), QStringLiteral("ms"));
            const double sleepMean = num(r, "sleep_during_mean_ms");
            printFigure(QStringLiteral("  plain 10 ms sleeps meanwhile, mean each (%1 sleeps)")
                            .arg(resultValue(r, QStringLiteral("sleeps_during"))),
                        fixed(sleepMean, 3), QStringLiteral("ms"));
            if (sleepMean > 0)
                printFigure(QStringLiteral("  pause / plain sleep, means (goal <= 1.005)"),
                            fixed(pauseMs / pauses / sleepMean, 4));
            printFigure(QStringLiteral("  and the rest of a line, mean each"),
                        fixed((spanMs - pauseMs) / lines, 3), QStringLiteral("ms"));
        }
        if (num(r, "pause_ratio") > 0) {
            printFigure(QStringLiteral("before the load: 10 ms pause alone, mean / 10 ms"),
                        resultValue(r, QStringLiteral("pause_ratio")));
            printFigure(QStringLiteral("before the load: plain 10 ms sleep, mean / 10 ms"),
                        resultValue(r, QStringLiteral("sleep_ratio")));
            printFigure(QStringLiteral("before the load: CPU per 10 ms pause"),
                        resultValue(r, QStringLiteral("pause_cpu_us")), QStringLiteral("us"));
            printFigure(QStringLiteral("before the load: CPU per plain 10 ms sleep"),
                        resultValue(r, QStringLiteral("sleep_cpu_us")), QStringLiteral("us"));
        }
        printFigure(QStringLiteral("loader CPU during the transfer"), fixed(cpuMs / 1000, 3),
                    QStringLiteral("s"));
        printFigure(QStringLiteral("loader CPU / wall time"),
                    fixed(spanMs > 0 ? 100 * cpuMs / spanMs : 0, 2), QStringLiteral("%"));
        printFigure(QStringLiteral("CPU per line"), fixed(lines > 0 ? 1000 * cpuMs / lines : 0, 1),
                    QStringLiteral("us"));
        printFigure(QStringLiteral("peak memory, ru_maxrss from wait4"),
                    QString::number(figures.waitRssKiB), QStringLiteral("KiB"));
        printFigure(QStringLiteral("peak memory, ru_maxrss after the load"),
                    resultValue(r, QStringLiteral("maxrss_kib")), QStringLiteral("KiB"));
        printFigure(QStringLiteral("peak memory, VmHWM after the load"),
                    resultValue(r, QStringLiteral("vmhwm_kib")), QStringLiteral("KiB"));
        say(QStringLiteral("  printer: %1\n\n").arg(figures.verdict));
        const bool accepted = figures.verdict.contains(QLatin1String("firmware accepted")) &&
                              figures.verdict.contains(QStringLiteral(" %1 records,").arg(lines));
        if (figures.exitCode != 0 || !accepted) {
            say(QStringLiteral("  THE LOAD DID NOT COMPLETE: the figures above do not count\n\n"));
            allGood = false;
        }
        loads << figures;
    }

    printer.terminate();
    if (!printer.waitForFinished(3000)) {
        printer.kill();
        printer.waitForFinished(3000);
    }

    if (loads.isEmpty()) return 1;
    say(QStringLiteral("Summary\n"));
    // The first file is the largest (unless --sizes said otherwise), the last the smallest.
    const QString& big = loads.front().result;
    const QString bigName = QStringLiteral("%1 bytes: ").arg(loads.front().size);
    const double lines = num(big, "lines");
    const double spanMs = num(big, "span_ms");
    const double ratio = lines > 0 ? spanMs / (lines * kLinePauseMs) : 0;
    const double pauseShare =
        num(big, "pauses") > 0 ? num(big, "pause_ms") / num(big, "pauses") / kLinePauseMs : 0;
    const double cpuShare = spanMs > 0 ? 100 * num(big, "cpu_ms") / spanMs : 0;
    const double sleepMean = num(big, "sleep_during_mean_ms");
    const double pauseOverSleep =
        sleepMean > 0 && num(big, "pauses") > 0
            ? num(big, "pause_ms") / num(big, "pauses") / sleepMean
            : 0;
    printFigure(bigName + QStringLiteral("transfer / lines x 10 ms (goal <= 1.03)"),
                fixed(ratio, 4));
    printFigure(QStringLiteral("  of which the 10 ms pauses, mean / 10 ms"), fixed(pauseShare, 4));
    printFigure(QStringLiteral("  and the rest of each line / 10 ms"),
                fixed(ratio - pauseShare, 4));
    printFigure(QStringLiteral("  a plain 10 ms sleep on this machine / 10 ms"),
                resultValue(big, QStringLiteral("sleep_ratio")));
    printFigure(QStringLiteral("  pause / plain sleep at the same time, means (goal <= 1.005)"),
                fixed(pauseOverSleep, 4));
    printFigure(bigName + QStringLiteral("loader CPU / wall (goal <= 3 %)"), fixed(cpuShare, 2),
                QStringLiteral("%"));
    ResultLine summary(QStringLiteral("lan"));
    summary.add(QStringLiteral("ratio"), ratio, 4)
        .add(QStringLiteral("pause_share"), pauseShare, 4)
        .add(QStringLiteral("pause_ratio"), num(big, "pause_ratio"), 4)
        .add(QStringLiteral("sleep_ratio"), num(big, "sleep_ratio"), 4)
        .add(QStringLiteral("pause_over_sleep"), pauseOverSleep, 4)
        .add(QStringLiteral("cpu_per_line_us"), lines > 0 ? 1000 * num(big, "cpu_ms") / lines : 0,
             1)
        .add(QStringLiteral("pause_cpu_us"), num(big, "pause_cpu_us"), 1)
        .add(QStringLiteral("sleep_cpu_us"), num(big, "sleep_cpu_us"), 1)
        .add(QStringLiteral("cpu_percent"), cpuShare, 2)
        .add(QStringLiteral("lines"), static_cast<std::int64_t>(lines))
        .add(QStringLiteral("span_s"), spanMs / 1000, 3);
    if (loads.size() >= 2) {
        const LoadFigures& small = loads.back();
        const long diff = loads.front().waitRssKiB - small.waitRssKiB;
        printFigure(QStringLiteral("peak memory, %1 bytes").arg(loads.front().size),
                    QString::number(loads.front().waitRssKiB), QStringLiteral("KiB"));
        printFigure(QStringLiteral("peak memory, %1 bytes").arg(small.size),
                    QString::number(small.waitRssKiB), QStringLiteral("KiB"));
        printFigure(QStringLiteral("difference, first less last (goal: under 1024 KiB either way)"),
                    QString::number(diff), QStringLiteral("KiB"));
        summary
            .add(QStringLiteral("rss_large_kib"),
                 static_cast<std::int64_t>(loads.front().waitRssKiB))
            .add(QStringLiteral("rss_small_kib"), static_cast<std::int64_t>(small.waitRssKiB))
            .add(QStringLiteral("rss_diff_kib"), static_cast<std::int64_t>(diff));
    }
    summary.add(QStringLiteral("complete"), QLatin1String(allGood ? "yes" : "no"));
    summary.print();
    return allGood ? 0 : 1;
}

}  // namespace
}  // namespace tessaron::bench

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("--help"))) {
        QTextStream(stdout)
            << "Usage: bench-lan-load [--sizes BYTES,BYTES] [--pauses N] [--sim PROGRAM]\n"
               "Loads the largest and the smallest accepted firmware file into the simulated\n"
               "printer on 127.0.0.1, each from a process of its own, and prints the transfer\n"
               "time over its lower bound, the loader's CPU share and its peak memory.\n";
        return 0;
    }
    if (args.contains(QStringLiteral("--load"))) return tessaron::bench::loadOnce(args);
    return tessaron::bench::runAll(args);
}

#include "cli/CliRunner.h"

#include "line/Batch.h"
#include "cli/BatchViews.h"
#include "cli/CliArgs.h"
#include "cli/CliJournal.h"
#include "cli/CliOperator.h"
#include "cli/CliTexts.h"
#include "cli/Descriptors.h"
#include "cli/PortsList.h"
#include "cli/StopSignals.h"
#include "cli/Targets.h"
#include "files/FileSelection.h"
#include "load/FirmwareLineReader.h"
#include "load/SerialNumber.h"
#include "settings/Globals.h"
#include "settings/Version.h"
#include "srec/SRecChecker.h"
#include "srec/SampleFirmware.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>

#include <QEventLoop>
#include <QMap>
#include <QSaveFile>
#include <QSocketNotifier>

#include <atomic>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tessaron::cli {

namespace {

int usageError(QTextStream& err, const QString& why) {
    err << clitext::kProgram << ": " << why << clitext::kSeeHelp << '\n';
    err.flush();
    return kExitUsage;
}

// Why a file cannot be used, in plain words ("no such file" rather than "Unknown error").
QString fileProblem(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return clitext::kNoSuchFile;
    if (info.isDir()) return clitext::kIsFolder;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return f.errorString();
    return QStringLiteral("not a file");
}

// Reads the file as the transfer does and checks every record; nullopt when it cannot be read
// (*why then says why).
std::optional<SRecChecker> checkFile(const QString& path, QString* why) {
    FirmwareLineReader reader;
    if (!QFileInfo(path).isFile() || !reader.open(path)) {
        *why = QFileInfo(path).isFile() ? reader.errorString() : fileProblem(path);
        return std::nullopt;
    }
    SRecChecker checker;
    QByteArray line;
    int lineNo = 0;
    while (reader.readLine(line)) checker.addLine(line, ++lineNo);
    if (reader.failed()) {
        *why = reader.errorString();
        return std::nullopt;
    }
    checker.finish();
    return checker;
}

int runCheck(const CliCommand& c, QTextStream& out, QTextStream& err) {
    QString why;
    const auto checker = checkFile(c.firmware, &why);
    if (!checker) {
        err << clitext::kProgram << ": " << clitext::kCheckUnreadable << c.firmware << ": " << why << '\n';
        return kExitJobFailed;
    }
    for (const QString& l : reportLines(*checker)) (checker->ok() ? out : err) << l << '\n';
    const qint64 size = QFileInfo(c.firmware).size();
    const bool inRange = size >= kFirmwareMinBytes && size <= kFirmwareMaxBytes;
    // load refuses a file outside the range, so check does not pass it either.
    (checker->ok() && inRange ? out : err)
        << QString(inRange ? clitext::kSizeInRange : clitext::kSizeOutOfRange).arg(size) << '\n';
    return checker->ok() && inRange ? kExitDone : kExitJobFailed;
}

// The firmware file before any printer is touched: it opens, the window would take its size,
// and (unless --no-check) every record is sound.
bool preflightFirmware(const CliCommand& c, const QString& path, QTextStream& err) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        err << clitext::kProgram << ": " << clitext::kCannotOpen.arg(path, fileProblem(path)) << '\n';
        return false;
    }
    file.close();
    {
        // The window's own acceptance, with its message.
        Globals g;
        InitGlobals(g);
        CliOperator op(err, false);
        FileSelection files(g, op);
        if (!files.Accept(path, displayNameOf(path))) {
            err << QString(clitext::kRefusedSize).arg(QFileInfo(path).size()) << '\n';
            return false;
        }
    }
    if (c.noCheck) return true;
    QString why;
    const auto checker = checkFile(path, &why);
    if (!checker) {
        err << clitext::kProgram << ": " << clitext::kCannotOpen.arg(path, why) << '\n';
        return false;
    }
    if (checker->ok()) return true;
    err << clitext::kProgram << ": " << clitext::kFileRefused.arg(path) << '\n';
    for (const QString& l : reportLines(*checker)) err << "  " << l << '\n';
    err << clitext::kNoCheckHint << '\n';
    err.flush();
    return false;
}

#ifdef Q_OS_UNIX
// The system's resolver, for the look-up thread: the IPv4 and IPv6 addresses of a name.
QList<QHostAddress> systemLookup(const QString& name, QString* why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found);
    QList<QHostAddress> addresses;
    if (rc != 0) {
        *why = rc == EAI_NONAME ? QStringLiteral("Host not found")
                                : QString::fromLocal8Bit(::gai_strerror(rc));
        return addresses;
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        QHostAddress h(a->ai_addr);
        if (!h.isNull() && !addresses.contains(h)) addresses << h;
    }
    ::freeaddrinfo(found);
    return addresses;
}

// One look-up on a thread of its own: the system's resolver may take many seconds for a name
// nobody answers, and a stop must not wait for it. An abandoned look-up ends by itself; all it
// touches is this state, which it shares.
struct LookupState {
    int fds[2] = {-1, -1};
    std::atomic<bool> done{false};
    QList<QHostAddress> addresses;
    QString error;
    ~LookupState() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};
#endif

// The addresses of a name; nullopt when a stop came first.
std::optional<QList<QHostAddress>> lookUp(const QString& name, const CliContext& ctx,
                                          StopSignals* stops, QString* why) {
#ifdef Q_OS_UNIX
    auto state = std::make_shared<LookupState>();
    if (::pipe(state->fds) == 0) {
        for (int fd : state->fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        std::function<QList<QHostAddress>(const QString&, QString*)> resolver = ctx.resolveHost;
        if (!resolver) resolver = systemLookup;
        std::thread([state, name, resolver] {
            state->addresses = resolver(name, &state->error);
            state->done.store(true, std::memory_order_release);
            const char b = 1;
            [[maybe_unused]] const auto n = ::write(state->fds[1], &b, 1);
        }).detach();
        QEventLoop loop;
        QSocketNotifier answer(state->fds[0], QSocketNotifier::Read);
        QObject::connect(&answer, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        if (stops != nullptr) stops->setOnStop([&loop] { loop.quit(); });
        if (!StopSignals::requested()) loop.exec();
        if (stops != nullptr) stops->setOnStop({});
        if (!state->done.load(std::memory_order_acquire)) return std::nullopt;
        *why = state->error;
        return state->addresses;
    }
#else
    Q_UNUSED(stops);  // elsewhere the look-up is not abandoned
#endif
    if (ctx.resolveHost) return ctx.resolveHost(name, why);
    const QHostInfo info = QHostInfo::fromName(name);
    if (info.error() != QHostInfo::NoError) *why = info.errorString();
    return info.addresses();
}

// A host name becomes an IPv4 address now, so that every job knows where it goes. False with
// *why set when a name has none; *stopped when a stop came first.
bool resolveHosts(QList<LinkSpec>& links, const CliContext& ctx, StopSignals* stops, QString* why,
                  bool* stopped) {
    for (LinkSpec& l : links) {
        if (l.link != LinkKind::Lan || l.lanHost.isEmpty()) continue;
        QString lookupError;
        const auto addresses = lookUp(l.lanHost, ctx, stops, &lookupError);
        if (!addresses) {
            *stopped = true;
            return false;
        }
        bool found = false;
        for (const QHostAddress& a : *addresses) {
            bool ok = false;
            const quint32 v4 = a.toIPv4Address(&ok);
            if (!ok) continue;
            l.lanOctets[0] = static_cast<int>(v4 >> 24);
            l.lanOctets[1] = static_cast<int>((v4 >> 16) & 0xFF);
            l.lanOctets[2] = static_cast<int>((v4 >> 8) & 0xFF);
            l.lanOctets[3] = static_cast<int>(v4 & 0xFF);
            found = true;
            break;
        }
        if (!found) {
            *why = clitext::kUnknownHost.arg(
                l.lanHost, !lookupError.isEmpty() ? lookupError : QStringLiteral("it has no IPv4 address"));
            return false;
        }
    }
    return true;
}

// A serial device path goes by a COM number of its own (TESSARON_COMn names the device):
// COM1 for a single printer, as ever, otherwise the lowest number no other printer uses.
bool assignDeviceComNumbers(QList<JobSpec>& specs, QString* why) {
    QList<int> used;
    for (const JobSpec& s : specs)
        if (s.link.link == LinkKind::Serial && s.link.comPort > 0) used << s.link.comPort;
    int next = 1;
    for (JobSpec& s : specs) {
        if (s.link.link != LinkKind::Serial || s.link.comPort > 0) continue;
        if (specs.size() > 1) {
            while (next <= 15 && used.contains(next)) ++next;
            if (next > 15) {
                *why = QStringLiteral("more serial printers than COM1 to COM15");
                return false;
            }
        }
        s.comForDevice = next;
        used << next;
        qputenv(qPrintable(QStringLiteral("TESSARON_COM%1").arg(next)), QFile::encodeName(s.link.serialDevice));
    }
    return true;
}

// A printer device path goes by an LPT number of its own in the same way (TESSARON_LPTn).
bool assignDeviceLptNumbers(QList<JobSpec>& specs, QString* why) {
    QList<int> used;
    for (const JobSpec& s : specs)
        if (s.link.link == LinkKind::Parallel && s.link.lptPort > 0) used << s.link.lptPort;
    int next = 1;
    for (JobSpec& s : specs) {
        if (s.link.link != LinkKind::Parallel || s.link.lptPort > 0) continue;
        while (next <= 3 && used.contains(next)) ++next;
        if (next > 3) {
            *why = QStringLiteral("more parallel printers than LPT1 to LPT3");
            return false;
        }
        s.lptForDevice = next;
        used << next;
        qputenv(qPrintable(QStringLiteral("TESSARON_LPT%1").arg(next)), QFile::encodeName(s.link.lptDevice));
    }
    return true;
}

// Descriptors kept free for the command's own work while the jobs run: its journal
// connection finishing rows, the report, the terminal.
constexpr int kReservedDescriptors = 16;

// The report can be written where it is asked for: a trial file beside it is made and
// removed again; an existing report stays as it is.
bool reportWritable(const QString& path, QString* why) {
    if (QFileInfo(path).isDir()) {
        *why = clitext::kIsFolder;
        return false;
    }
    QSaveFile trial(path);
    if (!trial.open(QIODevice::WriteOnly)) {
        *why = trial.errorString();
        return false;
    }
    trial.cancelWriting();
    return true;
}

// A stop before any printer was contacted: every journal row begun ends as stopped, which
// frees the numbers reserved for them.
int stoppedBeforeStart(QTextStream& err, journal::Journal* journal, const QList<JobSpec>& specs) {
    if (journal != nullptr) {
        journal::JobEnd end;
        end.outcome = journal::Outcome::Interrupted;
        end.reason = clitext::kStoppedBeforeStart;
        for (const JobSpec& s : specs) {
            QString ignored;
            if (s.journalJobId >= 0) journal->finishJob(s.journalJobId, end, &ignored);
        }
    }
    err << clitext::kProgram << ": " << clitext::kStoppedBeforeStart << '\n';
    err.flush();
    return kExitInterrupted;
}

// Each job's settings as its engine will have them, and from them where it goes; two jobs
// that would share a printer are refused, naming both.
bool resolveTargets(QList<JobSpec>& specs, QString* why) {
    QMap<QString, int> owner;
    for (JobSpec& s : specs) {
        Globals g;
        prepareJobGlobals(s, g);
        const ResolvedTarget t = resolveTarget(g);
        s.printer = t.name;
        for (const QString& key : t.keys) {
            const auto seen = owner.constFind(key);
            if (seen != owner.constEnd()) {
                const JobSpec& other = specs[*seen];
                *why = clitext::kSamePrinter.arg(other.given, s.given, t.name);
                return false;
            }
        }
        for (const QString& key : t.keys) owner.insert(key, s.index);
    }
    return true;
}

// The single printer's lines, as the command line has always printed them.
class SingleView : public BatchObserver {
public:
    SingleView(QTextStream& err, CliOperator& display) : err_(err), display_(display) {}
    void jobStarted(const JobStarted& e) override {
        err_ << clitext::kInterface << e.interfaceText << '\n';
        err_.flush();
    }
    // What follows the job starts on a line of its own.
    void jobFinished(const JobFinished&) override { display_.endProgressLine(); }

private:
    QTextStream& err_;
    CliOperator& display_;
};

}  // namespace

int runCli(const QStringList& args, QTextStream& out, QTextStream& err, const CliContext& ctx) {
    // Before anything else: a stop in any step ends the command promptly and cleanly.
    std::unique_ptr<StopSignals> stops;
    if (ctx.catchSignals) stops = std::make_unique<StopSignals>();
    const long fileLimit = ctx.raiseFileLimit ? raiseOpenFileLimit() : openFileLimit();

    CliParse parsed = parseCliArgs(args);
    if (!parsed.ok) return usageError(err, parsed.error);
    CliCommand& c = parsed.command;

    if (StopSignals::requested()) return stoppedBeforeStart(err, nullptr, {});
    if (c.verb == Verb::Check || c.verb == Verb::Journal) {
        // These touch no printer and run straight through: a stop ends them at once, as the
        // signal's default action does.
        stops.reset();
    }
    switch (c.verb) {
        case Verb::Help: out << usageText(); return kExitDone;
        case Verb::Version:
            out << clitext::kProgram << ' ' << VersionText() << '\n';
            return kExitDone;
        case Verb::Check: return runCheck(c, out, err);
        case Verb::Journal: return runJournalCommand(c, out, err);
        case Verb::Ports: printPorts(listPorts(), out); return kExitDone;
        default: break;
    }

    QString serialNo;
    if (c.serialNo) {
        serialNo = trimSerialNo(*c.serialNo);
        if (checkSerialNo(serialNo) != SerialNoProblem::None) return usageError(err, clitext::kBadSerial);
    }
    if (c.links.isEmpty()) c.links.append(LinkSpec());
    for (const LinkSpec& l : c.links) {
        if (l.settingsFile.isEmpty()) continue;
        const QFileInfo info(l.settingsFile);
        if (!info.isFile() || !info.isReadable()) {
            err << clitext::kProgram << ": " << clitext::kSettingsUnreadable << l.settingsFile << ": "
                << fileProblem(l.settingsFile) << '\n';
            return kExitUsage;
        }
    }
    QString why;
    // The report is written at the end; a place it cannot be written is known now.
    if (!c.reportPath.isEmpty() && !reportWritable(c.reportPath, &why)) {
        err << clitext::kProgram << ": " << clitext::kCannotWriteReport.arg(c.reportPath, why) << '\n';
        return kExitUsage;
    }
    bool stopped = false;
    if (!resolveHosts(c.links, ctx, stops.get(), &why, &stopped))
        return stopped ? stoppedBeforeStart(err, nullptr, {}) : usageError(err, why);
    if (StopSignals::requested()) return stoppedBeforeStart(err, nullptr, {});

    const QString firmware = c.verb == Verb::Load ? QFileInfo(c.firmware).absoluteFilePath() : QString();
    if (c.verb == Verb::Load && !preflightFirmware(c, firmware, err)) return kExitUsage;

    const int n = static_cast<int>(c.links.size());
    const QStringList numbers = c.serialNo ? serialNumbersFor(serialNo, n) : QStringList();
    QList<JobSpec> specs;
    for (int i = 0; i < n; ++i) {
        JobSpec s;
        s.index = i;
        s.link = c.links[i];
        s.given = linkName(s.link);
        s.operation = c.verb == Verb::Load       ? JobOperation::Load
                      : c.verb == Verb::SerialNo ? JobOperation::SerialNo
                      : c.area == ClearArea::BitImage ? JobOperation::ClearBitImage
                                                      : JobOperation::ClearUser;
        s.firmware = firmware;
        if (c.serialNo) s.serialNo = numbers[i];
        s.noCr = c.noCr;
        s.closeWait = c.closeWait;
        s.programDir = ctx.programDir;
        specs << s;
    }
    if (!assignDeviceComNumbers(specs, &why)) return usageError(err, why);
    if (!assignDeviceLptNumbers(specs, &why)) return usageError(err, why);
    // Every settings file is read now: each printer goes by where it really is, and two jobs
    // on one printer (an address and a name of it, two files naming it) are refused.
    if (!resolveTargets(specs, &why)) {
        err << clitext::kProgram << ": " << why << '\n';
        return kExitUsage;
    }
    QStringList names;
    for (const JobSpec& s : specs) names << s.printer;

    // What the batch needs of the open-file limit, before any printer is contacted: a job
    // never runs out of descriptors halfway.
    const QString journalLocation = journalLocationFor(c);
    JobDescriptorNeeds needs;
    needs.journal = journalDescriptors(journalLocation);
    const BatchPlan plan = planBatch(n, needs.total(), fileLimit, openDescriptorCount(),
                                     kReservedDescriptors + journalDescriptors(journalLocation));
    if (plan.atOnce == 0) {
        err << clitext::kProgram << ": "
            << clitext::kNoDescriptors.arg(plan.limit).arg(needs.total()) << '\n';
        return kExitUsage;
    }
    if (plan.waves()) {
        err << clitext::kProgram << ": "
            << clitext::kInWaves.arg(n).arg(plan.needed).arg(plan.limit).arg(plan.atOnce) << '\n';
        err.flush();
    }

    // The journal is opened, and every printer's number drawn or checked, before any printer
    // is contacted.
    std::unique_ptr<journal::Journal> journal;
    JournalStopWatch journalStop;
    if (!journalLocation.isEmpty()) {
        journal = openCommandJournal(c, journal::OpenMode::Existing, err);
        if (!journal) return StopSignals::requested() ? stoppedBeforeStart(err, nullptr, {}) : kExitUsage;
        const QString prefix = c.serialPrefix ? *c.serialPrefix : defaultSeriesPrefix();
        if (!prepareJournalJobs(*journal, c, prefix, specs, err))
            return StopSignals::requested() ? stoppedBeforeStart(err, nullptr, {}) : kExitUsage;
    }
    if (StopSignals::requested()) return stoppedBeforeStart(err, journal.get(), specs);

    BatchSummary summary;
    if (n == 1) {
        // One printer: the output it has always had.
        Batch batch(specs, true);
        CliOperator display(err, ctx.terminal, ctx.terminalSize);
        SingleView view(err, display);
        batch.addObserver(&view);
        batch.addObserver(&summary);
        if (stops) stops->setOnStop([&batch] { batch.stopAll(); });
        journalStop.setOnStop([&batch] { batch.stopAll(); });
        const JobFinished done = batch.runHere(ctx.pacer, ctx.ports, &display, ctx.waitScale);
        if (stops) stops->setOnStop({});
        journalStop.setOnStop({});
        if (journal) finishJournalLeftovers(*journal, specs, {done}, err);
        const bool completed = done.outcome == JobOutcome::Completed;
        // A number drawn from the journal has no "next" a script could give: the next run
        // draws its own. A stopped command hands out no number either.
        const QString next = completed && done.serialWritten && !c.serialAuto && !batch.interrupted()
                                 ? NextSerialNo(done.serialNo)
                                 : QString();
        if (completed) {
            if (specs[0].operation == JobOperation::ClearBitImage ||
                specs[0].operation == JobOperation::ClearUser) {
                err << clitext::kClearSent
                    << (specs[0].operation == JobOperation::ClearBitImage ? clitext::kAreaBitImage
                                                                          : clitext::kAreaUser)
                    << '\n';
            } else {
                err << clitext::kDone << done.loadTime << '\n';
                if (!next.isEmpty()) {
                    err << clitext::kNextSerial << next << '\n';
                    // stdout carries the next number alone, for the script that feeds the next printer.
                    out << next << '\n';
                }
            }
        } else {
            err << (done.outcome == JobOutcome::Interrupted ? clitext::kStoppedLead : clitext::kFailed)
                << done.reason << '\n';
        }
        if (batch.interrupted()) summary.printTable(err);
        if (!c.reportPath.isEmpty() && !summary.writeJson(c.reportPath, next, &why))
            err << clitext::kProgram << ": " << clitext::kCannotWriteReport.arg(c.reportPath, why) << '\n';
        err.flush();
        if (batch.interrupted()) return kExitInterrupted;
        return completed ? kExitDone : kExitJobFailed;
    }

    Batch batch(specs);
    std::unique_ptr<BatchObserver> view;
    if (ctx.terminal)
        view = std::make_unique<LiveView>(err, names, ctx.terminalSize);
    else
        view = std::make_unique<PlainView>(err);
    batch.addObserver(view.get());
    batch.addObserver(&summary);
    if (stops) stops->setOnStop([&batch] { batch.stopAll(); });
    journalStop.setOnStop([&batch] { batch.stopAll(); });
    const QList<JobFinished> results = batch.run(ctx.waitScale, plan.atOnce);
    if (stops) stops->setOnStop({});
    journalStop.setOnStop({});
    if (journal) finishJournalLeftovers(*journal, specs, results, err);

    err << '\n';
    summary.printTable(err);
    // Each printer of the batch had its own number, written or not: the next batch starts
    // after all of them. A stopped command hands out no number, as with one printer.
    const QString next =
        c.serialNo && !batch.interrupted() ? NextSerialNo(numbers.last()) : QString();
    if (!next.isEmpty()) {
        err << clitext::kNextSerial << next << '\n';
        out << next << '\n';
    }
    if (!c.reportPath.isEmpty() && !summary.writeJson(c.reportPath, next, &why))
        err << clitext::kProgram << ": " << clitext::kCannotWriteReport.arg(c.reportPath, why) << '\n';
    err.flush();
    if (batch.interrupted()) return kExitInterrupted;
    for (const JobFinished& f : results)
        if (f.outcome != JobOutcome::Completed) return kExitJobFailed;
    return kExitDone;
}

}  // namespace tessaron::cli

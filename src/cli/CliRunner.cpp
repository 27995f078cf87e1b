#include "cli/CliRunner.h"

#include "line/Batch.h"
#include "cli/BatchViews.h"
#include "cli/CliArgs.h"
#include "cli/CliJournal.h"
#include "cli/CliOperator.h"
#include "cli/CliTexts.h"
#include "cli/PortsList.h"
#include "cli/StopSignals.h"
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

#include <memory>

namespace tessaron::cli {

namespace {

int usageError(QTextStream& err, const QString& why) {
    err << clitext::kProgram << ": " << why << "\n\n" << usageText();
    err.flush();
    return kExitUsage;
}

// Reads the file as the transfer does and checks every record; nullopt when it cannot be read
// (*why then says why).
std::optional<SRecChecker> checkFile(const QString& path, QString* why) {
    FirmwareLineReader reader;
    if (!reader.open(path)) {
        *why = reader.errorString();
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
    (checker->ok() ? out : err) << QString(inRange ? clitext::kSizeInRange : clitext::kSizeOutOfRange)
                                       .arg(size)
                                << '\n';
    return checker->ok() ? kExitDone : kExitJobFailed;
}

// The firmware file before any printer is touched: it opens, the window would take its size,
// and (unless --no-check) every record is sound.
bool preflightFirmware(const CliCommand& c, const QString& path, QTextStream& err) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        err << clitext::kProgram << ": " << clitext::kCannotOpen.arg(path, QFileInfo(path).isDir()
                                                                            ? QStringLiteral("it is a folder")
                                                                            : file.errorString())
            << '\n';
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

// A host name becomes an IPv4 address now, so that every job knows where it goes.
bool resolveHosts(QList<LinkSpec>& links, const CliContext& ctx, QString* why) {
    for (LinkSpec& l : links) {
        if (l.link != LinkKind::Lan || l.lanHost.isEmpty()) continue;
        QString lookupError;
        QList<QHostAddress> addresses;
        if (ctx.resolveHost) {
            addresses = ctx.resolveHost(l.lanHost, &lookupError);
        } else {
            const QHostInfo info = QHostInfo::fromName(l.lanHost);
            addresses = info.addresses();
            if (info.error() != QHostInfo::NoError) lookupError = info.errorString();
        }
        bool found = false;
        for (const QHostAddress& a : addresses) {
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
    CliParse parsed = parseCliArgs(args);
    if (!parsed.ok) return usageError(err, parsed.error);
    CliCommand& c = parsed.command;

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
            err << clitext::kProgram << ": " << clitext::kSettingsUnreadable << l.settingsFile << '\n';
            return kExitUsage;
        }
    }
    QString why;
    if (!resolveHosts(c.links, ctx, &why)) return usageError(err, why);

    const QString firmware = c.verb == Verb::Load ? QFileInfo(c.firmware).absoluteFilePath() : QString();
    if (c.verb == Verb::Load && !preflightFirmware(c, firmware, err)) return kExitUsage;

    const int n = static_cast<int>(c.links.size());
    const QStringList numbers = c.serialNo ? serialNumbersFor(serialNo, n) : QStringList();
    QList<JobSpec> specs;
    QStringList names;
    for (int i = 0; i < n; ++i) {
        JobSpec s;
        s.index = i;
        s.link = c.links[i];
        s.printer = linkName(s.link);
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
        names << s.printer;
    }
    if (!assignDeviceComNumbers(specs, &why)) return usageError(err, why);
    if (!assignDeviceLptNumbers(specs, &why)) return usageError(err, why);

    // The journal is opened, and every printer's number drawn or checked, before any printer
    // is contacted.
    std::unique_ptr<journal::Journal> journal;
    JournalStopWatch journalStop;
    if (!c.noJournal) {
        journal = openCommandJournal(c, journal::OpenMode::Existing, err);
        if (!journal) return kExitUsage;
        const QString prefix = c.serialPrefix ? *c.serialPrefix : defaultSeriesPrefix();
        if (!prepareJournalJobs(*journal, c, prefix, specs, err)) return kExitUsage;
    }

    BatchSummary summary;
    if (n == 1) {
        // One printer: the output it has always had.
        Batch batch(specs, true);
        CliOperator display(err, ctx.terminal);
        SingleView view(err, display);
        batch.addObserver(&view);
        batch.addObserver(&summary);
        std::unique_ptr<StopSignals> stopSignals;
        if (ctx.catchSignals) stopSignals = std::make_unique<StopSignals>([&batch] { batch.stopAll(); });
        journalStop.setOnStop([&batch] { batch.stopAll(); });
        const JobFinished done = batch.runHere(ctx.pacer, ctx.ports, &display, ctx.waitScale);
        stopSignals.reset();
        journalStop.setOnStop({});
        if (journal) finishJournalLeftovers(*journal, specs, {done}, err);
        const bool completed = done.outcome == JobOutcome::Completed;
        // A number drawn from the journal has no "next" a script could give: the next run
        // draws its own.
        const QString next = completed && done.serialWritten && !c.serialAuto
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
            err << clitext::kFailed << done.reason << '\n';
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
        view = std::make_unique<LiveView>(err, names);
    else
        view = std::make_unique<PlainView>(err);
    batch.addObserver(view.get());
    batch.addObserver(&summary);
    std::unique_ptr<StopSignals> stopSignals;
    if (ctx.catchSignals) stopSignals = std::make_unique<StopSignals>([&batch] { batch.stopAll(); });
    journalStop.setOnStop([&batch] { batch.stopAll(); });
    const QList<JobFinished> results = batch.run(ctx.waitScale);
    stopSignals.reset();
    journalStop.setOnStop({});
    if (journal) finishJournalLeftovers(*journal, specs, results, err);

    err << '\n';
    summary.printTable(err);
    // Each printer of the batch had its own number, written or not: the next batch starts
    // after all of them. A stopped batch hands out nothing.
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

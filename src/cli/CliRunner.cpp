#include "cli/CliRunner.h"

#include "cli/CliArgs.h"
#include "cli/CliOperator.h"
#include "cli/CliTexts.h"
#include "files/FileSelection.h"
#include "ifconfig/IFSettings.h"
#include "link/Link.h"
#include "link/RealPorts.h"
#include "load/FirmwareLineReader.h"
#include "load/LoadRun.h"
#include "load/SerialNumber.h"
#include "maint/FlashClear.h"
#include "settings/Globals.h"
#include "settings/RealPacer.h"
#include "settings/SettingsFile.h"
#include "settings/Version.h"
#include "srec/SRecChecker.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace tessaron::cli {

namespace {

int usageError(QTextStream& err, const QString& why) {
    err << clitext::kProgram << ": " << why << "\n\n" << usageText();
    err.flush();
    return kExitUsage;
}

int runCheck(const CliCommand& c, QTextStream& out, QTextStream& err) {
    FirmwareLineReader reader;
    if (!reader.open(c.firmware)) {
        err << clitext::kProgram << ": " << clitext::kCheckUnreadable << c.firmware << ": "
            << reader.errorString() << '\n';
        return kExitJobFailed;
    }
    SRecChecker checker;
    QByteArray line;
    int lineNo = 0;
    while (reader.readLine(line)) checker.addLine(line, ++lineNo);
    if (reader.failed()) {
        err << clitext::kProgram << ": " << clitext::kCheckUnreadable << c.firmware << ": "
            << reader.errorString() << '\n';
        return kExitJobFailed;
    }
    checker.finish();
    for (const QString& l : reportLines(checker)) (checker.ok() ? out : err) << l << '\n';
    return checker.ok() ? kExitDone : kExitJobFailed;
}

QString stopText(LoadStop stop) {
    switch (stop) {
        case LoadStop::OpenFailed: return clitext::kStopOpen;
        case LoadStop::CommandCR: return clitext::kStopCR;
        case LoadStop::ResponseCR: return clitext::kStopResponseCR;
        case LoadStop::ResponseLP: return clitext::kStopResponseLP;
        case LoadStop::NotReady: return clitext::kStopNotReady;
        case LoadStop::Transfer: return clitext::kStopTransfer;
        case LoadStop::SerialNoStep: return clitext::kStopSerial;
        case LoadStop::SerialNoRefused: return clitext::kStopSerialRefused;
        default: return clitext::kStopOther;
    }
}

// The link settings: the saved interface, a settings file, or what the command line says.
bool applyLink(const CliCommand& c, Globals& g, QTextStream& err) {
    if (!c.settingsFile.isEmpty()) {
        if (!QFileInfo(c.settingsFile).isFile() || !QFileInfo(c.settingsFile).isReadable()) {
            err << clitext::kProgram << ": " << clitext::kSettingsUnreadable << c.settingsFile << '\n';
            return false;
        }
        ReadSettingsFileAt(g, c.settingsFile);
    } else if (c.link == LinkKind::Saved) {
        ReadSettingsFile(g);
    }
    switch (c.link) {
        case LinkKind::Lan:
            g.IFType = 4;
            for (int i = 0; i < 4; ++i) g.LANPrnIP[i] = static_cast<std::int16_t>(c.lanOctets[i]);
            g.LANSendPort = static_cast<std::int16_t>(c.lanPort);
            break;
        case LinkKind::Serial:
            g.IFType = 1;
            if (c.comPort > 0) {
                g.COMPortNo = static_cast<std::uint8_t>(c.comPort);
            } else {
                // A device path stands in for COM1 in this process only.
                g.COMPortNo = 1;
                qputenv("TESSARON_COM1", QFile::encodeName(c.serialDevice));
            }
            if (c.baud) g.COMBaud = static_cast<std::int16_t>(*c.baud / 100);
            if (c.parity) g.COMParity = static_cast<std::uint8_t>(*c.parity);
            if (c.bits) g.COMBitLen = static_cast<std::uint8_t>(*c.bits);
            g.COMResponse = c.responseCheck;
            break;
        case LinkKind::Parallel:
            g.IFType = 2;
            g.LPTPortNo = static_cast<std::uint8_t>(c.lptPort);
            g.VirtualLPT = !c.direct;
            break;
        case LinkKind::Saved: break;
    }
    if (c.closeWait) g.IFWait = static_cast<std::uint8_t>(*c.closeWait);
    if (c.noCr) g.AddCRCode = false;
    return true;
}

}  // namespace

int runCli(const QStringList& args, QTextStream& out, QTextStream& err, const CliContext& ctx) {
    const CliParse parsed = parseCliArgs(args);
    if (!parsed.ok) return usageError(err, parsed.error);
    const CliCommand& c = parsed.command;

    switch (c.verb) {
        case Verb::Help: out << usageText(); return kExitDone;
        case Verb::Version:
            out << clitext::kProgram << ' ' << VersionText() << '\n';
            return kExitDone;
        case Verb::Check: return runCheck(c, out, err);
        default: break;
    }

    if (c.serialNo && checkSerialNo(trimSerialNo(*c.serialNo)) != SerialNoProblem::None)
        return usageError(err, clitext::kBadSerial);

    Globals g;
    g.Starting = true;
    InitGlobals(g);
    g.AppDir = QDir::toNativeSeparators(ctx.programDir);
    if (!applyLink(c, g, err)) return kExitUsage;

    std::unique_ptr<RealPacer> realPacer;
    Pacer* pacer = ctx.pacer;
    if (pacer == nullptr) {
        realPacer = std::make_unique<RealPacer>();
        pacer = realPacer.get();
    }
    std::unique_ptr<RealPorts> realPorts;
    std::optional<Ports> ports;
    if (ctx.ports != nullptr) {
        ports.emplace(*ctx.ports);
    } else {
        realPorts = makeRealPorts();
        ports.emplace(realPorts->ports());
    }

    CliOperator op(err, ctx.terminal);
    Link link(g, *pacer, op, *ports);
    // Hands the serial parameters and the parallel address to the link, as the window does.
    MnuSetIF_Click(g, op, link.serial(), [] {});
    QStringList info;
    for (const QString& l : op.caption(Ctl::LblSelIFInfo).split(QStringLiteral("\r\n")))
        if (!l.trimmed().isEmpty()) info << l.trimmed();
    err << clitext::kInterface << op.caption(Ctl::LblSelIF);
    if (!info.isEmpty()) err << "  " << info.join(QStringLiteral(", "));
    err << '\n';
    err.flush();
    g.Starting = false;

    if (c.verb == Verb::Clear) {
        FlashClear clear(g, *pacer, op, link);
        const ClearResult r = c.area == ClearArea::BitImage ? clear.MnuSetFMClearNVBI_Click()
                                                           : clear.MnuSetFMClearNVUser_Click();
        op.endProgressLine();
        if (r == ClearResult::Completed) {
            err << clitext::kClearSent
                << (c.area == ClearArea::BitImage ? clitext::kAreaBitImage : clitext::kAreaUser) << '\n';
            return kExitDone;
        }
        err << clitext::kFailed << (op.messageCount() > 0 ? op.lastMessage() : clitext::kClearFailed)
            << '\n';
        return kExitJobFailed;
    }

    if (c.verb == Verb::Load) {
        FileSelection files(g, op);
        const QString path = QFileInfo(c.firmware).absoluteFilePath();
        if (!files.Accept(path, displayNameOf(path))) {
            const QFileInfo info(path);
            if (info.isFile())
                err << QString(clitext::kRefusedSize).arg(info.size()) << '\n';
            return kExitUsage;
        }
    } else {
        op.SetChecked(Ctl::MnuHelpLoadSN, true);  // the serial-number-only run
    }
    if (c.serialNo) {
        op.SetChecked(Ctl::ChkAddSerialNo, true);
        op.SetCaption(Ctl::TxtSerialNo, *c.serialNo);
    }

    const int messagesBefore = op.messageCount();
    LoadRun run(g, *pacer, op, link);
    const LoadResult result = run.CmdStart_Click();
    op.endProgressLine();
    if (result == LoadResult::Completed) {
        const QString time = op.caption(Ctl::LblLoadTime);
        err << clitext::kDone << time << '\n';
        if (c.serialNo) {
            err << clitext::kNextSerial << op.caption(Ctl::TxtSerialNo) << '\n';
            // stdout carries the next number alone, for the script that feeds the next printer.
            out << op.caption(Ctl::TxtSerialNo) << '\n';
        }
        return kExitDone;
    }
    err << clitext::kFailed
        << (op.messageCount() > messagesBefore ? op.lastMessage() : stopText(run.lastStop())) << '\n';
    return kExitJobFailed;
}

}  // namespace tessaron::cli

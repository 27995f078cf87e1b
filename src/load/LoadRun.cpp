#include "load/LoadRun.h"

#include "link/LinkTexts.h"
#include "load/FirmwareLineReader.h"
#include "load/LoadTexts.h"
#include "load/SerialNumber.h"
#include "settings/Text.h"

#include <QDir>
#include <QFile>

#include <exception>

namespace tessaron {

namespace {

constexpr int kAfterCRMs = 5000;        // the printer prepares its flash
constexpr int kAfterLPMs = 3000;        // the printer switches to loading mode
constexpr int kBeforeTransferMs = 2000;
constexpr int kAfterTransferMs = 1000;
constexpr int kSettleMs = 3000;         // the printer writes the last lines to flash
constexpr int kBeforeSerialMs = 7000;   // the printer restarts after its firmware
constexpr int kAfterRecordMs = 3000;

constexpr std::uint8_t kAnswerOk = 0x41;  // "A"; the parity bit does not count

std::unique_ptr<QIODevice> openFromDisk(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    // Binary: a text-mode read would turn CR LF into LF on some platforms.
    (void)file->open(QIODevice::ReadOnly);  // a file that did not open is reported by the reader
    return file;
}

QString serialProblemText(SerialNoProblem p) {
    switch (p) {
        case SerialNoProblem::TooShort: return loadtext::kSerialTooShort;
        case SerialNoProblem::TooLong: return loadtext::kSerialTooLong;
        case SerialNoProblem::BadCharacter: return loadtext::kSerialBadCharacter;
        case SerialNoProblem::None: break;
    }
    return {};
}

}  // namespace

LoadRun::LoadRun(Globals& g, Pacer& pacer, Operator& op, Link& link)
    : g_(g), pacer_(pacer), op_(op), link_(link), opener_(openFromDisk) {}

void LoadRun::MnuHelpLoadSN_Click() {
    op_.SetChecked(Ctl::MnuHelpLoadSN, !op_.IsChecked(Ctl::MnuHelpLoadSN));
}

LoadResult LoadRun::CmdStart_Click() {
    // A second START while a run is waiting (a queued click, a script) must not open the
    // link a second time under the running load.
    if (g_.Loading) return LoadResult::Failed;

    lastStop_ = LoadStop::None;
    lockWindow();
    try {
        runSteps();
    } catch (const std::exception& e) {
        g_.CommError = true;
        fail(LoadStop::Unexpected);
        op_.MsgBox(loadtext::kRunStopped + QString::fromLocal8Bit(e.what()),
                   loadtext::kLoadFailedTitle, MsgIcon::Warning);
    }
    endRun();
    lastResult_ = lastStop_ == LoadStop::None ? LoadResult::Completed : LoadResult::Failed;
    if (events_ != nullptr) events_->runFinished({lastResult_ == LoadResult::Completed, lastStop_});
    return lastResult_;
}

void LoadRun::lockWindow() {
    op_.SetEnabled(Ctl::CmdStart, false);
    op_.SetEnabled(Ctl::MnuFile, false);
    op_.SetEnabled(Ctl::MnuSet, false);
    op_.SetEnabled(Ctl::MnuHelp, false);
    op_.SetVisible(Ctl::LblLoadTime, false);
    op_.SetCaption(Ctl::LblLoadTime, QString());
    op_.SetEnabled(Ctl::ChkAddSerialNo, false);
    op_.SetEnabled(Ctl::TxtSerialNo, false);
    g_.Loading = true;
    op_.SetBusy(true);
}

void LoadRun::runSteps() {
    // The serial number is checked before anything is sent; the link is opened (and closed
    // again) all the same, so the operator sees the printer's port come and go.
    bool serialFault = false;
    if (op_.IsChecked(Ctl::ChkAddSerialNo)) {
        const SerialNoProblem problem = checkSerialNo(trimSerialNo(op_.Text(Ctl::TxtSerialNo)));
        if (problem != SerialNoProblem::None) {
            op_.MsgBox(serialProblemText(problem), loadtext::kSerialTitle, MsgIcon::Information);
            serialFault = true;
        }
    }

    if (events_ != nullptr) events_->stageReached(RunStage::Opening);
    const bool ok = link_.OpenPrinterPort();
    if (serialFault) return fail(LoadStop::SerialNoRefused);
    if (!ok) return fail(LoadStop::OpenFailed);

    link_.SendModeCommand(linktext::kCodeCR);
    if (!g_.CommError && events_ != nullptr) events_->stageReached(RunStage::PreparingFlash);
    pacer_.WaitMs(kAfterCRMs);
    // The printer's answer is looked at even when CR did not wholly go out (a printer that
    // took part of it may still have answered); the failed send ends the run all the same.
    const bool crFailed = g_.CommError;
    const bool answered = responseCheck(loadtext::kResponse1);
    if (crFailed) return fail(LoadStop::CommandCR);
    if (!answered) return fail(LoadStop::ResponseCR);

    // Whatever else the printer said after its answer must not be taken for the next one.
    if (g_.IFType == 1) {
        try {
            link_.serial().clearInBuffer();
        } catch (const PortError&) {
            // A port that went away shows in the readiness test that follows.
        }
    }

    if (link_.CheckPrinterReady()) {
        link_.SendModeCommand(linktext::kCodeLP);
        if (!g_.CommError && events_ != nullptr) events_->stageReached(RunStage::LoadingMode);
        pacer_.WaitMs(kAfterLPMs);
    }
    // A printer that did not confirm its loading mode is not loaded.
    if (!responseCheck(loadtext::kResponse2)) return fail(LoadStop::ResponseLP);

    if (!link_.CheckPrinterReady()) return fail(LoadStop::NotReady);

    if (events_ != nullptr) events_->stageReached(RunStage::Transfer);
    showLoadingDisplay();
    pacer_.WaitMs(kBeforeTransferMs);

    if (!op_.IsChecked(Ctl::MnuHelpLoadSN)) {
        // A printer without its firmware gets no serial number, and the number stays for
        // the next attempt.
        if (!Load_Firmware()) return fail(LoadStop::Transfer);
    }
    if (LoadSerialNo() == SerialStepResult::Failed) fail(LoadStop::SerialNoStep);
}

bool LoadRun::responseCheck(const QString& messageLead) {
    if (g_.IFType != 1 || !g_.COMResponse) return true;
    try {
        auto& serial = link_.serial();
        const QByteArray answer = serial.inBufferCount() > 0 ? serial.input() : QByteArray();
        if (answer.isEmpty()) {
            g_.CommError = true;  // a silent printer; nothing to show
            return false;
        }
        const auto b = static_cast<std::uint8_t>(answer[0]);
        if ((b & 0x7F) != kAnswerOk) {
            g_.CommError = true;
            op_.MsgBox(messageLead + QString::number(b, 16).toUpper() + loadtext::kResponseHexMark,
                       loadtext::kResponseTitle, MsgIcon::Warning);
            return false;
        }
        return true;
    } catch (const PortError&) {
        g_.CommError = true;  // the port went away: no answer
        return false;
    }
}

void LoadRun::showLoadingDisplay() {
    op_.SetVisible(Ctl::CmdStart, false);
    op_.SetVisible(Ctl::LblNowLoading, true);
    op_.SetCaption(Ctl::LblProgress, loadtext::kProgressStart);
    op_.SetVisible(Ctl::LblProgress, true);
    op_.SetValue(Ctl::PrBarSize, 0);
    op_.SetVisible(Ctl::PrBarSize, true);
}

void LoadRun::endRun() {
    try {
        link_.ClosePrinterPort();
    } catch (const std::exception&) {
        // The window must come back whatever the close ran into.
        fail(LoadStop::Unexpected);
    }
    op_.SetEnabled(Ctl::CmdStart, true);
    op_.SetVisible(Ctl::LblNowLoading, false);
    op_.SetVisible(Ctl::LblProgress, false);
    op_.SetVisible(Ctl::PrBarSize, false);
    op_.SetBusy(false);
    g_.Loading = false;
    op_.SetEnabled(Ctl::MnuFile, true);
    op_.SetEnabled(Ctl::MnuSet, true);
    op_.SetEnabled(Ctl::MnuHelp, true);
    op_.SetVisible(Ctl::CmdStart, true);
    op_.SetVisible(Ctl::LblLoadTime, true);
    op_.SetEnabled(Ctl::ChkAddSerialNo, true);
    op_.SetEnabled(Ctl::TxtSerialNo, true);
}

bool LoadRun::Load_Firmware() {
    const std::int64_t startSecond = roundHalfEven(pacer_.Seconds());
    std::int64_t counter = 0;
    std::int64_t lines = 0;
    int percent = 0;
    QString fileProblem;  // non-empty: the file, not the link, stopped the transfer

    {
        FirmwareLineReader reader;
        try {
            reader.open(opener_(g_.FirmwareFile));
            QByteArray line;
            while (!g_.CommError && reader.readLine(line)) {
                counter += line.size() + 2;
                if (counter > g_.FirmwareSize) {
                    counter -= g_.FirmwareSize;
                    // 100 % means done: a file that has grown since it was chosen stops at 99.
                    if (percent < 99) ++percent;
                    op_.SetCaption(Ctl::LblProgress,
                                   numberWithLeadingBlank(percent) + loadtext::kPercentSign);
                    op_.SetValue(Ctl::PrBarSize, percent);
                }
                QString data = StrToHex(line);
                if (g_.AddCRCode) data += loadtext::kCarriageReturnHex;
                data += loadtext::kLineFeedHex;
                link_.IFPrint(data);
                if (!g_.CommError && events_ != nullptr) events_->linesSent(++lines);
                pacer_.DoEvents();
            }
            if (reader.failed()) {
                fileProblem = loadtext::kFileUnreadable +
                              QDir::toNativeSeparators(g_.FirmwareFile) + QStringLiteral(" (") +
                              reader.errorString() + QLatin1Char(')');
            } else {
                // The last lines may still sit in the network's buffers: the file is not sent
                // until the printer has them.
                link_.waitUntilSent();
            }
        } catch (const std::exception& e) {
            fileProblem = loadtext::kRunStopped + QString::fromLocal8Bit(e.what());
        }
        reader.close();  // closed before the outcome is shown
    }

    const auto reportFailure = [this](const QString& why) {
        QString text = loadtext::kLoadFailed;
        if (!why.isEmpty()) text += QStringLiteral("\r\n") + why;
        op_.MsgBox(text, loadtext::kLoadFailedTitle, MsgIcon::Warning);
        op_.SetCaption(Ctl::LblLoadTime, QString());
        return false;
    };
    if (!fileProblem.isEmpty()) g_.CommError = true;
    if (g_.CommError) return reportFailure(fileProblem);

    const std::int64_t elapsed =
        roundHalfEven(pacer_.Seconds() - static_cast<double>(startSecond) + 1.0);
    op_.SetCaption(Ctl::LblLoadTime, loadtext::kTimeLead + numberWithLeadingBlank(elapsed / 60) +
                                         loadtext::kTimeMinutes +
                                         numberWithLeadingBlank(elapsed % 60) +
                                         loadtext::kTimeSeconds);
    pacer_.WaitMs(kAfterTransferMs);
    // The network's error event can arrive during these waits: a printer that dropped the
    // connection while it still had the last lines to take has not got its firmware.
    if (g_.CommError) return reportFailure(QString());
    // With a serial number to follow, its step shows 100 % once the number is written.
    if (!op_.IsChecked(Ctl::ChkAddSerialNo)) {
        op_.SetValue(Ctl::PrBarSize, 100);
        op_.SetCaption(Ctl::LblProgress, loadtext::kProgressDone);
    }
    pacer_.WaitMs(kSettleMs);
    if (g_.CommError) return reportFailure(QString());
    return true;
}

SerialStepResult LoadRun::LoadSerialNo() {
    const QString trimmed = trimSerialNo(op_.Text(Ctl::TxtSerialNo));
    if (!op_.IsChecked(Ctl::ChkAddSerialNo) || trimmed.size() < kSerialNoMinLength)
        return SerialStepResult::Skipped;
    // Never write a record whose count does not match its data, or that reaches past the
    // serial-number area (the run has refused such a number already; a script may not have).
    if (const SerialNoProblem problem = checkSerialNo(trimmed); problem != SerialNoProblem::None) {
        op_.MsgBox(serialProblemText(problem), loadtext::kSerialTitle, MsgIcon::Information);
        return SerialStepResult::Failed;
    }

    if (!op_.IsChecked(Ctl::MnuHelpLoadSN)) {
        // The printer has just taken its firmware: put it into loading mode again. A command
        // that does not go out has been reported, and nothing more is sent.
        op_.SetCaption(Ctl::LblProgress, loadtext::kLoadSerialCaption);
        if (events_ != nullptr) events_->stageReached(RunStage::SerialNo);
        pacer_.DoEvents();
        pacer_.WaitMs(kBeforeSerialMs);
        link_.SendModeCommand(linktext::kCodeCR);
        if (g_.CommError) return SerialStepResult::Failed;
        pacer_.WaitMs(kAfterCRMs);
        link_.SendModeCommand(linktext::kCodeLP);
        if (g_.CommError) return SerialStepResult::Failed;
        pacer_.WaitMs(kAfterLPMs);
    }

    if (recordGate_ && !recordGate_(trimmed)) return SerialStepResult::Failed;
    link_.IFPrint(MakeSerialRecords(trimmed));
    if (g_.CommError) {
        // The printer may not have its number: say so, and keep the number for the retry.
        op_.MsgBox(loadtext::kSerialWriteFailed, loadtext::kSerialTitle, MsgIcon::Warning);
        return SerialStepResult::Failed;
    }
    if (events_ != nullptr) events_->serialRecordSent(trimmed);

    pacer_.DoEvents();
    pacer_.WaitMs(kAfterRecordMs);
    // On the network the record may still sit in the buffers, or the connection may have
    // dropped while the printer stored it: only a record that arrived advances the number,
    // and only then is the load shown complete.
    link_.waitUntilSent();
    if (g_.CommError) {
        op_.MsgBox(loadtext::kSerialWriteFailed, loadtext::kSerialTitle, MsgIcon::Warning);
        return SerialStepResult::Failed;
    }
    if (events_ != nullptr) events_->serialRecordConfirmed(trimmed);
    op_.SetValue(Ctl::PrBarSize, 100);
    op_.SetCaption(Ctl::LblProgress, loadtext::kProgressDone);
    op_.SetCaption(Ctl::TxtSerialNo, NextSerialNo(trimSerialNo(op_.Text(Ctl::TxtSerialNo))));
    pacer_.DoEvents();
    return SerialStepResult::Written;
}

}  // namespace tessaron

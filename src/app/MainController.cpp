#include "app/MainController.h"

#include "app/DlgIFSet.h"
#include "app/DlgTitle.h"
#include "ifconfig/IFSettings.h"
#include "line/JobJournal.h"
#include "line/LineTexts.h"
#include "load/SerialNumber.h"
#include "settings/SettingsFile.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace tessaron::app {

const QString MainController::kFileDialogTitle = QStringLiteral("Select the Firmware File");
const QString MainController::kFileDialogFilter = QStringLiteral("Firmware File (*.hex)");

MainController::MainController(Globals& g, Pacer& pacer, Link& link, MainWindow& w)
    : g_(g), pacer_(pacer), link_(link), w_(w), load_(g, pacer, w, link),
      clear_(g, pacer, w, link), files_(g, w) {
    load_.setEvents(this);
    clear_.setEvents(this);
    // The number is noted as sent before its record leaves: from then on a printer may hold
    // it, so it is never handed out again.
    load_.setRecordGate([this](const QString& serialNo) {
        QString why;
        if (journal_.markSent(serialNo, &why)) return true;
        gateProblem_ = why.isEmpty()
                           ? linetext::kSerialNeedsJournal.arg(serialNo, journal_.location())
                           : why;
        return false;
    });
    chooseFile = [this](const QString& title, const QString& filter, const QString& dir) {
        return QFileDialog::getOpenFileName(&w_, title, dir, filter);
    };
    runInterfaceDialog = [](DlgIFSet& d) { d.exec(); };
    runTitleDialog = [](DlgTitle& d) { d.exec(); };

    connect(w_.CmdStart, &QPushButton::clicked, this, &MainController::CmdStart_Click);
    connect(w_.MnuFileOpen, &QAction::triggered, this, &MainController::MnuFileOpen_Click);
    for (int k = 0; k < 5; ++k)
        connect(w_.MnuFileCar[k], &QAction::triggered, this, [this, k] { MnuFileCar_Click(k); });
    connect(w_.MnuFileExit, &QAction::triggered, this, &MainController::MnuFileExit_Click);
    connect(w_.MnuSetIF, &QAction::triggered, this, &MainController::MnuSetIF_Click);
    connect(w_.MnuSetFMClearNVBI, &QAction::triggered, this,
            &MainController::MnuSetFMClearNVBI_Click);
    connect(w_.MnuSetFMClearNVUser, &QAction::triggered, this,
            &MainController::MnuSetFMClearNVUser_Click);
    connect(w_.MnuSetClrCar, &QAction::triggered, this, &MainController::MnuSetClrCar_Click);
    connect(w_.MnuHelpVersion, &QAction::triggered, this, &MainController::MnuHelpVersion_Click);
    connect(w_.MnuHelpLoadSN, &QAction::triggered, this, [this](bool checked) {
        // The menu has already flipped its own mark; the engine's toggle is the one that counts.
        w_.MnuHelpLoadSN->setChecked(!checked);
        MnuHelpLoadSN_Click();
    });
    // The close box and File > Exit: written settings, or refused while loading.
    w_.onCloseRequest = [this] { return !clearing_ && SettingsOnClose(g_); };
}

void MainController::Form_Load(const QStringList& argsAfterProgram, const QString& programDir) {
    QDir::setCurrent(programDir);
    fileDialogFolder_ = programDir;
    w_.applySwitch(parseSwitch(argsAfterProgram));
    w_.LblRecommend->setText(MainWindow::recommendationText());
    w_.SetCaption(Ctl::LblFileName, QStringLiteral("-----"));
    w_.SetVisible(Ctl::LblFileSize, false);
    w_.SetEnabled(Ctl::CmdStart, false);
    w_.SetEnabled(Ctl::ChkAddSerialNo, false);
    w_.SetEnabled(Ctl::TxtSerialNo, false);
    w_.SetVisible(Ctl::LblNowLoading, false);
    w_.SetVisible(Ctl::PrBarSize, false);
    w_.SetVisible(Ctl::LblProgress, false);

    g_.Starting = true;
    InitGlobals(g_);
    files_.MnuSetClrCar_Click();
    fileDialogFolder_ = QDir::currentPath();

    {
        DlgTitle title(true, [this] {
            ReadSettingsFile(g_);
            pacer_.WaitMs(1000);
        });
        runTitleDialog(title);
    }

    tessaron::MnuSetIF_Click(g_, w_, link_.serial(), [] {});
    link_.ClosePrinterPort();
    w_.SetCaption(Ctl::TxtSerialNo, DefaultSerialNo());
    w_.SetVisible(Ctl::LblLoadTime, false);
    if (g_.CareerCount > 0) files_.Career_File_Set();
    g_.Starting = false;
}

void MainController::CmdStart_Click() {
    // A START while a run is in progress does nothing and gets no row.
    if (g_.Loading) {
        load_.CmdStart_Click();
        return;
    }
    const QString serialNo = trimSerialNo(w_.Text(Ctl::TxtSerialNo));
    // A number the run refuses is never written: such a job is a plain one for the journal.
    const bool writesNumber = w_.IsChecked(Ctl::ChkAddSerialNo) &&
                              checkSerialNo(serialNo) == SerialNoProblem::None;
    const line::JobOperation op = w_.IsChecked(Ctl::MnuHelpLoadSN) ? line::JobOperation::SerialNo
                                                                    : line::JobOperation::Load;
    if (!beginJournalRow(op, writesNumber ? serialNo : QString())) return;
    load_.CmdStart_Click();
    if (!gateProblem_.isEmpty())
        w_.MsgBox(gateProblem_, linetext::kJournalTitle, MsgIcon::Warning, MsgButtons::Ok);
}

void MainController::tellJournalProblem() {
    if (journal_.tellProblemOnce())
        w_.MsgBox(linetext::kJournalUnusable.arg(journal_.location(), journal_.problem()),
                  linetext::kJournalTitle, MsgIcon::Warning, MsgButtons::Ok);
}

bool MainController::beginJournalRow(line::JobOperation op, const QString& serialNo) {
    linesSent_ = 0;
    gateProblem_.clear();
    const auto unrecorded = [&] {
        tellJournalProblem();
        // Loads and clears go on unrecorded; a number nothing can check is not written.
        if (serialNo.isEmpty()) return true;
        w_.MsgBox(linetext::kSerialNeedsJournal.arg(serialNo, journal_.location()),
                  linetext::kJournalTitle, MsgIcon::Warning, MsgButtons::Ok);
        return false;
    };
    if (!journal_.open()) return unrecorded();

    bool reuse = false;
    if (!serialNo.isEmpty()) {
        using Verdict = journal::NumberCheck::Verdict;
        const line::StationJournal::Prior prior = journal_.lookUp(serialNo);
        const Verdict verdict = prior.check.verdict;
        if (verdict == Verdict::RefusedWritten || verdict == Verdict::RefusedUncertain) {
            // Written before, or perhaps written: only the operator can say it is meant.
            const bool written = verdict == Verdict::RefusedWritten;
            QString question;
            if (prior.lastJob) {
                const journal::JobRecord& j = *prior.lastJob;
                const QString when = (j.ended.isValid() ? j.ended : j.started)
                                         .toLocalTime()
                                         .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
                question = (written ? linetext::kAskWritten : linetext::kAskUncertain)
                               .arg(serialNo, when, j.target, j.station);
            } else {
                question = linetext::kAskUnknownJob.arg(
                    serialNo, journal::numberStateText(written ? journal::NumberState::Written
                                                               : journal::NumberState::Uncertain));
            }
            if (w_.MsgBox(question, linetext::kJournalTitle, MsgIcon::Warning,
                          MsgButtons::YesNo) != MsgResult::Yes)
                return false;
            reuse = true;
        } else if (verdict == Verdict::Failed) {
            return unrecorded();
        } else if (verdict != Verdict::Allowed) {
            // Held by a job that never finished: an operator releases it first.
            w_.MsgBox(prior.check.message, linetext::kJournalTitle, MsgIcon::Warning,
                      MsgButtons::Ok);
            return false;
        }
    }
    QString why;
    if (!journal_.begin(op, line::targetOf(g_), g_.FirmwareFile, serialNo, reuse, &why)) {
        if (!journal_.usable()) return unrecorded();
        w_.MsgBox(why, linetext::kJournalTitle, MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
    messagesBefore_ = w_.messageCount();
    return true;
}

void MainController::serialRecordConfirmed(const QString& serialNo) {
    // A number the journal could not mark written stays uncertain: never handed out again.
    QString why;
    if (!journal_.confirmWritten(serialNo, &why)) tellJournalProblem();
}

void MainController::runFinished(const RunOutcome& outcome) {
    if (!journal_.jobOpen()) return;
    QString reason;
    if (!outcome.completed) {
        if (!gateProblem_.isEmpty())
            reason = gateProblem_;
        else if (w_.messageCount() > messagesBefore_)
            reason = w_.lastMessage();
        else
            reason = line::stopText(outcome.cause);
    }
    QString why;
    if (!journal_.finish(outcome.completed ? line::JobOutcome::Completed
                                           : line::JobOutcome::Failed,
                         reason, linesSent_, &why))
        tellJournalProblem();
}

void MainController::MnuFileOpen_Click() {
    w_.SetVisible(Ctl::LblLoadTime, false);
    // The dialog answers with "/" on every system; the history holds the system's own form,
    // so that a path chosen again matches its entry and the list reads back after a restart.
    const QString path = QDir::toNativeSeparators(
        chooseFile(kFileDialogTitle, kFileDialogFilter, fileDialogFolder_));
    // Later openings start where the platform's dialog starts by default.
    fileDialogFolder_.clear();
    files_.MnuFileOpen_Click(path, path.isEmpty() ? QString() : QFileInfo(path).fileName());
}

void MainController::MnuFileCar_Click(int index) { files_.MnuFileCar_Click(index); }

void MainController::MnuFileExit_Click() { w_.close(); }

void MainController::MnuSetIF_Click() {
    tessaron::MnuSetIF_Click(g_, w_, link_.serial(), [this] {
        DlgIFSet dialog(g_, &w_);
        runInterfaceDialog(dialog);
    });
}

void MainController::runClear(line::JobOperation op, const std::function<void()>& clear) {
    // A clear while a load runs does nothing and gets no row.
    if (g_.Loading) {
        clear();
        return;
    }
    if (!beginJournalRow(op, QString())) return;
    // The clear waits seconds with the window alive: keep START and the menus from starting
    // a second job on the same link meanwhile, and the window from closing under it.
    const bool start = w_.CmdStart->isEnabled();
    w_.SetEnabled(Ctl::CmdStart, false);
    for (Ctl m : {Ctl::MnuFile, Ctl::MnuSet, Ctl::MnuHelp}) w_.SetEnabled(m, false);
    clearing_ = true;
    clear();
    clearing_ = false;
    for (Ctl m : {Ctl::MnuFile, Ctl::MnuSet, Ctl::MnuHelp}) w_.SetEnabled(m, true);
    w_.SetEnabled(Ctl::CmdStart, start);
}

void MainController::MnuSetFMClearNVBI_Click() {
    runClear(line::JobOperation::ClearBitImage, [this] { clear_.MnuSetFMClearNVBI_Click(); });
}

void MainController::MnuSetFMClearNVUser_Click() {
    runClear(line::JobOperation::ClearUser, [this] { clear_.MnuSetFMClearNVUser_Click(); });
}

void MainController::MnuSetClrCar_Click() { files_.MnuSetClrCar_Click(); }

void MainController::MnuHelpVersion_Click() {
    {
        DlgTitle title(false, nullptr, &w_);
        runTitleDialog(title);
    }
    w_.SetVisible(Ctl::LblLoadTime, false);
}

void MainController::MnuHelpLoadSN_Click() { load_.MnuHelpLoadSN_Click(); }

}  // namespace tessaron::app

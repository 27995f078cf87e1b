#include "app/MainController.h"

#include "app/DlgIFSet.h"
#include "app/DlgTitle.h"
#include "ifconfig/IFSettings.h"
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

void MainController::CmdStart_Click() { load_.CmdStart_Click(); }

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

void MainController::runClear(const std::function<void()>& clear) {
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
    runClear([this] { clear_.MnuSetFMClearNVBI_Click(); });
}

void MainController::MnuSetFMClearNVUser_Click() {
    runClear([this] { clear_.MnuSetFMClearNVUser_Click(); });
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

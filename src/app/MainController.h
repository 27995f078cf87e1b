#pragma once

#include "app/MainWindow.h"
#include "files/FileSelection.h"
#include "link/Link.h"
#include "load/LoadRun.h"
#include "maint/FlashClear.h"
#include "settings/Globals.h"
#include "settings/Pacer.h"

#include <QObject>

#include <functional>

namespace tessaron::app {

class DlgIFSet;
class DlgTitle;

// Forwards the main window's clicks to the engine and runs the start-up sequence. No link
// or load logic lives here.
class MainController : public QObject {
    Q_OBJECT
public:
    MainController(Globals& g, Pacer& pacer, Link& link, MainWindow& w);

    // The start-up sequence after the single-instance check: working directory, switches,
    // defaults, title dialog (which reads the settings), interface summary, first close of
    // the link, default serial number, history menu.
    void Form_Load(const QStringList& argsAfterProgram, const QString& programDir);

    // Seams for the modal pieces, so tests drive them without blocking. The defaults show
    // the real dialogs.
    std::function<QString(const QString& title, const QString& filter, const QString& dir)>
        chooseFile;
    std::function<void(DlgIFSet&)> runInterfaceDialog;
    std::function<void(DlgTitle&)> runTitleDialog;

    void CmdStart_Click();
    void MnuFileOpen_Click();
    void MnuFileCar_Click(int index);
    void MnuFileExit_Click();
    void MnuSetIF_Click();
    void MnuSetFMClearNVBI_Click();
    void MnuSetFMClearNVUser_Click();
    void MnuSetClrCar_Click();
    void MnuHelpVersion_Click();
    void MnuHelpLoadSN_Click();

    QString fileDialogFolder() const { return fileDialogFolder_; }
    LoadRun& loadRun() { return load_; }

    static const QString kFileDialogTitle;
    static const QString kFileDialogFilter;

private:
    void runClear(const std::function<void()>& clear);

    Globals& g_;
    Pacer& pacer_;
    Link& link_;
    MainWindow& w_;
    LoadRun load_;
    FlashClear clear_;
    FileSelection files_;
    QString fileDialogFolder_;
    bool clearing_ = false;
};

}  // namespace tessaron::app

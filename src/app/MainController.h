#pragma once

#include "app/MainWindow.h"
#include "files/FileSelection.h"
#include "line/JobEvents.h"
#include "line/StationJournal.h"
#include "link/Link.h"
#include "load/LoadRun.h"
#include "maint/FlashClear.h"
#include "settings/Globals.h"
#include "settings/Pacer.h"
#include "settings/RunEvents.h"

#include <QObject>

#include <functional>

namespace tessaron::app {

class DlgIFSet;
class DlgTitle;

// Forwards the main window's clicks to the engine and runs the start-up sequence. No link
// or load logic lives here. Every job gets its row in the station's journal, and a serial
// number goes through the ledger's gate, as on the command line.
class MainController : public QObject, public RunEvents {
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

    // What the engine tells of the job in progress.
    void linesSent(std::int64_t lines) override { linesSent_ = lines; }
    void serialRecordConfirmed(const QString& serialNo) override;
    void runFinished(const RunOutcome& outcome) override;

private:
    void runClear(line::JobOperation op, const std::function<void()>& clear);
    // The journal row of a job about to start, with its serial number checked and claimed
    // (empty: the job writes none). False: the job must not start; the operator was told.
    bool beginJournalRow(line::JobOperation op, const QString& serialNo);
    void tellJournalProblem();

    Globals& g_;
    Pacer& pacer_;
    Link& link_;
    MainWindow& w_;
    LoadRun load_;
    FlashClear clear_;
    FileSelection files_;
    QString fileDialogFolder_;
    bool clearing_ = false;
    line::StationJournal journal_{QStringLiteral("tessaron")};
    std::int64_t linesSent_ = 0;
    int messagesBefore_ = 0;
    QString gateProblem_;  // why the serial-number record was kept back
};

}  // namespace tessaron::app

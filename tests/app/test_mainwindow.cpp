/*
 * Drives the main window through AppFixture to check the layout, the start-up switches, file
 * opening at the size limits, the history menu, the interface dialog, exit and the settings file,
 * a whole LAN load, the serial-number box, the single-instance lock and the flash clear. Each case
 * builds its own fixture, so files and settings made in one never reach another. Time passes only
 * through the virtual pacer. A test can replace the pacer's onEvents hook to inspect the window
 * while a long operation is still running.
 */
#include "AppFixture.h"

#include "app/Look.h"
#include "app/SingleInstance.h"
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace tessaron;
using namespace tessaron::test;

namespace {

void writeIni(const QString& path, const QByteArray& body) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The key=value body follows the settings file's first line, with CR LF line ends. The Exit
    // test checks that the program writes this same first line itself.
    f.write("Tessaron  for HVR Printers    12-06-2026  10:00:00\r\n" + body);
}

}  // namespace

TEST(MainWindowLayout, FixedSizeTitleAndCaptions) {
    AppFixture f;
    f.start();
    EXPECT_EQ(f.w.windowTitle(), QStringLiteral("Tessaron for PLX Printers"));
    // At 15 twips per pixel, 6195 / 15 = 413 and 4560 / 15 = 304.
    EXPECT_EQ(f.w.centralWidget()->size(), QSize(413, 304));  // 6195 x 4560 twips
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(f.w.minimumSize(), f.w.maximumSize());
    EXPECT_EQ(f.w.CmdStart->text(), QStringLiteral("START"));
    EXPECT_EQ(f.w.CmdStart->geometry(), QRect(16, 72, 145, 65));
    EXPECT_EQ(f.w.LblFileName->text(), QStringLiteral("-----"));
    EXPECT_EQ(f.w.LblRecommend->text(),
              QStringLiteral("Recommendation:\r\nChange the DIP switches to the default setting "
                             "before using this software.  (except the baud rate set for Serial "
                             "interface.)"));
    EXPECT_EQ(f.w.FraIF->title(), QStringLiteral("Interface"));
    EXPECT_EQ(f.w.LblSelIF->parentWidget(), f.w.FraIF);
    QStringList menus;
    // Titles are gathered in menu-bar order, so the comparison also checks that order.
    for (QMenu* m : {f.w.MnuFile, f.w.MnuSet, f.w.MnuHelp}) menus << m->title();
    EXPECT_EQ(menus, (QStringList{"&File", "&Set", "&Help"}));
    EXPECT_EQ(f.w.MnuSetFMClear->title(), QStringLiteral("F.M. &Clear"));
    EXPECT_EQ(f.w.MnuSetFMClearNVBI->text(), QStringLiteral("NV &Bit Image"));
    EXPECT_EQ(f.w.MnuSetFMClearNVUser->text(), QStringLiteral("NV &User"));
    EXPECT_EQ(f.w.MnuHelpLoadSN->text(), QStringLiteral("&Load only Serial No."));
    EXPECT_FALSE(f.w.windowIcon().isNull());
}

// What each command-line switch shows.
TEST(StartUp, SwitchTable) {
    // The cases show that only one recognised switch counts, in either case. -S shows the
    // serial-number controls, and -E shows them together with the Clear Career item. Two switches,
    // an unknown switch, or letters run together show neither.
    struct Case {
        QStringList args;
        bool serialControls;
        bool clearCareer;
    } cases[] = {
        {{}, false, false},
        {{"-S"}, true, false},
        {{"-s"}, true, false},
        {{"-E"}, true, true},
        {{"-e"}, true, true},
        {{"-E", "-S"}, false, false},
        {{"-X"}, false, false},
        {{"-SE"}, false, false},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case keeps one start-up's switches from carrying over to the next.
        AppFixture f;
        f.start(c.args);
        const QString what = c.args.join(' ');
        // The window is never shown here, so QWidget::isVisible would be false for every child.
        // Widgets are therefore checked with isHidden, while actions keep their own visible flag.
        EXPECT_EQ(!f.w.ChkAddSerialNo->isHidden(), c.serialControls) << what.toStdString();
        EXPECT_EQ(!f.w.TxtSerialNo->isHidden(), c.serialControls) << what.toStdString();
        EXPECT_EQ(!f.w.LblSerialNo->isHidden(), c.serialControls) << what.toStdString();
        EXPECT_EQ(!f.w.LblSerialNoColumns[0]->isHidden(), c.serialControls);
        EXPECT_EQ(!f.w.LblSerialNoColumns[1]->isHidden(), c.serialControls);
        EXPECT_EQ(f.w.MnuHelpLoadSN->isVisible(), c.serialControls) << what.toStdString();
        EXPECT_EQ(f.w.SepaH1->isVisible(), c.serialControls) << what.toStdString();
        EXPECT_EQ(f.w.MnuSetClrCar->isVisible(), c.clearCareer) << what.toStdString();
        EXPECT_EQ(f.w.SepaS2->isVisible(), c.clearCareer) << what.toStdString();
    }
}

TEST(StartUp, InitialStateAndWaits) {
    AppFixture f;
    f.start({"-S"});
    EXPECT_FALSE(f.g.Starting);
    // Start-up makes the program directory current. canonicalPath resolves any symlink in the
    // temporary path.
    EXPECT_EQ(QDir::currentPath(), QDir(f.programDir()).canonicalPath());
    // START and the serial-number controls stay disabled until a file has been accepted.
    EXPECT_FALSE(f.w.CmdStart->isEnabled());
    EXPECT_FALSE(f.w.ChkAddSerialNo->isEnabled());
    EXPECT_FALSE(f.w.TxtSerialNo->isEnabled());
    EXPECT_FALSE(f.w.ChkAddSerialNo->isChecked());
    EXPECT_FALSE(f.w.MnuHelpLoadSN->isChecked());
    EXPECT_TRUE(f.w.LblFileSize->isHidden());
    EXPECT_TRUE(f.w.LblNowLoading->isHidden());
    EXPECT_TRUE(f.w.LblProgress->isHidden());
    EXPECT_TRUE(f.w.PrBarSize->isHidden());
    EXPECT_TRUE(f.w.LblLoadTime->isHidden());
    EXPECT_FALSE(f.w.SepaFC->isVisible());
    for (QAction* a : f.w.MnuFileCar) EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(f.w.LblSelIF->text(), QStringLiteral("Serial I/F"));
    EXPECT_EQ(f.w.LblSelIFInfo->text(), QStringLiteral("COM1:\r\n 19200bps   N,8,1"));
    // The default serial settings reach the serial fake: COM1 at 19200 N,8,1.
    EXPECT_EQ(f.serial.settings(), QStringLiteral("19200,N,8,1"));
    EXPECT_EQ(f.serial.commPort(), 1);
    // The title dialog's reading waits a second, the first close of the link IFWait seconds.
    EXPECT_EQ(f.pacer.waits(), (std::vector<std::int32_t>{1000, 1000}));
    EXPECT_EQ(f.titleShows, 1);
    const QDate today = QDate::currentDate();
    // The default serial number has seven characters, from the year's last two digits to a
    // trailing 0001.
    EXPECT_EQ(f.w.TxtSerialNo->text().size(), 7);
    EXPECT_TRUE(f.w.TxtSerialNo->text().endsWith(QStringLiteral("0001")));
    EXPECT_EQ(f.w.TxtSerialNo->text().left(2), today.toString(QStringLiteral("yy")));
    // Start-up never asks the chooser, so no folder has been recorded.
    EXPECT_EQ(f.chooserFolder, QString());  // nothing chosen yet
    EXPECT_TRUE(f.messages.isEmpty());
}

TEST(StartUp, SettingsWithHistoryShowEntriesAndStartStaysDisabled) {
    AppFixture f;
    writeIni(f.iniPath(),
             "Interface=L\r\nLANSendPort= 9101\r\nLANPrnIP1= 127\r\nLANPrnIP2= 0\r\nLANPrnIP3= 0\r\n"
             "LANPrnIP4= 1\r\nFILE= /fw/new one.hex\r\nFILE= C:\\fw\\OLD&1.HEX\r\n");
    f.start({"-E"});
    // Each FILE= line becomes one history entry, in the order of the file.
    EXPECT_EQ(f.g.CareerCount, 2);
    EXPECT_TRUE(f.w.MnuFileCar[0]->isVisible());
    EXPECT_TRUE(f.w.MnuFileCar[1]->isVisible());
    EXPECT_FALSE(f.w.MnuFileCar[2]->isVisible());
    // An entry shows only the part after the last "/" or "\". An "&" is doubled so Qt shows it as
    // a character and not as a shortcut marker.
    EXPECT_EQ(f.w.MnuFileCar[0]->text(), QStringLiteral("&1) new one.hex"));
    EXPECT_EQ(f.w.MnuFileCar[1]->text(), QStringLiteral("&2) OLD&&1.HEX"));
    EXPECT_TRUE(f.w.SepaFC->isVisible());
    // A history list alone selects no file, so START stays disabled.
    EXPECT_FALSE(f.w.CmdStart->isEnabled());
    EXPECT_EQ(f.w.LblSelIF->text(), QStringLiteral("LAN I/F"));
    // The spaces after "=" in the file are dropped: " 9101" is stored and shown as 9101.
    EXPECT_EQ(f.w.LblSelIFInfo->text(), QStringLiteral(" Printer IP=127.0.0.1\r\n Send Port=9101"));
}

TEST(TitleDialog, VersionInformationShowsCloseAndNeverRereadsSettings) {
    AppFixture f;
    f.start();
    // Change the file behind the program's back: the version dialog must not read it.
    writeIni(f.iniPath(), "Interface=L\r\n");
    // The label is shown first so the test can see that opening the version dialog hides it.
    f.w.LblLoadTime->show();
    bool sawClose = false;
    QString version, title, title2;
    // Replaces the fixture's seam for this one showing. The timer is not running when the dialog
    // opens from the menu, so Close is the only way out.
    f.c.runTitleDialog = [&](app::DlgTitle& d) {
        sawClose = !d.CmdClose->isHidden();
        version = d.LblVersion->text();
        title = d.LblTitle->text();
        title2 = d.LblTitle2->text();
        EXPECT_FALSE(d.TmrTitle->isActive());
        d.CmdClose->click();
    };
    f.w.MnuHelpVersion->trigger();
    EXPECT_TRUE(sawClose);
    EXPECT_EQ(version, QStringLiteral("Version 2.23"));
    EXPECT_EQ(title, QStringLiteral("Tessaron"));
    EXPECT_EQ(title2, QStringLiteral("for HALVARD SYSTEMS Printers"));
    // IFType stays 1 (serial) even though the file now says L, which shows the settings were not
    // read again.
    EXPECT_EQ(f.g.IFType, 1);
    EXPECT_TRUE(f.w.LblLoadTime->isHidden());
}

TEST(TitleDialog, StartUpShowingHidesCloseAndIgnoresEscape) {
    int ticks = 0;
    // true builds the start-up form: Close is hidden and a one-second timer runs. The callback
    // counts the timer's ticks.
    app::DlgTitle d(true, [&] { ++ticks; });
    EXPECT_TRUE(d.CmdClose->isHidden());
    EXPECT_TRUE(d.TmrTitle->isActive());
    EXPECT_EQ(d.TmrTitle->interval(), 1000);
    // Esc is ignored here: the result stays 0 and the dialog stays open.
    d.reject();  // Esc
    EXPECT_EQ(d.result(), 0);
    // A tick calls the callback once, stops the timer and accepts the dialog.
    d.TmrTitle_Timer();
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(d.TmrTitle->isActive());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

// File acceptance at the edges of the size window.
TEST(FileOpen, SizeWindowEdges) {
    // The limits follow the per-cent step rule, length / 100 + 110 in integer division. 38999
    // gives 389 + 110 = 499 and is refused; 39000 gives 500. 1289099 gives 12890 + 110 = 13000;
    // 1289100 gives 13001 and is refused. The size label is the length in whole thousands after a
    // space.
    struct Case {
        qint64 bytes;
        bool accepted;
        const char* sizeText;
    } cases[] = {
        {38999, false, nullptr},
        {39000, true, " 39Kbytes"},
        {1289099, true, " 1289Kbytes"},
        {1289100, false, nullptr},
    };
    for (const auto& c : cases) {
        AppFixture f;
        f.start({"-S"});
        // Putting the size in the file name gives each case its own file.
        f.choose(f.makeFile(QStringLiteral("FW%1.hex").arg(c.bytes), c.bytes));
        f.w.MnuFileOpen->trigger();
        // The first opening of a run starts the chooser in the program directory.
        EXPECT_EQ(f.chooserFolder, f.programDir());
        EXPECT_EQ(f.w.CmdStart->isEnabled(), c.accepted) << c.bytes;
        EXPECT_EQ(f.w.ChkAddSerialNo->isEnabled(), c.accepted) << c.bytes;
        EXPECT_EQ(f.w.TxtSerialNo->isEnabled(), c.accepted) << c.bytes;
        // The chosen file enters the history even when it is refused.
        EXPECT_EQ(f.w.MnuFileCar[0]->isVisible(), true) << c.bytes;  // history either way
        if (c.accepted) {
            EXPECT_TRUE(f.messages.isEmpty());
            EXPECT_EQ(f.w.LblFileName->text(), QStringLiteral("FW%1.hex").arg(c.bytes));
            EXPECT_EQ(f.w.LblFileSize->text(), QString::fromLatin1(c.sizeText));
            EXPECT_FALSE(f.w.LblFileSize->isHidden());
        } else {
            // A refusal gives exactly one OK/Cancel message box, which the fixture answers with
            // Ok. The file name and size labels go back to their empty state.
            ASSERT_EQ(f.messages.size(), 1) << c.bytes;
            EXPECT_EQ(f.messages[0].text, QStringLiteral("Cannot open the selected file."));
            EXPECT_EQ(f.messages[0].title, QStringLiteral("Open ERROR!!"));
            EXPECT_EQ(f.messages[0].buttons, MsgButtons::OkCancel);
            EXPECT_EQ(f.w.LblFileName->text(), QStringLiteral("-----"));
            EXPECT_TRUE(f.w.LblFileSize->isHidden());
        }
    }
}

// The dialog answers with "/" separators on every system; the selection and the history
// keep the system's own form (on Windows "C:\\fw\\a.hex"), so that the same file chosen
// again is found in the list. Where "/" is the system's separator the path is unchanged.
TEST(FileOpen, TheChosenPathIsKeptInTheSystemsOwnForm) {
    AppFixture f;
    f.start({"-E"});
    // fromNativeSeparators imitates the dialog's answer, which always uses "/".
    const QString chosen = QDir::fromNativeSeparators(f.makeFile(QStringLiteral("a.hex"), 50000));
    f.choose(chosen);
    f.w.MnuFileOpen->trigger();
    f.choose(chosen);
    f.w.MnuFileOpen->trigger();
    EXPECT_EQ(f.g.FirmwareFile, QDir::toNativeSeparators(chosen));
#ifdef Q_OS_WIN
    EXPECT_FALSE(f.g.FirmwareFile.contains(QLatin1Char('/')));
#endif
    // Chosen twice, listed once.
    EXPECT_EQ(f.w.MnuFileCar[0]->text(), QStringLiteral("&1) a.hex"));
    EXPECT_FALSE(f.w.MnuFileCar[1]->isVisible());
}

TEST(FileOpen, CancelKeepsTheSelectionAndLaterOpeningsStartAtTheDefaultFolder) {
    AppFixture f;
    f.start();
    f.choose(f.makeFile(QStringLiteral("a.hex"), 50000));
    f.w.MnuFileOpen->trigger();
    ASSERT_TRUE(f.w.CmdStart->isEnabled());
    // An empty answer stands for a cancelled chooser.
    f.choose(QString());
    f.w.MnuFileOpen->trigger();
    // Once a file has been opened, later openings pass an empty folder.
    EXPECT_EQ(f.chooserFolder, QString());
    EXPECT_TRUE(f.w.CmdStart->isEnabled());
    EXPECT_EQ(f.w.LblFileName->text(), QStringLiteral("a.hex"));
    EXPECT_TRUE(f.messages.isEmpty());
}

TEST(History, ReopenDeletedFileRefusesAndLeavesListUnchanged) {
    AppFixture f;
    f.start({"-E"});
    const QString a = f.makeFile(QStringLiteral("a.hex"), 50000);
    const QString b = f.makeFile(QStringLiteral("b.hex"), 50000);
    f.choose(a);
    f.w.MnuFileOpen->trigger();
    f.choose(b);
    f.w.MnuFileOpen->trigger();
    // The newest opening goes on top, so b.hex is first and a.hex is second.
    ASSERT_EQ(f.w.MnuFileCar[1]->text(), QStringLiteral("&2) a.hex"));
    QFile::remove(a);
    // Reopening a missing entry brings up the open error and leaves the order as it was. It also
    // disables START, even though b.hex had been accepted.
    f.w.MnuFileCar[1]->trigger();
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_EQ(f.messages[0].text, QStringLiteral("Cannot open the selected file."));
    EXPECT_EQ(f.w.MnuFileCar[0]->text(), QStringLiteral("&1) b.hex"));
    EXPECT_EQ(f.w.MnuFileCar[1]->text(), QStringLiteral("&2) a.hex"));
    EXPECT_FALSE(f.w.CmdStart->isEnabled());

    // Reopening the older entry that still exists moves it to the top.
    f.choose(f.makeFile(QStringLiteral("a.hex"), 50000));
    f.w.MnuFileCar[1]->trigger();
    EXPECT_EQ(f.w.MnuFileCar[0]->text(), QStringLiteral("&1) a.hex"));
    EXPECT_TRUE(f.w.CmdStart->isEnabled());

    // Clear Career: only Open, its separator and Exit are left; the selection stays.
    f.w.MnuSetClrCar->trigger();
    for (QAction* act : f.w.MnuFileCar) EXPECT_FALSE(act->isVisible());
    EXPECT_FALSE(f.w.SepaFC->isVisible());
    EXPECT_TRUE(f.w.CmdStart->isEnabled());
}

TEST(InterfaceDialog, ListsOptionsAndTabOrder) {
    Globals g;
    InitGlobals(g);
    // The dialog is built on InitGlobals defaults without a window, so these values are the
    // dialog's initial ones.
    app::DlgIFSet d(g);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Interface Setting"));
    EXPECT_FALSE(d.OptIF[2]->isEnabled());  // USB shown, greyed
    EXPECT_TRUE(d.OptIF[0]->isChecked());
    // There are nine baud rates, with 19,200 selected by default.
    EXPECT_EQ(d.CboCOMBaud->count(), 9);
    EXPECT_EQ(d.CboCOMBaud->currentText(), QStringLiteral("  19,200bps"));
    EXPECT_EQ(d.CboCOMPort->itemText(9), QStringLiteral(" COM10:"));
    EXPECT_EQ(d.CboLPTPort->itemText(2), QStringLiteral(" LPT3:  (3BCh)"));
    EXPECT_EQ(d.CboIFWait->currentText(), QStringLiteral("  1s"));
    EXPECT_TRUE(d.ChkCRSet->isChecked());
    EXPECT_TRUE(d.ChkVirtualLPT->isChecked());
    EXPECT_FALSE(d.ChkResponse->isChecked());
    EXPECT_EQ(d.TxtLANPrnIP[1]->text(), QStringLiteral("192"));
    EXPECT_EQ(d.TxtLANPort->maxLength(), 4);
    EXPECT_EQ(d.TxtLANPrnIP[0]->maxLength(), 3);
    // The focus chain follows the designed tab order.
    const QList<QWidget*> designed = {d.OptIF[0],       d.OptIF[1],       d.CboCOMPort,
                                      d.CboCOMBaud,     d.CboCOMParity,   d.CboCOMBitLen,
                                      d.CboLPTPort,     d.CmdCancel,      d.CmdSet,
                                      d.ChkResponse,    d.ChkCRSet,       d.OptIF[2],
                                      d.OptIF[3],       d.TxtLANPort,     d.TxtLANPrnIP[0],
                                      d.TxtLANPrnIP[1], d.TxtLANPrnIP[2], d.TxtLANPrnIP[3],
                                      d.ChkVirtualLPT,  d.CboIFWait};
    // Only the designed widgets are kept from the focus chain, so labels and frames in between do
    // not count. The walk ends on reaching the first option again, and the 40-entry cap bounds it.
    QList<QWidget*> chain;
    QWidget* w = d.OptIF[0];
    do {
        if (designed.contains(w)) chain << w;
        w = w->nextInFocusChain();
    } while (w != d.OptIF[0] && chain.size() < 40);
    EXPECT_EQ(chain, designed);
}

// Typing into the dialog and pressing Change stores through the dialog's rules.
TEST(InterfaceDialog, ChangeStoresTypedValues) {
    // The typed fields show what gets stored. An empty field stores 0, and in-range values such as
    // 0, 255 and 9999 are kept. The out-of-range -1, 300 and -5 leave 9100 or 192 stored. 91.5
    // rounds to 92, and 12a keeps its digits as 12.
    struct Case {
        const char* port;
        const char* octet;
        int wantPort;
        int wantOctet;
    } cases[] = {
        {"", "", 0, 0},        {"0", "255", 0, 255}, {"-1", "300", 9100, 192},
        {"9999", "-5", 9999, 192}, {"91.5", "12a", 92, 12},
    };
    for (const auto& c : cases) {
        AppFixture f;
        f.start();
        f.onInterfaceDialog = [&](app::DlgIFSet& d) {
            // The fourth option is LAN, stored as IFType 4.
            d.OptIF[3]->click();
            d.TxtLANPort->clear();
            QTest::keyClicks(d.TxtLANPort, QString::fromLatin1(c.port));
            d.TxtLANPrnIP[2]->clear();
            QTest::keyClicks(d.TxtLANPrnIP[2], QString::fromLatin1(c.octet));
            // Baud index 7 is stored as 576, and wait index 0 is stored as 0.
            d.CboCOMBaud->setCurrentIndex(7);
            d.CboIFWait->setCurrentIndex(0);
            // A real mouse click goes through the button the way a user's click would.
            QTest::mouseClick(d.CmdSet, Qt::LeftButton);
        };
        f.w.MnuSetIF->trigger();
        EXPECT_EQ(f.g.IFType, 4);
        EXPECT_EQ(f.g.LANSendPort, c.wantPort) << c.port;
        EXPECT_EQ(f.g.LANPrnIP[2], c.wantOctet) << c.octet;
        EXPECT_EQ(f.g.COMBaud, 576);  // serial values are stored with LAN selected too
        EXPECT_EQ(f.g.IFWait, 0);
        EXPECT_EQ(f.w.LblSelIF->text(), QStringLiteral("LAN I/F"));
    }
}

TEST(InterfaceDialog, CancelAndCloseBoxChangeNothingButRefreshTheSummary) {
    for (bool viaCloseBox : {false, true}) {
        AppFixture f;
        f.start();
        f.g.COMBaud = 100;  // not in the list: opening replaces it by 96, which stays
        f.w.LblSelIFInfo->setText(QStringLiteral("stale"));
        f.onInterfaceDialog = [&](app::DlgIFSet& d) {
            // These edits are made only to be thrown away.
            d.OptIF[1]->click();
            d.TxtLANPort->setText(QStringLiteral("1234"));
            if (viaCloseBox)
                d.close();
            else
                d.CmdCancel->click();
        };
        // The serial operations are cleared so that only those caused by the dialog remain.
        f.serial.ops.clear();
        f.w.MnuSetIF->trigger();
        EXPECT_EQ(f.g.IFType, 1);
        EXPECT_EQ(f.g.LANSendPort, 9100);
        EXPECT_EQ(f.g.COMBaud, 96);
        // Even on cancel the summary is rebuilt from the stored values, replacing "stale", and the
        // serial fake is set again.
        EXPECT_EQ(f.w.LblSelIFInfo->text(), QStringLiteral("COM1:\r\n 9600bps   N,8,1"));
        EXPECT_EQ(f.serial.settings(), QStringLiteral("9600,N,8,1"));
    }
}

TEST(Exit, WritesSettingsAndCloseIsRefusedWhileLoading) {
    AppFixture f;
    f.start();
    f.w.show();
    // Loading is set by hand. While it holds, a close is refused and no settings are written.
    f.g.Loading = true;
    EXPECT_FALSE(f.w.close());
    EXPECT_FALSE(QFile::exists(f.iniPath()));
    EXPECT_TRUE(f.w.isVisible());
    f.g.Loading = false;
    // IFType 4 is written to the settings as Interface=L.
    f.g.IFType = 4;
    f.w.MnuFileExit->trigger();
    EXPECT_FALSE(f.w.isVisible());
    QFile ini(f.iniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray body = ini.readAll();
    EXPECT_TRUE(body.startsWith("Tessaron  for HVR Printers    "));
    EXPECT_TRUE(body.endsWith("\r\nInterface=L\r\n"));
}

// A whole load from START over the LAN fake, the window's labels checked at the end.
TEST(LoadFromStart, LanRunEndsWithElapsedTimeAndUnlockedWindow) {
    AppFixture f;
    f.start({"-S"});
    f.g.IFType = 4;
    QByteArray content;
    // There are 1000 identical S2 lines of 46 bytes each with CR LF, 46000 bytes in all. Its step
    // is 46000 / 100 + 110 = 570, inside the accepted range.
    for (int i = 0; i < 1000; ++i) content += "S2140000000102030405060708090A0B0C0D0E0F10D6\r\n";
    const QString path = f.dir.path() + QStringLiteral("/fw.hex");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    f.choose(path);
    f.w.MnuFileOpen->trigger();
    ASSERT_TRUE(f.w.CmdStart->isEnabled());
    // With the box checked, the serial number is sent and then advanced: 26X0041 becomes 26X0042.
    f.w.ChkAddSerialNo->setChecked(true);
    f.w.TxtSerialNo->setText(QStringLiteral("26X0041"));
    f.w.show();

    bool lockedDuringRun = false;
    // This hook samples the window on each pacer event. It records whether START and the File menu
    // were both locked at any moment while Loading was true.
    f.pacer.onEvents = [&] {
        f.tcp.pumpEvents();
        if (f.g.Loading && !f.w.CmdStart->isEnabled() && !f.w.MnuFile->menuAction()->isEnabled())
            lockedDuringRun = true;
    };
    QTest::mouseClick(f.w.CmdStart, Qt::LeftButton);

    EXPECT_TRUE(lockedDuringRun);
    EXPECT_TRUE(f.messages.isEmpty());
    EXPECT_FALSE(f.g.Loading);
    EXPECT_TRUE(f.w.CmdStart->isEnabled());
    EXPECT_FALSE(f.w.CmdStart->isHidden());
    EXPECT_TRUE(f.w.LblNowLoading->isHidden());
    EXPECT_TRUE(f.w.LblProgress->isHidden());
    EXPECT_TRUE(f.w.PrBarSize->isHidden());
    EXPECT_FALSE(f.w.LblLoadTime->isHidden());
    EXPECT_TRUE(f.w.LblLoadTime->text().startsWith(QStringLiteral("Time: ")));
    EXPECT_EQ(f.w.LblProgress->text(), QStringLiteral("100%"));
    EXPECT_EQ(f.w.PrBarSize->value(), 100);
    EXPECT_EQ(f.w.TxtSerialNo->text(), QStringLiteral("26X0042"));
    EXPECT_TRUE(f.w.MnuFile->menuAction()->isEnabled());
    EXPECT_EQ(f.w.cursor().shape(), Qt::ArrowCursor);
    // The first 48 bytes span the whole first line and the start of the second, so the data went
    // out with its line ends in place.
    EXPECT_TRUE(f.tcp.sent.contains(content.left(48)));
    // An S2 record addressed at 0FFFD0, the serial-number area, is sent.
    EXPECT_TRUE(f.tcp.sent.contains(QByteArray("S20B0FFFD032365830303431")));
    // The load ends by closing the TCP connection.
    EXPECT_EQ(f.tcp.ops.last(), QStringLiteral("close"));
}

TEST(SerialNumberBox, RefusesCharactersOutsidePrintableAscii) {
    AppFixture f;
    f.start({"-S"});
    f.w.TxtSerialNo->setEnabled(true);
    f.w.TxtSerialNo->clear();
    // Type each character as a key event carrying its text, as a keyboard would.
    for (QChar ch : QString::fromUtf8("26\u00E9X\u65E50001\t")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(f.w.TxtSerialNo, &press);
    }
    EXPECT_EQ(f.w.TxtSerialNo->text(), QStringLiteral("26X0001"));
    QTest::keyClicks(f.w.TxtSerialNo, QStringLiteral("ABCDEFG"));
    // The box holds at most 10 characters: 7 + 7 typed gives 10.
    EXPECT_EQ(f.w.TxtSerialNo->text().size(), 10);
}

TEST(SerialOnlyMode, MenuItemTogglesOnce) {
    AppFixture f;
    f.start({"-S"});
    // Each trigger flips the check once; a single trigger is not counted twice.
    f.w.MnuHelpLoadSN->trigger();
    EXPECT_TRUE(f.w.MnuHelpLoadSN->isChecked());
    f.w.MnuHelpLoadSN->trigger();
    EXPECT_FALSE(f.w.MnuHelpLoadSN->isChecked());
}

TEST(SingleInstance, SecondIsRefusedAndACrashedFirstLeavesNoStuckLock) {
    QTemporaryDir dir;
    const QString lock = dir.path() + QStringLiteral("/window.lock");
    {
        app::SingleInstance first(lock);
        ASSERT_TRUE(first.acquire());
        app::SingleInstance second(lock);
        // While the first instance holds the lock, a second one in the same process is refused.
        EXPECT_FALSE(second.acquire());
    }
    // A first instance that dies without cleaning up.
    const pid_t child = fork();
    if (child == 0) {
        app::SingleInstance crashed(lock);
        _exit(crashed.acquire() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The lock file is left behind, yet the next instance gets the lock, so acquiring does not
    // depend on the file being absent.
    ASSERT_TRUE(QFile::exists(lock));
    app::SingleInstance next(lock);
    EXPECT_TRUE(next.acquire());
}

// The flash clear waits seconds with the window alive: nothing else may start meanwhile.
TEST(FlashClear, LocksStartAndMenusWhileItRunsAndSendsTheJob) {
    AppFixture f;
    f.start({"-S"});
    f.g.IFType = 4;
    f.choose(f.makeFile(QStringLiteral("a.hex"), 50000));
    f.w.MnuFileOpen->trigger();
    f.w.show();
    ASSERT_TRUE(f.w.CmdStart->isEnabled());
    bool lockedDuring = false;
    bool closeRefused = false;
    // The arrival of the first job block marks the point where the clear is running. This hook
    // checks the locks then and tries one close.
    f.pacer.onEvents = [&] {
        f.tcp.pumpEvents();
        if (!f.tcp.blocks.isEmpty() && !f.w.CmdStart->isEnabled() &&
            !f.w.MnuSet->menuAction()->isEnabled())
            lockedDuring = true;
        if (!f.tcp.blocks.isEmpty() && !closeRefused) closeRefused = !f.w.close();
    };
    f.w.MnuSetFMClearNVBI->trigger();
    EXPECT_TRUE(lockedDuring);
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(f.w.isVisible());
    EXPECT_TRUE(f.w.CmdStart->isEnabled());
    EXPECT_TRUE(f.w.MnuSet->menuAction()->isEnabled());
    ASSERT_EQ(f.tcp.blocks.size(), 2);
    // The second block is compared byte for byte with the expected job.
    EXPECT_EQ(f.tcp.blocks[1], QByteArray::fromHex("1D2F000A0A4E56424920434C4541520A0A0A0A0A"));
    EXPECT_EQ(f.w.cursor().shape(), Qt::ArrowCursor);
    // A flash clear writes no settings file, and its refused close wrote none either.
    EXPECT_FALSE(QFile::exists(f.iniPath()));
}

/*
 * Builds the fixed-size main window from twip geometry and offers it to the engine through the
 * Operator seam, where each Ctl is looked up as a widget, a menu action or both before it is
 * enabled, shown, captioned or read. MsgBox counts every message and keeps it as one line before
 * showing it, through the replaceable messageBox hook or a real QMessageBox. Closing is put to
 * onCloseRequest first, and parseSwitch picks which serial-number and career items applySwitch
 * shows.
 */
#include "app/MainWindow.h"

#include "app/Look.h"
#include "app/SerialNoValidator.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

namespace tessaron::app {

// Arguments are joined with single spaces and upper-cased, so "-s" gives S and "-e" gives E, but
// "-S -E", an extra word or no arguments at all give None.
Switch parseSwitch(const QStringList& argsAfterProgram) {
    const QString whole = argsAfterProgram.join(QLatin1Char(' ')).toUpper();
    if (whole == QLatin1String("-E")) return Switch::E;
    if (whole == QLatin1String("-S")) return Switch::S;
    return Switch::None;
}

QString MainWindow::recommendationText() {
    return QStringLiteral("Recommendation:\r\nChange the DIP switches to the default setting before "
                          "using this software.  (except the baud rate set for Serial interface.)");
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QStringLiteral("Tessaron for PLX Printers"));
    setWindowIcon(programIcon());
    // CustomizeWindowHint with only the title and close hints leaves out the minimize and maximize
    // buttons; the fixed-size hint gives a fixed dialog border on Windows.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);

    auto* central = new QWidget(this);
    central->setFont(serifFont(11.25));
    // Integer division by 15 turns 6195 x 4560 twips into a 413 x 304 pixel client area.
    const QSize client = twips(0, 0, 6195, 4560).size();
    central->setFixedSize(client);
    setCentralWidget(central);

    const QFont base = serifFont(11.25);
    LblFileTitle = makeLabel(central, QStringLiteral("File name:"), twips(840, 240, 1335, 255),
                             {Align::Right, false, Qt::black, base});
    // The file name shows as red bold italic 14.25-point text, centered in a white bordered box;
    // MainController starts it as "-----".
    LblFileName = makeLabel(central, QStringLiteral("FileName"), twips(2280, 120, 3615, 375),
                            {Align::Center, true, Qt::red, serifFont(14.25, true, true)});
    LblFileSize = makeLabel(central, QStringLiteral("Size"), twips(4080, 600, 1815, 255),
                            {Align::Center, false, Qt::black, base});

    CmdStart = new QPushButton(QStringLiteral("START"), central);
    CmdStart->setGeometry(twips(240, 1080, 2175, 975));
    CmdStart->setFont(serifFont(20.25, true));

    FraIF = new QGroupBox(QStringLiteral("Interface"), central);
    FraIF->setGeometry(twips(2760, 960, 3255, 1695));
    FraIF->setFont(serifFont(14.25));
    // The two interface labels are children of the group box, so their twip positions count from
    // the box's corner, not from the central widget.
    LblSelIF = makeLabel(FraIF, QStringLiteral("Interface"), twips(240, 360, 2775, 375),
                         {Align::Center, true, Qt::black, serifFont(12, true)});
    LblSelIFInfo = makeLabel(FraIF, QStringLiteral("I/F Information"), twips(240, 720, 2775, 855),
                             {Align::Center, true, Qt::black, base});

    LblNowLoading = makeLabel(central, QStringLiteral("Now Loading..."), twips(120, 720, 2415, 1215),
                              {Align::Center, false, Qt::red, serifFont(24, true, true)});
    LblNowLoading->setWordWrap(true);
    LblProgress = makeLabel(central, QStringLiteral("0%"), twips(720, 1920, 1935, 255),
                            {Align::Right, false, Qt::black, serifFont(11.25, false, true)});
    PrBarSize = new QProgressBar(central);
    PrBarSize->setGeometry(twips(240, 2160, 2415, 255));
    PrBarSize->setRange(0, 100);
    PrBarSize->setValue(0);
    PrBarSize->setTextVisible(false);
    LblLoadTime = makeLabel(central, QStringLiteral("Load Time"), twips(120, 2160, 2655, 255),
                            {Align::Center, false, Qt::black, base});

    ChkAddSerialNo = new QCheckBox(QStringLiteral("Add Serial No."), central);
    ChkAddSerialNo->setGeometry(twips(720, 2880, 2175, 255));
    LblSerialNo = makeLabel(central, QStringLiteral("Serial No."), twips(2760, 2880, 1335, 255),
                            {Align::Right, false, Qt::black, base});
    // The text starts as seven zeros, the least the "(7 to 10 columns)" note allows, and
    // setMaxLength caps typing at ten.
    TxtSerialNo = new QLineEdit(QStringLiteral("0000000"), central);
    TxtSerialNo->setGeometry(twips(4200, 2760, 1335, 375));
    TxtSerialNo->setFont(serifFont(12));
    TxtSerialNo->setMaxLength(10);
    // Only printable ASCII: the record counts characters, so each must be one byte.
    TxtSerialNo->setValidator(new SerialNoValidator(TxtSerialNo));
    // Index 1 is the note under the check box and index 0 the one under the text box; applySwitch
    // shows or hides both together.
    LblSerialNoColumns[1] = makeLabel(central, QStringLiteral("(HVR7000 Only)"),
                                      twips(840, 3120, 2175, 255), {Align::Left, false, Qt::black, base});
    LblSerialNoColumns[0] = makeLabel(central, QStringLiteral("(7 to 10 columns)"),
                                      twips(4080, 3240, 1815, 255), {Align::Left, false, Qt::black, base});
    LblRecommend = makeLabel(central, QStringLiteral("Recommendation:"), twips(120, 3480, 5535, 975),
                             {Align::Left, false, Qt::black, base});
    LblRecommend->setWordWrap(true);
    LblRecommend->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Menus.
    MnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    MnuFileOpen = MnuFile->addAction(QStringLiteral("&Open ..."));
    SepaF1 = MnuFile->addSeparator();
    // Five history entries captioned "&1) File" to "&5) File"; actionOf maps Ctl::MnuFileCar0 to
    // MnuFileCar4 onto these indices.
    for (int k = 0; k < 5; ++k)
        MnuFileCar[k] = MnuFile->addAction(QStringLiteral("&%1) File").arg(k + 1));
    SepaFC = MnuFile->addSeparator();
    MnuFileExit = MnuFile->addAction(QStringLiteral("E&xit"));

    MnuSet = menuBar()->addMenu(QStringLiteral("&Set"));
    MnuSetIF = MnuSet->addAction(QStringLiteral("&Interface ..."));
    SepaS1 = MnuSet->addSeparator();
    MnuSetFMClear = MnuSet->addMenu(QStringLiteral("F.M. &Clear"));
    MnuSetFMClearNVBI = MnuSetFMClear->addAction(QStringLiteral("NV &Bit Image"));
    MnuSetFMClearNVUser = MnuSetFMClear->addAction(QStringLiteral("NV &User"));
    SepaS2 = MnuSet->addSeparator();
    MnuSetClrCar = MnuSet->addAction(QStringLiteral("Clear C&areer"));

    MnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    MnuHelpVersion = MnuHelp->addAction(QStringLiteral("&Version information ..."));
    SepaH1 = MnuHelp->addSeparator();
    MnuHelpLoadSN = MnuHelp->addAction(QStringLiteral("&Load only Serial No."));
    // Qt flips the check mark on each trigger; the controller's handler undoes that flip and
    // leaves the engine to set the mark.
    MnuHelpLoadSN->setCheckable(true);
    MnuHelpLoadSN->setChecked(false);

    // Fixed size: the client area plus the menu bar.
    adjustSize();
    // adjustSize first lays out the menu bar so its size hint is known; the window is then 413
    // pixels wide and 304 plus the menu bar height tall.
    setFixedSize(client.width(), client.height() + menuBar()->sizeHint().height());
}

// None hides every serial-number item, S shows them with the Load only Serial No. entry, and E
// also shows Clear Career with its separator.
void MainWindow::applySwitch(Switch s) {
    const bool serial = s != Switch::None;
    const bool expert = s == Switch::E;
    for (QWidget* w : {static_cast<QWidget*>(ChkAddSerialNo), static_cast<QWidget*>(LblSerialNo),
                       static_cast<QWidget*>(TxtSerialNo), static_cast<QWidget*>(LblSerialNoColumns[0]),
                       static_cast<QWidget*>(LblSerialNoColumns[1])})
        w->setVisible(serial);
    SepaH1->setVisible(serial);
    MnuHelpLoadSN->setVisible(serial);
    SepaS2->setVisible(expert);
    MnuSetClrCar->setVisible(expert);
}

// The count and one-line text are updated before any box is shown, even when the hook answers, so
// MainController sees each message a job raised by comparing counts before and after it.
MsgResult MainWindow::MsgBox(const QString& text, const QString& title, MsgIcon icon,
                             MsgButtons buttons) {
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // CR LF becomes LF, and each line is then joined with " / " after the title: title "Journal"
    // and text "A\r\nB" give "Journal A / B".
    lastMessage_ = title + QLatin1Char(' ') + flat.split(QLatin1Char('\n')).join(QStringLiteral(" / "));
    ++messageCount_;
    // The hook gets the text as passed, not the flattened copy.
    if (messageBox) return messageBox(text, title, icon, buttons);
    QMessageBox box(this);
    box.setWindowTitle(title);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
        case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
        case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
        case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    switch (buttons) {
        case MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MsgButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            // Enter and Escape both answer No, so a Yes must be picked on purpose.
            box.setDefaultButton(QMessageBox::No);
            box.setEscapeButton(QMessageBox::No);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Cancel: return MsgResult::Cancel;
        case QMessageBox::Yes: return MsgResult::Yes;
        case QMessageBox::No: return MsgResult::No;
        // Anything else, Ok or a box closed another way, reads as No for a yes/no question and as
        // Ok otherwise.
        default: return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
}

// Only controls that are widgets are found here; menus and actions give nullptr and are left to
// actionOf, which is why the setters try both lookups.
QWidget* MainWindow::widgetOf(Ctl c) const {
    switch (c) {
        case Ctl::CmdStart: return CmdStart;
        case Ctl::LblFileName: return LblFileName;
        case Ctl::LblFileSize: return LblFileSize;
        case Ctl::LblLoadTime: return LblLoadTime;
        case Ctl::LblNowLoading: return LblNowLoading;
        case Ctl::LblProgress: return LblProgress;
        case Ctl::PrBarSize: return PrBarSize;
        case Ctl::ChkAddSerialNo: return ChkAddSerialNo;
        case Ctl::TxtSerialNo: return TxtSerialNo;
        case Ctl::LblSelIF: return LblSelIF;
        case Ctl::LblSelIFInfo: return LblSelIFInfo;
        default: return nullptr;
    }
}

QAction* MainWindow::actionOf(Ctl c) const {
    switch (c) {
        // A top-level menu is reached through its menu action, so disabling it greys the whole
        // menu in the bar, as runClear needs while a clear runs.
        case Ctl::MnuFile: return MnuFile->menuAction();
        case Ctl::MnuSet: return MnuSet->menuAction();
        case Ctl::MnuHelp: return MnuHelp->menuAction();
        case Ctl::MnuHelpLoadSN: return MnuHelpLoadSN;
        case Ctl::MnuSetClrCar: return MnuSetClrCar;
        case Ctl::MnuFileCar0:
        case Ctl::MnuFileCar1:
        case Ctl::MnuFileCar2:
        case Ctl::MnuFileCar3:
        case Ctl::MnuFileCar4:
            // The index is the distance from MnuFileCar0, so these five Ctl values must stay
            // consecutive: Ctl::MnuFileCar2 gives MnuFileCar[2].
            return MnuFileCar[static_cast<int>(c) - static_cast<int>(Ctl::MnuFileCar0)];
        case Ctl::SepaFC: return SepaFC;
        default: return nullptr;
    }
}

void MainWindow::SetEnabled(Ctl c, bool enabled) {
    if (QWidget* w = widgetOf(c)) w->setEnabled(enabled);
    if (QAction* a = actionOf(c)) a->setEnabled(enabled);
}

void MainWindow::SetVisible(Ctl c, bool visible) {
    if (QWidget* w = widgetOf(c)) w->setVisible(visible);
    if (QAction* a = actionOf(c)) a->setVisible(visible);
}

void MainWindow::SetCaption(Ctl c, const QString& caption) {
    // The line edit is tried first because it is no label; labels and actions then get their text,
    // and any other widget its window title.
    if (c == Ctl::TxtSerialNo) {
        TxtSerialNo->setText(caption);
    } else if (auto* l = qobject_cast<QLabel*>(widgetOf(c))) {
        l->setText(caption);
    } else if (QAction* a = actionOf(c)) {
        a->setText(caption);
    } else if (QWidget* w = widgetOf(c)) {
        w->setWindowTitle(caption);
    }
    // Captions change inside long runs: paint them now rather than at the next wait.
    if (QWidget* w = widgetOf(c)) w->repaint();
}

void MainWindow::SetValue(Ctl c, int value) {
    // Only the progress bar takes a value; every other Ctl is ignored.
    if (c == Ctl::PrBarSize) PrBarSize->setValue(value);
}

void MainWindow::SetBusy(bool busy) {
    // The wait cursor is set on the main window and its children; unsetCursor goes back to the
    // inherited cursor.
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

bool MainWindow::IsChecked(Ctl c) const {
    // Only these two checkable controls answer; any other Ctl reads as unchecked.
    if (c == Ctl::ChkAddSerialNo) return ChkAddSerialNo->isChecked();
    if (c == Ctl::MnuHelpLoadSN) return MnuHelpLoadSN->isChecked();
    return false;
}

void MainWindow::SetChecked(Ctl c, bool checked) {
    if (c == Ctl::ChkAddSerialNo) ChkAddSerialNo->setChecked(checked);
    if (c == Ctl::MnuHelpLoadSN) MnuHelpLoadSN->setChecked(checked);
}

QString MainWindow::Text(Ctl c) const {
    // Lookups run in the same order as SetCaption, and a control with no text gives an empty
    // string.
    if (c == Ctl::TxtSerialNo) return TxtSerialNo->text();
    if (auto* l = qobject_cast<QLabel*>(widgetOf(c))) return l->text();
    if (QAction* a = actionOf(c)) return a->text();
    return QString();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // With no hook the window always closes; a hook that answers false ignores the event and the
    // window stays open.
    if (onCloseRequest && !onCloseRequest()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace tessaron::app

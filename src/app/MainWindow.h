#pragma once

#include "settings/Operator.h"

#include <QMainWindow>
#include <QMap>

#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace tessaron::app {

// Which optional items the command-line switch shows.
enum class Switch { None, S, E };
// The arguments after the program name as one text, upper-cased, compared whole.
Switch parseSwitch(const QStringList& argsAfterProgram);

// The main window's widgets and the operator seam over them. It holds no link or load
// logic: MainController drives it.
class MainWindow : public QMainWindow, public Operator {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Message boxes go through this seam; tests replace it so nothing ever blocks.
    std::function<MsgResult(const QString& text, const QString& title, MsgIcon, MsgButtons)>
        messageBox;
    // Asked before the window closes; false keeps it open.
    std::function<bool()> onCloseRequest;

    void applySwitch(Switch s);

    // The boxes shown so far, and the last one as one line ("title text / more text").
    int messageCount() const { return messageCount_; }
    QString lastMessage() const { return lastMessage_; }

    // Operator.
    MsgResult MsgBox(const QString& text, const QString& title, MsgIcon icon,
                     MsgButtons buttons) override;
    void SetEnabled(Ctl c, bool enabled) override;
    void SetVisible(Ctl c, bool visible) override;
    void SetCaption(Ctl c, const QString& caption) override;
    void SetValue(Ctl c, int value) override;
    void SetBusy(bool busy) override;
    bool IsChecked(Ctl c) const override;
    QString Text(Ctl c) const override;
    void SetChecked(Ctl c, bool checked) override;

    // Widgets, by their program names.
    QLabel* LblFileTitle;
    QLabel* LblFileName;
    QLabel* LblFileSize;
    QPushButton* CmdStart;
    QGroupBox* FraIF;
    QLabel* LblSelIF;
    QLabel* LblSelIFInfo;
    QLabel* LblNowLoading;
    QLabel* LblProgress;
    QProgressBar* PrBarSize;
    QLabel* LblLoadTime;
    QCheckBox* ChkAddSerialNo;
    QLabel* LblSerialNo;
    QLineEdit* TxtSerialNo;
    QLabel* LblSerialNoColumns[2];
    QLabel* LblRecommend;

    QMenu* MnuFile;
    QMenu* MnuSet;
    QMenu* MnuHelp;
    QMenu* MnuSetFMClear;
    QAction* MnuFileOpen;
    QAction* SepaF1;
    QAction* MnuFileCar[5];
    QAction* SepaFC;
    QAction* MnuFileExit;
    QAction* MnuSetIF;
    QAction* SepaS1;
    QAction* MnuSetFMClearNVBI;
    QAction* MnuSetFMClearNVUser;
    QAction* SepaS2;
    QAction* MnuSetClrCar;
    QAction* MnuHelpVersion;
    QAction* SepaH1;
    QAction* MnuHelpLoadSN;

    static QString recommendationText();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* widgetOf(Ctl c) const;
    QAction* actionOf(Ctl c) const;

    int messageCount_ = 0;
    QString lastMessage_;
};

}  // namespace tessaron::app

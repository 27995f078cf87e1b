#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace tessaron::app {

// The title dialog: shown while the program starts (no Close button; its one-shot timer
// reads the settings file and closes it) and from Help > Version information.
class DlgTitle : public QDialog {
    Q_OBJECT
public:
    // starting: the start-up showing. onTick runs once from the timer (it reads the
    // settings and waits a second); the dialog closes after it.
    DlgTitle(bool starting, std::function<void()> onTick, QWidget* parent = nullptr);

    QLabel* LblTitle;
    QLabel* LblTitle2;
    QLabel* LblVersion;
    QLabel* LblCopyright;
    QLabel* ImgLogo;
    QPushButton* CmdClose;
    QTimer* TmrTitle;

    void TmrTitle_Timer();
    // Esc does nothing while the program starts: only the timer closes the dialog then.
    void reject() override;

private:
    std::function<void()> onTick_;
    bool starting_;
};

}  // namespace tessaron::app

/*
 * Builds the frameless modal title window, which runs in one of two modes chosen at construction.
 * At start-up Close is hidden, reject is ignored, and only the one-second timer ends the dialog:
 * it stops itself, runs the onTick callback and accepts. Otherwise Close is shown as the default
 * button, and either Close or Esc ends the dialog.
 */
#include "app/DlgTitle.h"

#include "app/Look.h"
#include "settings/Version.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace tessaron::app {

DlgTitle::DlgTitle(bool starting, std::function<void()> onTick, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::Tool), onTick_(std::move(onTick)), starting_(starting) {
    setObjectName(QStringLiteral("DlgTitle"));
    setModal(true);
    setFont(serifFont(9));
    setFixedSize(twips(0, 0, 6375, 2280).size());
    setWindowIcon(programIcon());

    ImgLogo = new QLabel(this);
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    ImgLogo->setGeometry(twips(240, 240, 480, 480));
    ImgLogo->setPixmap(programPixmap(32));

    LblTitle = makeLabel(this, QStringLiteral("Tessaron"), twips(1080, 120, 4575, 735),
                         {Align::Left, false, Qt::blue, serifFont(27.75, true, true)});
    LblTitle->setObjectName(QStringLiteral("LblTitle"));
    LblTitle2 = makeLabel(this, QStringLiteral("for HALVARD SYSTEMS Printers"),
                          twips(840, 720, 5415, 495),
                          {Align::Center, false, Qt::black, serifFont(18, false, true)});
    LblTitle2->setObjectName(QStringLiteral("LblTitle2"));
    // The placeholder text is replaced with VersionText() at the end of the constructor.
    LblVersion = makeLabel(this, QStringLiteral("Version"), twips(1560, 1200, 3855, 495),
                           {Align::Center, false, Qt::red, serifFont(18, true, true)});
    LblVersion->setObjectName(QStringLiteral("LblVersion"));
    LblCopyright = makeLabel(this, QString(), twips(600, 1920, 5655, 255),
                             {Align::Center, false, Qt::black, serifFont(9, false, true)});
    LblCopyright->setObjectName(QStringLiteral("LblCopyright"));

    CmdClose = new QPushButton(QStringLiteral("Close"), this);
    CmdClose->setObjectName(QStringLiteral("CmdClose"));
    CmdClose->setGeometry(twips(240, 1440, 1215, 375));
    connect(CmdClose, &QPushButton::clicked, this, &QDialog::accept);

    // The timer is a child of the dialog, so it is deleted along with it.
    TmrTitle = new QTimer(this);
    TmrTitle->setInterval(1000);
    TmrTitle->setSingleShot(false);
    connect(TmrTitle, &QTimer::timeout, this, &DlgTitle::TmrTitle_Timer);

    // Form_Load.
    if (starting) {
        CmdClose->hide();
        TmrTitle->start();
    } else {
        CmdClose->show();
        // Enter and Esc press Close while it is visible.
        CmdClose->setDefault(true);
        CmdClose->setAutoDefault(true);
    }
    LblVersion->setText(VersionText());
    LblCopyright->setText(kCopyright);
}

void DlgTitle::TmrTitle_Timer() {
    // The handler waits a second and lets events run: stop the timer first so it ticks once.
    TmrTitle->stop();
    // An empty onTick is skipped; accept() then ends exec() with Accepted.
    if (onTick_) onTick_();
    accept();
}

}  // namespace tessaron::app

namespace tessaron::app {

void DlgTitle::reject() {
    // starting_ is fixed at construction, so a start-up dialog refuses reject for its whole life
    // and can end only through accept().
    if (starting_) return;
    QDialog::reject();
}

}  // namespace tessaron::app

#pragma once

#include "app/DlgIFSet.h"
#include "app/DlgTitle.h"
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "support/Fakes.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace tessaron::test {

// The real window and controller over the recording fakes and the virtual clock. Message
// boxes, the file chooser and the modal dialogs go through seams, so nothing blocks.
struct AppFixture {
    AppFixture();

    // Start-up with these arguments, in the fixture's program directory.
    void start(const QStringList& args = {});
    QString programDir() const { return dir.path(); }
    QString iniPath() const { return dir.path() + QStringLiteral("/Tessaron.ini"); }
    // A file of n bytes in the program directory.
    QString makeFile(const QString& name, qint64 n);
    // The file chooser answers this path next.
    void choose(const QString& path) { nextChoice = path; }

    QTemporaryDir dir;
    Globals g;
    VirtualPacer pacer;
    FakeSerial serial{pacer};
    FakePortIo portIo{pacer};
    FakeLpt lpt;
    FakeTcp tcp;
    app::MainWindow w;
    Link link;
    app::MainController c;
    QList<Message> messages;
    QString nextChoice;
    QString chooserFolder;
    std::function<void(app::DlgIFSet&)> onInterfaceDialog;
    int titleShows = 0;
};

}  // namespace tessaron::test

/*
 * Starts the window program: a second start ends at the lock; otherwise it builds the settings,
 * pacer, ports, window, link and controller, loads the form, centres the window and runs the event
 * loop.
 */
#include "app/MainController.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "link/Link.h"
#include "link/RealPorts.h"
#include "settings/Globals.h"
#include "settings/RealPacer.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A second start ends here, silently, before any window and without touching the
    // settings file.
    tessaron::app::SingleInstance instance;
    if (!instance.acquire()) return 0;

    tessaron::Globals g;
    tessaron::RealPacer pacer;
    auto ports = tessaron::makeRealPorts();
    tessaron::app::MainWindow window;
    tessaron::Link link(g, pacer, window, ports->ports());
    tessaron::app::MainController controller(g, pacer, link, window);

    // mid(1) drops the program's own path, so the controller gets only the user's arguments,
    // together with the program's folder.
    controller.Form_Load(QCoreApplication::arguments().mid(1), QCoreApplication::applicationDirPath());

    if (QScreen* screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}

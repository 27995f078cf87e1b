/*
 * Wires the real controller to the fakes so a test drives the window without blocking. The pacer's
 * event hook pumps the TCP fake, message boxes are recorded and answered Ok, and the file chooser
 * returns the last path given to choose() each time it is asked. The title and interface dialogs
 * are closed at once or handed to the test's hook. Call start() after construction, since
 * Form_Load runs there with the temporary directory as the program directory.
 */
#include "AppFixture.h"

#include <QFile>

namespace tessaron::test {

AppFixture::AppFixture()
    : link(g, pacer, w, Ports{serial, portIo, lpt, tcp}), c(g, pacer, link, w) {
    pacer.onEvents = [this] { tcp.pumpEvents(); };
    w.messageBox = [this](const QString& text, const QString& title, MsgIcon icon, MsgButtons b) {
        messages << Message{text, title, icon, b};
        return MsgResult::Ok;
    };
    c.chooseFile = [this](const QString&, const QString&, const QString& folder) {
        chooserFolder = folder;
        return nextChoice;
    };
    c.runTitleDialog = [this](app::DlgTitle& d) {
        ++titleShows;
        // Start-up: the timer's tick is what closes the dialog. Later: the operator's Close.
        if (d.TmrTitle->isActive())
            d.TmrTitle_Timer();
        else
            d.CmdClose->click();
    };
    c.runInterfaceDialog = [this](app::DlgIFSet& d) {
        if (onInterfaceDialog)
            onInterfaceDialog(d);
        else
            d.CmdCancel->click();
    };
}

void AppFixture::start(const QStringList& args) { c.Form_Load(args, dir.path()); }

QString AppFixture::makeFile(const QString& name, qint64 n) {
    const QString path = dir.path() + QLatin1Char('/') + name;
    QFile f(path);
    // An empty path tells the caller the file could not be made; resize extends the new file to n
    // bytes.
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.resize(n);
    return path;
}

}  // namespace tessaron::test

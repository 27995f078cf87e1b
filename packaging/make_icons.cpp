// Draws the program's icon into the hicolor sizes of a desktop icon theme:
//   tessaron-make-icons OUTPUT_FOLDER  ->  OUTPUT_FOLDER/<n>x<n>/apps/tessaron.png
#include "app/Look.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QTextStream>

#include <cstdio>

// Writes the program pixmap as a PNG at each of eight sizes into
// OUTPUT_FOLDER/<n>x<n>/apps/tessaron.png, creating folders as needed. It exits with 2 on a wrong
// argument count, with 1 at the first folder or file it cannot write, leaving the sizes already
// written in place, and with 0 otherwise.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: tessaron-make-icons OUTPUT_FOLDER\n";
        return 2;
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args[1]).arg(size);
        const QString file = folder + QStringLiteral("/tessaron.png");
        if (!QDir().mkpath(folder) || !tessaron::app::programPixmap(size).save(file, "PNG")) {
            err << "cannot write " << file << '\n';
            return 1;
        }
    }
    return 0;
}

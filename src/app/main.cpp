#include "settings/Version.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream(stdout) << "Tessaron " << tessaron::VersionText() << " (the window is not built yet)\n";
    return 0;
}

#include "settings/Version.h"

#include <QTextStream>

int main() {
    QTextStream(stdout) << "tessaron-printer-sim " << tessaron::VersionText() << "\n";
    return 0;
}

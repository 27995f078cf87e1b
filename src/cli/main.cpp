#include "settings/Version.h"

#include <QTextStream>

int main() {
    QTextStream(stdout) << "tessaron-cli " << tessaron::VersionText() << "\n";
    return 0;
}

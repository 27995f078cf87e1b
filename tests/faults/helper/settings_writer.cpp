// Writes the settings file in FOLDER again and again, one of the two sets of settings after
// the other, until it is killed. Says "writing" once the first file is on disk.
//
// Usage: tessaron-settings-writer FOLDER

#include <QString>
#include <cstdio>

#include "SettingsPair.h"
#include "settings/SettingsFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tessaron-settings-writer FOLDER\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const tessaron::Globals pair[2] = {tessaron::test::settingsOfPair(0, folder),
                                       tessaron::test::settingsOfPair(1, folder)};
    for (unsigned long n = 0;; ++n) {
        if (!tessaron::WriteSettingsFile(pair[n % 2], tessaron::test::kPairMoment)) {
            std::fputs("cannot write the settings file\n", stderr);
            return 1;
        }
        if (n == 0) {
            std::fputs("writing\n", stdout);
            std::fflush(stdout);
        }
    }
}

#pragma once

// Two sets of settings that differ in every line the settings file holds, and in length,
// for the test that kills a program while it writes the file: whatever is on disk afterwards
// must be the whole of one of them.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include "settings/Globals.h"

namespace tessaron::test {

inline const QDateTime kPairMoment(QDate(2026, 12, 12), QTime(8, 30, 0));

inline Globals settingsOfPair(int which, const QString& appDir) {
    Globals g;
    InitGlobals(g);
    g.AppDir = appDir;
    const bool first = which == 0;
    g.IFType = first ? 4 : 2;
    g.COMPortNo = first ? 4 : 12;
    g.LPTPortNo = first ? 2 : 3;
    g.VirtualLPT = false;
    g.COMBaud = first ? 384 : 96;
    g.COMParity = first ? 2 : 1;
    g.COMBitLen = 7;
    g.COMResponse = true;
    g.LANSendPort = first ? 9101 : 515;
    g.LANPrnIP = first ? std::array<std::int16_t, 4>{10, 0, 0, 5}
                       : std::array<std::int16_t, 4>{172, 16, 200, 17};
    g.CareerCount = first ? 5 : 3;
    for (int k = 1; k <= g.CareerCount; ++k)
        g.CareerFile[k] =
            QStringLiteral("/srv/firmware/%1/").arg(QLatin1String(first ? "line-a" : "line-b")) +
            QString(first ? 180 : 120, QLatin1Char(first ? 'a' : 'b')) +
            QStringLiteral("/FW%1.hex").arg(k);
    return g;
}

}  // namespace tessaron::test

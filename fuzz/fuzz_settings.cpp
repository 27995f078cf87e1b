// The settings file reader, fed any bytes. Whatever the file holds, every setting it leaves
// must be one the program can use, and what it took must survive being written out and
// read back: otherwise a restart would quietly change the operator's link.

#include "FuzzCheck.h"

#include "settings/Globals.h"
#include "settings/SettingsFile.h"

#include <QBuffer>
#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>

using namespace tessaron;

namespace {

const Globals& defaults() {
    static const Globals g = [] {
        Globals d;
        InitGlobals(d);
        return d;
    }();
    return g;
}

Globals readFrom(const QByteArray& bytes) {
    Globals g = defaults();
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    ReadSettingsFrom(g, in);
    return g;
}

// Every value the file keeps, as text, so a failed comparison shows what moved.
QString stored(const Globals& g) { return StoredSettingsText(g); }

// What the rest of the program relies on after start-up.
void checkUsable(const Globals& g) {
    static const std::array<int, 9> speeds{24, 48, 96, 144, 192, 288, 384, 576, 1152};
    FUZZ_CHECK(g.IFType == 1 || g.IFType == 2 || g.IFType == 4);
    FUZZ_CHECK(g.COMPortNo >= 1 && g.COMPortNo <= 15);
    FUZZ_CHECK(g.LPTPortNo >= 1 && g.LPTPortNo <= 3);
    FUZZ_CHECK(std::find(speeds.begin(), speeds.end(), g.COMBaud) != speeds.end());
    FUZZ_CHECK(g.COMParity <= 2);
    FUZZ_CHECK(g.COMBitLen == 7 || g.COMBitLen == 8);
    FUZZ_CHECK(g.LANSendPort >= 1 && g.LANSendPort <= 9999);
    for (auto octet : g.LANPrnIP) FUZZ_CHECK(octet >= 0 && octet <= 255);
    FUZZ_CHECK(g.CareerCount <= 5);
    FUZZ_CHECK(g.CareerFile[0].isEmpty());
    for (int k = 1; k <= 5; ++k) {
        const QString& path = g.CareerFile[k];
        if (k > g.CareerCount) {
            FUZZ_CHECK(path.isEmpty());
            continue;
        }
        FUZZ_CHECK_MSG(
            path.size() > 8 && path.endsWith(QStringLiteral(".hex"), Qt::CaseInsensitive), path);
        FUZZ_CHECK_MSG(!path.startsWith(QLatin1Char(' ')) && !path.endsWith(QLatin1Char(' ')),
                       path);
        FUZZ_CHECK_MSG(!path.contains(QLatin1Char('\r')) && !path.contains(QLatin1Char('\n')),
                       path);
    }
    // Values the file never holds keep their defaults.
    const Globals& d = defaults();
    FUZZ_CHECK(g.FirmwareFile == d.FirmwareFile && g.FirmwareSize == d.FirmwareSize);
    FUZZ_CHECK(g.AddCRCode == d.AddCRCode && g.IFWait == d.IFWait);
    FUZZ_CHECK(g.CommError == d.CommError && g.Loading == d.Loading);
    FUZZ_CHECK(g.AppDir == d.AppDir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const Globals g = readFrom(fuzz::bytesOf(data, size));
    checkUsable(g);

    static const QDateTime moment(QDate(2026, 12, 6), QTime(14, 5, 9));
    const QByteArray written = SettingsFileBytes(g, moment);
    const Globals again = readFrom(written);
    FUZZ_CHECK_MSG(stored(again) == stored(g),
                   stored(g) + QStringLiteral("\n  read back as\n  ") + stored(again));
    // The writer's output is a fixed point: writing what was read back changes nothing.
    FUZZ_CHECK(SettingsFileBytes(again, moment) == written);
    return 0;
}

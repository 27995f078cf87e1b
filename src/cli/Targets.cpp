#include "cli/Targets.h"

#include "link/LpDevice.h"
#include "link/PpdevPortIo.h"
#include "link/QtSerialControl.h"

#include <QFileInfo>

namespace tessaron::cli {

namespace {

// A device by the file it finally is: /dev/serial/by-id/... and a COM number's device that
// name one port are one printer.
QString realDevice(const QString& path) {
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

std::uint16_t lptBase(int lpt) {
    switch (lpt) {
        case 1:
            return 0x378;
        case 2:
            return 0x278;
        case 3:
            return 0x3BC;
        default:
            return 0;
    }
}

}  // namespace

ResolvedTarget resolveTarget(const Globals& g) {
    ResolvedTarget t;
    switch (g.IFType) {
        case 1: {
            const QString device = QtSerialControl::deviceFor(g.COMPortNo);
            t.name = device;
            t.keys << QStringLiteral("serial ") + realDevice(device);
            break;
        }
        case 2: {
            const QString lpt = QStringLiteral("LPT%1").arg(g.LPTPortNo);
            t.name = lpt;
            // Through the printer device or straight to the registers, it is one port.
            t.keys << QStringLiteral("parallel ") + lpt;
            const QString lp = LpDevice::deviceFor(lpt);
            if (!lp.isEmpty()) t.keys << QStringLiteral("parallel ") + realDevice(lp);
            const QString pp = PpdevPortIo::deviceFor(lptBase(g.LPTPortNo));
            if (!pp.isEmpty()) t.keys << QStringLiteral("parallel ") + realDevice(pp);
            break;
        }
        case 4:
            t.name = QStringLiteral("%1.%2.%3.%4:%5")
                         .arg(g.LANPrnIP[0])
                         .arg(g.LANPrnIP[1])
                         .arg(g.LANPrnIP[2])
                         .arg(g.LANPrnIP[3])
                         .arg(g.LANSendPort);
            t.keys << t.name;
            break;
        default:
            // USB sends nothing; every such job is its own.
            t.name = QStringLiteral("USB");
            break;
    }
    return t;
}

}  // namespace tessaron::cli

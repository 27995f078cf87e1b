/*
 * Fills a Globals with the defaults: a serial link on port 1 at 19200 bit/s, an empty file history
 * and LAN port 9100.
 */
#include "settings/Globals.h"

#include <QDir>

namespace tessaron {

void InitGlobals(Globals& g) {
    g.FirmwareFile.clear();
    g.FirmwareSize = 0;
    g.IFType = 1;
    g.COMPortNo = 1;
    g.LPTPortNo = 1;
    // 192 hundreds of bit/s is 19200 bit/s, the speed the settings file leaves unwritten.
    g.COMBaud = 192;
    g.COMParity = 0;
    g.COMBitLen = 8;
    g.CommError = false;
    g.COMResponse = false;
    g.Loading = false;
    g.IFWait = 1;
    g.AddCRCode = true;
    g.AppDir = QDir::toNativeSeparators(QDir::currentPath());
    g.CareerCount = 0;
    for (auto& f : g.CareerFile) f.clear();
    g.LANSendPort = 9100;
    // The factory address: second octet 192, not 168.
    g.LANPrnIP = {192, 192, 1, 253};
    g.VirtualLPT = true;
}

}  // namespace tessaron

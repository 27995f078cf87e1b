#pragma once

#include <QString>

#include <optional>

namespace tessaron::line {

enum class LinkKind { Saved, Lan, Serial, Parallel };

// One printer's link, as the command line or a printer list gives it. Saved: the interface
// saved in Tessaron.ini beside the program, or in settingsFile when one is named.
struct LinkSpec {
    LinkKind link = LinkKind::Saved;
    QString settingsFile;               // --settings FILE
    // --lan HOST[:PORT]: an address goes straight into lanOctets; a host name is kept in
    // lanHost and resolved to an address before any printer is touched.
    QString lanHost;
    int lanOctets[4] = {0, 0, 0, 0};
    int lanPort = 9100;
    // --serial COMn|DEVICE
    int comPort = 0;                    // 1..15, or 0 with a device path
    QString serialDevice;
    std::optional<int> baud;            // bit/s
    std::optional<int> parity;          // 0 none, 1 odd, 2 even
    std::optional<int> bits;            // 7, 8
    bool responseCheck = false;
    // --parallel LPTn [--direct] | --parallel DEVICE (/dev/lpN, /dev/usb/lpN)
    int lptPort = 0;                    // 1..3, or 0 with a device path
    QString lptDevice;
    bool direct = false;
};

}  // namespace tessaron::line

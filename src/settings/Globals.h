#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace tessaron {

// Every setting and state flag of the program, with the names and widths the rest of the
// code (and the settings file) relies on. The application owns one instance and hands it
// by reference to whoever needs it; tests build their own.
struct Globals {
    QString FirmwareFile;                 // full path of the selected firmware file, "" = none
    std::int32_t FirmwareSize = 0;        // per-cent step of the selected file, 0 = none
    std::uint8_t IFType = 0;              // 1 Serial, 2 Parallel, 3 USB, 4 LAN
    std::uint8_t COMPortNo = 0;           // 1..15
    std::uint8_t LPTPortNo = 0;           // 1..3
    std::int16_t COMBaud = 0;             // hundreds of bit/s: 24 .. 1152
    std::uint8_t COMParity = 0;           // 0 None, 1 Odd, 2 Even
    std::uint8_t COMBitLen = 0;           // 7 or 8
    bool AddCRCode = false;               // CR before the LF of every firmware line
    std::int16_t LPTBaseAddr = 0;         // 888, 632 or 956; set by the interface summary
    std::int32_t LPTStatus = 0;           // last masked parallel status read
    bool CommError = false;               // the last link operation failed
    bool COMResponse = false;             // check the printer's one-byte answers (serial)
    bool Loading = false;                 // a load run is running
    QString AppDir;                       // program directory, no trailing separator
    std::array<QString, 6> CareerFile;    // recent files, 1 newest .. 5 oldest; 0 unused
    std::uint8_t CareerCount = 0;         // entries in use, 0..5
    std::int16_t LANSendPort = 0;         // printer TCP port
    std::array<std::int16_t, 4> LANPrnIP{};  // printer IPv4 octets, first octet first
    bool VirtualLPT = false;              // parallel output through the system device
    std::uint8_t IFWait = 0;              // seconds to wait before closing the link, 0..10
    bool Starting = false;                // start-up is in progress
};

// Sets every default, in a fixed order. Leaves Starting, LPTBaseAddr and LPTStatus alone.
// AppDir becomes the current working directory (start-up has just made it the program's).
void InitGlobals(Globals& g);

}  // namespace tessaron

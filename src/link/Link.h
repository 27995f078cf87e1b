#pragma once

#include "link/Ports.h"
#include "settings/Globals.h"
#include "settings/Operator.h"
#include "settings/Pacer.h"

#include <QString>

#include <cstdint>

namespace tessaron {

// The serial settings text the port opens with: "19200,N,8,1" for the defaults.
QString SerialSettingsText(const Globals& g);

// The ports one printer job owner drives.
struct Ports {
    SerialControl& serial;
    PortIo& portIo;
    LptDevice& lpt;
    TcpClient& tcp;
};

// Everything sent to a printer passes here. One Link per job owner (the window, the
// command line, one bench position); it holds no settings of its own, only references.
class Link {
public:
    Link(Globals& g, Pacer& pacer, Operator& op, Ports ports);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Routes one hex text to the send operation of the selected interface.
    void IFPrint(const QString& hex);
    // ESC "Z" + function code (4 hex digits) + access code; warns when CommError is set after.
    void SendModeCommand(const QString& code);
    // A single reading of the printer's ready state. CommError = !result.
    bool CheckPrinterReady();
    // Opens the selected interface; reports its own failure. CommError = !result.
    bool OpenPrinterPort();
    // Waits IFWait seconds, then releases the link. Safe when nothing is open.
    void ClosePrinterPort();

    void COMPrint(const QString& hex);
    void LPTPrint(const QString& hex);
    void USBPrint(const QString& hex);
    void LANPrint(const QString& hex);
    // The socket's error event. Only the first of a job is shown: later ones follow from it.
    void Winsock_Error(int number, const QString& description);

    // Waits until the printer has taken everything sent so far, so that the end of a
    // transfer is not taken for its success while the data still sits in the network's
    // buffers. A printer that takes nothing for kLanStallMs is reported through the error
    // event (CommError set). Returns at once on the other links.
    void waitUntilSent();

    // One byte from a port register with its three low bits cleared.
    std::int32_t GetPortByte(std::uint16_t addr);

    SerialControl& serial() { return ports_.serial; }
    Globals& globals() { return g_; }

    // Time limits of the send operations, in ms.
    static constexpr int kDsrWaitMs = 1000;
    static constexpr int kDrainWaitMs = 5000;
    static constexpr int kLptReadyBeforeMs = 1000;
    static constexpr int kLptReadyAfterMs = 5000;
    static constexpr int kSerialChunk = 256;  // bytes the serial control takes per write
    // LAN: how much may wait for the printer before a send waits for it, and how long the
    // printer may take nothing before the job gives up.
    static constexpr std::int64_t kLanBacklogBytes = 256 * 1024;
    static constexpr int kLanStallMs = 10000;

private:
    bool waitParallelReady(int limitMs);
    // One byte to the system printer device, waiting while the printer is busy; false when it
    // took nothing for kLptReadyAfterMs (not ready) or the wait was stopped.
    bool writeDeviceByte(std::uint8_t b);
    // LAN: waits while more than leftBytes wait for the printer.
    void waitForPrinterToTake(std::int64_t leftBytes);
    void sendSerialChunk(const QByteArray& chunk);

    Globals& g_;
    Pacer& pacer_;
    Operator& op_;
    Ports ports_;
    bool lanErrorShown_ = false;  // an error event has spoken since the open began
    bool portIoOpen_ = false;
};

}  // namespace tessaron

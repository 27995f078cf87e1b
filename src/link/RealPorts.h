#pragma once

#include "link/Link.h"
#include "link/LpDevice.h"
#include "link/PpdevPortIo.h"
#include "link/QtSerialControl.h"
#include "link/QtTcpClient.h"

#include <memory>

namespace tessaron {

// The four ports of one printer position on the real hardware: serial over QSerialPort,
// direct parallel access over ppdev, the system's printer device, TCP over QTcpSocket.
// The window and the command line make one and hand ports() to their Link; it must outlive
// that Link.
class RealPorts {
  public:
    RealPorts() = default;
    RealPorts(const RealPorts&) = delete;
    RealPorts& operator=(const RealPorts&) = delete;

    Ports ports() { return Ports{serial, portIo, lpt, tcp}; }

    QtSerialControl serial;
    PpdevPortIo portIo;
    LpDevice lpt;
    QtTcpClient tcp;
};

// The ports for the platform the program runs on.
std::unique_ptr<RealPorts> makeRealPorts();

}  // namespace tessaron

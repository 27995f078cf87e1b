#pragma once

#include <QList>
#include <QString>
#include <QTextStream>

namespace tessaron::cli {

// One port of this machine as `tessaron-cli ports` lists it.
struct PortEntry {
    enum class Kind { Serial, Parallel, Printer };
    Kind kind = Kind::Serial;
    QString device;       // "/dev/ttyUSB0", "/dev/parport0", "/dev/usb/lp0"
    QString description;  // serial: the adapter's description and maker; may be empty
    QString usbIds;       // serial: "0403:6001" for a USB adapter, else empty
    QString baseAddress;  // parallel: "378" (hex), empty when the kernel gives none
    QString modes;        // parallel: what the kernel reports, "PCSPP,TRISTATE,EPP"
    QString holder;       // parallel: who has the port now, empty when nobody
    bool mayOpen = false; // the current user may open it for what the program does
    QString group;        // when not: the group that may, empty when none does
    QString reason;       // when not: the system's reason
};

// Where the kernel's view of the machine is; tests point it at a tree of their own.
struct PortsRoots {
    QString proc = QStringLiteral("/proc");
    QString dev = QStringLiteral("/dev");
    QString sys = QStringLiteral("/sys");
    bool serialFromQt = true;  // the serial ports from QSerialPortInfo (else none)
};

// Everything a technician looks for when picking the port: serial ports, the parallel ports
// the kernel knows and the system printer devices (/dev/lpN, /dev/usb/lpN), each with whether
// this user may open it.
QList<PortEntry> listPorts(const PortsRoots& roots = {});

// The listing as `tessaron-cli ports` prints it.
void printPorts(const QList<PortEntry>& ports, QTextStream& out);

}  // namespace tessaron::cli

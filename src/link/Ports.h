#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace tessaron {

// A platform operation that failed (a port that does not exist or is busy, a device that
// went away, a refused write). Thrown by the port backends only; every Link operation
// catches it and turns it into CommError and, where the operation reports, a message.
class PortError : public std::runtime_error {
public:
    explicit PortError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The serial communications control: exactly the operations the link performs on it.
// Receive buffer 1024 bytes, transmit buffer 512; received bytes are delivered raw.
class SerialControl {
public:
    virtual ~SerialControl() = default;
    virtual void setCommPort(int port) = 0;                 // 1..15, used by the next open
    virtual void setSettings(const QString& settings) = 0;  // "19200,N,8,1", next open
    virtual int commPort() const = 0;
    virtual QString settings() const = 0;
    virtual bool portOpen() const = 0;
    virtual void setPortOpen(bool open) = 0;   // throws PortError when it cannot open
    virtual void setDTREnable(bool on) = 0;
    virtual bool dsrHolding() = 0;             // present state of the printer's ready line
    virtual int inBufferCount() = 0;           // received bytes not yet read
    virtual void clearInBuffer() = 0;          // InBufferCount = 0
    virtual QByteArray input() = 0;            // all received bytes; empties the buffer
    virtual std::int64_t outBufferCount() = 0; // written but not yet transmitted
    virtual void clearOutBuffer() = 0;         // OutBufferCount = 0
    virtual void output(const QByteArray& bytes) = 0;  // 1..256 bytes, queued, no blocking
    // Line speed in bit/s of the current settings, to size the polling naps.
    virtual int bitsPerSecond() const = 0;
};

// Direct access to the parallel port's registers (data, status, control at base + 0, 1, 2).
class PortIo {
public:
    virtual ~PortIo() = default;
    // Gain access to the port at this base address; throws PortError when it cannot.
    virtual void InitPortIO(std::uint16_t baseAddr) = 0;
    virtual void ShutdownPortIO() = 0;
    virtual std::uint8_t GetPortVal(std::uint16_t addr) = 0;         // one byte, unmasked
    virtual void SetPortVal(std::uint16_t addr, std::uint8_t value) = 0;
};

// The operating system's parallel printer device ("LPT1:" .. "LPT3:"), raw bytes.
class LptDevice {
public:
    virtual ~LptDevice() = default;
    virtual void open(const QString& name) = 0;   // throws PortError when it cannot
    virtual bool isOpen() const = 0;
    // Hands one byte to the device without waiting for the printer. False when the printer is
    // busy and took nothing: the caller waits and offers the byte again. Throws PortError when
    // the device refuses the byte (printer off line, out of paper, in error, gone).
    virtual bool writeByte(std::uint8_t b) = 0;
    virtual void close() = 0;
};

// The error numbers of the LAN message: the Windows Sockets numbers, which the printers'
// service documents list. Qt's own number is shown only where none of these fits.
namespace wsa {
constexpr int kAccessDenied = 10013;
constexpr int kAddressInUse = 10048;
constexpr int kNetworkUnreachable = 10051;
constexpr int kConnectionAborted = 10053;
constexpr int kConnectionReset = 10054;
constexpr int kNotConnected = 10057;
constexpr int kTimedOut = 10060;
constexpr int kConnectionRefused = 10061;
constexpr int kHostUnreachable = 10065;
constexpr int kHostNotFound = 11001;
}  // namespace wsa

// A TCP client to the printer. The error event may fire whenever events run.
//
// What counts is delivery. A printer that closes the connection or resets it after it has
// acknowledged every byte sent so far has its job: that is no error, and peerClosed() says so
// from then on. A reset, or a close that turns out to be a full one, while sent bytes were
// still unacknowledged fires the error event with 10054; bytes sent after the printer's
// close that the printer then refuses give 10053. A printer that only stops sending (a
// half-close) but keeps reading is still sent to. The event also fires for every failure of
// the connection itself, with the Windows Sockets number.
class TcpClient {
public:
    virtual ~TcpClient() = default;
    virtual void setRemoteHost(const QString& host) = 0;
    virtual void setRemotePort(std::int32_t port) = 0;
    virtual void connectToPrinter() = 0;          // starts the connection, does not wait
    virtual bool isConnected() const = 0;
    // Hands the block to the connection and pushes it towards the wire at once.
    // Throws PortError when the socket is not connected.
    virtual void send(const QByteArray& block) = 0;
    // Accepted by send and not yet taken by the printer: still queued here, or sent but not
    // acknowledged, as far as the platform tells.
    virtual std::int64_t bytesPending() const = 0;
    // The printer closed or reset the connection after it had taken everything sent so far.
    virtual bool peerClosed() const = 0;
    virtual void close() = 0;

    // The error event: socket error number and description.
    std::function<void(int number, const QString& description)> onError;
};

}  // namespace tessaron

#pragma once

#include "link/Ports.h"

#include <QSerialPort>
#include <QString>

#include <optional>

namespace tessaron {

// The serial control over QSerialPort.
//
// COMn opens /dev/ttyS<n-1> on Linux and COMn on Windows. The environment variable
// TESSARON_COM<n> (for example TESSARON_COM3=/dev/ttyUSB0) points a COM number at any other
// device: most benches reach the printer through a USB-serial adapter today.
//
// The port never waits for the event loop: output() hands the bytes to the driver at once
// and outBufferCount() counts what the driver still holds, so the link's drain polling sees
// the line's real progress. A device without modem lines (a pseudo-terminal) reads DSR as
// off; that refusal is cleared at once and never spoils later operations.
class QtSerialControl : public SerialControl {
  public:
    struct LineSettings {
        qint32 baud = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    QtSerialControl() = default;
    ~QtSerialControl() override;
    QtSerialControl(const QtSerialControl&) = delete;
    QtSerialControl& operator=(const QtSerialControl&) = delete;

    void setCommPort(int port) override { commPort_ = port; }
    void setSettings(const QString& settings) override { settings_ = settings; }
    int commPort() const override { return commPort_; }
    QString settings() const override { return settings_; }
    bool portOpen() const override { return port_.isOpen(); }
    void setPortOpen(bool open) override;
    void setDTREnable(bool on) override;
    bool dsrHolding() override;
    int inBufferCount() override;
    void clearInBuffer() override;
    QByteArray input() override;
    std::int64_t outBufferCount() override;
    void clearOutBuffer() override;
    void output(const QByteArray& bytes) override;
    int bitsPerSecond() const override;

    // The device a COM number opens.
    static QString deviceFor(int port);
    // "19200,N,8,1" read as line parameters; nothing when the text cannot be used.
    static std::optional<LineSettings> parseSettings(const QString& settings);

    // The operating system's handle of the open port (-1 or invalid when closed), for
    // diagnostics: the tests read the line settings the driver really holds through it.
    auto nativeHandle() const { return port_.handle(); }

  private:
    // Moves bytes from Qt's buffer into the driver without waiting.
    void push();
    // Reads what the driver has received into Qt's buffer without waiting.
    void pull();
    // Clears the port's error; throws when the error means the device has gone away.
    void dropErrorUnlessGone();

    QSerialPort port_;
    int commPort_ = 1;
    QString settings_ = QStringLiteral("9600,N,8,1");
    QString device_;  // the device of the open port, for messages
};

}  // namespace tessaron

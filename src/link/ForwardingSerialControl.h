#pragma once

#include "link/Ports.h"

namespace tessaron {

// A serial control that hands every operation to another one. Derive from it to change one
// or two operations of a real port (a bench line whose ready line is read as on) and keep
// the rest as the port does them.
class ForwardingSerialControl : public SerialControl {
public:
    explicit ForwardingSerialControl(SerialControl& port) : port_(port) {}

    void setCommPort(int port) override { port_.setCommPort(port); }
    void setSettings(const QString& s) override { port_.setSettings(s); }
    int commPort() const override { return port_.commPort(); }
    QString settings() const override { return port_.settings(); }
    bool portOpen() const override { return port_.portOpen(); }
    void setPortOpen(bool open) override { port_.setPortOpen(open); }
    void setDTREnable(bool on) override { port_.setDTREnable(on); }
    bool dsrHolding() override { return port_.dsrHolding(); }
    int inBufferCount() override { return port_.inBufferCount(); }
    void clearInBuffer() override { port_.clearInBuffer(); }
    QByteArray input() override { return port_.input(); }
    std::int64_t outBufferCount() override { return port_.outBufferCount(); }
    void clearOutBuffer() override { port_.clearOutBuffer(); }
    void output(const QByteArray& bytes) override { port_.output(bytes); }
    int bitsPerSecond() const override { return port_.bitsPerSecond(); }

protected:
    SerialControl& port_;
};

}  // namespace tessaron

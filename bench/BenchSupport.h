#pragma once

// What every benchmark driver shares: clocks (wall and the process's own CPU), peak memory,
// an operator that keeps the engine's messages instead of showing them, and the printing
// of figures in a form people and scripts both read.

#include "link/Ports.h"
#include "settings/Operator.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace tessaron::bench {

// Monotonic wall clock in nanoseconds.
std::int64_t wallNs();
// CPU time (user + system) of this process so far, in nanoseconds.
std::int64_t cpuNs();
// Peak resident memory of this process so far, in KiB (0 where the platform cannot say).
std::int64_t maxRssKiB();
// Peak resident memory of this program image (VmHWM), in KiB; unlike ru_maxrss it does not
// carry what the parent process had when it forked. 0 where the platform cannot say.
std::int64_t highWaterKiB();

// The machine the figures come from: "2 cores (nproc 2), Intel(R) Xeon(R) Processor".
QString machineText();

// Keeps the engine's message boxes; a benchmark prints them when the run fails.
class KeepingOperator : public Operator {
  public:
    MsgResult MsgBox(const QString& text, const QString& title, MsgIcon icon,
                     MsgButtons buttons) override;
    void SetEnabled(Ctl, bool) override {}
    void SetVisible(Ctl, bool) override {}
    void SetCaption(Ctl, const QString&) override {}
    void SetValue(Ctl, int) override {}
    void SetBusy(bool) override {}
    void SetChecked(Ctl, bool) override {}
    bool IsChecked(Ctl) const override { return false; }
    QString Text(Ctl) const override { return {}; }

    QStringList messages;  // "title: text", in order
};

// The ports a parallel benchmark does not use: every call does nothing.
class NoSerial : public SerialControl {
  public:
    void setCommPort(int) override {}
    void setSettings(const QString&) override {}
    int commPort() const override { return 1; }
    QString settings() const override { return {}; }
    bool portOpen() const override { return false; }
    void setPortOpen(bool) override {}
    void setDTREnable(bool) override {}
    bool dsrHolding() override { return false; }
    int inBufferCount() override { return 0; }
    void clearInBuffer() override {}
    QByteArray input() override { return {}; }
    std::int64_t outBufferCount() override { return 0; }
    void clearOutBuffer() override {}
    void output(const QByteArray&) override {}
    int bitsPerSecond() const override { return 9600; }
};

class NoLpt : public LptDevice {
  public:
    void open(const QString&) override {}
    bool isOpen() const override { return false; }
    bool writeByte(std::uint8_t) override { return true; }
    void close() override {}
};

class NoTcp : public TcpClient {
  public:
    void setRemoteHost(const QString&) override {}
    void setRemotePort(std::int32_t) override {}
    void connectToPrinter() override {}
    bool isConnected() const override { return false; }
    void send(const QByteArray&) override {}
    std::int64_t bytesPending() const override { return 0; }
    bool peerClosed() const override { return false; }
    void close() override {}
};

// Text to stdout at once (figures and text from several places stay in order).
void say(const QString& text);

// One figure on a line of its own: "  name ............ value unit".
void printFigure(const QString& name, const QString& value, const QString& unit = {});
QString fixed(double value, int decimals);

// The machine-readable summary line of a benchmark: "RESULT <bench> key=value ...", printed
// last, so that scripts/bench.sh can collect the figures of every driver in one table.
class ResultLine {
  public:
    explicit ResultLine(const QString& bench) : bench_(bench) {}
    ResultLine& add(const QString& key, const QString& value);
    ResultLine& add(const QString& key, double value, int decimals);
    ResultLine& add(const QString& key, std::int64_t value);
    QString text() const;
    void print() const;

  private:
    QString bench_;
    QStringList pairs_;
};

// The value of one key in a "key=value key=value" text; empty when the key is not there.
QString resultValue(const QString& line, const QString& key);

}  // namespace tessaron::bench

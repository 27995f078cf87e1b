#pragma once

// Scripted fakes of the ports and the operator. Each records every operation in order,
// reads time from the VirtualPacer, and can be told to fail.

#include "link/Link.h"
#include "link/Ports.h"
#include "settings/Globals.h"
#include "settings/Operator.h"
#include "settings/VirtualPacer.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tessaron::test {

class FakeSerial : public SerialControl {
public:
    explicit FakeSerial(VirtualPacer& clock) : clock_(clock) {}

    // Script.
    std::function<bool(std::int64_t nowMs)> dsr = [](std::int64_t) { return true; };
    QString openError;          // non-empty: opening throws PortError with this text
    int drainMs = 0;            // each write leaves the transmit queue after this long
    bool neverDrain = false;    // the printer holds the line
    int failOutputAt = -1;      // the n-th output call (0-based) throws: device vanished
    // Called with each written block; may append to rx (the printer's answer).
    std::function<void(const QByteArray&, QByteArray& rx)> onOutput;
    QByteArray rx;              // received bytes not yet read

    // Record.
    QStringList ops;            // "open", "close", "dtr 1", "clear in", "out 1B5A" ...
    QByteArray sent;            // every byte written, in order
    int outputCalls = 0;

    void setCommPort(int port) override { port_ = port; ops << QStringLiteral("port %1").arg(port); }
    void setSettings(const QString& s) override { settings_ = s; ops << QStringLiteral("settings ") + s; }
    int commPort() const override { return port_; }
    QString settings() const override { return settings_; }
    bool portOpen() const override { return open_; }
    void setPortOpen(bool open) override;
    void setDTREnable(bool on) override { ops << QStringLiteral("dtr %1").arg(on ? 1 : 0); }
    bool dsrHolding() override;
    int inBufferCount() override { return static_cast<int>(rx.size()); }
    void clearInBuffer() override { rx.clear(); ops << QStringLiteral("clear in"); }
    QByteArray input() override;
    std::int64_t outBufferCount() override;
    void clearOutBuffer() override { queuedUntil_ = 0; queued_ = 0; ops << QStringLiteral("clear out"); }
    void output(const QByteArray& bytes) override;
    int bitsPerSecond() const override { return 19200; }

private:
    VirtualPacer& clock_;
    int port_ = 0;
    QString settings_;
    bool open_ = false;
    std::int64_t queuedUntil_ = 0;
    std::int64_t queued_ = 0;
};

class FakePortIo : public PortIo {
public:
    explicit FakePortIo(VirtualPacer& clock) : clock_(clock) {}

    // Raw status register value, given the time and the number of data bytes strobed.
    std::function<std::uint8_t(std::int64_t nowMs, int bytesStrobed)> status =
        [](std::int64_t, int) -> std::uint8_t { return 0xD8; };
    QString initError;
    bool recordReads = true;

    QStringList ops;     // "init 378", "shutdown", "r 379=D8", "w 378=1B", "w 37A=CD"
    QByteArray data;     // bytes written to the data register
    int statusReads = 0;

    void InitPortIO(std::uint16_t base) override;
    void ShutdownPortIO() override { ops << QStringLiteral("shutdown"); }
    std::uint8_t GetPortVal(std::uint16_t addr) override;
    void SetPortVal(std::uint16_t addr, std::uint8_t value) override;

private:
    VirtualPacer& clock_;
    std::uint16_t base_ = 0;
};

class FakeLpt : public LptDevice {
public:
    QString openError;
    int failWriteAt = -1;      // the n-th byte (0-based) is refused
    std::function<bool()> busy;  // true: the printer is busy and takes nothing now
    QStringList ops;           // "open LPT1:", "close"
    QByteArray written;
    int writeCalls = 0;
    int busyAnswers = 0;       // offers the busy printer did not take

    void open(const QString& name) override;
    bool isOpen() const override { return open_; }
    bool writeByte(std::uint8_t b) override;
    void close() override { open_ = false; ops << QStringLiteral("close"); }

private:
    bool open_ = false;
};

class FakeTcp : public TcpClient {
public:
    bool acceptConnection = true;   // the printer answers the connection
    int refuseNumber = -1;          // >= 0: the error event fires at the next events
    QString refuseText = QStringLiteral("Connection refused");
    int failAfterSends = -1;        // after this many send calls the peer resets
    int closeAfterSends = -1;       // after this many send calls the peer closes normally
    std::int64_t pending = 0;       // what bytesPending() reports

    QStringList ops;                // "host 10.0.0.7", "port 9100", "connect", "send 2", "close"
    QByteArray sent;
    QList<QByteArray> blocks;

    void setRemoteHost(const QString& h) override { ops << QStringLiteral("host ") + h; }
    void setRemotePort(std::int32_t p) override { ops << QStringLiteral("port %1").arg(p); }
    void connectToPrinter() override;
    bool isConnected() const override { return connected_; }
    void send(const QByteArray& block) override;
    std::int64_t bytesPending() const override { return pending; }
    bool peerClosed() const override { return peerClosed_; }
    void close() override {
        connected_ = false;
        peerClosed_ = false;
        ops << QStringLiteral("close");
    }

    // Delivers the error events that are due; the fixture calls it whenever events run.
    void pumpEvents();

private:
    bool connected_ = false;
    bool peerClosed_ = false;
    bool errorDue_ = false;
    int errorNumber_ = 0;
    QString errorText_;
};

struct Message {
    QString text;
    QString title;
    MsgIcon icon;
    MsgButtons buttons;
};

class RecordingOperator : public Operator {
public:
    QList<Message> messages;
    QStringList log;   // "enabled CmdStart 0", "visible LblLoadTime 1", "caption ...", "checked ...", "msg ..."
    QMap<Ctl, bool> enabled, visible, checked;
    QMap<Ctl, QString> captions;
    QMap<Ctl, int> values;
    bool busy = false;
    MsgResult answer = MsgResult::Ok;
    std::function<void(const Message&)> onMessage;

    MsgResult MsgBox(const QString& text, const QString& title, MsgIcon icon,
                     MsgButtons buttons) override;
    void SetEnabled(Ctl c, bool on) override;
    void SetVisible(Ctl c, bool on) override;
    void SetCaption(Ctl c, const QString& caption) override;
    void SetValue(Ctl c, int value) override;
    void SetBusy(bool on) override;
    void SetChecked(Ctl c, bool on) override;
    bool IsChecked(Ctl c) const override { return checked.value(c, false); }
    QString Text(Ctl c) const override { return captions.value(c); }
};

QString ctlName(Ctl c);

// Globals with their defaults, a virtual clock, a recording operator, the four fakes and
// a Link over them. Socket error events fire whenever the engine lets events run.
struct LinkFixture {
    LinkFixture();
    Globals g;
    VirtualPacer pacer;
    RecordingOperator op;
    FakeSerial serial{pacer};
    FakePortIo portIo{pacer};
    FakeLpt lpt;
    FakeTcp tcp;
    Link link;
};

}  // namespace tessaron::test

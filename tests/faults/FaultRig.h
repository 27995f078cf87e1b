#pragma once

// A load engine over recording fakes and the virtual clock, whose serial port and parallel
// registers can go away under it: from a chosen moment every operation on them raises, as
// the platform does when a USB adapter is pulled or the parallel device disappears.

#include <QTemporaryDir>
#include <functional>

#include "load/LoadRun.h"
#include "load/LoadTestSupport.h"
#include "support/Fakes.h"

namespace tessaron::test {

class VanishingSerial : public FakeSerial {
  public:
    using FakeSerial::FakeSerial;

    bool gone = false;
    // The device goes away at this output call (0-based): before it writes, or just after.
    int vanishAtOutput = -1;
    bool vanishAfterWrite = false;

    // Closing a handle works whatever became of the device behind it.
    void setPortOpen(bool open) override {
        if (open) check();
        FakeSerial::setPortOpen(open);
    }
    void setDTREnable(bool on) override {
        check();
        FakeSerial::setDTREnable(on);
    }
    bool dsrHolding() override {
        check();
        return FakeSerial::dsrHolding();
    }
    int inBufferCount() override {
        check();
        return FakeSerial::inBufferCount();
    }
    void clearInBuffer() override {
        check();
        FakeSerial::clearInBuffer();
    }
    QByteArray input() override {
        check();
        return FakeSerial::input();
    }
    std::int64_t outBufferCount() override {
        check();
        return FakeSerial::outBufferCount();
    }
    void clearOutBuffer() override {
        check();
        FakeSerial::clearOutBuffer();
    }
    void output(const QByteArray& bytes) override {
        const bool now = outputCalls == vanishAtOutput;
        if (now && !vanishAfterWrite) gone = true;
        check();
        FakeSerial::output(bytes);
        if (now) gone = true;
    }

  private:
    void check() const {
        if (gone) throw PortError(QStringLiteral("device vanished"));
    }
};

// Parallel registers whose data register refuses writes once this many bytes went out.
class FaultyPortIo : public FakePortIo {
  public:
    using FakePortIo::FakePortIo;
    int refuseAfterBytes = -1;
    std::uint16_t dataRegister = 0x378;
    void SetPortVal(std::uint16_t addr, std::uint8_t value) override {
        if (addr == dataRegister && refuseAfterBytes >= 0 && data.size() >= refuseAfterBytes)
            throw PortError(QStringLiteral("the parallel port stopped working"));
        FakePortIo::SetPortVal(addr, value);
    }
};

struct FaultRig {
    FaultRig() : link(g, pacer, op, Ports{serial, portIo, lpt, tcp}) {
        InitGlobals(g);
        g.LPTBaseAddr = 888;  // what the interface summary sets for LPT1
        portIo.recordReads = false;
        pacer.onEvents = [this] {
            tcp.pumpEvents();
            if (onEvents) onEvents();
        };
        EXPECT_TRUE(dir.isValid());
    }

    // Writes the file and sets it as selected (the per-cent step of file selection).
    void firmware(const QByteArray& content) {
        path = dir.filePath(QStringLiteral("fw.hex"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
        g.FirmwareFile = path;
        g.FirmwareSize = static_cast<std::int32_t>(content.size() / 100 + 110);
    }

    void serialNumber(const QString& text) {
        op.captions[Ctl::TxtSerialNo] = text;
        op.checked[Ctl::ChkAddSerialNo] = true;
    }

    QStringList messages() const {
        QStringList out;
        for (const auto& m : op.messages) out << m.text;
        return out;
    }

    // The window came back: START usable, menus on, not loading.
    bool unlocked() const {
        return !g.Loading && op.enabled.value(Ctl::CmdStart) && op.enabled.value(Ctl::MnuFile) &&
               op.visible.value(Ctl::CmdStart);
    }

    Globals g;
    VirtualPacer pacer;
    RecordingOperator op;
    VanishingSerial serial{pacer};
    FaultyPortIo portIo{pacer};
    FakeLpt lpt;
    FakeTcp tcp;
    Link link;
    LoadRun run{g, pacer, op, link};
    QTemporaryDir dir;
    QString path;
    std::function<void()> onEvents;
};

// n S1 lines of 40 characters with CR LF ends, each different.
inline QByteArray firmwareLines(int n) {
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += "S1" + QByteArray::number(i + 100000).rightJustified(38, 'F') + "\r\n";
    return out;
}

}  // namespace tessaron::test

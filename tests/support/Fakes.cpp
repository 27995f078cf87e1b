/*
 * Implements the scripted fakes. Each operation is appended to the fake's ops list, then checked
 * against the script fields, which may throw PortError. Times come from the VirtualPacer's NowMs,
 * so tests drive DSR, drain and status timing by moving the virtual clock. TCP error events are
 * held until pumpEvents, which LinkFixture hooks to the pacer's event callback. RecordingOperator
 * stores the last state of each control in maps and logs each call, using the names from ctlName.
 */
#include "support/Fakes.h"

namespace tessaron::test {

namespace {
// Two upper-case hex digits with a leading zero, e.g. 8 gives "08" and 0xD8 gives "D8".
QString hex2(int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }
}  // namespace

void FakeSerial::setPortOpen(bool open) {
    // The failure is thrown before open_ changes, so portOpen() stays false and ops shows "open
    // failed" instead of "open".
    if (open && !openError.isEmpty()) {
        ops << QStringLiteral("open failed");
        throw PortError(openError);
    }
    open_ = open;
    ops << (open ? QStringLiteral("open") : QStringLiteral("close"));
}

bool FakeSerial::dsrHolding() {
    if (!open_) throw PortError(QStringLiteral("port closed"));
    return dsr(clock_.NowMs());
}

QByteArray FakeSerial::input() {
    QByteArray out = rx;
    rx.clear();
    ops << QStringLiteral("input ") + QString::fromLatin1(out.toHex().toUpper());
    return out;
}

// Only the last block counts, because output sets queued_ rather than adding to it. For example,
// with drainMs 50, a 10-byte write at 100 ms reports 10 until 150 ms, then 0.
std::int64_t FakeSerial::outBufferCount() {
    if (!open_) throw PortError(QStringLiteral("port closed"));
    if (neverDrain) return queued_;
    return clock_.NowMs() < queuedUntil_ ? queued_ : 0;
}

void FakeSerial::output(const QByteArray& bytes) {
    if (!open_) throw PortError(QStringLiteral("port closed"));
    // Calls are counted from 0, and the failing call is counted too. Its bytes reach neither ops
    // nor sent, so failOutputAt 2 lets two writes through.
    if (failOutputAt >= 0 && outputCalls == failOutputAt) {
        ++outputCalls;
        throw PortError(QStringLiteral("device vanished"));
    }
    ++outputCalls;
    ops << QStringLiteral("out ") + QString::fromLatin1(bytes.toHex().toUpper());
    sent += bytes;
    queued_ = bytes.size();
    queuedUntil_ = clock_.NowMs() + drainMs;
    // Runs after the block is recorded, so a scripted answer appended to rx is there for the next
    // input().
    if (onOutput) onOutput(bytes, rx);
}

void FakePortIo::InitPortIO(std::uint16_t base) {
    // Logged before the error check, so a failing init still shows in ops, and base_ keeps its old
    // value.
    ops << QStringLiteral("init %1").arg(base, 0, 16).toUpper();
    if (!initError.isEmpty()) throw PortError(initError);
    base_ = base;
}

std::uint8_t FakePortIo::GetPortVal(std::uint16_t addr) {
    // The status script sees the bytes strobed so far. statusReads counts reads even when
    // recordReads is off.
    const std::uint8_t v = status(clock_.NowMs(), static_cast<int>(data.size()));
    ++statusReads;
    if (recordReads) ops << QStringLiteral("r %1=%2").arg(addr, 0, 16).arg(hex2(v)).toUpper();
    return v;
}

void FakePortIo::SetPortVal(std::uint16_t addr, std::uint8_t value) {
    ops << QStringLiteral("w %1=%2").arg(addr, 0, 16).arg(hex2(value)).toUpper();
    // Only writes to the base register count as data. Writes to other registers appear in ops
    // alone.
    if (addr == base_) data.append(static_cast<char>(value));
}

void FakeLpt::open(const QString& name) {
    ops << QStringLiteral("open ") + name;
    if (!openError.isEmpty()) throw PortError(openError);
    open_ = true;
}

bool FakeLpt::writeByte(std::uint8_t b) {
    // A busy refusal counts neither as a write call nor toward failWriteAt.
    if (busy && busy()) {
        ++busyAnswers;
        return false;
    }
    if (failWriteAt >= 0 && writeCalls == failWriteAt) {
        ++writeCalls;
        throw PortError(QStringLiteral("write refused"));
    }
    ++writeCalls;
    written.append(static_cast<char>(b));
    return true;
}

void FakeTcp::connectToPrinter() {
    ops << QStringLiteral("connect");
    peerClosed_ = false;
    // A refusal leaves the connection state as it was and queues the error for the next
    // pumpEvents.
    if (refuseNumber >= 0) {
        errorDue_ = true;
        errorNumber_ = refuseNumber;
        errorText_ = refuseText;
    } else {
        connected_ = acceptConnection;
    }
}

void FakeTcp::send(const QByteArray& block) {
    if (!connected_) throw PortError(QStringLiteral("not connected"));
    ops << QStringLiteral("send %1").arg(block.size());
    // The block is recorded before the failure checks, so the block that trips a limit is in sent.
    // A reset takes precedence when both limits are reached.
    sent += block;
    blocks << block;
    if (failAfterSends >= 0 && blocks.size() >= failAfterSends) {
        connected_ = false;
        errorDue_ = true;
        errorNumber_ = wsa::kConnectionReset;
        errorText_ = QStringLiteral("The printer reset the connection.");
    } else if (closeAfterSends >= 0 && blocks.size() >= closeAfterSends) {
        connected_ = false;  // the printer has it all and hangs up: no error event
        peerClosed_ = true;
    }
}

void FakeTcp::pumpEvents() {
    if (errorDue_ && onError) {
        // Cleared before the callback, so a handler that runs events again does not get the same
        // error twice. Without onError, the error stays due.
        errorDue_ = false;
        onError(errorNumber_, errorText_);
    }
}

QString ctlName(Ctl c) {
    // Listed in the order of the Ctl values, because the value is used as the index.
    static const char* names[] = {
        "CmdStart", "MnuFile", "MnuSet", "MnuHelp", "MnuHelpLoadSN", "MnuSetClrCar",
        "MnuFileCar0", "MnuFileCar1", "MnuFileCar2", "MnuFileCar3", "MnuFileCar4", "SepaFC",
        "LblFileName", "LblFileSize", "LblLoadTime", "LblNowLoading", "LblProgress", "PrBarSize",
        "ChkAddSerialNo", "TxtSerialNo", "LblSelIF", "LblSelIFInfo"};
    return QString::fromLatin1(names[static_cast<int>(c)]);
}

MsgResult RecordingOperator::MsgBox(const QString& text, const QString& title, MsgIcon icon,
                                    MsgButtons buttons) {
    Message m{text, title, icon, buttons};
    messages << m;
    log << QStringLiteral("msg ") + title + QStringLiteral(" | ") + text;
    if (onMessage) onMessage(m);
    // Every message box gets the same scripted answer, after onMessage has seen it.
    return answer;
}

void RecordingOperator::SetEnabled(Ctl c, bool on) {
    // Each setter keeps the latest state in its map and logs the call, so tests can check either
    // the end state or the order of changes.
    enabled[c] = on;
    log << QStringLiteral("enabled %1 %2").arg(ctlName(c)).arg(on ? 1 : 0);
}

void RecordingOperator::SetVisible(Ctl c, bool on) {
    visible[c] = on;
    log << QStringLiteral("visible %1 %2").arg(ctlName(c)).arg(on ? 1 : 0);
}

void RecordingOperator::SetCaption(Ctl c, const QString& caption) {
    captions[c] = caption;
    log << QStringLiteral("caption %1 [%2]").arg(ctlName(c), caption);
}

void RecordingOperator::SetValue(Ctl c, int value) {
    values[c] = value;
    log << QStringLiteral("value %1 %2").arg(ctlName(c)).arg(value);
}

void RecordingOperator::SetBusy(bool on) {
    busy = on;
    log << QStringLiteral("busy %1").arg(on ? 1 : 0);
}

void RecordingOperator::SetChecked(Ctl c, bool on) {
    checked[c] = on;
    log << QStringLiteral("checked %1 %2").arg(ctlName(c)).arg(on ? 1 : 0);
}

// Link is declared last, so the globals, pacer, operator and fakes it takes are built before it.
// InitGlobals runs only after the Link is constructed.
LinkFixture::LinkFixture() : link(g, pacer, op, Ports{serial, portIo, lpt, tcp}) {
    InitGlobals(g);
    pacer.onEvents = [this] { tcp.pumpEvents(); };
}

}  // namespace tessaron::test

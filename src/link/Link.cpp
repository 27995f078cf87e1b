#include "link/Link.h"

#include "link/LinkTexts.h"
#include "settings/PreciseNaps.h"
#include "settings/Text.h"


#include <algorithm>

namespace tessaron {

namespace {

constexpr int kStatusReady = 216;  // D8: not busy, no ack, paper present, selected, no error
constexpr std::uint8_t kStrobeOn = 0xCD;
constexpr std::uint8_t kStrobeOff = 0xCC;
// Parallel readiness: a printer is busy for a few microseconds after each strobe, and for
// milliseconds whenever its buffer is full. The status is re-read at once for a brief spin
// (the one place where spinning is right: a nap would cost each byte far more than the
// printer does), then with naps that start at a few tens of microseconds and grow, so a
// long busy spell costs little CPU and is left within a fifth of a millisecond of its end.
constexpr std::int64_t kSpinUs = 50;
constexpr int kMaxSpinReads = 256;  // bounds the spin on a clock that does not move (tests)
constexpr std::int64_t kFirstNapUs = 20;
constexpr std::int64_t kLongestNapUs = 200;
// A busy system printer device is offered the byte again after a nap that starts at a
// millisecond and grows to 20 ms; events run after every nap, so the window repaints and a
// stop gets through while a printer holds its buffer full.
constexpr std::int64_t kDeviceFirstNapUs = 1000;
constexpr std::int64_t kDeviceLongestNapUs = 20000;
// The shortest look-again nap of the serial drain: a queue stuck with a byte or two is looked
// at a few thousand times a second at most.
constexpr std::int64_t kDrainNapMinUs = 250;

QString twoHexDigits(int code) {
    return (QStringLiteral("00") + QString::number(code & 0xFF, 16).toUpper()).right(2);
}

}  // namespace

QString SerialSettingsText(const Globals& g) {
    const int parity = std::clamp<int>(g.COMParity, 0, 2);
    return QString::number(g.COMBaud) + QStringLiteral("00,") + QStringLiteral("NOE").at(parity) +
           QLatin1Char(',') + QString::number(g.COMBitLen, 16).toUpper() + QStringLiteral(",1");
}

Link::Link(Globals& g, Pacer& pacer, Operator& op, Ports ports)
    : g_(g), pacer_(pacer), op_(op), ports_(ports) {
    ports_.tcp.onError = [this](int number, const QString& description) {
        Winsock_Error(number, description);
    };
}

Link::~Link() { ports_.tcp.onError = nullptr; }

void Link::IFPrint(const QString& hex) {
    switch (g_.IFType) {
        case 1: COMPrint(hex); break;
        case 2: LPTPrint(hex); break;
        case 3: USBPrint(hex); break;
        case 4: LANPrint(hex); break;
        default: break;
    }
}

void Link::SendModeCommand(const QString& code) {
    IFPrint(linktext::kModeCommandLead + code + linktext::kAccessCode);
    if (g_.CommError)
        op_.MsgBox(linktext::kDataOutputFailed, linktext::kDataOutputTitle, MsgIcon::Warning);
}

bool Link::CheckPrinterReady() {
    g_.CommError = false;
    try {
        switch (g_.IFType) {
            case 1:
                if (!ports_.serial.dsrHolding()) g_.CommError = true;
                break;
            case 2:
                if (!g_.VirtualLPT) {
                    g_.LPTStatus = GetPortByte(static_cast<std::uint16_t>(g_.LPTBaseAddr + 1));
                    if (g_.LPTStatus != kStatusReady) g_.CommError = true;
                }
                break;
            default: break;
        }
    } catch (const PortError&) {
        g_.CommError = true;  // a port that went away is not ready
    }
    return !g_.CommError;
}

bool Link::OpenPrinterPort() {
    g_.CommError = false;
    int failureCode = 0;
    QString detail;  // our own second line for a platform failure
    lanErrorShown_ = false;
    try {
        switch (g_.IFType) {
            case 1: {
                auto& s = ports_.serial;
                s.clearInBuffer();
                s.clearOutBuffer();
                s.setPortOpen(true);
                s.setDTREnable(true);
                s.clearInBuffer();
                s.clearOutBuffer();
                if (!s.dsrHolding()) {
                    g_.CommError = true;
                    failureCode = 1;
                }
                break;
            }
            case 2:
                if (g_.VirtualLPT) {
                    // A device that cannot be opened leaves CommError set: code 00.
                    g_.CommError = true;
                    ports_.lpt.open(QStringLiteral("LPT") + QString::number(g_.LPTPortNo, 16).toUpper() +
                                    QLatin1Char(':'));
                    g_.CommError = false;
                } else {
                    pacer_.WaitMs(500);
                    ports_.portIo.InitPortIO(static_cast<std::uint16_t>(g_.LPTBaseAddr));
                    portIoOpen_ = true;
                    g_.LPTStatus = GetPortByte(static_cast<std::uint16_t>(g_.LPTBaseAddr + 1));
                    if (g_.LPTStatus != kStatusReady) {
                        g_.CommError = true;
                        failureCode = g_.LPTStatus;
                    }
                }
                break;
            case 3: break;
            case 4: {
                failureCode = 100;
                g_.CommError = true;
                const QString host = QString::number(g_.LANPrnIP[0]) + QLatin1Char('.') +
                                     QString::number(g_.LANPrnIP[1]) + QLatin1Char('.') +
                                     QString::number(g_.LANPrnIP[2]) + QLatin1Char('.') +
                                     QString::number(g_.LANPrnIP[3]);
                ports_.tcp.setRemoteHost(host);
                ports_.tcp.setRemotePort(g_.LANSendPort);
                ports_.tcp.connectToPrinter();
                pacer_.WaitMs(2000);
                // The connection must stand by the end of the wait; a socket that is still
                // connecting, or that failed, is no link to load a printer over. An error
                // event during the wait has already told the operator the link is broken.
                g_.CommError = lanErrorShown_ || !ports_.tcp.isConnected();
                break;
            }
            default: break;
        }
        pacer_.WaitMs(500);
    } catch (const PortError& e) {
        // A port that does not exist, is busy or is not permitted. A step that had already
        // set CommError before its platform call keeps its own code (00 for the printer
        // device, 64 for the network); any other failure is FF. The system's reason goes on
        // the second line either way: a bare code tells the operator nothing to act on.
        if (!g_.CommError) {
            g_.CommError = true;
            failureCode = 0xFF;
        }
        detail = e.message();
    }

    if (g_.CommError) {
        try {
            if (ports_.lpt.isOpen()) ports_.lpt.close();
        } catch (const PortError&) {
        }
        // A LAN failure that the socket's error event has already reported is not
        // reported twice.
        const bool alreadyTold = g_.IFType == 4 && lanErrorShown_;
        if (!alreadyTold) {
            QString text = linktext::kOpenFailed + twoHexDigits(failureCode);
            if (!detail.isEmpty()) text += QStringLiteral("\r\n") + detail;
            op_.MsgBox(text, linktext::kOpenTitle, MsgIcon::Warning);
        }
    }
    return !g_.CommError;
}

void Link::ClosePrinterPort() {
    for (int i = 0; i < g_.IFWait; ++i) pacer_.WaitMs(1000);
    const auto quietly = [](const auto& step) {
        try {
            step();
        } catch (const PortError&) {
        }
    };
    try {
        switch (g_.IFType) {
            case 1: {
                // A device that went away (a USB adapter pulled mid-job) refuses the line and
                // buffer operations; its port must be let go all the same, or the next job
                // finds it still held.
                auto& s = ports_.serial;
                quietly([&] { s.setDTREnable(false); });
                quietly([&] {
                    if (s.portOpen()) s.setPortOpen(false);
                });
                quietly([&] { s.clearInBuffer(); });
                quietly([&] { s.clearOutBuffer(); });
                break;
            }
            case 2:
                if (g_.VirtualLPT) {
                    ports_.lpt.close();
                } else {
                    ports_.portIo.ShutdownPortIO();
                    portIoOpen_ = false;
                }
                break;
            case 4: ports_.tcp.close(); break;
            default: break;
        }
    } catch (const PortError&) {
        // Closing reports nothing; a port that has gone away is closed enough.
    }
}

void Link::COMPrint(const QString& hex) {
    if (!hex.isEmpty()) {
        auto& s = ports_.serial;
        try {
            if (!s.dsrHolding()) {
                const auto start = pacer_.NowMs();
                bool on = false;
                while (!on && pacer_.NowMs() - start < kDsrWaitMs) {
                    pacer_.Nap(10);
                    on = s.dsrHolding();
                }
                if (!on) g_.CommError = true;
            }
            if (!g_.CommError) {
                const QByteArray bytes = hexToBytes(hex);
                // The control takes at most 256 bytes per write: a longer line goes out
                // as consecutive blocks, each drained within the limit, never truncated.
                for (qsizetype at = 0; at < bytes.size() && !g_.CommError; at += kSerialChunk)
                    sendSerialChunk(bytes.mid(at, kSerialChunk));
            }
        } catch (const PortError&) {
            g_.CommError = true;  // the device went away under us
        }
    }
    pacer_.DoEvents();
}

void Link::sendSerialChunk(const QByteArray& chunk) {
    auto& s = ports_.serial;
    if (chunk.isEmpty()) return;
    s.output(chunk);
    const auto start = pacer_.NowMs();
    // Sleep as long as the queued bytes need on the line, to the microsecond, then look again:
    // the next line goes out as soon as this one has left, not up to a millisecond later.
    const std::int64_t bps = std::max(1, s.bitsPerSecond());
    std::int64_t pending = s.outBufferCount();
    while (pending > 0 && pacer_.NowMs() - start < kDrainWaitMs) {
        const std::int64_t needUs = (pending * 10 * 1000000 + bps - 1) / bps;
        const std::int64_t leftUs = (kDrainWaitMs - (pacer_.NowMs() - start)) * 1000;
        pacer_.NapUs(
            std::clamp<std::int64_t>(needUs, kDrainNapMinUs, std::max(kDrainNapMinUs, leftUs)));
        pending = s.outBufferCount();
    }
    if (pending > 0) g_.CommError = true;  // the printer is holding the line
}

std::int32_t Link::GetPortByte(std::uint16_t addr) {
    return static_cast<std::int32_t>(ports_.portIo.GetPortVal(addr)) & 0xF8;
}

bool Link::waitParallelReady(int limitMs) {
    const auto status = static_cast<std::uint16_t>(g_.LPTBaseAddr + 1);
    // A ready printer costs one read and no clock; the clock is read once per look after.
    g_.LPTStatus = GetPortByte(status);
    if (g_.LPTStatus == kStatusReady) return true;
    const std::int64_t startUs = pacer_.NowUs();
    const std::int64_t limitUs = std::int64_t{limitMs} * 1000;
    int reads = 1;
    std::int64_t napUs = kFirstNapUs;
    for (;;) {
        const std::int64_t elapsedUs = pacer_.NowUs() - startUs;
        if (elapsedUs >= limitUs) return false;
        if (reads >= kMaxSpinReads || elapsedUs >= kSpinUs) {
            pacer_.NapUs(napUs);
            napUs = std::min(napUs * 2, kLongestNapUs);
        }
        g_.LPTStatus = GetPortByte(status);
        ++reads;
        if (g_.LPTStatus == kStatusReady) return true;
    }
}

bool Link::writeDeviceByte(std::uint8_t b) {
    auto& lpt = ports_.lpt;
    if (lpt.writeByte(b)) return true;
    // The printer is busy: its buffer is full, it is printing, or nobody reads the device.
    // It gets as long to take the byte as a directly driven printer gets to be ready again.
    const std::int64_t start = pacer_.NowMs();
    std::int64_t napUs = kDeviceFirstNapUs;
    while (pacer_.NowMs() - start < kLptReadyAfterMs) {
        pacer_.NapUs(napUs);
        pacer_.DoEvents();
        if (lpt.writeByte(b)) return true;
        napUs = std::min(napUs * 2, kDeviceLongestNapUs);
    }
    return false;
}

void Link::LPTPrint(const QString& hex) {
    if (!hex.isEmpty()) {
        const QByteArray bytes = hexToBytes(hex);
        try {
            if (g_.VirtualLPT) {
                for (char b : bytes) {
                    if (!writeDeviceByte(static_cast<std::uint8_t>(b))) {
                        g_.CommError = true;
                        break;
                    }
                }
            } else {
                // The poll's naps are tens of microseconds: they must end on time.
                const PreciseNaps precise;
                if (!waitParallelReady(kLptReadyBeforeMs)) {
                    g_.CommError = true;
                } else {
                    const auto data = static_cast<std::uint16_t>(g_.LPTBaseAddr);
                    const auto control = static_cast<std::uint16_t>(g_.LPTBaseAddr + 2);
                    for (char b : bytes) {
                        ports_.portIo.SetPortVal(data, static_cast<std::uint8_t>(b));
                        ports_.portIo.SetPortVal(control, kStrobeOn);
                        ports_.portIo.SetPortVal(control, kStrobeOff);
                        if (!waitParallelReady(kLptReadyAfterMs)) {
                            g_.CommError = true;
                            break;
                        }
                    }
                }
            }
        } catch (const PortError&) {
            g_.CommError = true;  // the device refused the byte
        }
    }
    pacer_.DoEvents();
}

void Link::USBPrint(const QString&) { pacer_.DoEvents(); }

void Link::LANPrint(const QString& hex) {
    if (hex.size() / 2 == 0) return;
    auto& tcp = ports_.tcp;
    try {
        tcp.send(hexToBytes(hex));
    } catch (const PortError&) {
        // Sending into a connection that is not there: say so, as the socket would, unless
        // the loss has been told already. A printer that has closed or reset the connection
        // takes nothing more, however normally it went.
        if (!g_.CommError) {
            if (tcp.peerClosed())
                Winsock_Error(wsa::kConnectionAborted, linktext::kLanPeerClosed);
            else
                Winsock_Error(wsa::kNotConnected, linktext::kNotConnected);
        }
        g_.CommError = true;
        return;
    }
    pacer_.DoEvents();
    // A printer that stops reading must not let the queue grow without end.
    waitForPrinterToTake(kLanBacklogBytes);
    pacer_.WaitMs(10);
}

void Link::waitUntilSent() {
    // Only the network link keeps data queued after its send returns; the serial and
    // parallel sends come back once their bytes have left the port.
    if (g_.IFType == 4 && !g_.CommError) {
        waitForPrinterToTake(0);
        // A reset that came with the last acknowledgement is reported now, not after the
        // caller has taken the job for delivered.
        pacer_.DoEvents();
    }
}

void Link::waitForPrinterToTake(std::int64_t leftBytes) {
    auto& tcp = ports_.tcp;
    std::int64_t pending = tcp.bytesPending();
    if (pending <= leftBytes) return;
    // A slow printer is waited for as long as it keeps taking data; one that takes nothing
    // for the stall limit has stopped, and the job ends instead of hanging.
    auto lastProgress = pacer_.NowMs();
    while (pending > leftBytes && !g_.CommError && pacer_.NowMs() - lastProgress < kLanStallMs) {
        pacer_.WaitMs(10);
        const std::int64_t now = tcp.bytesPending();
        if (now < pending) lastProgress = pacer_.NowMs();
        pending = now;
    }
    if (pending > leftBytes && !g_.CommError) Winsock_Error(wsa::kTimedOut, linktext::kLanStalled);
}

void Link::Winsock_Error(int number, const QString& description) {
    g_.CommError = true;
    // The first cause is the one the operator needs; what follows from it (a send into the
    // connection that has gone) is not shown over it.
    if (lanErrorShown_) return;
    lanErrorShown_ = true;
    op_.MsgBox(linktext::kLanError + numberWithLeadingBlank(number) + QStringLiteral("\r\n") +
                   description,
               linktext::kLanTitle, MsgIcon::None);
}

}  // namespace tessaron

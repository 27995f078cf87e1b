#include "ifconfig/IFSettings.h"

#include "ifconfig/IFTexts.h"
#include "link/Link.h"
#include "settings/Text.h"

namespace tessaron {

namespace {

// A list position for a value, or the default item when the list has no such position.
int positionOr(int position, int count, int defaultPosition) {
    return position >= 0 && position < count ? position : defaultPosition;
}

bool inList(int position, int count) { return position >= 0 && position < count; }

// A port or address entry: its numeric value, the replacement when it is out of range,
// rounded half to even. The boxes take 4 and 3 characters, so rounding cannot leave the
// range from a typed entry; a longer text from elsewhere gets the replacement too.
std::int16_t entryValue(const QString& text, double max, std::int16_t replacement) {
    double v = leadingNumber(text);
    if (v < 0 || v > max) v = replacement;
    const std::int64_t r = roundHalfEven(v);
    if (r < 0 || r > static_cast<std::int64_t>(max)) return replacement;
    return static_cast<std::int16_t>(r);
}

QString parityLetter(int parity) { return QStringLiteral("NOE").mid(parity, 1); }

}  // namespace

namespace dlgifset {

IFDialogState Form_Load(Globals& g) {
    IFDialogState s;
    s.OptIF[positionOr(g.IFType - 1, 4, 0)] = true;
    s.CboLPTPort = positionOr(g.LPTPortNo - 1, iftext::kLPTPortItems.size(), 0);
    s.CboCOMPort = positionOr(g.COMPortNo - 1, iftext::kCOMPortItems.size(), 0);
    s.CboCOMParity = positionOr(g.COMParity, iftext::kParityItems.size(), 0);
    s.CboCOMBaud = -1;
    for (int i = 0; i < static_cast<int>(iftext::kSpeeds.size()); ++i)
        if (iftext::kSpeeds[i].baud == g.COMBaud) s.CboCOMBaud = i;
    if (s.CboCOMBaud < 0) {
        // A speed the list lacks becomes 9600 bit/s at once, in the settings themselves.
        g.COMBaud = 96;
        s.CboCOMBaud = 2;
    }
    s.CboCOMBitLen = positionOr(g.COMBitLen - 7, iftext::kBitLenItems.size(), 1);
    s.ChkResponse = g.COMResponse;
    s.ChkCRSet = g.AddCRCode;
    s.TxtLANPort = QString::number(g.LANSendPort);
    for (int i = 0; i < 4; ++i) s.TxtLANPrnIP[i] = QString::number(g.LANPrnIP[i]);
    s.ChkVirtualLPT = g.VirtualLPT;
    s.CboIFWait = positionOr(g.IFWait, iftext::kIFWaitItems.size(), 1);
    return s;
}

void CmdSet_Click(const IFDialogState& s, Globals& g) {
    for (int i = 0; i < 4; ++i) {
        if (s.OptIF[i]) {
            g.IFType = static_cast<std::uint8_t>(i + 1);
            break;
        }
    }
    // A list with nothing selected leaves its setting as it was.
    if (inList(s.CboCOMPort, iftext::kCOMPortItems.size()))
        g.COMPortNo = static_cast<std::uint8_t>(s.CboCOMPort + 1);
    if (inList(s.CboLPTPort, iftext::kLPTPortItems.size()))
        g.LPTPortNo = static_cast<std::uint8_t>(s.CboLPTPort + 1);
    if (inList(s.CboCOMParity, iftext::kParityItems.size()))
        g.COMParity = static_cast<std::uint8_t>(s.CboCOMParity);
    if (inList(s.CboCOMBitLen, iftext::kBitLenItems.size()))
        g.COMBitLen = static_cast<std::uint8_t>(s.CboCOMBitLen + 7);
    if (inList(s.CboCOMBaud, static_cast<int>(iftext::kSpeeds.size())))
        g.COMBaud = iftext::kSpeeds[s.CboCOMBaud].baud;
    g.COMResponse = s.ChkResponse;
    g.AddCRCode = s.ChkCRSet;
    // 0 is taken as typed: the dialog does not stop the operator from it.
    g.LANSendPort = entryValue(s.TxtLANPort, 9999, 9100);
    for (int i = 0; i < 4; ++i) g.LANPrnIP[i] = entryValue(s.TxtLANPrnIP[i], 255, 192);
    g.VirtualLPT = s.ChkVirtualLPT;
    if (inList(s.CboIFWait, iftext::kIFWaitItems.size()))
        g.IFWait = static_cast<std::uint8_t>(s.CboIFWait);
}

}  // namespace dlgifset

std::optional<std::int16_t> lptBaseAddrOf(int lptPortNo) {
    switch (lptPortNo) {
        case 1: return 0x378;
        case 2: return 0x278;
        case 3: return 0x3BC;
        default: return std::nullopt;
    }
}

InterfaceSummary InterfaceSummaryOf(const Globals& g) {
    const QString& nl = iftext::kSummaryNewLine;
    InterfaceSummary s;
    switch (g.IFType) {
        case 1: {
            s.selIF = iftext::kSerialIF;
            s.info = QStringLiteral("COM") + QString::number(g.COMPortNo) + QLatin1Char(':') + nl +
                     numberWithLeadingBlank(g.COMBaud) + QStringLiteral("00bps   ") +
                     parityLetter(g.COMParity) + QLatin1Char(',') +
                     QString::number(g.COMBitLen, 16).toUpper() + QStringLiteral(",1");
            if (g.COMResponse) s.info += nl + iftext::kResponseCheckNote;
            break;
        }
        case 2: {
            s.selIF = iftext::kParallelIF;
            const std::optional<std::int16_t> addr = lptBaseAddrOf(g.LPTPortNo);
            const QString addrText =
                addr ? QString::number(*addr, 16).toUpper() : QString();  // "378", "3BC"
            s.info = QStringLiteral("LPT") + QString::number(g.LPTPortNo, 16).toUpper() +
                     QStringLiteral(": (") + addrText + QStringLiteral("h)");
            if (g.VirtualLPT) s.info += nl + nl + iftext::kVirtualLptNote;
            break;
        }
        case 3: s.selIF = iftext::kUsbIF; break;
        case 4:
            s.selIF = iftext::kLanIF;
            s.info = iftext::kPrinterIPLead + QString::number(g.LANPrnIP[0]) + QLatin1Char('.') +
                     QString::number(g.LANPrnIP[1]) + QLatin1Char('.') +
                     QString::number(g.LANPrnIP[2]) + QLatin1Char('.') +
                     QString::number(g.LANPrnIP[3]) + nl + iftext::kSendPortLead +
                     QString::number(g.LANSendPort);
            break;
        default: break;
    }
    return s;
}

void MnuSetIF_Click(Globals& g, Operator& op, SerialControl& serial,
                    const std::function<void()>& showDialog) {
    op.SetVisible(Ctl::LblLoadTime, false);
    if (!g.Starting && showDialog) showDialog();
    const InterfaceSummary s = InterfaceSummaryOf(g);
    if (s.selIF) op.SetCaption(Ctl::LblSelIF, *s.selIF);
    if (g.IFType == 1) {
        // The serial link opens with whatever was handed over here.
        serial.setSettings(SerialSettingsText(g));
        serial.setCommPort(g.COMPortNo);
    } else if (g.IFType == 2) {
        if (const auto addr = lptBaseAddrOf(g.LPTPortNo)) g.LPTBaseAddr = *addr;
    }
    op.SetCaption(Ctl::LblSelIFInfo, s.info);
}

}  // namespace tessaron

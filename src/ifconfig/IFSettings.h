#pragma once

#include "link/Ports.h"
#include "settings/Globals.h"
#include "settings/Operator.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace tessaron {

// The interface dialog's controls as plain values, so the dialog's rules work without a
// window. List positions count from 0; -1 means nothing is selected.
struct IFDialogState {
    std::array<bool, 4> OptIF{};  // Serial, Parallel, USB, LAN
    int CboCOMPort = -1;          // COM1..COM15
    int CboCOMBaud = -1;          // the speed table
    int CboCOMParity = -1;        // None, Odd, Even
    int CboCOMBitLen = -1;        // 7, 8 bits
    int CboLPTPort = -1;          // LPT1..LPT3
    int CboIFWait = -1;           // 0..10 s
    bool ChkResponse = false;
    bool ChkCRSet = false;
    bool ChkVirtualLPT = false;
    QString TxtLANPort = QStringLiteral("9100");
    std::array<QString, 4> TxtLANPrnIP{QStringLiteral("192"), QStringLiteral("192"),
                                       QStringLiteral("192"), QStringLiteral("192")};

    bool operator==(const IFDialogState&) const = default;
};

// The rules of the "Interface Setting" dialog; the window (or a test) owns the controls.
namespace dlgifset {

// Opening: the globals into a fresh dialog. A speed the list does not offer is replaced,
// in the globals themselves, by 9600 bit/s; that stays even if the dialog is cancelled.
// A value outside its list (which the settings file and this dialog never produce) opens
// with the list's default item selected, and the interface with "Serial I/F".
IFDialogState Form_Load(Globals& g);

// "Change": the dialog's state into the globals. The port and address texts are read as
// numbers; out of range they become 9100 and 192, and a fraction is rounded half to even.
void CmdSet_Click(const IFDialogState& s, Globals& g);

}  // namespace dlgifset

// The two labels of the main window's "Interface" frame. selIF is empty when the label
// keeps its caption (an interface number the program does not know).
struct InterfaceSummary {
    std::optional<QString> selIF;
    QString info;  // lines broken with CR LF
};

InterfaceSummary InterfaceSummaryOf(const Globals& g);

// I/O base address of a parallel port number 1..3, or nothing for any other number.
std::optional<std::int16_t> lptBaseAddrOf(int lptPortNo);

// "&Interface ...": shows the dialog (except during start-up) through showDialog, then
// rebuilds the summary, hands the serial port number and line settings to the serial
// control when the serial link is selected, and sets LPTBaseAddr for the parallel one.
// Runs the same whether the dialog was changed or cancelled.
void MnuSetIF_Click(Globals& g, Operator& op, SerialControl& serial,
                    const std::function<void()>& showDialog);

}  // namespace tessaron

/*
 * Holds the texts the operator sees in the interface dialog and in the main window's interface
 * summary. Each list's order is part of the stored settings: the dialog turns a list position into
 * a setting by a fixed offset, as COMPortNo = position + 1, COMBitLen = position + 7, and
 * COMParity and IFWait = position, so inserting or reordering items changes what gets saved.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// What the interface dialog and the interface summary show the operator, in one place.
// The list items keep their leading blanks: they line the numbers up in the lists.
namespace tessaron::iftext {

inline const QString kDialogCaption = QStringLiteral("Interface Setting");

// Option buttons OptIF(0)..OptIF(3); the first two and the last double as frame captions.
inline const QString kSerialIF = QStringLiteral("Serial I/F");
// With kSerialIF above and the two below, the order follows IFType 1..4, as the dialog sets IFType
// to the button's index plus 1.
inline const QString kParallelIF = QStringLiteral("Parallel I/F");
inline const QString kUsbIF = QStringLiteral("USB I/F");
inline const QString kLanIF = QStringLiteral("LAN I/F");

inline const QString kCancel = QStringLiteral("Cancel");
inline const QString kChange = QStringLiteral("Change");
inline const QString kResponseCheck = QStringLiteral("Response Check");
inline const QString kAddCRCode = QStringLiteral("Add CR Code");
inline const QString kVirtualPort = QStringLiteral("Virtual Port");
inline const QString kSendPort = QStringLiteral("Send Port");
inline const QString kPrinterIP = QStringLiteral("Printer IP");
inline const QString kAddressDot = QStringLiteral(".");
inline const QString kCloseAfterWaiting = QStringLiteral("Close port after waiting");

// Fifteen items, so a COMPortNo outside 1..15 opens the dialog on position 0, COM1.
inline const QStringList kCOMPortItems = {
    QStringLiteral(" COM1:"),  QStringLiteral(" COM2:"),  QStringLiteral(" COM3:"),
    QStringLiteral(" COM4:"),  QStringLiteral(" COM5:"),  QStringLiteral(" COM6:"),
    QStringLiteral(" COM7:"),  QStringLiteral(" COM8:"),  QStringLiteral(" COM9:"),
    QStringLiteral(" COM10:"), QStringLiteral(" COM11:"), QStringLiteral(" COM12:"),
    QStringLiteral(" COM13:"), QStringLiteral(" COM14:"), QStringLiteral(" COM15:")};

// Pairs a speed's list text with the COMBaud value it stands for, so the dialog finds a saved
// speed by searching for its value.
struct Speed {
    QString item;
    std::int16_t baud;  // hundreds of bit/s, as COMBaud holds it
};

// Form_Load replaces a speed the table lacks with 96 and selects position 2, so 9,600 must stay
// the third entry.
inline const std::array<Speed, 9> kSpeeds = {{
    {QStringLiteral("   2,400bps"), 24},
    {QStringLiteral("   4,800bps"), 48},
    {QStringLiteral("   9,600bps"), 96},
    {QStringLiteral("  14,400bps"), 144},
    {QStringLiteral("  19,200bps"), 192},
    {QStringLiteral("  28,800bps"), 288},
    {QStringLiteral("  38,400bps"), 384},
    {QStringLiteral("  57,600bps"), 576},
    {QStringLiteral(" 115,200bps"), 1152},
}};

// Keeps table order, so a list position is also an index into kSpeeds.
inline QStringList speedItems() {
    QStringList items;
    for (const Speed& s : kSpeeds) items << s.item;
    return items;
}

// The summary takes the letter at this same position from "NOE", so None, Odd, Even must stay in
// this order.
inline const QStringList kParityItems = {
    QStringLiteral("  None Parity"), QStringLiteral("  Odd Parity"),
    QStringLiteral("  Even Parity")};

// Position 0 is 7 bits and 1 is 8; an out-of-range COMBitLen opens on 8 bits.
inline const QStringList kBitLenItems = {QStringLiteral("  7 bits length"),
                                         QStringLiteral("  8 bits length")};

// These addresses must match the ones lptBaseAddrOf returns for ports 1 to 3.
inline const QStringList kLPTPortItems = {QStringLiteral(" LPT1:  (378h)"),
                                          QStringLiteral(" LPT2:  (278h)"),
                                          QStringLiteral(" LPT3:  (3BCh)")};

// The position is saved as IFWait as it stands; a value outside 0..10 opens on position 1, one
// second.
inline const QStringList kIFWaitItems = {
    QStringLiteral("  0s"), QStringLiteral("  1s"), QStringLiteral("  2s"), QStringLiteral("  3s"),
    QStringLiteral("  4s"), QStringLiteral("  5s"), QStringLiteral("  6s"), QStringLiteral("  7s"),
    QStringLiteral("  8s"), QStringLiteral("  9s"), QStringLiteral(" 10s")};

// The interface summary on the main window.
inline const QString kSummaryNewLine = QStringLiteral("\r\n");
inline const QString kResponseCheckNote = QStringLiteral("(Response check)");
// Comes after an empty line, because the summary adds two line breaks before it.
inline const QString kVirtualLptNote = QStringLiteral("(Virtual LPT)");
inline const QString kPrinterIPLead = QStringLiteral(" Printer IP=");
inline const QString kSendPortLead = QStringLiteral(" Send Port=");

}  // namespace tessaron::iftext

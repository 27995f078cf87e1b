/*
 * Tests the interface-settings dialog logic. It checks the fixed list texts, how Form_Load turns
 * Globals into control state without changing them, how CmdSet_Click stores control state back,
 * the summary texts from InterfaceSummaryOf, and MnuSetIF_Click. MnuSetIF_Click runs a dialog
 * callback, then refreshes the labels through a RecordingOperator and the serial link through a
 * FakeSerial. Most cases start from defaults(), change a few fields, open, edit and store, then
 * compare with edited().
 */
#include "ifconfig/IFSettings.h"
#include "ifconfig/IFTexts.h"
#include "support/Fakes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tessaron;
using tessaron::test::FakeSerial;
using tessaron::test::RecordingOperator;

namespace {

// Every case starts from the InitGlobals baseline and changes only the fields it is about, so an
// expectation lists just the differences from these defaults.
Globals defaults() {
    Globals g;
    InitGlobals(g);
    return g;
}

// The settings the dialog edits, as one line of text, so a mismatch shows what differs.
std::string edited(const Globals& g) {
    // Bool fields print as 1 or 0, as the ControlsIntoGlobals expectation shows (RESP=1, VLPT=0).
    // The four octets print dotted, so one string comparison covers every field the dialog
    // touches.
    return QStringLiteral("IF=%1 COM=%2 BAUD=%3 PAR=%4 BITS=%5 RESP=%6 LPT=%7 VLPT=%8 CR=%9")
               .arg(g.IFType)
               .arg(g.COMPortNo)
               .arg(g.COMBaud)
               .arg(g.COMParity)
               .arg(g.COMBitLen)
               .arg(g.COMResponse)
               .arg(g.LPTPortNo)
               .arg(g.VirtualLPT)
               .arg(g.AddCRCode)
               .append(QStringLiteral(" WAIT=%1 PORT=%2 IP=%3.%4.%5.%6")
                           .arg(g.IFWait)
                           .arg(g.LANSendPort)
                           .arg(g.LANPrnIP[0])
                           .arg(g.LANPrnIP[1])
                           .arg(g.LANPrnIP[2])
                           .arg(g.LANPrnIP[3]))
               .toStdString();
}

// ---------------------------------------------------------------------------- lists

TEST(DialogLists, ItemsAgreeWithTheValuesTheyStandFor) {
    // List index i stands for port i + 1, from " COM1:" to " COM15:".
    ASSERT_EQ(iftext::kCOMPortItems.size(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(iftext::kCOMPortItems[i], QStringLiteral(" COM%1:").arg(i + 1));

    // Each speed item, read as a number, is the speed the list position stores.
    for (const auto& s : iftext::kSpeeds) {
        // Eleven characters fit the widest item, " 115,200bps", so shorter speeds are padded on
        // the left, as in "   2,400bps".
        EXPECT_EQ(s.item.size(), 11) << s.item.toStdString();  // right-aligned, one column
        QString digits = s.item;
        // For example, "  14,400bps" loses its comma and "bps", trims to 14400 and must equal a
        // stored baud of 144 times 100.
        digits.remove(QLatin1Char(',')).remove(QStringLiteral("bps"));
        EXPECT_EQ(digits.trimmed().toInt(), s.baud * 100) << s.item.toStdString();
    }

    // Each LPT item shows its base address in uppercase hex from lptBaseAddrOf. LPT2's 632 shows
    // as "278h".
    ASSERT_EQ(iftext::kLPTPortItems.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(iftext::kLPTPortItems[i],
                  QStringLiteral(" LPT%1:  (%2h)")
                      .arg(i + 1)
                      .arg(QString::number(*lptBaseAddrOf(i + 1), 16).toUpper()));

    // Eleven wait items cover 0 to 10 seconds and are right-justified to three characters, e.g. "
    // 0s" and " 10s", so index i means i seconds.
    ASSERT_EQ(iftext::kIFWaitItems.size(), 11);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(iftext::kIFWaitItems[i], QString::number(i).rightJustified(3) + QLatin1Char('s'));

    // The order None, Odd, Even matches COMParity 0, 1, 2. The bit-length list puts 7 bits at
    // index 0 and 8 bits at index 1, which is why COMBitLen 7 opens on index 0.
    EXPECT_EQ(iftext::kParityItems, (QStringList{QStringLiteral("  None Parity"),
                                                 QStringLiteral("  Odd Parity"),
                                                 QStringLiteral("  Even Parity")}));
    EXPECT_EQ(iftext::kBitLenItems,
              (QStringList{QStringLiteral("  7 bits length"), QStringLiteral("  8 bits length")}));
}

// ---------------------------------------------------------------------------- opening

TEST(DialogOpening, GlobalsIntoControls) {
    // Each case mutates the defaults, then adjusts a copy of the expected state of the defaults,
    // so a case only states what it changes.
    struct Case {
        const char* name;
        std::function<void(Globals&)> change;
        std::function<void(IFDialogState&)> expect;  // applied to the state of the defaults
    } cases[] = {
        {"defaults", [](Globals&) {}, [](IFDialogState&) {}},
        {"usb", [](Globals& g) { g.IFType = 3; },
         [](IFDialogState& s) { s.OptIF = {false, false, true, false}; }},
        {"everything else",
         [](Globals& g) {
             // Each value maps to a list index. COM12 gives index 11, baud 576 gives speed index
             // 7, LPT3 gives index 2 and wait 10 gives index 10.
             g.IFType = 4;
             g.COMPortNo = 12;
             g.COMBaud = 576;
             g.COMParity = 1;
             g.COMBitLen = 7;
             g.COMResponse = true;
             g.LPTPortNo = 3;
             g.VirtualLPT = false;
             g.AddCRCode = false;
             g.IFWait = 10;
             // Port 0 must still show as the text "0", not an empty box.
             g.LANSendPort = 0;
             g.LANPrnIP = {10, 0, 0, 5};
         },
         [](IFDialogState& s) {
             s.OptIF = {false, false, false, true};
             s.CboCOMPort = 11;
             s.CboCOMBaud = 7;
             s.CboCOMParity = 1;
             s.CboCOMBitLen = 0;
             s.ChkResponse = true;
             s.CboLPTPort = 2;
             s.ChkVirtualLPT = false;
             s.ChkCRSet = false;
             s.CboIFWait = 10;
             s.TxtLANPort = QStringLiteral("0");
             s.TxtLANPrnIP = {QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0"),
                              QStringLiteral("5")};
         }},
        {"values outside their lists open on the default items",
         [](Globals& g) {
             // Every value here lies outside its list. The expectation is left untouched, so each
             // control opens on the same item as for the defaults: the serial option, COM1, None,
             // 8 bits, LPT1 and wait index 1.
             g.IFType = 0;
             g.COMPortNo = 20;
             g.LPTPortNo = 0;
             g.COMParity = 5;
             g.COMBitLen = 9;
             g.IFWait = 11;
         },
         [](IFDialogState&) {}},
    };
    // This is the state Form_Load gives for the defaults, with 19200 baud at speed index 4. Fields
    // base does not set rely on IFDialogState's own initial values.
    IFDialogState base;
    base.OptIF = {true, false, false, false};
    base.CboCOMPort = 0;
    base.CboCOMBaud = 4;
    base.CboCOMParity = 0;
    base.CboCOMBitLen = 1;
    base.CboLPTPort = 0;
    base.CboIFWait = 1;
    base.ChkCRSet = true;
    base.ChkVirtualLPT = true;
    base.TxtLANPrnIP = {QStringLiteral("192"), QStringLiteral("192"), QStringLiteral("1"),
                        QStringLiteral("253")};
    for (const auto& c : cases) {
        Globals g = defaults();
        c.change(g);
        // The copy is taken before opening so that the check after Form_Load can prove opening
        // left every setting as it was.
        const Globals before = g;
        IFDialogState expected = base;
        c.expect(expected);
        // The whole state is compared at once, so a mismatch reports only the case name.
        EXPECT_TRUE(dlgifset::Form_Load(g) == expected) << c.name;
        EXPECT_EQ(edited(g), edited(before)) << c.name << ": opening changed a setting";
    }
}

// Listed speeds select the item with their digits, and opening stores nothing back.
TEST(DialogOpening, SpeedsSelectTheirItems) {
    struct Case {
        std::int16_t baud;
        const char* item;
    } cases[] = {{144, "  14,400bps"}, {1152, " 115,200bps"}, {24, "   2,400bps"}};
    for (const auto& c : cases) {
        Globals g = defaults();
        g.COMBaud = c.baud;
        const IFDialogState s = dlgifset::Form_Load(g);
        EXPECT_EQ(iftext::speedItems().value(s.CboCOMBaud), QString::fromLatin1(c.item)) << c.baud;
        EXPECT_EQ(g.COMBaud, c.baud);
    }
}

// A speed with no list item falls back to the 9,600 item, and Form_Load itself writes 96 into
// Globals. A cancelled dialog therefore still leaves 96.
TEST(DialogOpening, AnUnlistedSpeedBecomes9600EvenWhenCancelled) {
    Globals g = defaults();
    g.COMBaud = 100;
    const IFDialogState s = dlgifset::Form_Load(g);  // and then Cancel: nothing stored
    EXPECT_EQ(iftext::speedItems().value(s.CboCOMBaud), QStringLiteral("   9,600bps"));
    EXPECT_EQ(g.COMBaud, 96);
}

// ---------------------------------------------------------------------------- storing

TEST(DialogStoring, PortAndAddressEntries) {
    // The same text goes into the port box and the third octet. Empty or non-numeric text stores
    // 0. A leading number is read up to the first other character ("12a" gives 12), and exponents
    // count ("1e3" gives 1000). Halves round to even ("2.5" gives 2, "91.5" and "92.5" give 92).
    // Values past 9999 or 255, or negative ones such as "-0.4", are replaced by 9100 and 192.
    struct Case {
        const char* text;
        std::int16_t port;
        std::int16_t octet;
    } cases[] = {
        {"", 0, 0},          {"0", 0, 0},         {"-1", 9100, 192},  {"9999", 9999, 192},
        {"91.5", 92, 92},    {"92.5", 92, 92},    {"2.5", 2, 2},      {"300", 300, 192},
        {"-5", 9100, 192},   {"12a", 12, 12},     {"255", 255, 255},  {"256", 256, 192},
        {"abc", 0, 0},       {" 7", 7, 7},        {"1e3", 1000, 192}, {"1e4", 9100, 192},
        {"-0.4", 9100, 192}, {".4", 0, 0},        {"9100", 9100, 192},
        // Longer than the boxes take: rounding would leave the range, so the replacement.
        {"9999.5", 9100, 192}, {"255.5", 256, 192},
    };
    for (const auto& c : cases) {
        Globals g = defaults();
        IFDialogState s = dlgifset::Form_Load(g);
        s.TxtLANPort = QString::fromLatin1(c.text);
        s.TxtLANPrnIP[2] = QString::fromLatin1(c.text);
        dlgifset::CmdSet_Click(s, g);
        EXPECT_EQ(g.LANSendPort, c.port) << '"' << c.text << '"';
        EXPECT_EQ(g.LANPrnIP[2], c.octet) << '"' << c.text << '"';
        // The untouched second octet keeps its default, which shows that only the edited box is
        // stored into.
        EXPECT_EQ(g.LANPrnIP[1], 192);
    }
}

// Indices map back to values: COM index 14 gives 15, speed index 8 gives 1152, bit index 0 gives
// 7, LPT index 1 gives 2, and wait index 0 gives 0 seconds.
TEST(DialogStoring, ControlsIntoGlobals) {
    Globals g = defaults();
    IFDialogState s = dlgifset::Form_Load(g);
    s.OptIF = {false, false, false, true};  // LAN selected, serial values stored all the same
    s.CboCOMPort = 14;
    s.CboCOMBaud = 8;
    s.CboCOMParity = 2;
    s.CboCOMBitLen = 0;
    s.ChkResponse = true;
    s.CboLPTPort = 1;
    s.ChkVirtualLPT = false;
    s.ChkCRSet = false;
    s.CboIFWait = 0;
    s.TxtLANPort = QStringLiteral("9101");
    s.TxtLANPrnIP = {QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0"),
                     QStringLiteral("5")};
    dlgifset::CmdSet_Click(s, g);
    EXPECT_EQ(edited(g), "IF=4 COM=15 BAUD=1152 PAR=2 BITS=7 RESP=1 LPT=2 VLPT=0 CR=0 WAIT=0 "
                         "PORT=9101 IP=10.0.0.5");
}

// Options are checked in the order serial, parallel, USB, LAN and stored as 1 to 4. With both
// parallel and LAN set, parallel wins and gives 2.
TEST(DialogStoring, TheInterfaceIsTheFirstSelectedOption) {
    struct Case {
        std::uint8_t before;
        std::array<bool, 4> options;
        std::uint8_t after;
    } cases[] = {
        {3, {false, false, true, false}, 3},  // USB stays USB
        {4, {false, false, false, false}, 4}, // none selected: unchanged
        {1, {false, true, false, true}, 2},
        {4, {true, false, false, false}, 1},
    };
    for (const auto& c : cases) {
        Globals g = defaults();
        g.IFType = c.before;
        IFDialogState s = dlgifset::Form_Load(g);
        s.OptIF = c.options;
        dlgifset::CmdSet_Click(s, g);
        EXPECT_EQ(g.IFType, c.after) << int(c.before);
    }
}

// An index of -1 leaves that list's setting as it was, and so does a speed index of 9, one past
// the last speed item.
TEST(DialogStoring, ListsWithoutASelectionKeepTheirSettings) {
    Globals g = defaults();
    g.COMPortNo = 7;
    g.COMBaud = 576;
    g.COMParity = 1;
    g.COMBitLen = 7;
    g.LPTPortNo = 3;
    g.IFWait = 4;
    IFDialogState s = dlgifset::Form_Load(g);
    s.CboCOMPort = s.CboCOMBaud = s.CboCOMParity = s.CboCOMBitLen = s.CboLPTPort = s.CboIFWait = -1;
    const std::string before = edited(g);
    dlgifset::CmdSet_Click(s, g);
    EXPECT_EQ(edited(g), before);
    s.CboCOMBaud = 9;  // past the last speed
    dlgifset::CmdSet_Click(s, g);
    EXPECT_EQ(g.COMBaud, 576);
}

// Each configuration sent through Form_Load and straight into CmdSet_Click must come back
// unchanged. This includes edge values such as LAN port 0, octets 0 and 255, COM15 and 2400 baud.
TEST(DialogStoring, ChangeWithoutEditsKeepsEverySetting) {
    std::vector<std::function<void(Globals&)>> configs = {
        [](Globals&) {},
        [](Globals& g) {
            g.IFType = 2;
            g.LPTPortNo = 2;
            g.VirtualLPT = false;
            g.IFWait = 0;
        },
        [](Globals& g) {
            g.IFType = 4;
            g.LANSendPort = 0;
            g.LANPrnIP = {0, 255, 7, 1};
            g.AddCRCode = false;
        },
        [](Globals& g) {
            g.COMPortNo = 15;
            g.COMBaud = 24;
            g.COMParity = 2;
            g.COMBitLen = 7;
            g.COMResponse = true;
        },
    };
    for (std::size_t i = 0; i < configs.size(); ++i) {
        Globals g = defaults();
        configs[i](g);
        const std::string before = edited(g);
        dlgifset::CmdSet_Click(dlgifset::Form_Load(g), g);
        EXPECT_EQ(edited(g), before) << "config " << i;
    }
}

// ---------------------------------------------------------------------------- summary

TEST(InterfaceSummary, TextsForEveryInterface) {
    // The serial info reads "COMn:", CRLF, the speed as baud times 100, then parity letter, bits
    // and one stop bit. Parallel shows the port and hex base address, with a blank line and
    // "(Virtual LPT)" when virtual. USB has no info, and IFType 0 also leaves selIF empty.
    struct Case {
        const char* name;
        std::function<void(Globals&)> change;
        const char* selIF;  // nullptr: the label keeps its caption
        const char* info;
    } cases[] = {
        {"serial defaults", [](Globals&) {}, "Serial I/F", "COM1:\r\n 19200bps   N,8,1"},
        {"serial with answers", [](Globals& g) { g.COMResponse = true; }, "Serial I/F",
         "COM1:\r\n 19200bps   N,8,1\r\n(Response check)"},
        {"COM12 57600 odd 7",
         [](Globals& g) {
             g.COMPortNo = 12;
             g.COMBaud = 576;
             g.COMParity = 1;
             g.COMBitLen = 7;
         },
         "Serial I/F", "COM12:\r\n 57600bps   O,7,1"},
        {"115200 even 7",
         [](Globals& g) {
             g.COMBaud = 1152;
             g.COMParity = 2;
             g.COMBitLen = 7;
         },
         "Serial I/F", "COM1:\r\n 115200bps   E,7,1"},
        {"parallel through the system device", [](Globals& g) { g.IFType = 2; }, "Parallel I/F",
         "LPT1: (378h)\r\n\r\n(Virtual LPT)"},
        {"parallel LPT2 direct",
         [](Globals& g) {
             g.IFType = 2;
             g.LPTPortNo = 2;
             g.VirtualLPT = false;
         },
         "Parallel I/F", "LPT2: (278h)"},
        {"parallel LPT3 direct",
         [](Globals& g) {
             g.IFType = 2;
             g.LPTPortNo = 3;
             g.VirtualLPT = false;
         },
         "Parallel I/F", "LPT3: (3BCh)"},
        {"usb", [](Globals& g) { g.IFType = 3; }, "USB I/F", ""},
        {"lan defaults", [](Globals& g) { g.IFType = 4; }, "LAN I/F",
         " Printer IP=192.192.1.253\r\n Send Port=9100"},
        {"lan elsewhere",
         [](Globals& g) {
             g.IFType = 4;
             g.LANPrnIP = {10, 0, 0, 5};
             g.LANSendPort = 0;
         },
         "LAN I/F", " Printer IP=10.0.0.5\r\n Send Port=0"},
        {"unknown interface", [](Globals& g) { g.IFType = 0; }, nullptr, ""},
    };
    for (const auto& c : cases) {
        Globals g = defaults();
        c.change(g);
        const tessaron::InterfaceSummary s = InterfaceSummaryOf(g);
        EXPECT_EQ(s.selIF.has_value(), c.selIF != nullptr) << c.name;
        if (c.selIF && s.selIF) {
            EXPECT_EQ(*s.selIF, QString::fromLatin1(c.selIF)) << c.name;
        }
        EXPECT_EQ(s.info, QString::fromLatin1(c.info)) << c.name;
    }
}

// Each test gets fresh defaults in SetUp, and the FakeSerial is tied to a VirtualPacer. The
// RecordingOperator keeps captions, visibility and a log of what MnuSetIF_Click did to the labels.
class SetInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { InitGlobals(g); }

    Globals g;
    VirtualPacer pacer;
    FakeSerial serial{pacer};
    RecordingOperator op;
};

// LblLoadTime must already be hidden when the dialog callback runs. After the dialog closes, the
// serial link receives its settings before its port number.
TEST_F(SetInterfaceTest, TheDialogsChangesReachTheLabelsAndTheSerialLink) {
    int shown = 0;
    MnuSetIF_Click(g, op, serial, [&] {
        ++shown;
        EXPECT_FALSE(op.visible.value(Ctl::LblLoadTime, true));  // hidden before the dialog
        IFDialogState s = dlgifset::Form_Load(g);
        s.CboCOMPort = 11;
        s.CboCOMBaud = 7;
        s.CboCOMParity = 1;
        s.CboCOMBitLen = 0;
        dlgifset::CmdSet_Click(s, g);
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(op.captions.value(Ctl::LblSelIF), QStringLiteral("Serial I/F"));
    EXPECT_EQ(op.captions.value(Ctl::LblSelIFInfo), QStringLiteral("COM12:\r\n 57600bps   O,7,1"));
    EXPECT_EQ(serial.ops, (QStringList{QStringLiteral("settings 57600,O,7,1"),
                                       QStringLiteral("port 12")}));
}

// A callback that stores nothing still rewrites the info caption and re-applies settings and port
// each time, so two calls give two log entries and four serial operations.
TEST_F(SetInterfaceTest, ACancelledDialogStillRebuildsEverything) {
    MnuSetIF_Click(g, op, serial, [] {});
    MnuSetIF_Click(g, op, serial, [] {});
    EXPECT_EQ(op.log.count(QStringLiteral("caption LblSelIFInfo [COM1:\r\n 19200bps   N,8,1]")), 2);
    EXPECT_EQ(serial.ops, (QStringList{QStringLiteral("settings 19200,N,8,1"),
                                       QStringLiteral("port 1"),
                                       QStringLiteral("settings 19200,N,8,1"),
                                       QStringLiteral("port 1")}));
}

// With Starting set, the callback is never run, but the labels and the serial link are still set
// from the current Globals.
TEST_F(SetInterfaceTest, DuringStartUpTheDialogStaysClosed) {
    g.Starting = true;
    g.COMPortNo = 3;
    bool shown = false;
    MnuSetIF_Click(g, op, serial, [&] { shown = true; });
    EXPECT_FALSE(shown);
    EXPECT_EQ(op.captions.value(Ctl::LblSelIF), QStringLiteral("Serial I/F"));
    EXPECT_EQ(op.captions.value(Ctl::LblSelIFInfo), QStringLiteral("COM3:\r\n 19200bps   N,8,1"));
    EXPECT_EQ(serial.commPort(), 3);
    EXPECT_EQ(serial.settings(), QStringLiteral("19200,N,8,1"));
}

// Choosing parallel copies the port's base address into LPTBaseAddr (632 for LPT2) and sends
// nothing to the serial link.
TEST_F(SetInterfaceTest, ChoosingParallelSetsTheBaseAddressAndLeavesTheSerialLinkAlone) {
    g.LPTBaseAddr = 0;
    MnuSetIF_Click(g, op, serial, [&] {
        IFDialogState s = dlgifset::Form_Load(g);
        s.OptIF = {false, true, false, false};
        s.CboLPTPort = 1;
        s.ChkVirtualLPT = false;
        dlgifset::CmdSet_Click(s, g);
    });
    EXPECT_EQ(g.LPTBaseAddr, 632);
    EXPECT_EQ(op.captions.value(Ctl::LblSelIF), QStringLiteral("Parallel I/F"));
    EXPECT_EQ(op.captions.value(Ctl::LblSelIFInfo), QStringLiteral("LPT2: (278h)"));
    EXPECT_TRUE(serial.ops.isEmpty());

    // A port number the table lacks keeps the last address.
    g.LPTPortNo = 4;
    // No dialog edit here: the fourth port has no table entry, so LPTBaseAddr stays 632 and the
    // info shows an empty address, "LPT4: (h)".
    MnuSetIF_Click(g, op, serial, [] {});
    EXPECT_EQ(g.LPTBaseAddr, 632);
    EXPECT_EQ(op.captions.value(Ctl::LblSelIFInfo), QStringLiteral("LPT4: (h)"));
}

// For IFType 0 the selection label keeps whatever caption it had, the info becomes empty, and the
// serial link is not touched.
TEST_F(SetInterfaceTest, AnUnknownInterfaceKeepsTheLabelAndEmptiesTheInformation) {
    op.captions[Ctl::LblSelIF] = QStringLiteral("before");
    g.IFType = 0;
    MnuSetIF_Click(g, op, serial, [] {});
    EXPECT_EQ(op.captions.value(Ctl::LblSelIF), QStringLiteral("before"));
    EXPECT_EQ(op.captions.value(Ctl::LblSelIFInfo), QString());
    EXPECT_TRUE(serial.ops.isEmpty());
}

}  // namespace

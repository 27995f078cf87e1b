/*
 * Builds the interface settings dialog as a fixed-size modal form of radio buttons, lists, check
 * boxes and text boxes placed by twips() rectangles, and leaves every rule about the settings to
 * the dlgifset functions. The constructor ends by loading the state that dlgifset::Form_Load
 * derives from the globals into the controls through setState, and state() gathers the controls
 * back into an IFDialogState. Change passes that state with the globals to dlgifset::CmdSet_Click
 * before accepting, while Cancel only rejects, so the globals change only on Change.
 */
#include "app/DlgIFSet.h"

#include "app/Look.h"
#include "ifconfig/IFTexts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tessaron::app {

namespace {

// Every list starts with no item selected (index -1), so what it shows is chosen only by setState
// from the model's state.
QComboBox* makeList(QWidget* parent, const QStringList& items, const QRect& geometry) {
    auto* c = new QComboBox(parent);
    c->addItems(items);
    c->setEditable(false);  // a choice from the items only
    c->setGeometry(geometry);
    c->setCurrentIndex(-1);
    return c;
}

// The length limit is what stops typing: the port box takes 4 characters and each address box
// takes 3.
QLineEdit* makeBox(QWidget* parent, const QString& text, int maxLength, const QRect& geometry) {
    auto* e = new QLineEdit(text, parent);
    e->setMaxLength(maxLength);
    e->setGeometry(geometry);
    return e;
}

}  // namespace

// The dialog keeps a reference to g, so g must outlive it, and nothing is written to g until
// Change.
DlgIFSet::DlgIFSet(Globals& g, QWidget* parent) : QDialog(parent), g_(g) {
    setObjectName(QStringLiteral("DlgIFSet"));
    setWindowTitle(iftext::kDialogCaption);
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFont(serifFont(9));
    setFixedSize(twips(0, 0, 9375, 3600).size());

    const QString optCaptions[4] = {iftext::kSerialIF, iftext::kParallelIF, iftext::kUsbIF,
                                    iftext::kLanIF};
    const QRect optRects[4] = {twips(360, 240, 1695, 225), twips(2760, 240, 1695, 225),
                               twips(5880, 240, 1695, 225), twips(5880, 1320, 1695, 225)};
    // The group is owned by the dialog and is exclusive by Qt's default, so checking one interface
    // button unchecks the others; button id i matches OptIF index i.
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        OptIF[i] = new QRadioButton(optCaptions[i], this);
        OptIF[i]->setGeometry(optRects[i]);
        group->addButton(OptIF[i], i);
    }
    // USB is offered but cannot be chosen yet: shown greyed.
    OptIF[2]->setEnabled(false);

    // Controls made inside a group box take their rectangles relative to that box, not to the
    // dialog.
    FraSerial = new QGroupBox(iftext::kSerialIF, this);
    FraSerial->setGeometry(twips(240, 600, 2175, 2775));
    CboCOMPort = makeList(FraSerial, iftext::kCOMPortItems, twips(240, 360, 1695, 345));
    CboCOMBaud = makeList(FraSerial, iftext::speedItems(), twips(240, 840, 1695, 345));
    CboCOMParity = makeList(FraSerial, iftext::kParityItems, twips(240, 1320, 1695, 345));
    CboCOMBitLen = makeList(FraSerial, iftext::kBitLenItems, twips(240, 1800, 1695, 345));
    ChkResponse = new QCheckBox(iftext::kResponseCheck, FraSerial);
    ChkResponse->setGeometry(twips(240, 2280, 1815, 255));

    FraParallel = new QGroupBox(iftext::kParallelIF, this);
    FraParallel->setGeometry(twips(2640, 600, 2655, 1215));
    CboLPTPort = makeList(FraParallel, iftext::kLPTPortItems, twips(240, 360, 2175, 345));
    ChkVirtualLPT = new QCheckBox(iftext::kVirtualPort, FraParallel);
    ChkVirtualLPT->setGeometry(twips(600, 840, 1815, 255));

    CmdCancel = new QPushButton(iftext::kCancel, this);
    CmdCancel->setGeometry(twips(2760, 2880, 1095, 495));
    CmdSet = new QPushButton(iftext::kChange, this);
    CmdSet->setGeometry(twips(4200, 2880, 1095, 495));
    // Enter anywhere in the dialog presses Change.
    CmdSet->setDefault(true);

    ChkCRSet = new QCheckBox(iftext::kAddCRCode, this);
    ChkCRSet->setGeometry(twips(3240, 1920, 1935, 225));

    FraLAN = new QGroupBox(iftext::kLanIF, this);
    FraLAN->setGeometry(twips(5760, 1680, 3375, 1695));
    const LabelLook right{Align::Right, false, Qt::black, serifFont(9)};
    LblDummy[0] = makeLabel(FraLAN, iftext::kSendPort, twips(240, 360, 975, 255), right);
    LblDummy[2] = makeLabel(FraLAN, iftext::kPrinterIP, twips(240, 840, 975, 255), right);
    // These starting texts are replaced when setState runs at the end of the constructor.
    TxtLANPort = makeBox(FraLAN, QStringLiteral("9100"), 4, twips(1320, 240, 495, 330));
    const int ipLeft[4] = {600, 1320, 2040, 2760};
    for (int i = 0; i < 4; ++i)
        TxtLANPrnIP[i] = makeBox(FraLAN, QStringLiteral("192"), 3, twips(ipLeft[i], 1200, 495, 330));
    const LabelLook dot{Align::Center, false, Qt::black, serifFont(14.25)};
    LblDummy[3] = makeLabel(FraLAN, iftext::kAddressDot, twips(1080, 1200, 255, 255), dot);
    LblDummy[4] = makeLabel(FraLAN, iftext::kAddressDot, twips(1800, 1200, 255, 255), dot);
    LblDummy[5] = makeLabel(FraLAN, iftext::kAddressDot, twips(2520, 1200, 255, 255), dot);
    // LblDummy is filled out of index order; all six entries end up set, and entry 1 sits on the
    // dialog itself rather than in the LAN box.
    LblDummy[1] = makeLabel(this, iftext::kCloseAfterWaiting, twips(2520, 2400, 1935, 255), right);
    CboIFWait = makeList(this, iftext::kIFWaitItems, twips(4560, 2280, 855, 345));

    // Tab order as designed.
    QWidget* order[] = {OptIF[0],    OptIF[1],     CboCOMPort,   CboCOMBaud,     CboCOMParity,
                        CboCOMBitLen, CboLPTPort,  CmdCancel,    CmdSet,         ChkResponse,
                        ChkCRSet,    OptIF[2],     OptIF[3],     TxtLANPort,     TxtLANPrnIP[0],
                        TxtLANPrnIP[1], TxtLANPrnIP[2], TxtLANPrnIP[3], ChkVirtualLPT, CboIFWait};
    // Chains each widget to the next in the listed order: 20 entries give 19 calls.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    connect(CmdSet, &QPushButton::clicked, this, &DlgIFSet::CmdSet_Click);
    connect(CmdCancel, &QPushButton::clicked, this, &DlgIFSet::CmdCancel_Click);

    // Form_Load.
    setState(dlgifset::Form_Load(g_));
}

IFDialogState DlgIFSet::state() const {
    IFDialogState s;
    // Each control is read as it stands: list fields hold indexes (-1 when nothing is selected)
    // and the texts are passed on exactly as typed.
    for (int i = 0; i < 4; ++i) s.OptIF[i] = OptIF[i]->isChecked();
    s.CboCOMPort = CboCOMPort->currentIndex();
    s.CboCOMBaud = CboCOMBaud->currentIndex();
    s.CboCOMParity = CboCOMParity->currentIndex();
    s.CboCOMBitLen = CboCOMBitLen->currentIndex();
    s.CboLPTPort = CboLPTPort->currentIndex();
    s.CboIFWait = CboIFWait->currentIndex();
    s.ChkResponse = ChkResponse->isChecked();
    s.ChkCRSet = ChkCRSet->isChecked();
    s.ChkVirtualLPT = ChkVirtualLPT->isChecked();
    s.TxtLANPort = TxtLANPort->text();
    for (int i = 0; i < 4; ++i) s.TxtLANPrnIP[i] = TxtLANPrnIP[i]->text();
    return s;
}

void DlgIFSet::setState(const IFDialogState& s) {
    // Only true entries are applied, so a false entry never unchecks a button: if s marks no
    // interface the previous choice stays checked, and if it marks several the last one wins
    // through the exclusive group.
    for (int i = 0; i < 4; ++i)
        if (s.OptIF[i]) OptIF[i]->setChecked(true);
    CboCOMPort->setCurrentIndex(s.CboCOMPort);
    CboCOMBaud->setCurrentIndex(s.CboCOMBaud);
    CboCOMParity->setCurrentIndex(s.CboCOMParity);
    CboCOMBitLen->setCurrentIndex(s.CboCOMBitLen);
    CboLPTPort->setCurrentIndex(s.CboLPTPort);
    CboIFWait->setCurrentIndex(s.CboIFWait);
    ChkResponse->setChecked(s.ChkResponse);
    ChkCRSet->setChecked(s.ChkCRSet);
    ChkVirtualLPT->setChecked(s.ChkVirtualLPT);
    TxtLANPort->setText(s.TxtLANPort);
    for (int i = 0; i < 4; ++i) TxtLANPrnIP[i]->setText(s.TxtLANPrnIP[i]);
}

void DlgIFSet::CmdSet_Click() {
    // The globals are updated before accept(), so code resuming after exec() already sees the new
    // values.
    dlgifset::CmdSet_Click(state(), g_);
    accept();
}

// Leaves the globals exactly as they were.
void DlgIFSet::CmdCancel_Click() { reject(); }

}  // namespace tessaron::app

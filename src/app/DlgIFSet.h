#pragma once

#include "ifconfig/IFSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tessaron::app {

// "Interface Setting": the controls only. Opening loads the globals into them, "Change"
// stores them back; the rules live in the interface dialog model.
class DlgIFSet : public QDialog {
    Q_OBJECT
public:
    DlgIFSet(Globals& g, QWidget* parent = nullptr);

    IFDialogState state() const;
    void setState(const IFDialogState& s);

    void CmdSet_Click();
    void CmdCancel_Click();

    QRadioButton* OptIF[4];
    QGroupBox* FraSerial;
    QComboBox* CboCOMPort;
    QComboBox* CboCOMBaud;
    QComboBox* CboCOMParity;
    QComboBox* CboCOMBitLen;
    QGroupBox* FraParallel;
    QComboBox* CboLPTPort;
    QPushButton* CmdCancel;
    QPushButton* CmdSet;
    QCheckBox* ChkResponse;
    QCheckBox* ChkCRSet;
    QGroupBox* FraLAN;
    QLabel* LblDummy[6];
    QLineEdit* TxtLANPort;
    QLineEdit* TxtLANPrnIP[4];
    QCheckBox* ChkVirtualLPT;
    QComboBox* CboIFWait;

private:
    Globals& g_;
};

}  // namespace tessaron::app

#pragma once

#include <QString>

#include <cstdint>

namespace tessaron {

// The main window's controls that the engine reads and writes. The window maps them to
// widgets and menu actions, the command line to its terminal output, tests to a recorder.
enum class Ctl {
    CmdStart,
    MnuFile,
    MnuSet,
    MnuHelp,
    MnuHelpLoadSN,    // check item: serial-number-only mode
    MnuSetClrCar,
    MnuFileCar0,      // the five history items, MnuFileCar0 + k for item k
    MnuFileCar1,
    MnuFileCar2,
    MnuFileCar3,
    MnuFileCar4,
    SepaFC,
    LblFileName,
    LblFileSize,
    LblLoadTime,
    LblNowLoading,
    LblProgress,
    PrBarSize,        // progress bar; its value goes through SetValue
    ChkAddSerialNo,
    TxtSerialNo,
    LblSelIF,
    LblSelIFInfo,
};

inline Ctl careerItem(int index) { return static_cast<Ctl>(static_cast<int>(Ctl::MnuFileCar0) + index); }

enum class MsgIcon { None, Information, Warning, Critical };
enum class MsgButtons { Ok, OkCancel, YesNo };  // YesNo: No is the default
enum class MsgResult { Ok, Cancel, Yes, No };

// The only way the engine talks to a person.
class Operator {
public:
    virtual ~Operator() = default;

    // A modal message box. Every text and title is the program's own, shown as given.
    virtual MsgResult MsgBox(const QString& text, const QString& title, MsgIcon icon,
                             MsgButtons buttons = MsgButtons::Ok) = 0;

    virtual void SetEnabled(Ctl c, bool enabled) = 0;
    virtual void SetVisible(Ctl c, bool visible) = 0;
    // Caption of a label or menu item, or the text of a text box.
    virtual void SetCaption(Ctl c, const QString& caption) = 0;
    // Value of the progress bar, 0..100.
    virtual void SetValue(Ctl c, int value) = 0;
    // Hourglass on or off.
    virtual void SetBusy(bool busy) = 0;
    // Check mark of a check item or check box.
    virtual void SetChecked(Ctl c, bool checked) = 0;

    // Check state of a check box or check item; text of a text box.
    virtual bool IsChecked(Ctl c) const = 0;
    virtual QString Text(Ctl c) const = 0;
};

}  // namespace tessaron

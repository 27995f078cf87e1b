#pragma once

#include "settings/Globals.h"
#include "settings/Operator.h"

#include <QString>

#include <cstdint>

namespace tessaron {

// The name of a file without its folder: the text after the last "/" or "\", with blanks
// removed from both ends. A path without either separator is taken whole.
QString displayNameOf(const QString& path);

// A history item's caption: "&2) FW0100.hex". An "&" of the name itself is doubled so the
// menu shows it as written instead of taking it for an accelerator.
QString careerCaption(int entry, const QString& path);

// The firmware file selection and the recent-file (career) list. The window shows the
// file-open dialog and hands over what the operator chose; everything else happens here,
// on the globals and through the operator seam.
class FileSelection {
public:
    // A file is accepted when its per-cent step lies in this window, that is when it is
    // 39,000 to 1,289,099 bytes long.
    static constexpr std::int32_t kMinStep = 500;
    static constexpr std::int32_t kMaxStep = 13000;

    FileSelection(Globals& g, Operator& op) : g_(g), op_(op) {}

    // "&Open ...", after the dialog has closed. An empty path means the operator cancelled:
    // nothing changes. The display name is the dialog's name without folder; when none is
    // given it is taken from the path.
    void MnuFileOpen_Click(const QString& chosenPath, const QString& chosenName = QString());

    // The acceptance steps for a path and the name shown for it. Shows the file, sets
    // FirmwareFile and the per-cent step FirmwareSize, puts the file at the top of the
    // history (also when it is then refused for its size) and enables START; or refuses
    // with a message and clears the selection. Returns whether the file was accepted.
    bool Accept(const QString& path, const QString& displayName);

    // Puts FirmwareFile at the top of the history (not during start-up) and shows one menu
    // item per entry.
    void Career_File_Set();

    // A history item (0 = the newest) chosen from the File menu: reopens that file.
    void MnuFileCar_Click(int index);

    // "Clear C&areer": empties the history and hides its menu items; the current selection
    // stays as it is.
    void MnuSetClrCar_Click();

private:
    void refuse();

    Globals& g_;
    Operator& op_;
};

}  // namespace tessaron

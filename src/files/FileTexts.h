#pragma once

#include <QString>

// What the firmware file selection and the history show the operator, in one place.
namespace tessaron::filetext {

inline const QString kCannotOpen = QStringLiteral("Cannot open the selected file.");
inline const QString kOpenErrorTitle = QStringLiteral("Open ERROR!!");

// LblFileName while no file is selected.
inline const QString kNoFile = QStringLiteral("-----");
// LblFileSize: a blank, the size in thousands of bytes, then this.
inline const QString kKbytes = QStringLiteral("Kbytes");

}  // namespace tessaron::filetext

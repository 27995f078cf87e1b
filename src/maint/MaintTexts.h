#pragma once

#include <QString>

// The print jobs that confirm a flash-memory clear, in one place.
namespace tessaron::mainttext {

// GS "/" 0, two line feeds: the bit image area's confirmation line follows.
inline const QString kNVBIPrefix = QStringLiteral("1D2F000A0A");
inline const QString kNVBIText = QStringLiteral("NVBI CLEAR");

// ESC "%" 1; ESC "t" 255; the nine codes 80..88; ESC "%" 0; two line feeds.
inline const QString kNVUserPrefix = QStringLiteral("1B25011B74FF8081828384858687881B25000A0A");
inline const QString kNVUserText = QStringLiteral("NVUSER CLEAR");

// Five line feeds push the confirmation line out of the printer.
inline const QString kJobSuffix = QStringLiteral("0A0A0A0A0A");

// Our own text, for a failure the printer family's protocol leaves open.
inline const QString kClearStopped = QStringLiteral("The flash memory clear stopped: ");
inline const QString kClearStoppedTitle = QStringLiteral("Communication Error!!");

}  // namespace tessaron::mainttext

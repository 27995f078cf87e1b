#pragma once

#include <QString>

// What the link shows the operator, and the fixed data it sends, in one place.
namespace tessaron::linktext {

inline const QString kAccessCode = QStringLiteral("064D66823341467C545C623155810A0182");
inline const QString kModeCommandLead = QStringLiteral("1B5A");  // ESC "Z"

inline const QString kCodeCR = QStringLiteral("4352");  // prepare a load
inline const QString kCodeLP = QStringLiteral("4C50");  // loading mode
inline const QString kCodeDB = QStringLiteral("4442");  // clear the NV bit image area
inline const QString kCodeEU = QStringLiteral("4555");  // clear the NV user area

inline const QString kDataOutputFailed = QStringLiteral("Failed the data output.");
inline const QString kDataOutputTitle = QStringLiteral("Communication Error!!");

inline const QString kOpenFailed = QStringLiteral("Failed the port open or communication.  Code=");
inline const QString kOpenTitle = QStringLiteral("Communication ERROR!!");

inline const QString kLanError = QStringLiteral("LAN Port ERROR!!  Number=");
inline const QString kLanTitle = QStringLiteral("LAN Port Error!");

// Our own texts for failures the printer family's protocol leaves open.
inline const QString kLanStalled = QStringLiteral("The printer stopped taking data.");
inline const QString kNotConnected = QStringLiteral("The connection to the printer is not open.");

}  // namespace tessaron::linktext

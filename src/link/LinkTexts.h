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
inline const QString kLanReset = QStringLiteral("The printer reset the connection.");
inline const QString kLanClosedEarly =
    QStringLiteral("The printer closed the connection before it had taken all the data.");
inline const QString kLanPeerClosed =
    QStringLiteral("The printer has closed the connection; nothing more can be sent.");

// What the port backends say when the platform refuses. These end up on the second line of
// the open-failure message, so each names the device the operator has to look at.
// %1 is the device, %2 the system's reason, unless said otherwise.
inline const QString kSerialBadSettings =
    QStringLiteral("The serial settings \"%1\" for %2 cannot be used.");
inline const QString kSerialCannotOpen = QStringLiteral("Cannot open the serial port %1: %2");
inline const QString kSerialFailed = QStringLiteral("The serial port %1 stopped working: %2");
inline const QString kSerialNotOpen = QStringLiteral("The serial port is not open.");

// The line added when the system refuses a port for lack of permission.
inline const QString kSerialPermissionHint = QStringLiteral(
    "On Linux the user must be in the dialout group to use serial ports (sudo usermod -aG "
    "dialout USER, then log in again).");
inline const QString kParallelPermissionHint = QStringLiteral(
    "On Linux the user must be in the lp group to use parallel ports (sudo usermod -aG lp USER, "
    "then log in again).");

inline const QString kParportUnknownBase =  // %1: the base address in hex
    QStringLiteral("There is no parallel port at address %1.");
inline const QString kParportNotListed =  // %1: the base address in hex, %2: kParportListed items
    QStringLiteral("There is no parallel port at address %1; the system has %2.");
inline const QString kParportListed =  // %1: the device, %2: its base address in hex
    QStringLiteral("%1 at %2");
inline const QString kParportCannotOpen = QStringLiteral("Cannot open the parallel port %1: %2");
inline const QString kParportCannotClaim =
    QStringLiteral("Cannot claim the parallel port %1 (is another program using it?): %2");
inline const QString kParportInUse =  // %1: the device
    QStringLiteral("The parallel port %1 is in use by another driver or program.");
inline const QString kParportInUseBy =  // %1: the device, %2: the holder the kernel names
    QStringLiteral("The parallel port %1 is in use by %2.");
inline const QString kParportFailed = QStringLiteral("The parallel port %1 stopped working: %2");
inline const QString kParportNoRegister =  // %1: the address in hex
    QStringLiteral("The parallel port has no register at address %1 for this access.");
inline const QString kParportNotOpen = QStringLiteral("The parallel port is not open.");
inline const QString kParportUnavailable =
    QStringLiteral("Direct parallel port access is not available on this system.");

inline const QString kLptBadName =  // %1: the name asked for
    QStringLiteral("\"%1\" is not the name of a parallel printer port.");
inline const QString kLptCannotOpen = QStringLiteral("Cannot open the printer device %1: %2");
inline const QString kLptCannotSetUp =
    QStringLiteral("Cannot make the printer device %1 report printer errors: %2");
inline const QString kLptWriteFailed = QStringLiteral("The printer device %1 refused the data: %2");
inline const QString kLptNothingWritten = QStringLiteral("nothing was written");
inline const QString kLptNotOpen = QStringLiteral("The printer device is not open.");

inline const QString kLanBadAddress =  // %1: the address text
    QStringLiteral("The printer address %1 is not a valid network address.");
inline const QString kLanBadPort =  // %1: the port number
    QStringLiteral("The printer port %1 is not a valid TCP port.");
inline const QString kLanSendFailed = QStringLiteral("The connection refused the data: %1");

}  // namespace tessaron::linktext

/*
 * Builds and checks the printer's serial number: a default from the date, blank trimming, a
 * character and length check, the three S-record lines that carry it as hex text, and the advance
 * to the next number. MakeSerialRecords sums its own hex body with Get_CheckSUM, so the checksum
 * always matches the upper-cased characters sent.
 */
#include "load/SerialNumber.h"

#include "load/LoadTexts.h"
#include "settings/Text.h"

#include <cstdlib>

namespace tessaron {

namespace {

int hexDigitValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return 0;  // the callers build their hex text themselves
}

QString twoHexDigits(int value) {
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString DefaultSerialNo(const QDate& today) {
    static const char kMonthChars[] = "123456789XYZ";
    // No date to go by: the text box's own text.
    if (!today.isValid()) return QStringLiteral("0000000");
    const int yy = std::abs(today.year()) % 100;
    // Month 1..12 picks index 0..11; October gives index 9, X.
    const QChar month = QLatin1Char(kMonthChars[today.month() - 1]);
    return QStringLiteral("%1").arg(yy, 2, 10, QLatin1Char('0')) + month + QStringLiteral("0001");
}

QString trimSerialNo(const QString& text) { return trimBlanks(text); }

bool isAcceptableSerialChar(QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7E; }

SerialNoProblem checkSerialNo(const QString& trimmed) {
    // Characters are checked before length, so a short number holding a control code reports
    // BadCharacter.
    for (QChar c : trimmed)
        if (!isAcceptableSerialChar(c)) return SerialNoProblem::BadCharacter;
    if (trimmed.size() < kSerialNoMinLength) return SerialNoProblem::TooShort;
    if (trimmed.size() > kSerialNoMaxLength) return SerialNoProblem::TooLong;
    return SerialNoProblem::None;
}

QString Get_CheckSUM(const QString& hex) {
    unsigned sum = 0;
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        sum += static_cast<unsigned>(hexDigitValue(hex[i]) * 16 + hexDigitValue(hex[i + 1]));
    // Pairs 01 and 02 sum to 3, and 255 - 3 gives FC.
    return twoHexDigits(static_cast<int>(255 - sum % 256));
}

QString MakeSerialRecords(const QString& trimmed) {
    // The count covers the three address bytes, the characters and the checksum byte.
    const QString count = twoHexDigits(static_cast<int>(trimmed.size()) + 4);
    const QString body = count + loadtext::kSerialAddress + StrToHex(trimmed.toUpper());
    // Each record's text is hex-encoded once more for the send, as kS2TypeHex already is.
    return StrToHex(loadtext::kSerialHeaderRecord) + loadtext::kLineFeedHex + loadtext::kS2TypeHex +
           StrToHex(body) + StrToHex(Get_CheckSUM(body)) + loadtext::kLineFeedHex +
           StrToHex(loadtext::kSerialTrailerRecord) + loadtext::kLineFeedHex;
}

QString NextSerialNo(const QString& trimmed) {
    const qsizetype length = trimmed.size();
    const QString tail = trimmed.right(4);
    int k = 0;
    for (QChar c : tail) {
        if (c == QLatin1Char(' ')) continue;
        if (c.unicode() < '0' || c.unicode() > '9') break;
        k = k * 10 + (c.unicode() - '0');
    }
    // Adding 10000 keeps leading zeros: k = 1 gives 10002, so 0002; k = 9999 gives 20000, so 0000.
    const QString suffix = QString::number(k + 1 + 10000).right(4);
    // A number of four characters or fewer becomes the four digits alone.
    return (length > 4 ? trimmed.left(length - 4) : QString()) + suffix;
}

}  // namespace tessaron

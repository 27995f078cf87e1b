/*
 * Reads and writes single S-records. parseSRecord checks a line in a fixed order: leading S, type
 * digit, all hex digits, a count, an even number of digits, the count against the length, the
 * length against the type, then the checksum. It stops at the first fault and puts its message in
 * *fault when one is given. formatSRecord builds the reverse: the count, the address most
 * significant byte first, the data, and the one's-complement checksum, written in upper-case hex.
 * Both use sRecordAddressBytes for the address width.
 */
#include "srec/SRecord.h"

#include "srec/SRecTexts.h"

namespace tessaron {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // -1 lets the caller report exactly which character is not a hex digit.
    return -1;
}

QString twoHex(unsigned value) {
    return QString::number(value & 0xFF, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// A character as the operator should see it in a message: printable ones quoted, the rest
// as their byte value.
QString shownChar(char c) {
    const auto b = static_cast<unsigned char>(c);
    // A space and control bytes show as their value, for example "byte 09h" for a tab; "G" shows
    // as 'G'.
    if (b > 0x20 && b < 0x7F) return QStringLiteral("'%1'").arg(QLatin1Char(c));
    return QStringLiteral("byte ") + twoHex(b) + QLatin1Char('h');
}

// The fault text is optional: a null pointer only yields nullopt.
std::optional<SRecord> reject(QString* fault, const QString& why) {
    if (fault) *fault = why;
    return std::nullopt;
}

}  // namespace

int sRecordAddressBytes(int type) {
    switch (type) {
        case 0:
        case 1:
        case 5:
        case 9:
            return 2;
        case 2:
        case 6:
        case 8:
            return 3;
        case 3:
        case 7:
            return 4;
        // Type 4, and anything outside 0..9, has no address width.
        default:
            return 0;
    }
}

std::optional<SRecord> parseSRecord(QByteArrayView line, QString* fault) {
    using namespace srectext;
    if (line.isEmpty()) return reject(fault, kEmptyLine);
    if (line[0] != 'S') return reject(fault, kNoLeadingS);
    if (line.size() < 2) return reject(fault, kNoType);
    const char t = line[1];
    if (t < '0' || t > '9') return reject(fault, kUnknownType.arg(shownChar(t)));
    const int type = t - '0';
    if (type == 4) return reject(fault, kReservedType);

    const QByteArrayView hex = line.sliced(2);
    // Every character is checked before the length checks, so a stray character is named with its
    // column even on a short line.
    for (qsizetype i = 0; i < hex.size(); ++i)
        if (hexDigit(hex[i]) < 0) return reject(fault, kNotHex.arg(shownChar(hex[i])).arg(i + 3));
    if (hex.size() < 2) return reject(fault, kNoCount);
    if (hex.size() % 2 != 0) return reject(fault, kHalfByte);

    const qsizetype n = hex.size() / 2;
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(hexDigit(hex[2 * i]) * 16 + hexDigit(hex[2 * i + 1]));

    // The count covers the bytes after itself: address, data and checksum.
    const int count = static_cast<unsigned char>(bytes[0]);
    if (count != n - 1) return reject(fault, kCountMismatch.arg(count).arg(n - 1));

    const int addrBytes = sRecordAddressBytes(type);
    const bool carriesData = type <= 3;  // header and data records; the rest hold only an address
    // Header and data records need at least an address and a checksum and may carry more. Types 5
    // to 9 must have exactly that, so S9 needs count 03.
    if (carriesData && count < addrBytes + 1)
        return reject(fault, kTooShortForType.arg(twoHex(count)).arg(type).arg(addrBytes * 8));
    if (!carriesData && count != addrBytes + 1)
        return reject(fault, kWrongAddressLength.arg(type)
                                 .arg(addrBytes * 8)
                                 .arg(twoHex(addrBytes + 1))
                                 .arg(twoHex(count)));

    unsigned sum = 0;
    for (qsizetype i = 0; i < n - 1; ++i) sum += static_cast<unsigned char>(bytes[i]);
    // The checksum is the one's complement of the low byte of the sum of count, address and data.
    // For "S9030000FC", the bytes 03 00 00 sum to 3, which gives FC.
    const unsigned expected = ~sum & 0xFF;
    const unsigned stated = static_cast<unsigned char>(bytes[n - 1]);
    if (stated != expected) return reject(fault, kChecksum.arg(twoHex(stated), twoHex(expected)));

    SRecord rec;
    rec.type = type;
    // The address is read big-endian.
    for (int i = 0; i < addrBytes; ++i)
        rec.address = (rec.address << 8) | static_cast<unsigned char>(bytes[1 + i]);
    // The data is the count minus the address bytes and the checksum byte.
    rec.data = bytes.mid(1 + addrBytes, count - addrBytes - 1);
    return rec;
}

QByteArray formatSRecord(int type, std::uint32_t address, QByteArrayView data) {
    const int addrBytes = sRecordAddressBytes(type);
    QByteArray body;
    body.append(static_cast<char>(addrBytes + data.size() + 1));
    // The address is written most significant byte first, and bytes beyond the type's width are
    // dropped: type 1 with 0x1234 gives 12 34.
    for (int i = addrBytes - 1; i >= 0; --i) body.append(static_cast<char>(address >> (8 * i)));
    body.append(data.data(), data.size());
    unsigned sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    body.append(static_cast<char>(~sum & 0xFF));
    // formatSRecord(9, 0, {}) gives "S9030000FC", the same record the parser accepts.
    return QByteArray("S") + QByteArray::number(type) + body.toHex().toUpper();
}

}  // namespace tessaron

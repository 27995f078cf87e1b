#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace tessaron {

// One S-record as it stands on a line: "S", the type digit, then hex pairs for the count,
// the address, the data and the checksum. The count covers address, data and checksum; the
// checksum is the ones' complement of the low byte of the sum of count, address and data.
struct SRecord {
    int type = 0;               // 0..9
    std::uint32_t address = 0;  // S5/S6: the record count; S7..S9: the start address
    QByteArray data;
};

// Width of the address field, in bytes, for each record type; 0 for the reserved S4 and for
// anything that is not a type.
int sRecordAddressBytes(int type);

inline bool isDataRecordType(int type) {
    return type >= 1 && type <= 3;
}
inline bool isEndRecordType(int type) {
    return type >= 7 && type <= 9;
}
// The end record that closes a file of data records of this type: S1 -> S9, S2 -> S8, S3 -> S7.
inline int endRecordTypeFor(int dataType) {
    return 10 - dataType;
}

// Reads one line without its line end. A fault in the line itself (type, digits, count,
// address length, checksum) gives nothing, with the reason in *fault.
std::optional<SRecord> parseSRecord(QByteArrayView line, QString* fault = nullptr);

// The line of a record: upper-case hex, count and checksum computed, no line end. The data
// must fit one record (at most 255 bytes with the address and the checksum).
QByteArray formatSRecord(int type, std::uint32_t address, QByteArrayView data = {});

}  // namespace tessaron

#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tessaron {

// The single- or double-byte code page that StrToHex writes characters in. On Linux the
// program uses Windows-1252, so files and texts written on the bench PCs read the same.
class CodePage {
public:
    virtual ~CodePage() = default;
    // Code of one character: 0..255 for a single-byte character, the 16-bit code with the
    // lead byte high for a double-byte one, or -1 when the page cannot represent it.
    virtual int codeOf(char32_t ch) const = 0;
};

const CodePage& windows1252();

// Bytes in Windows-1252 back to text, the reverse of windows1252() for every byte.
QString fromWindows1252(const QByteArray& bytes);

// Text to hex text: two upper-case digits per single-byte character, four (lead byte
// first) per double-byte character; a character the page lacks counts as "?" (3F).
QString StrToHex(const QString& text, const CodePage& page = windows1252());

// Bytes that already are text in the single-byte code page (a firmware line as read from
// the file): two digits per byte, nothing re-encoded, so every byte reaches the printer
// exactly as it stands in the file.
QString StrToHex(const QByteArray& ansiBytes);

// Hex text back to bytes, the rule every send operation shares: consecutive pairs from the
// start, a trailing odd digit dropped, an empty text gives nothing.
QByteArray hexToBytes(const QString& hex);

// The value of the longest leading part of a text that reads as a decimal number: blanks
// skipped, an optional sign, digits, an optional fraction, an optional exponent. A text
// with no such part gives 0 (so "" and "abc" give 0, "12a" gives 12, "-5" gives -5).
double leadingNumber(const QString& text);

// Nearest whole number, a half to the even neighbour (2.5 gives 2, 91.5 gives 92).
std::int64_t roundHalfEven(double value);

// The text with blanks (spaces only, not tabs) removed from both ends.
QString trimBlanks(const QString& text);

// A non-negative number written with one blank in front, where a sign would stand.
QString numberWithLeadingBlank(std::int64_t value);

}  // namespace tessaron

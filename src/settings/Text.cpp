/*
 * Converts text to and from Windows-1252 bytes and hex text, and reads numbers out of free text.
 * The Windows1252 page and fromWindows1252 look up the same 32-entry table for codes 80..9F, so
 * encoding and decoding agree; every other code maps to the code point of the same value. StrToHex
 * writes characters through a CodePage, or raw bytes directly, as upper-case hex, and hexToBytes
 * turns that hex back into bytes. leadingNumber copies the numeric prefix as ASCII and hands it to
 * strtod, and roundHalfEven rounds the result and clamps it to a range that fits 64 bits.
 */
#include "settings/Text.h"

#include <QList>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tessaron {

namespace {

// 80..9F of Windows-1252: the typographic characters, and the five unassigned codes, which
// the platform maps to the C1 controls of the same value (so every byte round-trips).
const char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

class Windows1252 : public CodePage {
public:
    // ASCII and A0..FF map to themselves. Only the 80..9F slots need the table, searched linearly,
    // so table entry i gives 0x80 + i. A character above FF that is not in the table gives -1.
    int codeOf(char32_t ch) const override {
        if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<int>(ch);
        for (int i = 0; i < 32; ++i)
            if (kWindows1252High[i] == ch) return 0x80 + i;
        return -1;
    }
};

const char kHexDigits[] = "0123456789ABCDEF";

int hexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return 0;  // callers only ever pass hex digits
}

}  // namespace

const CodePage& windows1252() {
    static const Windows1252 page;
    return page;
}

QString fromWindows1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Only these 32 bytes go through the table; every other byte becomes the code point of the
        // same value. That makes this the exact inverse of codeOf for all 256 bytes.
        if (b >= 0x80 && b <= 0x9F)
            out += QChar(static_cast<char16_t>(kWindows1252High[b - 0x80]));
        else
            out += QChar(static_cast<char16_t>(b));
    }
    return out;
}

QString StrToHex(const QString& text, const CodePage& page) {
    QString out;
    out.reserve(text.size() * 2);
    // toUcs4 keeps a surrogate pair as one character, so it is looked up once instead of as two
    // halves.
    for (char32_t ch : text.toUcs4()) {
        int code = page.codeOf(ch);
        if (code < 0) code = '?';
        QString digits = QString::number(code, 16).toUpper();
        // Codes up to FF take two digits and larger double-byte codes take four, left-padded with
        // zeros: code 5 gives "05", 0x3F gives "3F", 0x8140 gives "8140".
        const int width = digits.size() <= 2 ? 2 : 4;
        out += digits.rightJustified(width, QLatin1Char('0'));
    }
    return out;
}

QString StrToHex(const QByteArray& ansiBytes) {
    // Exactly two characters per byte, filled through a pointer; the bytes are never re-encoded.
    QString out(ansiBytes.size() * 2, Qt::Uninitialized);
    QChar* p = out.data();
    for (char c : ansiBytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = QLatin1Char(kHexDigits[b >> 4]);
        *p++ = QLatin1Char(kHexDigits[b & 0x0F]);
    }
    return out;
}

QByteArray hexToBytes(const QString& hex) {
    // Integer division drops an odd last digit, so "ABC" gives one byte, AB.
    const qsizetype n = hex.size() / 2;
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = static_cast<char>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
    return out;
}

double leadingNumber(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
    std::string num;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        num += static_cast<char>(text[i++].unicode());
    bool digits = false;
    // isDigit also accepts digits from other scripts, which strtod would not read; the < 128 test
    // keeps only ASCII digits.
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        num += static_cast<char>(text[i++].unicode());
        digits = true;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        std::string frac = ".";
        qsizetype j = i + 1;
        bool fracDigits = false;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128) {
            frac += static_cast<char>(text[j++].unicode());
            fracDigits = true;
        }
        // A point counts only with a digit on one side: ".5" gives 0.5 and "5." gives 5, while "."
        // or "-." alone gives 0.
        if (digits || fracDigits) {
            num += frac;
            i = j;
            digits = true;
        }
    }
    if (!digits) return 0.0;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        std::string exp = "e";
        qsizetype j = i + 1;
        if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            exp += static_cast<char>(text[j++].unicode());
        bool expDigits = false;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128) {
            exp += static_cast<char>(text[j++].unicode());
            expDigits = true;
        }
        // The exponent is kept only when it has digits, so "3e" and "3e+" both read as 3.
        if (expDigits) num += exp;
    }
    const double v = std::strtod(num.c_str(), nullptr);
    if (std::isnan(v)) return 0.0;
    // An exponent too large for a double still reads as a very large number, so range
    // checks treat it as out of range rather than as 0.
    if (std::isinf(v)) return std::copysign(std::numeric_limits<double>::max(), v);
    return v;
}

std::int64_t roundHalfEven(double value) {
    if (!std::isfinite(value)) return 0;
    // 9e18 lies just below the largest int64 (about 9.22e18), so the cast after clamping stays in
    // range.
    constexpr double lim = 9.0e18;
    if (value > lim) return static_cast<std::int64_t>(lim);
    if (value < -lim) return static_cast<std::int64_t>(-lim);
    return static_cast<std::int64_t>(std::nearbyint(value));  // default mode: half to even
}

QString trimBlanks(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from] == QLatin1Char(' ')) ++from;
    while (to > from && text[to - 1] == QLatin1Char(' ')) --to;
    return text.mid(from, to - from);
}

QString numberWithLeadingBlank(std::int64_t value) {
    // 42 gives " 42", 0 gives " 0", and -7 gives "-7".
    return (value < 0 ? QString() : QStringLiteral(" ")) + QString::number(value);
}

}  // namespace tessaron

#include "settings/SettingsFile.h"

#include "settings/SettingsLocation.h"
#include "settings/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <optional>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace tessaron {

namespace {

const QString kFileName = QStringLiteral("Tessaron.ini");
const QString kBanner = QStringLiteral("Tessaron  for HVR Printers    ");
const QString kSignature = QStringLiteral("TESSARON");
const QString kCrLf = QStringLiteral("\r\n");
const QByteArray kUtf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

// The settings file is a few hundred bytes. Anything much bigger is not ours: a line may
// hold a long path, but no line needs more than this, and the reader gives up on a file
// that goes on past the second limit (a device or a runaway file in its place).
constexpr qsizetype kMaxLineBytes = 32 * 1024;
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// Only ASCII letters change: every key and keyword is ASCII, and a locale's rules (the
// German sharp s becoming "SS") must not turn a foreign text into one of ours.
QString asciiUpper(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return out;
}

// The number at the start of a value: optional sign, digits, optional decimal fraction,
// rounded to a whole number with a half going to the even neighbour. A value that does
// not start with a number counts as 0.
std::int64_t numberOf(const QString& v) {
    qsizetype i = 0;
    QString num;
    if (i < v.size() && (v[i] == QLatin1Char('+') || v[i] == QLatin1Char('-'))) num += v[i++];
    bool digits = false;
    while (i < v.size() && v[i] >= QLatin1Char('0') && v[i] <= QLatin1Char('9')) {
        num += v[i++];
        digits = true;
    }
    if (i < v.size() && v[i] == QLatin1Char('.')) {
        QString frac = QStringLiteral(".");
        ++i;
        while (i < v.size() && v[i] >= QLatin1Char('0') && v[i] <= QLatin1Char('9')) {
            frac += v[i++];
            digits = true;
        }
        num += frac;
    }
    if (!digits) return 0;
    return roundHalfEven(leadingNumber(num));
}

// A history path we can use again: a drive path, a network path, or an absolute path of
// this platform (on Linux every path we are given begins with "/").
bool isUsablePath(const QString& v) {
    if (v.size() >= 3 && v[2] == QLatin1Char('\\')) return true;
    if (v.startsWith(QStringLiteral("\\\\"))) return true;
#ifndef Q_OS_WIN
    if (v.startsWith(QLatin1Char('/'))) return true;
#endif
    return false;
}

std::optional<std::uint8_t> interfaceOf(const QString& upper) {
    if (upper == QStringLiteral("R") || upper == QStringLiteral("SERIAL")) return 1;
    if (upper == QStringLiteral("P") || upper == QStringLiteral("PARALLEL")) return 2;
    if (upper == QStringLiteral("L") || upper == QStringLiteral("LAN")) return 4;
    return std::nullopt;  // "U" too: the USB link cannot be chosen
}

std::optional<std::int16_t> baudOf(const QString& v) {
    static const struct {
        const char* plain;
        const char* grouped;
        std::int16_t baud;
    } speeds[] = {
        {"2400", "2,400", 24},      {"4800", "4,800", 48},     {"9600", "9,600", 96},
        {"14400", "14,400", 144},   {"19200", "19,200", 192},  {"28800", "28,800", 288},
        {"38400", "38,400", 384},   {"57600", "57,600", 576},  {"115200", "115,200", 1152},
    };
    for (const auto& s : speeds)
        if (v == QLatin1String(s.plain) || v == QLatin1String(s.grouped)) return s.baud;
    return std::nullopt;
}

std::optional<std::uint8_t> parityOf(const QString& upper) {
    if (upper == QStringLiteral("NONE") || upper == QStringLiteral("N")) return 0;
    if (upper == QStringLiteral("ODD") || upper == QStringLiteral("O")) return 1;
    if (upper == QStringLiteral("EVEN") || upper == QStringLiteral("E")) return 2;
    return std::nullopt;
}

// One settings line (not the header) into the globals.
void applyLine(Globals& g, const QString& rawLine) {
    const qsizetype rawEq = rawLine.indexOf(QLatin1Char('='));
    if (rawEq < 2) return;  // none, or a key of at most one character
    const QString line = trimBlanks(rawLine);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Blanks between a key and its "=" stay in the key, so such a key is not recognised.
    const QString key = asciiUpper(line.left(eq));
    const QString value = trimBlanks(line.mid(eq + 1));
    if (value.isEmpty()) return;
    const QString upper = asciiUpper(value);

    if (key == QStringLiteral("INTERFACE")) {
        if (auto t = interfaceOf(upper)) g.IFType = *t;
    } else if (key == QStringLiteral("COMPORT")) {
        for (int n = 1; n <= 15; ++n)
            if (value == QString::number(n)) g.COMPortNo = static_cast<std::uint8_t>(n);
    } else if (key == QStringLiteral("LPTPORT")) {
        for (int n = 1; n <= 3; ++n)
            if (value == QString::number(n)) g.LPTPortNo = static_cast<std::uint8_t>(n);
    } else if (key == QStringLiteral("VIRTUALLPT")) {
        if (upper == QStringLiteral("OFF")) g.VirtualLPT = false;
    } else if (key == QStringLiteral("COMPARITY")) {
        if (auto p = parityOf(upper)) g.COMParity = *p;
    } else if (key == QStringLiteral("COMBAUD")) {
        if (auto b = baudOf(value)) g.COMBaud = *b;
    } else if (key == QStringLiteral("COMBITLEN")) {
        if (value == QStringLiteral("7")) g.COMBitLen = 7;
        if (value == QStringLiteral("8")) g.COMBitLen = 8;
    } else if (key == QStringLiteral("COMRESPONSE")) {
        if (upper == QStringLiteral("Y") || upper == QStringLiteral("ON")) g.COMResponse = true;
    } else if (key == QStringLiteral("FILE")) {
        if (upper.endsWith(QStringLiteral(".HEX")) && value.size() > 8 && g.CareerCount < 5 &&
            isUsablePath(value)) {
            ++g.CareerCount;
            g.CareerFile[g.CareerCount] = value;
        }
    } else if (key == QStringLiteral("LANSENDPORT")) {
        if (value.size() <= 4) {
            const std::int64_t n = numberOf(value);
            if (n > 0 && n < 10000) g.LANSendPort = static_cast<std::int16_t>(n);
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            if (key != QStringLiteral("LANPRNIP") + QString::number(i + 1)) continue;
            if (value.size() <= 3) {
                const std::int64_t n = numberOf(value);
                if (n >= 0 && n < 256) g.LANPrnIP[i] = static_cast<std::int16_t>(n);
            }
        }
    }
}

// Lines of a settings file: a line ends at CR, CR LF or a bare LF (files edited on Linux).
// Memory stays bounded whatever the file holds.
class LineReader {
public:
    enum class Result { Line, End, Failed };

    explicit LineReader(QIODevice& in) : in_(in) {}

    // A line longer than kMaxLineBytes comes back cut to that length with tooLong set.
    Result next(QByteArray& line, bool& tooLong) {
        line.clear();
        tooLong = false;
        bool consumed = false;
        char c = 0;
        for (;;) {
            if (!in_.getChar(&c)) {
                if (in_.atEnd() && !hasError()) return consumed ? Result::Line : Result::End;
                return Result::Failed;
            }
            if (++total_ > kMaxFileBytes) return Result::Failed;
            const bool lfAfterCr = afterCr_ && c == '\n';
            afterCr_ = false;
            if (lfAfterCr && !consumed) continue;  // the LF of a CR LF pair
            consumed = true;
            if (c == '\r') {
                afterCr_ = true;
                return Result::Line;
            }
            if (c == '\n') return Result::Line;
            if (line.size() < kMaxLineBytes)
                line.append(c);
            else
                tooLong = true;
        }
    }

private:
    bool hasError() const {
        const auto* f = qobject_cast<const QFileDevice*>(&in_);
        return f && f->error() != QFileDevice::NoError;
    }

    QIODevice& in_;
    qint64 total_ = 0;
    bool afterCr_ = false;
};

// Invalid UTF-8 decodes to replacement characters, which do not encode back to the bytes.
bool isValidUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// What a settings file holds after its header line (the time it was written).
QByteArray afterHeader(const QByteArray& file) {
    const qsizetype end = file.indexOf('\n');
    return end < 0 ? QByteArray() : file.mid(end + 1);
}

bool syncToDisk(QFile& file) {
#if defined(Q_OS_UNIX)
    return ::fsync(file.handle()) == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(file.handle()) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

// Rewrites the file where it is, never emptying it: the new content goes over the old,
// padded with a blank line to the old length, so that a file caught between this write and
// the cut that follows still reads as the new settings (blank lines are skipped); only then
// is it cut to its length and flushed to disk. An unchanged file is left alone.
bool writeInPlace(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return false;
    const QByteArray old = file.read(kMaxFileBytes);
    if (!old.isEmpty() && old.endsWith('\n') && afterHeader(old) == afterHeader(content) &&
        old.startsWith(content.left(kSignature.size())))
        return true;
    QByteArray padded = content;
    const qsizetype gap = old.size() - content.size();
    if (gap == 1)
        padded += '\n';
    else if (gap >= 2)
        padded += QByteArray(gap - 2, ' ') + "\r\n";
    if (!file.seek(0) || file.write(padded) != padded.size()) return false;
    if (!file.resize(content.size())) return false;
    return syncToDisk(file);
}

// The file's text in Windows-1252, as every earlier version wrote it; or in UTF-8 when a
// line holds a character that page lacks (a folder named in Cyrillic or Chinese), which
// would otherwise come back as "?" and name a file that does not exist. Also in UTF-8 when
// the Windows-1252 bytes would pass for UTF-8 ("\u00D1\u02DC" is D1 98, the UTF-8 of one
// Cyrillic letter): the reader would take them for UTF-8 and read another name.
QByteArray encodeSettings(const QString& text) {
    const CodePage& page = windows1252();
    QByteArray out;
    bool beyondAscii = false;
    for (char32_t ch : text.toUcs4()) {
        const int code = page.codeOf(ch);
        if (code < 0 || code > 0xFF) return text.toUtf8();
        beyondAscii = beyondAscii || code >= 0x80;
        out.append(static_cast<char>(code));
    }
    if (beyondAscii && isValidUtf8(out)) return text.toUtf8();
    return out;
}

}  // namespace

QString SettingsFilePath(const Globals& g) {
    return SettingsFolder(g.AppDir) + QDir::separator() + kFileName;
}

QString SettingsHeader(const QDateTime& now) {
    return kBanner + now.toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral("  ") +
           now.toString(QStringLiteral("HH:mm:ss"));
}

QByteArray SettingsFileBytes(const Globals& g, const QDateTime& now) {
    QStringList lines;
    lines << SettingsHeader(now);
    if (g.IFType >= 1 && g.IFType <= 4)
        lines << QStringLiteral("Interface=") + QStringLiteral("RPUL").at(g.IFType - 1);
    if (g.COMPortNo != 1) lines << QStringLiteral("COMPort=") + QString::number(g.COMPortNo);
    if (g.LPTPortNo != 1)
        lines << QStringLiteral("LPTPort=") + QString::number(g.LPTPortNo, 16).toUpper();
    if (!g.VirtualLPT) lines << QStringLiteral("VirtualLPT=OFF");
    if (g.COMBaud != 192)
        lines << QStringLiteral("COMBaud=") + numberWithLeadingBlank(g.COMBaud) +
                     QStringLiteral("00");
    if (g.COMParity != 0) {
        // Four characters of "Odd Even" from position 4 * parity - 3: "Odd " or "Even".
        const QString names = QStringLiteral("Odd Even");
        const int start = 4 * g.COMParity - 4;
        lines << QStringLiteral("COMParity=") + (start < names.size() ? names.mid(start, 4)
                                                                       : QString());
    }
    if (g.COMBitLen != 8)
        lines << QStringLiteral("COMBitLen=") + numberWithLeadingBlank(g.COMBitLen);
    if (g.COMResponse) lines << QStringLiteral("COMResponse=ON");
    if (g.LANSendPort != 9100)
        lines << QStringLiteral("LANSendPort=") + numberWithLeadingBlank(g.LANSendPort);
    const std::array<std::int16_t, 4> factoryAddress{192, 192, 1, 253};
    if (g.LANPrnIP != factoryAddress)
        for (int i = 0; i < 4; ++i)
            lines << QStringLiteral("LANPrnIP%1=").arg(i + 1) +
                         numberWithLeadingBlank(g.LANPrnIP[i]);
    const int entries = std::min<int>(g.CareerCount, 5);
    for (int k = 1; k <= entries; ++k) lines << QStringLiteral("FILE= ") + g.CareerFile[k];

    return encodeSettings(lines.join(kCrLf) + kCrLf);
}

void ReadSettingsFile(Globals& g) {
    QString path = SettingsFilePath(g);
    // The user has no settings of their own yet: a site's preset beside the program, which
    // the user may read but not write, stands in for them.
    if (!QFileInfo::exists(path)) path = QDir(g.AppDir).filePath(kFileName);
    ReadSettingsFileAt(g, path);
}

void ReadSettingsFileAt(Globals& g, const QString& path) {
    // Only a plain file: a directory, a device or a pipe in its place is not a settings
    // file, and opening a pipe would wait for a writer that never comes.
    if (!QFileInfo(path).isFile()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    ReadSettingsFrom(g, file);
}

void ReadSettingsFrom(Globals& g, QIODevice& in) {
    LineReader reader(in);
    QByteArray bytes;
    bool tooLong = false;

    if (reader.next(bytes, tooLong) != LineReader::Result::Line) return;
    // A byte-order mark (an editor that saved the file as UTF-8 says so this way) is no part
    // of the header, and says how the rest reads.
    const bool marked = bytes.startsWith(kUtf8Mark);
    if (marked) bytes.remove(0, kUtf8Mark.size());
    const QString header = fromWindows1252(bytes.left(kSignature.size()));
    if (asciiUpper(header.leftJustified(kSignature.size(), QLatin1Char(' '))) != kSignature)
        return;

    // A file is UTF-8 when all of it is valid UTF-8, Windows-1252 otherwise: files of earlier
    // versions read as before, and an ASCII file reads the same either way. The lines are
    // taken once the whole file is known.
    QList<QByteArray> lines;
    bool anyInvalid = false;
    for (;;) {
        const LineReader::Result r = reader.next(bytes, tooLong);
        if (r != LineReader::Result::Line) break;  // the end, or a failure: keep what we took
        if (tooLong) continue;                     // no setting is that long
        anyInvalid = anyInvalid || !isValidUtf8(bytes);
        lines << bytes;
    }
    const bool utf8 = marked || !anyInvalid;
    for (const QByteArray& line : lines)
        applyLine(g, utf8 ? QString::fromUtf8(line) : fromWindows1252(line));
}

QString StoredSettingsText(const Globals& g) {
    QString s = QStringLiteral("IF=%1 COM=%2 LPT=%3 VLPT=%4 BAUD=%5 PAR=%6 BITS=%7 RESP=%8 PORT=%9")
                    .arg(g.IFType)
                    .arg(g.COMPortNo)
                    .arg(g.LPTPortNo)
                    .arg(g.VirtualLPT)
                    .arg(g.COMBaud)
                    .arg(g.COMParity)
                    .arg(g.COMBitLen)
                    .arg(g.COMResponse)
                    .arg(g.LANSendPort);
    s += QStringLiteral(" IP=%1.%2.%3.%4")
             .arg(g.LANPrnIP[0])
             .arg(g.LANPrnIP[1])
             .arg(g.LANPrnIP[2])
             .arg(g.LANPrnIP[3]);
    s += QStringLiteral(" FILES=%1[").arg(g.CareerCount);
    for (int k = 1; k <= std::min<int>(g.CareerCount, 5); ++k)
        s += g.CareerFile[k] + QLatin1Char('|');
    return s + QLatin1Char(']');
}

bool WriteSettingsFile(const Globals& g, const QDateTime& now) {
    const QByteArray content = SettingsFileBytes(g, now);
    const QString path = SettingsFilePath(g);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        // A program folder the user may not create files in, with a settings file the user
        // may write (an installation that made the file writable): the file is rewritten
        // in place.
        return QFileInfo(path).isFile() && writeInPlace(path, content);
    }
    // The save file only learns of a write failure through write() and flush(); check
    // both, or a file cut short would still replace the good one.
    if (out.write(content) != content.size() || !out.flush() ||
        out.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

bool SettingsOnClose(const Globals& g, const QDateTime& now) {
    if (g.Loading) return false;
    WriteSettingsFile(g, now);
    return true;
}

}  // namespace tessaron

/*
 * Turns the simulated printer's arguments into a SimArgs, checks listen addresses and writes
 * sample firmware files. parseSimArgs walks the arguments once, taking each option's value after
 * "=" or from the next argument. It returns at the first error, --help or --version, and it checks
 * how the options combine only after the loop. writeSampleFile builds the bytes with
 * makeSampleFirmware, stores them and describes them through checkFirmware's summary.
 */
#include "SimArgs.h"

#include "SimTexts.h"
#include "srec/SRecChecker.h"

#include <QSaveFile>

namespace tessaron {

namespace {

// Only base 10 is accepted. toLongLong fails on overflow or trailing text, values below least are
// refused, and *out is written only on success.
bool parseWhole(const QString& text, std::int64_t least, std::int64_t* out) {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok || v < least) return false;
    *out = v;
    return true;
}

}  // namespace

bool parseListenAddress(const QString& text, QHostAddress* host, quint16* port) {
    QString h;
    QString p;
    // "[::1]:9100" splits at "]:" into host "::1" and port "9100", and the host must parse as
    // IPv6.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QStringLiteral("]:"));
        if (close < 0) return false;
        h = text.mid(1, close - 1);
        p = text.mid(close + 2);
        QHostAddress a;
        if (!a.setAddress(h) || a.protocol() != QAbstractSocket::IPv6Protocol) return false;
        *host = a;
    } else {
        // This splits at the last colon, and a colon at 0 or no colon at all means no host.
        // Without brackets only IPv4 or "localhost" passes, so a bare IPv6 address is refused.
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0) return false;
        h = text.left(colon);
        p = text.mid(colon + 1);
        QHostAddress a;
        if (h.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
            a = QHostAddress(QHostAddress::LocalHost);
        else if (!a.setAddress(h) || a.protocol() != QAbstractSocket::IPv4Protocol)
            return false;
        *host = a;
    }
    if (p.isEmpty()) return false;
    // Only ASCII digits pass, so signs, spaces and other scripts' digits are refused before
    // toUInt. "0" is accepted.
    for (QChar c : p)
        if (!c.isDigit() || c.unicode() > 127) return false;
    bool ok = false;
    const uint v = p.toUInt(&ok);
    if (!ok || v > 65535) return false;
    *port = static_cast<quint16>(v);
    return true;
}

SimArgs parseSimArgs(const QStringList& args) {
    using namespace simtext;
    SimArgs a;
    bool serverOption = false;
    bool sizeGiven = false;
    auto fail = [&a](const QString& why) {
        a.action = SimArgs::Action::Error;
        a.error = why;
        return a;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString opt = args[i];
        QString value;
        bool hasValue = false;
        const qsizetype eq = opt.indexOf(QLatin1Char('='));
        // Only an option that starts with "--" and has "=" after its first character is split, so
        // "-h=x" stays whole and ends as an unknown option.
        if (opt.startsWith(QStringLiteral("--")) && eq > 0) {
            value = opt.mid(eq + 1);
            opt = opt.left(eq);
            hasValue = true;
        }
        // The value of an option that takes one.
        auto next = [&](QString* out) {
            // next consumes the following argument whatever it looks like, so "--report --once"
            // sets the report path to "--once".
            if (hasValue) {
                *out = value;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        QString v;
        if (opt == QStringLiteral("--help") || opt == QStringLiteral("-h")) {
            a.action = SimArgs::Action::Help;
            return a;
        } else if (opt == QStringLiteral("--version")) {
            a.action = SimArgs::Action::Version;
            return a;
        } else if (opt == QStringLiteral("--listen")) {
            if (!next(&v)) return fail(kMissingValue.arg(opt));
            QHostAddress host;
            quint16 port = 0;
            if (!parseListenAddress(v, &host, &port)) return fail(kBadListen.arg(v));
            // The same address and port twice is refused, except port 0, for which each listener
            // is given its own port by the system.
            for (const auto& [h, p] : a.listens)
                if (h == host && p == port && port != 0) return fail(kListenTwice.arg(v));
            // The first --listen also fills host and port.
            if (a.listens.isEmpty()) {
                a.host = host;
                a.port = port;
            }
            a.listens.append({host, port});
            serverOption = true;
        } else if (opt == QStringLiteral("--report")) {
            if (!next(&v) || v.isEmpty()) return fail(kMissingValue.arg(opt));
            a.reportPath = v;
            serverOption = true;
        } else if (opt == QStringLiteral("--close-after-lines")) {
            if (!next(&v)) return fail(kMissingValue.arg(opt));
            std::int64_t n = 0;
            // The range is 1 to 0x7FFFFFFF, so the cast to int below is exact; "0" or "-5" gives
            // the bad-number error.
            if (!parseWhole(v, 1, &n) || n > 0x7FFFFFFF)
                return fail(kBadNumber.arg(opt).arg(1).arg(v));
            a.closeAfterLines = static_cast<int>(n);
            serverOption = true;
        } else if (opt == QStringLiteral("--refuse") && !hasValue) {
            a.refuse = true;
            serverOption = true;
        } else if (opt == QStringLiteral("--once") && !hasValue) {
            a.once = true;
            serverOption = true;
        } else if (opt == QStringLiteral("--make-sample")) {
            if (!next(&v) || v.isEmpty()) return fail(kMissingValue.arg(opt));
            a.samplePath = v;
            a.action = SimArgs::Action::MakeSample;
        } else if (opt == QStringLiteral("--size")) {
            if (!next(&v)) return fail(kMissingValue.arg(opt));
            // Only the lower bound of 1 is checked here.
            if (!parseWhole(v, 1, &a.sampleSize)) return fail(kBadNumber.arg(opt).arg(1).arg(v));
            sizeGiven = true;
        } else {
            return fail(kUnknownOption.arg(args[i]));
        }
    }
    // These checks come after the loop, so option order does not matter: a server option with
    // --make-sample, or --size without it, is an error.
    if (a.action == SimArgs::Action::MakeSample && serverOption) return fail(kSampleAlone);
    if (a.action != SimArgs::Action::MakeSample && sizeGiven) return fail(kSizeWithoutSample);
    return a;
}

QString simHelpText() {
    // Each arg fills the lowest-numbered placeholder left, so the default size goes first, then
    // the least and the most firmware bytes.
    return simtext::kHelp.arg(kSampleDefaultBytes).arg(kFirmwareMinBytes).arg(kFirmwareMaxBytes);
}

bool writeSampleFile(const QString& path, std::int64_t size, QString* message) {
    QString why;
    const auto bytes = makeSampleFirmware(size, &why);
    if (!bytes) {
        *message = why;
        return false;
    }
    // QSaveFile writes to a temporary file and replaces path only at commit, so a failed or short
    // write leaves any existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        *message = simtext::kCannotWriteSample.arg(path, file.errorString());
        return false;
    }
    *message = simtext::kSampleWritten.arg(path)
                   .arg(bytes->size())
                   .arg(summaryText(checkFirmware(*bytes).summary()));
    return true;
}

}  // namespace tessaron

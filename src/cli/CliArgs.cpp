#include "cli/CliArgs.h"

#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace tessaron::cli {

namespace {

// Whole decimal number in a range, nothing else in the text.
std::optional<int> wholeNumber(const QString& text, int lo, int hi) {
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const int v = text.toInt();
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

bool parseLan(const QString& text, CliCommand& c, QString& error) {
    QString host = text;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        // The printer's port is kept in the settings' range, 1 to 9999.
        const auto port = wholeNumber(text.mid(colon + 1), 1, 9999);
        if (!port) {
            error = QStringLiteral("--lan: the port must be a number from 1 to 9999");
            return false;
        }
        c.lanPort = *port;
    }
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("127.0.0.1");
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        error = QStringLiteral("--lan: the printer's address must be four numbers such as 10.0.0.7");
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const auto octet = wholeNumber(parts[i], 0, 255);
        if (!octet || parts[i].size() > 3) {
            error = QStringLiteral("--lan: each part of the address must be 0 to 255");
            return false;
        }
        c.lanOctets[i] = *octet;
    }
    c.link = LinkKind::Lan;
    return true;
}

bool parseSerial(const QString& text, CliCommand& c, QString& error) {
    static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(text);
    if (m.hasMatch()) {
        const auto n = wholeNumber(m.captured(1), 1, 15);
        if (!n) {
            error = QStringLiteral("--serial: COM1 to COM15");
            return false;
        }
        c.comPort = *n;
    } else if (text.startsWith(QLatin1Char('/'))) {
        c.serialDevice = text;
    } else {
        error = QStringLiteral("--serial: give COM1..COM15 or a device path such as /dev/ttyUSB0");
        return false;
    }
    c.link = LinkKind::Serial;
    return true;
}

}  // namespace

QString usageText() {
    return QStringLiteral(
        "Usage:\n"
        "  tessaron-cli load FIRMWARE.hex [LINK] [--serial-no NUMBER] [--no-cr] [--close-wait SECONDS]\n"
        "  tessaron-cli serial-no NUMBER [LINK]             the serial-number-only run\n"
        "  tessaron-cli clear nv-bit-image|nv-user [LINK]    the two flash-memory clear commands\n"
        "  tessaron-cli check FIRMWARE.hex                  validate the file, no printer involved\n"
        "  tessaron-cli --help | --version\n"
        "\n"
        "LINK (default: the interface saved in Tessaron.ini beside the program):\n"
        "  --lan HOST[:PORT]                                 port 9100 when omitted\n"
        "  --serial COMn|DEVICE [--baud BPS] [--parity none|odd|even] [--bits 7|8] [--response-check]\n"
        "  --parallel LPTn [--direct]\n"
        "  --settings FILE                                   read the link settings from FILE instead\n"
        "\n"
        "Exit status: 0 the job completed, 1 the printer job failed, 2 bad usage or a refused file.\n");
}

CliParse parseCliArgs(const QStringList& args) {
    CliParse r;
    CliCommand& c = r.command;
    auto fail = [&r](const QString& why) {
        r.ok = false;
        r.error = why;
        return r;
    };
    if (args.isEmpty()) return fail(QStringLiteral("no command given"));

    qsizetype i = 0;
    const QString verb = args[i++];
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") || verb == QLatin1String("help")) {
        c.verb = Verb::Help;
    } else if (verb == QLatin1String("--version")) {
        c.verb = Verb::Version;
    } else if (verb == QLatin1String("load") || verb == QLatin1String("check")) {
        c.verb = verb == QLatin1String("load") ? Verb::Load : Verb::Check;
        if (i >= args.size() || args[i].startsWith(QLatin1String("--")))
            return fail(verb + QStringLiteral(": the firmware file is missing"));
        c.firmware = args[i++];
    } else if (verb == QLatin1String("serial-no")) {
        c.verb = Verb::SerialNo;
        if (i >= args.size()) return fail(QStringLiteral("serial-no: the number is missing"));
        c.serialNo = args[i++];
    } else if (verb == QLatin1String("clear")) {
        c.verb = Verb::Clear;
        if (i >= args.size()) return fail(QStringLiteral("clear: name the area, nv-bit-image or nv-user"));
        const QString area = args[i++];
        if (area == QLatin1String("nv-bit-image"))
            c.area = ClearArea::BitImage;
        else if (area == QLatin1String("nv-user"))
            c.area = ClearArea::User;
        else
            return fail(QStringLiteral("clear: the area is nv-bit-image or nv-user, not ") + area);
    } else {
        return fail(QStringLiteral("unknown command: ") + verb);
    }

    const bool takesLink = c.verb == Verb::Load || c.verb == Verb::SerialNo || c.verb == Verb::Clear;
    bool linkGiven = false;
    auto value = [&](const QString& option, QString& out) {
        if (i >= args.size()) return false;
        out = args[i++];
        (void)option;
        return true;
    };
    while (i < args.size()) {
        const QString opt = args[i++];
        QString v;
        auto needLink = [&]() -> bool {
            if (!takesLink) return false;
            if (linkGiven) return false;
            linkGiven = true;
            return true;
        };
        if (opt == QLatin1String("--lan")) {
            if (!needLink()) return fail(QStringLiteral("one link only, and only for a printer job"));
            if (!value(opt, v)) return fail(QStringLiteral("--lan needs HOST[:PORT]"));
            QString err;
            if (!parseLan(v, c, err)) return fail(err);
        } else if (opt == QLatin1String("--serial")) {
            if (!needLink()) return fail(QStringLiteral("one link only, and only for a printer job"));
            if (!value(opt, v)) return fail(QStringLiteral("--serial needs COMn or a device"));
            QString err;
            if (!parseSerial(v, c, err)) return fail(err);
        } else if (opt == QLatin1String("--parallel")) {
            if (!needLink()) return fail(QStringLiteral("one link only, and only for a printer job"));
            if (!value(opt, v)) return fail(QStringLiteral("--parallel needs LPT1, LPT2 or LPT3"));
            static const QRegularExpression lpt(QStringLiteral("^LPT([1-3])$"),
                                                QRegularExpression::CaseInsensitiveOption);
            const auto m = lpt.match(v);
            if (!m.hasMatch()) return fail(QStringLiteral("--parallel: LPT1, LPT2 or LPT3"));
            c.lptPort = m.captured(1).toInt();
            c.link = LinkKind::Parallel;
        } else if (opt == QLatin1String("--settings")) {
            if (!needLink()) return fail(QStringLiteral("one link only, and only for a printer job"));
            if (!value(opt, v) || v.isEmpty()) return fail(QStringLiteral("--settings needs a file"));
            c.settingsFile = v;
        } else if (opt == QLatin1String("--baud") || opt == QLatin1String("--parity") ||
                   opt == QLatin1String("--bits")) {
            if (!value(opt, v)) return fail(opt + QStringLiteral(" needs a value"));
            if (opt == QLatin1String("--baud")) {
                static const int speeds[] = {2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600, 115200};
                const auto n = wholeNumber(v, 1, 115200);
                if (!n || std::find(std::begin(speeds), std::end(speeds), *n) == std::end(speeds))
                    return fail(QStringLiteral("--baud: one of 2400 4800 9600 14400 19200 28800 38400 57600 115200"));
                c.baud = *n;
            } else if (opt == QLatin1String("--parity")) {
                const QString p = v.toLower();
                if (p == QLatin1String("none")) c.parity = 0;
                else if (p == QLatin1String("odd")) c.parity = 1;
                else if (p == QLatin1String("even")) c.parity = 2;
                else return fail(QStringLiteral("--parity: none, odd or even"));
            } else {
                const auto n = wholeNumber(v, 7, 8);
                if (!n) return fail(QStringLiteral("--bits: 7 or 8"));
                c.bits = *n;
            }
        } else if (opt == QLatin1String("--response-check")) {
            c.responseCheck = true;
        } else if (opt == QLatin1String("--direct")) {
            c.direct = true;
        } else if (opt == QLatin1String("--serial-no") && c.verb == Verb::Load) {
            if (!value(opt, v)) return fail(QStringLiteral("--serial-no needs a number"));
            c.serialNo = v;
        } else if (opt == QLatin1String("--no-cr") && c.verb == Verb::Load) {
            c.noCr = true;
        } else if (opt == QLatin1String("--close-wait") && takesLink) {
            if (!value(opt, v)) return fail(QStringLiteral("--close-wait needs seconds"));
            const auto n = wholeNumber(v, 0, 10);
            if (!n) return fail(QStringLiteral("--close-wait: 0 to 10 seconds"));
            c.closeWait = *n;
        } else {
            return fail(QStringLiteral("unexpected argument: ") + opt);
        }
    }
    // Options that belong to a link must come with that link.
    const bool serialOptions = c.baud || c.parity || c.bits || c.responseCheck;
    if (serialOptions && c.link != LinkKind::Serial)
        return fail(QStringLiteral("--baud, --parity, --bits and --response-check go with --serial"));
    if (c.direct && c.link != LinkKind::Parallel)
        return fail(QStringLiteral("--direct goes with --parallel"));
    r.ok = true;
    return r;
}

}  // namespace tessaron::cli

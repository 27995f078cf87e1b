/*
 * Parses the command line of tessaron-cli into a CliParse: first the verb and its operand, then
 * link words and options in any order, then checks across options. LinkWords is the shared link
 * parser. parseCliArgs offers it each argument before trying its own options, and parsePrinterList
 * runs a fresh one for each line of a --printers file, appending to the same link list. Each value
 * is checked as it is read. The first error ends the parse with a single message and ok set to
 * false, and links with matching names are refused at the end.
 */
#include "cli/CliArgs.h"

#include "journal/Journal.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace tessaron::cli {

namespace {

// Whole decimal number in a range, nothing else in the text.
std::optional<int> wholeNumber(const QString& text, int lo, int hi) {
    // At most 9 digits keeps toInt below its overflow (999999999 fits in an int). Only ASCII
    // digits pass, so a sign, blank or point is refused, while leading zeros are kept: "007" gives
    // 7.
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const int v = text.toInt();
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

bool isHostName(const QString& host) {
    // Letters, digits, hyphens and dots, as a host name is written; at least one letter, so
    // that a mistyped address is not taken for a name.
    if (host.isEmpty() || host.size() > 253 || host.startsWith(QLatin1Char('-')) ||
        host.startsWith(QLatin1Char('.')) || host.contains(QStringLiteral("..")))
        return false;
    bool letter = false;
    for (QChar ch : host) {
        const char16_t u = ch.unicode();
        const bool alpha = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        letter = letter || alpha;
        if (!alpha && !(u >= u'0' && u <= u'9') && u != u'-' && u != u'.') return false;
    }
    return letter;
}

bool parseLan(const QString& text, LinkSpec& c, QString& error) {
    QString host = text;
    // The last colon splits off the port: "printer:9100" gives host "printer" and port 9100.
    // Without a colon, lanPort keeps its value in the LinkSpec.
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
    // After this, localhost takes the four-number path, since the address has no letter.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("127.0.0.1");
    c.link = LinkKind::Lan;
    if (isHostName(host)) {
        c.lanHost = host;
        return true;
    }
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        error = QStringLiteral(
            "--lan: the printer's address must be four numbers such as 10.0.0.7, or a host name");
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const auto octet = wholeNumber(parts[i], 0, 255);
        // The length check refuses "0010", which wholeNumber alone would read as 10.
        if (!octet || parts[i].size() > 3) {
            error = QStringLiteral("--lan: each part of the address must be 0 to 255");
            return false;
        }
        c.lanOctets[i] = *octet;
    }
    return true;
}

bool parseSerial(const QString& text, LinkSpec& c, QString& error) {
    // One or two digits pass the pattern, then the range check: "com3" is accepted, "COM0" and
    // "COM16" are refused.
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

// The words that make up links: a link (--lan, --serial, --parallel, --settings) and the
// options that belong to one (--baud, --parity, --bits, --response-check, --direct). An
// option belongs to the link given before it, or to the next one when none was.
class LinkWords {
public:
    // No: the word is not a link word and i is unchanged. Yes: it was used and i has moved on.
    // Error: error holds the message.
    enum class Took { No, Yes, Error };

    // Tries args[i]; on Yes, i is past the word and its value.
    Took take(const QStringList& args, qsizetype& i, QString& error) {
        const QString& opt = args[i];
        // Reads the value after the option without moving i; each branch advances i itself once
        // the word is used.
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) return false;
            out = args[i + 1];
            return true;
        };
        QString v;
        if (opt == QLatin1String("--lan") || opt == QLatin1String("--serial") ||
            opt == QLatin1String("--parallel") || opt == QLatin1String("--settings")) {
            // A new link starts from the options given before any link, so "--baud 9600 --serial
            // COM1" gives the baud to COM1. pending_ is then cleared, so those options go to this
            // one link only.
            LinkSpec l = pending_;
            pending_ = LinkSpec();
            pendingUsed_ = false;
            if (opt == QLatin1String("--lan")) {
                if (!value(v)) return fail(error, QStringLiteral("--lan needs HOST[:PORT]"));
                if (!parseLan(v, l, error)) return Took::Error;
            } else if (opt == QLatin1String("--serial")) {
                if (!value(v)) return fail(error, QStringLiteral("--serial needs COMn or a device"));
                if (!parseSerial(v, l, error)) return Took::Error;
            } else if (opt == QLatin1String("--parallel")) {
                if (!value(v)) return fail(error, QStringLiteral("--parallel needs LPT1, LPT2, LPT3 or a printer device"));
                static const QRegularExpression lpt(QStringLiteral("^LPT([1-3])$"),
                                                    QRegularExpression::CaseInsensitiveOption);
                // The system's printer devices: the port's own, or a USB printer or
                // USB-parallel cable (the usblp driver), which take the same bytes.
                static const QRegularExpression device(QStringLiteral("^/dev/(usb/)?lp\\d+$"));
                const auto m = lpt.match(v);
                if (m.hasMatch())
                    l.lptPort = m.captured(1).toInt();
                else if (device.match(v).hasMatch())
                    l.lptDevice = v;
                else
                    return fail(error, QStringLiteral("--parallel: LPT1, LPT2, LPT3, /dev/lpN or /dev/usb/lpN"));
                l.link = LinkKind::Parallel;
            } else {
                if (!value(v) || v.isEmpty()) return fail(error, QStringLiteral("--settings needs a file"));
                l.settingsFile = v;
            }
            links.append(l);
            // Moves past the link word and its value.
            i += 2;
            return Took::Yes;
        }
        // Later options go to the most recent link. Before the first link they collect in pending_
        // and wait for it.
        LinkSpec& target = links.isEmpty() ? pending_ : links.last();
        if (opt == QLatin1String("--baud") || opt == QLatin1String("--parity") ||
            opt == QLatin1String("--bits")) {
            if (!value(v)) return fail(error, opt + QStringLiteral(" needs a value"));
            if (opt == QLatin1String("--baud")) {
                // wholeNumber bounds the text first; then only these listed speeds are accepted.
                static const int speeds[] = {2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600, 115200};
                const auto n = wholeNumber(v, 1, 115200);
                if (!n || std::find(std::begin(speeds), std::end(speeds), *n) == std::end(speeds))
                    return fail(error, QStringLiteral("--baud: one of 2400 4800 9600 14400 19200 28800 38400 57600 115200"));
                target.baud = *n;
            } else if (opt == QLatin1String("--parity")) {
                const QString p = v.toLower();
                // Parity is stored as a code: none 0, odd 1, even 2.
                if (p == QLatin1String("none")) target.parity = 0;
                else if (p == QLatin1String("odd")) target.parity = 1;
                else if (p == QLatin1String("even")) target.parity = 2;
                else return fail(error, QStringLiteral("--parity: none, odd or even"));
            } else {
                const auto n = wholeNumber(v, 7, 8);
                if (!n) return fail(error, QStringLiteral("--bits: 7 or 8"));
                target.bits = *n;
            }
            i += 2;
        } else if (opt == QLatin1String("--response-check")) {
            target.responseCheck = true;
            ++i;
        } else if (opt == QLatin1String("--direct")) {
            target.direct = true;
            ++i;
        } else {
            return Took::No;
        }
        // Marks options that were given with no link yet. If no link follows, finish reports them.
        if (links.isEmpty()) pendingUsed_ = true;
        return Took::Yes;
    }

    // After the last word: every option sits with a link of its kind.
    bool finish(QString& error) const {
        if (pendingUsed_) {
            // The message fits what was left over: --direct alone points to --parallel, any other
            // leftover to --serial.
            const bool parallelOnly = pending_.direct && !pending_.baud && !pending_.parity &&
                                      !pending_.bits && !pending_.responseCheck;
            error = parallelOnly
                        ? QStringLiteral("--direct goes with --parallel")
                        : QStringLiteral("--baud, --parity, --bits and --response-check go with --serial");
            return false;
        }
        // Each option must sit with its link's kind: serial options only on a serial link,
        // --direct only on a parallel port named LPTn.
        for (const LinkSpec& l : links) {
            const bool serialOptions = l.baud || l.parity || l.bits || l.responseCheck;
            if (serialOptions && l.link != LinkKind::Serial) {
                error = QStringLiteral("--baud, --parity, --bits and --response-check go with --serial");
                return false;
            }
            if (l.direct && l.link != LinkKind::Parallel) {
                error = QStringLiteral("--direct goes with --parallel");
                return false;
            }
            if (l.direct && !l.lptDevice.isEmpty()) {
                error = QStringLiteral("--direct goes with LPTn; a printer device takes no direct access");
                return false;
            }
        }
        return true;
    }

    QList<LinkSpec> links;

private:
    static Took fail(QString& error, const QString& why) {
        error = why;
        return Took::Error;
    }

    LinkSpec pending_;
    bool pendingUsed_ = false;
};

std::optional<QByteArray> readListFile(const QString& path, QString* why) {
    QFile f(path);
    // The three reasons tell a missing path, a folder and some other kind of entry apart before
    // the file is opened.
    if (!QFileInfo(path).isFile()) {
        *why = !QFileInfo::exists(path) ? QStringLiteral("no such file")
               : QFileInfo(path).isDir() ? QStringLiteral("it is a folder")
                                         : QStringLiteral("not a file");
        return std::nullopt;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        *why = f.errorString();
        return std::nullopt;
    }
    // A rack list is a few lines; a file far larger is not one.
    constexpr qint64 kMaxListBytes = 1 << 20;
    // Files over 1 MiB are refused before anything is read.
    if (f.size() > kMaxListBytes) {
        *why = QStringLiteral("larger than 1 MiB");
        return std::nullopt;
    }
    return f.readAll();
}

}  // namespace

QString usageText() {
    return QStringLiteral(
        "Usage:\n"
        "  tessaron-cli load FIRMWARE.hex [LINK...] [--serial-no NUMBER|auto] [--no-cr] [--close-wait SECONDS]\n"
        "                    [--no-check] [--report FILE] [JOURNAL]\n"
        "  tessaron-cli serial-no NUMBER|auto [LINK...] [--report FILE] [JOURNAL]\n"
        "                                                    the serial-number-only run\n"
        "  tessaron-cli clear nv-bit-image|nv-user [LINK...] [--report FILE] [JOURNAL]\n"
        "                                                    the two flash-memory clear commands\n"
        "  tessaron-cli check FIRMWARE.hex                  validate the file, no printer involved\n"
        "  tessaron-cli journal [--journal WHERE] [--last N] [--serial NUMBER] [--csv | --json]\n"
        "                                                    the journal's jobs, newest first\n"
        "  tessaron-cli journal [--journal WHERE] --release NUMBER\n"
        "                                                    free a number held by a job that never finished\n"
        "  tessaron-cli journal --init FILE|postgresql://USER@HOST:PORT/DBNAME\n"
        "                                                    make a new journal (an SQLite file, or the\n"
        "                                                    tables in an empty PostgreSQL database)\n"
        "  tessaron-cli ports                               this machine's serial and parallel ports and\n"
        "                                                    printer devices, and whether you may use them\n"
        "  tessaron-cli --help | --version\n"
        "\n"
        "LINK, one per printer (default: the interface saved in Tessaron.ini, the window's settings\n"
        "file: beside the program when its folder is writable, else ~/.config/tessaron/):\n"
        "  --lan HOST[:PORT]                                 an address or a host name; port 9100 when omitted\n"
        "  --serial COMn|DEVICE [--baud BPS] [--parity none|odd|even] [--bits 7|8] [--response-check]\n"
        "  --parallel LPTn [--direct] | --parallel /dev/lpN | --parallel /dev/usb/lpN\n"
        "  --settings FILE                                   read the link settings from FILE instead\n"
        "  --printers FILE                                   the links in a file, one printer per line\n"
        "                                                    in the words above; # starts a comment\n"
        "\n"
        "JOURNAL: every printer job is recorded, one row per printer, with its serial number:\n"
        "  --journal FILE|postgresql://USER@HOST:PORT/DBNAME an SQLite file, or a PostgreSQL database\n"
        "                                                    shared by several stations (password from\n"
        "                                                    PGPASSWORD or ~/.pgpass); it must exist\n"
        "                                                    (journal --init makes one); default:\n"
        "                                                    TESSARON_JOURNAL, else\n"
        "                                                    ~/.local/share/tessaron/journal.sqlite\n"
        "                                                    ($XDG_DATA_HOME/tessaron/), made on first use\n"
        "  --no-journal                                      record nothing (not with --serial-no auto)\n"
        "  --serial-no auto [--serial-prefix P]              each printer draws the lowest free number\n"
        "                                                    P0001..P9999 of the journal; P defaults to\n"
        "                                                    the year and month of the day's number\n"
        "  --reuse-serial                                    write a number the journal holds as written\n"
        "                                                    (a re-flash of the same printer)\n"
        "\n"
        "Several printers are served at the same time; printer i (from 0, in the order given) gets\n"
        "the serial number advanced i times, and stdout's last line is the number after the batch.\n"
        "With --serial-no auto stdout stays empty: every run draws its own numbers.\n"
        "load first checks the file's records as check does; --no-check skips that.\n"
        "\n"
        "Exit status: 0 every job completed, 1 a printer job failed, 2 bad usage, a refused file,\n"
        "a refused serial number, two links to one printer, too few open files or a journal that\n"
        "cannot be used (no printer contacted), 130 stopped by Ctrl-C, SIGTERM or SIGHUP (stdout\n"
        "then stays empty). check: 0 the file would load, 1 it would not (a bad record, or a\n"
        "size load refuses), 2 bad usage.\n");
}

namespace {

// A line without its comment: a # that starts a word, outside quotes, and all after it.
QString withoutComment(const QString& line) {
    // quote holds the quote that is open, and is null outside quotes.
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (!quote.isNull()) {
            if (ch == quote) quote = QChar();
        } else if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            quote = ch;
        } else if (ch == QLatin1Char('#') && (i == 0 || line[i - 1].isSpace())) {
            return line.left(i);
        }
    }
    return line;
}

}  // namespace

bool parsePrinterList(const QByteArray& text, const QString& listName, QList<LinkSpec>* links,
                      QString* error) {
    // Splitting on '\n' alone leaves a Windows '\r' at each line's end, which trimmed removes.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = withoutComment(QString::fromUtf8(lines[n])).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        auto bad = [&](const QString& why) {
            *error = QStringLiteral("%1 line %2: %3").arg(listName).arg(n + 1).arg(why);
            return false;
        };
        // Words are split as a shell splits them, so a quoted device or settings path may hold
        // blanks.
        const QStringList words = QProcess::splitCommand(line);
        // A fresh LinkWords for each line keeps a line's options from reaching another line's
        // link.
        LinkWords w;
        QString why;
        // Only take moves i. No and Error both return, so the loop cannot stall on a word.
        for (qsizetype i = 0; i < words.size();) {
            const auto took = w.take(words, i, why);
            if (took == LinkWords::Took::Error) return bad(why);
            if (took == LinkWords::Took::No)
                return bad(QStringLiteral("unexpected word: ") + words[i]);
        }
        if (!w.finish(why)) return bad(why);
        // A line of options with no link already fails in finish; this refuses a line with two
        // links.
        if (w.links.size() != 1) return bad(QStringLiteral("one printer per line"));
        // The line's link is appended after those already in the list, so printer order follows
        // the file.
        links->append(w.links.first());
    }
    return true;
}

QString linkName(const LinkSpec& l) {
    switch (l.link) {
        case LinkKind::Lan: {
            const QString host = !l.lanHost.isEmpty()
                                     ? l.lanHost
                                     : QStringLiteral("%1.%2.%3.%4")
                                           .arg(l.lanOctets[0])
                                           .arg(l.lanOctets[1])
                                           .arg(l.lanOctets[2])
                                           .arg(l.lanOctets[3]);
            return host + QLatin1Char(':') + QString::number(l.lanPort);
        }
        case LinkKind::Serial:
            return l.comPort > 0 ? QStringLiteral("COM%1").arg(l.comPort) : l.serialDevice;
        case LinkKind::Parallel:
            return l.lptPort > 0 ? QStringLiteral("LPT%1").arg(l.lptPort) : l.lptDevice;
        // A Saved link is named by its settings file, or as "saved interface" when it has none.
        case LinkKind::Saved: break;
    }
    return l.settingsFile.isEmpty() ? QStringLiteral("saved interface")
                                    : QStringLiteral("settings ") + l.settingsFile;
}

CliParse parseCliArgs(const QStringList& args, const ListReader& readList) {
    CliParse r;
    CliCommand& c = r.command;
    // Each failure returns a copy of r with ok false and the message.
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
        // The firmware must come right after the verb; an option in its place counts as missing.
        if (i >= args.size() || args[i].startsWith(QLatin1String("--")))
            return fail(verb + QStringLiteral(": the firmware file is missing"));
        c.firmware = args[i++];
    } else if (verb == QLatin1String("serial-no")) {
        c.verb = Verb::SerialNo;
        if (i >= args.size()) return fail(QStringLiteral("serial-no: the number is missing"));
        // The number is taken as written. "auto" is recognised only after every argument has been
        // read.
        c.serialNo = args[i++];
    } else if (verb == QLatin1String("journal")) {
        c.verb = Verb::Journal;
    } else if (verb == QLatin1String("ports")) {
        c.verb = Verb::Ports;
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

    // Only load, serial-no and clear take link words; for other verbs these words fall through to
    // the check that refuses them.
    const bool takesLink = c.verb == Verb::Load || c.verb == Verb::SerialNo || c.verb == Verb::Clear;
    LinkWords words;
    auto value = [&](QString& out) {
        if (i >= args.size()) return false;
        out = args[i++];
        return true;
    };
    while (i < args.size()) {
        if (takesLink) {
            QString why;
            const auto took = words.take(args, i, why);
            if (took == LinkWords::Took::Error) return fail(why);
            // A used link word is not tried again as an option below.
            if (took == LinkWords::Took::Yes) continue;
        }
        const QString opt = args[i++];
        QString v;
        if (opt == QLatin1String("--printers") && takesLink) {
            if (!value(v) || v.isEmpty()) return fail(QStringLiteral("--printers needs a file"));
            QString why;
            const auto text = readList ? readList(v, &why) : readListFile(v, &why);
            if (!text) return fail(QStringLiteral("--printers: cannot read %1: %2").arg(v, why));
            // The file's links join those given on the command line, in order. An option after
            // --printers goes to the file's last link, which is now links.last().
            if (!parsePrinterList(*text, v, &words.links, &why)) return fail(why);
        } else if (opt == QLatin1String("--serial-no") && c.verb == Verb::Load) {
            if (!value(v)) return fail(QStringLiteral("--serial-no needs a number"));
            c.serialNo = v;
        } else if (opt == QLatin1String("--journal") && (takesLink || c.verb == Verb::Journal)) {
            if (!value(v) || v.trimmed().isEmpty())
                return fail(QStringLiteral("--journal needs a file or a postgresql:// address"));
            c.journal = v.trimmed();
        } else if (opt == QLatin1String("--no-journal") && takesLink) {
            c.noJournal = true;
        } else if (opt == QLatin1String("--serial-prefix") &&
                   (c.verb == Verb::Load || c.verb == Verb::SerialNo)) {
            if (!value(v)) return fail(QStringLiteral("--serial-prefix needs the series"));
            c.serialPrefix = v;
        } else if (opt == QLatin1String("--reuse-serial") &&
                   (c.verb == Verb::Load || c.verb == Verb::SerialNo)) {
            c.reuseSerial = true;
        } else if (opt == QLatin1String("--last") && c.verb == Verb::Journal) {
            // value is read only when present; a missing value and a number outside 1 to 100000000
            // both fail.
            const auto n = value(v) ? wholeNumber(v, 1, 100000000) : std::nullopt;
            if (!n) return fail(QStringLiteral("--last: a number of rows from 1"));
            c.last = *n;
        } else if (opt == QLatin1String("--serial") && c.verb == Verb::Journal) {
            if (!value(v) || v.trimmed().isEmpty())
                return fail(QStringLiteral("--serial needs a serial number"));
            c.serialFilter = v;
        } else if ((opt == QLatin1String("--csv") || opt == QLatin1String("--json")) &&
                   c.verb == Verb::Journal) {
            const auto f = opt == QLatin1String("--csv") ? CliCommand::ListFormat::Csv
                                                         : CliCommand::ListFormat::Json;
            // Giving the same format twice is accepted; giving both formats is refused.
            if (c.listFormat != CliCommand::ListFormat::Table && c.listFormat != f)
                return fail(QStringLiteral("--csv or --json, not both"));
            c.listFormat = f;
        } else if (opt == QLatin1String("--release") && c.verb == Verb::Journal) {
            if (!value(v) || v.trimmed().isEmpty())
                return fail(QStringLiteral("--release needs a serial number"));
            c.release = v;
        } else if (opt == QLatin1String("--init") && c.verb == Verb::Journal) {
            if (!value(v) || v.trimmed().isEmpty())
                return fail(QStringLiteral("--init needs a file or a postgresql:// address"));
            c.init = v.trimmed();
        } else if (opt == QLatin1String("--no-cr") && c.verb == Verb::Load) {
            c.noCr = true;
        } else if (opt == QLatin1String("--no-check") && c.verb == Verb::Load) {
            c.noCheck = true;
        } else if (opt == QLatin1String("--report") && takesLink) {
            if (!value(v) || v.isEmpty()) return fail(QStringLiteral("--report needs a file"));
            c.reportPath = v;
        } else if (opt == QLatin1String("--close-wait") && takesLink) {
            if (!value(v)) return fail(QStringLiteral("--close-wait needs seconds"));
            const auto n = wholeNumber(v, 0, 10);
            if (!n) return fail(QStringLiteral("--close-wait: 0 to 10 seconds"));
            c.closeWait = *n;
        } else if (!takesLink && (opt == QLatin1String("--lan") || opt == QLatin1String("--serial") ||
                                  opt == QLatin1String("--parallel") || opt == QLatin1String("--settings"))) {
            return fail(QStringLiteral("a link is only for a printer job"));
        } else {
            return fail(QStringLiteral("unexpected argument: ") + opt);
        }
    }
    QString why;
    // finish runs after the whole line, since an option may wait for a link given after it.
    if (!words.finish(why)) return fail(why);
    // "auto" in any case, with blanks around it, turns into serialAuto and drops the number, so
    // later checks see no number given by hand.
    if (c.serialNo && c.serialNo->trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) {
        c.serialAuto = true;
        c.serialNo.reset();
    }
    if (c.serialPrefix && !c.serialAuto)
        return fail(QStringLiteral("--serial-prefix goes with --serial-no auto"));
    // A series that can make no serial number is refused before any journal row is written
    // or any printer contacted.
    if (c.serialPrefix)
        if (const std::optional<QString> problem = journal::seriesPrefixProblem(*c.serialPrefix))
            return fail(*problem);
    // --reuse-serial needs a number given by hand, whether in load or in serial-no.
    if (c.reuseSerial && (c.serialAuto || !c.serialNo))
        return fail(QStringLiteral("--reuse-serial goes with a serial number given by hand"));
    if (c.noJournal && c.journal) return fail(QStringLiteral("--journal or --no-journal, not both"));
    if (c.noJournal && c.serialAuto)
        return fail(QStringLiteral("--serial-no auto draws its numbers from the journal; it cannot go "
                                   "with --no-journal"));
    // Release and init are checked against the listing options, whichever verb they came with.
    if (!c.release.isEmpty() &&
        (c.last > 0 || !c.serialFilter.isEmpty() || c.listFormat != CliCommand::ListFormat::Table))
        return fail(QStringLiteral("--release goes alone, without --last, --serial, --csv or --json"));
    if (!c.init.isEmpty() && (c.journal || !c.release.isEmpty() || c.last > 0 ||
                              !c.serialFilter.isEmpty() || c.listFormat != CliCommand::ListFormat::Table))
        return fail(QStringLiteral("--init goes alone: tessaron-cli journal --init FILE|postgresql://..."));
    // Two jobs on one printer would mix their bytes.
    QStringList names;
    for (const LinkSpec& l : words.links) {
        const QString name = linkName(l);
        if (names.contains(name)) return fail(QStringLiteral("the same printer twice: ") + name);
        names << name;
    }
    // The links are copied into the command only once every check has passed.
    c.links = words.links;
    r.ok = true;
    return r;
}

}  // namespace tessaron::cli

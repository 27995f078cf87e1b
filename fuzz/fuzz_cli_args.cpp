// The command-line parser, fed any argument list (the input split at LF, each piece read as
// UTF-8; a printer list it names reads as empty). It must never throw or crash; a refusal must say why; a command it accepts must
// hold only values the engine can use, and must come out the same when it is written back
// as arguments and parsed again (nothing read from the wrong argument, nothing dropped).

#include "FuzzCheck.h"

#include "cli/CliArgs.h"

#include <QStringList>

#include <array>

using namespace tessaron;
using namespace tessaron::cli;

namespace {

// Empty input gives no arguments at all, not one empty argument; otherwise each LF starts a new
// argument, so "load\nfw.hex" becomes ["load", "fw.hex"] and a trailing LF adds a trailing empty
// argument.
QStringList argsOf(const QByteArray& input) {
    QStringList args;
    if (input.isEmpty()) return args;
    for (const QByteArray& piece : input.split('\n')) args << QString::fromUtf8(piece);
    return args;
}

QString lanText(const LinkSpec& c) {
    if (!c.lanHost.isEmpty()) return c.lanHost + QStringLiteral(":%1").arg(c.lanPort);
    return QStringLiteral("%1.%2.%3.%4:%5")
        .arg(c.lanOctets[0])
        .arg(c.lanOctets[1])
        .arg(c.lanOctets[2])
        .arg(c.lanOctets[3])
        .arg(c.lanPort);
}

// The words of one link, its options after it.
void addLink(QStringList& a, const LinkSpec& c) {
    // A saved link writes no interface word, so only its options below, such as --settings, stand
    // for it.
    switch (c.link) {
        case LinkKind::Saved:
            break;
        case LinkKind::Lan:
            a << QStringLiteral("--lan") << lanText(c);
            break;
        case LinkKind::Serial:
            // A port number above 0 is written as "COMn"; with 0 the device path is written
            // instead, the two forms checkUsable allows for a serial link.
            a << QStringLiteral("--serial")
              << (c.comPort > 0 ? QStringLiteral("COM%1").arg(c.comPort) : c.serialDevice);
            break;
        case LinkKind::Parallel:
            a << QStringLiteral("--parallel") << QStringLiteral("LPT%1").arg(c.lptPort);
            break;
    }
    if (!c.settingsFile.isEmpty()) a << QStringLiteral("--settings") << c.settingsFile;
    if (c.baud) a << QStringLiteral("--baud") << QString::number(*c.baud);
    if (c.parity) {
        // The parity is an index into these three names; at() would throw past 2, but checkUsable
        // has already required 0 to 2 before argsFor runs.
        static const std::array<const char*, 3> names{"none", "odd", "even"};
        a << QStringLiteral("--parity") << QLatin1String(names.at(*c.parity));
    }
    if (c.bits) a << QStringLiteral("--bits") << QString::number(*c.bits);
    if (c.responseCheck) a << QStringLiteral("--response-check");
    if (c.direct) a << QStringLiteral("--direct");
}

// The arguments that say exactly this command.
QStringList argsFor(const CliCommand& c) {
    QStringList a;
    // The verb and its own argument come first, then each link in order, then the options of the
    // whole command.
    switch (c.verb) {
        case Verb::Help:
            a << QStringLiteral("--help");
            break;
        case Verb::Version:
            a << QStringLiteral("--version");
            break;
        case Verb::Load:
            a << QStringLiteral("load") << c.firmware;
            break;
        case Verb::Check:
            a << QStringLiteral("check") << c.firmware;
            break;
        case Verb::SerialNo:
            // The serial-number verb carries its value as the next argument, so for this verb it
            // is not written again as an option below.
            a << QStringLiteral("serial-no") << c.serialNo.value_or(QString());
            break;
        case Verb::Clear:
            a << QStringLiteral("clear")
              << (c.area == ClearArea::User ? QStringLiteral("nv-user")
                                            : QStringLiteral("nv-bit-image"));
            break;
    }
    for (const LinkSpec& l : c.links) addLink(a, l);
    if (!c.reportPath.isEmpty()) a << QStringLiteral("--report") << c.reportPath;
    if (c.noCheck) a << QStringLiteral("--no-check");
    // Only a load takes the serial number as an option; other verbs either took it above or must
    // have none.
    if (c.verb == Verb::Load && c.serialNo) a << QStringLiteral("--serial-no") << *c.serialNo;
    if (c.noCr) a << QStringLiteral("--no-cr");
    if (c.closeWait) a << QStringLiteral("--close-wait") << QString::number(*c.closeWait);
    return a;
}

// Compared field by field, the four octets included, so a round trip that drops or moves any one
// value fails.
bool sameLink(const LinkSpec& a, const LinkSpec& b) {
    return a.link == b.link && a.settingsFile == b.settingsFile && a.lanHost == b.lanHost &&
           std::equal(std::begin(a.lanOctets), std::end(a.lanOctets), std::begin(b.lanOctets)) &&
           a.lanPort == b.lanPort && a.comPort == b.comPort && a.serialDevice == b.serialDevice &&
           a.baud == b.baud && a.parity == b.parity && a.bits == b.bits &&
           a.responseCheck == b.responseCheck && a.lptPort == b.lptPort && a.direct == b.direct;
}

// Links are compared in order: a parse that reorders printers counts as a difference.
bool same(const CliCommand& a, const CliCommand& b) {
    if (a.links.size() != b.links.size()) return false;
    for (qsizetype i = 0; i < a.links.size(); ++i)
        if (!sameLink(a.links[i], b.links[i])) return false;
    return a.verb == b.verb && a.firmware == b.firmware && a.serialNo == b.serialNo &&
           a.noCr == b.noCr && a.closeWait == b.closeWait && a.area == b.area &&
           a.noCheck == b.noCheck && a.reportPath == b.reportPath;
}

// Aborts through FUZZ_CHECK on the first property an accepted command breaks, so the fuzzer keeps
// that input.
void checkUsable(const CliCommand& c) {
    static const std::array<int, 9> speeds{2400,  4800,  9600,  14400, 19200,
                                           28800, 38400, 57600, 115200};
    const bool printerJob =
        c.verb == Verb::Load || c.verb == Verb::SerialNo || c.verb == Verb::Clear;
    // Only a printer job may name links or a report path.
    FUZZ_CHECK(printerJob || (c.links.isEmpty() && c.reportPath.isEmpty()));
    if (c.verb == Verb::Load || c.verb == Verb::Check)
        FUZZ_CHECK(!c.firmware.startsWith(QStringLiteral("--")));
    if (c.verb == Verb::SerialNo) FUZZ_CHECK(c.serialNo.has_value());
    if (c.verb != Verb::Load) FUZZ_CHECK(!c.noCr && !c.noCheck);
    if (c.verb != Verb::Load && c.verb != Verb::SerialNo) FUZZ_CHECK(!c.serialNo);
    // The close wait is allowed only on a printer job, from 0 to 10.
    if (c.closeWait) FUZZ_CHECK(printerJob && *c.closeWait >= 0 && *c.closeWait <= 10);
    QStringList names;
    for (const LinkSpec& l : c.links) {
        // No printer twice.
        FUZZ_CHECK(!names.contains(linkName(l)));
        names << linkName(l);
        // A settings file or one interface per printer.
        FUZZ_CHECK(l.settingsFile.isEmpty() || l.link == LinkKind::Saved);
        if (l.link == LinkKind::Lan) {
            for (int o : l.lanOctets) FUZZ_CHECK(o >= 0 && o <= 255);
            FUZZ_CHECK(l.lanPort >= 1 && l.lanPort <= 9999);
        } else {
            FUZZ_CHECK(l.lanHost.isEmpty());
        }
        if (l.link == LinkKind::Serial)
            FUZZ_CHECK((l.comPort >= 1 && l.comPort <= 15 && l.serialDevice.isEmpty()) ||
                       (l.comPort == 0 && l.serialDevice.startsWith(QLatin1Char('/'))));
        else
            FUZZ_CHECK(!l.baud && !l.parity && !l.bits && !l.responseCheck);
        if (l.baud) FUZZ_CHECK(std::find(speeds.begin(), speeds.end(), *l.baud) != speeds.end());
        if (l.parity) FUZZ_CHECK(*l.parity >= 0 && *l.parity <= 2);
        if (l.bits) FUZZ_CHECK(*l.bits == 7 || *l.bits == 8);
        if (l.link == LinkKind::Parallel)
            FUZZ_CHECK(l.lptPort >= 1 && l.lptPort <= 3);
        else
            FUZZ_CHECK(!l.direct);
    }
}

}  // namespace

// A refusal must carry a message; an accepted command must pass checkUsable, then be written back
// with argsFor and parsed again to the same command. A mismatch prints the input, the rewritten
// arguments and the second parse's error.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QStringList args = argsOf(fuzz::bytesOf(data, size));
    // Printer lists are not read from disk here: the list parser has its own table test.
    const ListReader noFiles = [](const QString&, QString*) { return std::optional<QByteArray>(QByteArray()); };
    const CliParse r = parseCliArgs(args, noFiles);
    if (!r.ok) {
        FUZZ_CHECK(!r.error.isEmpty());
        return 0;
    }
    // Checked before the round trip, so argsFor only ever sees values it can write, such as a
    // parity of 0 to 2.
    checkUsable(r.command);
    const QStringList again = argsFor(r.command);
    const CliParse back = parseCliArgs(again, noFiles);
    FUZZ_CHECK_MSG(back.ok && same(back.command, r.command),
                   args.join(QLatin1Char(' ')) + QStringLiteral("\n  written as: ") +
                       again.join(QLatin1Char(' ')) + QStringLiteral("\n  ") + back.error);
    // Returning 0 tells libFuzzer the input may be kept in the corpus.
    return 0;
}

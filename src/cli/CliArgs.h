#pragma once

#include "line/LinkSpec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tessaron::cli {

enum class Verb { Help, Version, Load, SerialNo, Clear, Check, Journal, Ports };
enum class ClearArea { BitImage, User };
using line::LinkKind;
using line::LinkSpec;

// One command line, parsed. Only what was given is set; the rest comes from the settings.
struct CliCommand {
    Verb verb = Verb::Help;
    QString firmware;                   // load, check
    std::optional<QString> serialNo;    // load --serial-no, serial-no NUMBER
    bool noCr = false;
    bool noCheck = false;               // load --no-check: no look at the file's records first
    std::optional<int> closeWait;       // seconds, 0..10
    ClearArea area = ClearArea::BitImage;
    QString reportPath;                 // --report FILE: the summary as JSON
    // The printers, in the order given (--printers FILE puts its lines where it stands).
    // Empty: the one printer of the saved interface.
    QList<LinkSpec> links;

    // The journal: --journal LOCATION (else TESSARON_JOURNAL, else the default file), or
    // none with --no-journal.
    std::optional<QString> journal;
    bool noJournal = false;
    // --serial-no auto: every printer draws the lowest free number of the series.
    bool serialAuto = false;
    std::optional<QString> serialPrefix;  // --serial-prefix P
    bool reuseSerial = false;             // --reuse-serial: a written number is meant

    // tessaron-cli journal: the listing, or --release NUMBER.
    int last = 0;            // --last N; 0: every row
    QString serialFilter;    // --serial NUMBER
    enum class ListFormat { Table, Csv, Json } listFormat = ListFormat::Table;
    QString release;         // --release NUMBER
    QString init;            // --init LOCATION: make a new journal there
};

struct CliParse {
    bool ok = false;
    CliCommand command;
    QString error;  // what was wrong, for the usage message
};

// Reads a printer list named by --printers; nullopt with *why set when it cannot.
using ListReader = std::function<std::optional<QByteArray>(const QString& path, QString* why)>;

// The arguments after the program name. Never throws, whatever it is given. Printer lists
// are read with readList (by default from disk).
CliParse parseCliArgs(const QStringList& args, const ListReader& readList = {});

// A printer list: one printer per line in the words of the command line ("--lan
// 10.0.0.5:9100", "--serial /dev/ttyUSB0 --baud 115200"); blank lines and lines starting
// with # are left out. A bad line makes the whole list bad: *error then names the file
// (as given in listName) and the line number.
bool parsePrinterList(const QByteArray& text, const QString& listName, QList<LinkSpec>* links,
                      QString* error);

// The name a printer goes by in the output: "10.0.0.5:9100", "printer-7:9100", "COM3",
// "/dev/ttyUSB0", "LPT1", "settings x.ini", "saved interface".
QString linkName(const LinkSpec& l);

QString usageText();

}  // namespace tessaron::cli

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tessaron::cli {

enum class Verb { Help, Version, Load, SerialNo, Clear, Check };
enum class ClearArea { BitImage, User };
enum class LinkKind { Saved, Lan, Serial, Parallel };

// One command line, parsed. Only what was given is set; the rest comes from the settings.
struct CliCommand {
    Verb verb = Verb::Help;
    QString firmware;                   // load, check
    std::optional<QString> serialNo;    // load --serial-no, serial-no NUMBER
    bool noCr = false;
    std::optional<int> closeWait;       // seconds, 0..10
    ClearArea area = ClearArea::BitImage;

    LinkKind link = LinkKind::Saved;
    QString settingsFile;               // --settings FILE
    // --lan HOST[:PORT]
    int lanOctets[4] = {0, 0, 0, 0};
    int lanPort = 9100;
    // --serial COMn|DEVICE
    int comPort = 0;                    // 1..15, or 0 with a device path
    QString serialDevice;
    std::optional<int> baud;            // bit/s
    std::optional<int> parity;          // 0 none, 1 odd, 2 even
    std::optional<int> bits;            // 7, 8
    bool responseCheck = false;
    // --parallel LPTn [--direct]
    int lptPort = 0;
    bool direct = false;
};

struct CliParse {
    bool ok = false;
    CliCommand command;
    QString error;  // what was wrong, for the usage message
};

// The arguments after the program name. Never throws, whatever it is given.
CliParse parseCliArgs(const QStringList& args);

QString usageText();

}  // namespace tessaron::cli

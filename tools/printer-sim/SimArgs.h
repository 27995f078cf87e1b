#pragma once

#include "srec/SampleFirmware.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>

namespace tessaron {

// The simulated printer's command line.
struct SimArgs {
    enum class Action { Serve, MakeSample, Help, Version, Error };

    Action action = Action::Serve;
    QHostAddress host{QHostAddress::LocalHost};  // the first address to listen on
    quint16 port = 9100;
    // Every --listen in the order given (a rack of printers in one process); empty: host:port.
    QList<std::pair<QHostAddress, quint16>> listens;
    QString reportPath;
    int closeAfterLines = 0;
    bool refuse = false;
    bool once = false;
    QString samplePath;
    std::int64_t sampleSize = kSampleDefaultBytes;
    QString error;  // Action::Error: what was wrong
};

// The arguments after the program name. Options take their value as the next argument or
// after "=" ("--listen=127.0.0.1:9100").
SimArgs parseSimArgs(const QStringList& args);

// "HOST:PORT" with an IPv4 address, "localhost" or a bracketed IPv6 address; port 0..65535.
bool parseListenAddress(const QString& text, QHostAddress* host, quint16* port);

QString simHelpText();

// Writes a sample firmware file of `size` bytes. On success *message says what was written,
// otherwise why not.
bool writeSampleFile(const QString& path, std::int64_t size, QString* message);

}  // namespace tessaron

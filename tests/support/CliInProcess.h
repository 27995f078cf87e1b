#pragma once

// Running the command line inside the test process, and loopback ports it can name. Only
// for the test programs that link the command line's library.

#include "cli/CliRunner.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <random>

namespace tessaron::test {

// What one run of the command line gave: its exit status, stdout and stderr.
struct CliOutcome {
    int code = -1;
    QString out;
    QString err;
};

inline CliOutcome runCliInProcess(const QStringList& args, const cli::CliContext& ctx = {}) {
    CliOutcome r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = cli::runCli(args, out, err, ctx);
    out.flush();
    err.flush();
    return r;
}

// Writes `content` to `name` in `dir` for the command line to read; the path, or empty when
// the file could not be written.
inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) return QString();
    return path;
}

// A loopback port the command line can name (it takes 1 to 9999, the settings' range):
// tries ports until `listen` binds one. 0 when none would.
inline quint16 bindLowPort(const std::function<bool(quint16)>& listen) {
    std::mt19937 pick(std::random_device{}());
    for (int attempt = 0; attempt < 500; ++attempt) {
        const auto port = static_cast<quint16>(2000 + pick() % 8000);
        if (listen(port)) return port;
    }
    return 0;
}

}  // namespace tessaron::test

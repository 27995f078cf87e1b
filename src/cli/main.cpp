#include "cli/CliRunner.h"
#include "cli/RawArguments.h"
#include "cli/Terminal.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    // An application object for the socket events; no window is ever made.
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    tessaron::cli::CliContext ctx;
    ctx.programDir = QCoreApplication::applicationDirPath();
    // A terminal that moves its cursor: live lines; otherwise plain lines.
    ctx.terminal = tessaron::cli::stderrIsCapableTerminal();
    ctx.catchSignals = true;
    ctx.raiseFileLimit = true;
    // A file name in another encoding than UTF-8 still opens.
    std::unique_ptr<QTemporaryDir> nameLinks;
    const QStringList args = tessaron::cli::argumentsOf(argc, argv, nameLinks);
    const int code = tessaron::cli::runCli(args, out, err, ctx);
    out.flush();
    err.flush();
    return code;
}

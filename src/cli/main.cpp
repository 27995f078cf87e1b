#include "cli/CliRunner.h"

#include <QCoreApplication>
#include <QTextStream>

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
    ctx.terminal = isatty(2) != 0;
    ctx.catchSignals = true;
    const int code = tessaron::cli::runCli(QCoreApplication::arguments().mid(1), out, err, ctx);
    out.flush();
    err.flush();
    return code;
}

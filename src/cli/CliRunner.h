#pragma once

#include "cli/Terminal.h"
#include "link/Link.h"
#include "settings/Pacer.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

namespace tessaron::cli {

// Exit status a script can trust.
enum ExitCode { kExitDone = 0, kExitJobFailed = 1, kExitUsage = 2, kExitInterrupted = 130 };

struct CliContext {
    QString programDir;              // where Tessaron.ini is looked for
    bool terminal = false;           // stderr is a terminal: one updating progress line
    // A single printer's time seam and ports (default: real time, the real ports). The jobs
    // of a batch always make their own, each on its own thread.
    Pacer* pacer = nullptr;
    const Ports* ports = nullptr;
    double waitScale = 1.0;          // the jobs' own fixed waits scaled (end-to-end tests)
    // The program itself: Ctrl-C, SIGTERM and SIGHUP stop the command in any step.
    bool catchSignals = false;
    // The program itself: the soft limit on open files goes up to the hard one at start.
    bool raiseFileLimit = false;
    // The terminal's size in columns and rows for the live view; default: asked of stderr.
    std::function<TerminalSize()> terminalSize;
    // Looks a printer's host name up; the addresses, or none with *why set. Default: the
    // system's resolver.
    std::function<QList<QHostAddress>(const QString& name, QString* why)> resolveHost;
};

// Runs one command line (the arguments after the program name) with the same engine as
// the window, for one printer or a batch of them. Returns the exit status.
int runCli(const QStringList& args, QTextStream& out, QTextStream& err, const CliContext& ctx);

}  // namespace tessaron::cli

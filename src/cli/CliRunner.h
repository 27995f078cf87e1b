#pragma once

#include "link/Link.h"
#include "settings/Pacer.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace tessaron::cli {

// Exit status a script can trust.
enum ExitCode { kExitDone = 0, kExitJobFailed = 1, kExitUsage = 2 };

struct CliContext {
    QString programDir;              // where Tessaron.ini is looked for
    bool terminal = false;           // stderr is a terminal: one updating progress line
    Pacer* pacer = nullptr;          // default: real time
    const Ports* ports = nullptr;    // default: the real ports
};

// Runs one command line (the arguments after the program name) with the same engine as
// the window. Returns the exit status.
int runCli(const QStringList& args, QTextStream& out, QTextStream& err, const CliContext& ctx);

}  // namespace tessaron::cli

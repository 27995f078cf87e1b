/*
 * Runs the simulated printer from the command line. It parses the arguments once, then either
 * prints help, the version or an error, writes a sample file, or starts one SimServer per listen
 * address and runs the Qt event loop. It exits with 0 when done, 1 when it cannot listen or write,
 * and 2 on bad usage. With --once, a shared countdown quits the loop after every address has
 * served a connection.
 */
#include "SimArgs.h"
#include "SimServer.h"
#include "SimTexts.h"
#include "settings/Version.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Every line goes out at once: scripts and tests read the output while the printer runs.
void printLine(FILE* to, const QString& line) {
    // The temporary QTextStream flushes into the FILE when it is destroyed, and fflush then pushes
    // the C buffer out.
    QTextStream(to) << line << '\n';
    std::fflush(to);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessaron;
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, so parseSimArgs sees only the options.
    const SimArgs args = parseSimArgs(app.arguments().mid(1));

    switch (args.action) {
        case SimArgs::Action::Help:
            printLine(stdout, simHelpText());
            return 0;
        case SimArgs::Action::Version:
            printLine(stdout, QStringLiteral("tessaron-printer-sim ") + VersionText());
            return 0;
        case SimArgs::Action::Error:
            printLine(stderr, QStringLiteral("tessaron-printer-sim: ") + args.error);
            printLine(stderr, simtext::kTryHelp);
            return 2;
        case SimArgs::Action::MakeSample: {
            QString message;
            const bool ok = writeSampleFile(args.samplePath, args.sampleSize, &message);
            printLine(ok ? stdout : stderr, message);
            return ok ? 0 : 1;
        }
        case SimArgs::Action::Serve:
            break;
    }

    QList<std::pair<QHostAddress, quint16>> addresses = args.listens;
    // Without any --listen, the single host and port from the arguments are used.
    if (addresses.isEmpty()) addresses.append({args.host, args.port});
    // One server per address, each a printer of its own that serves connections side by side.
    std::vector<std::unique_ptr<SimServer>> servers;
    // The countdown lives in main's frame, which outlasts app.exec, so the lambdas may hold it by
    // reference.
    int waiting = static_cast<int>(addresses.size());
    for (const auto& [host, port] : addresses) {
        auto server = std::make_unique<SimServer>(
            SimServer::Options{args.closeAfterLines, args.refuse, args.reportPath});
        server->out = [](const QString& line) { printLine(stdout, line); };
        server->err = [](const QString& line) { printLine(stderr, line); };
        if (!server->listen(host, port)) {
            printLine(stderr,
                      simtext::kCannotListen.arg(hostPortText(host, port), server->errorString()));
            // Returning here destroys the servers already listening, so no printer keeps running
            // after a failed address.
            return 1;
        }
        printLine(stdout, simtext::kListening.arg(hostPortText(server->address(), server->port())));
        if (args.once) {
            // Each address serves one connection; the last one ends the program.
            auto served = std::make_shared<bool>(false);
            QObject::connect(server.get(), &SimServer::connectionFinished, &app,
                             [&app, &waiting, served] {
                                 // A server can finish further connections before the quit takes
                                 // effect. The per-server flag keeps each address from counting
                                 // down twice.
                                 if (*served) return;
                                 *served = true;
                                 // Queued, so the quit runs once control is back in the event loop
                                 // rather than inside the socket handling that emitted the signal.
                                 if (--waiting == 0)
                                     QMetaObject::invokeMethod(&app, &QCoreApplication::quit,
                                                               Qt::QueuedConnection);
                             });
        }
        // Keeping each server in the vector holds it alive; otherwise it would be destroyed at the
        // end of the loop and stop listening.
        servers.push_back(std::move(server));
    }
    return app.exec();
}

#include "SimArgs.h"
#include "SimServer.h"
#include "SimTexts.h"
#include "settings/Version.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// Every line goes out at once: scripts and tests read the output while the printer runs.
void printLine(FILE* to, const QString& line) {
    QTextStream(to) << line << '\n';
    std::fflush(to);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tessaron;
    QCoreApplication app(argc, argv);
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

    SimServer server({args.closeAfterLines, args.refuse, args.reportPath});
    server.out = [](const QString& line) { printLine(stdout, line); };
    server.err = [](const QString& line) { printLine(stderr, line); };
    if (!server.listen(args.host, args.port)) {
        printLine(stderr, simtext::kCannotListen.arg(hostPortText(args.host, args.port),
                                                     server.errorString()));
        return 1;
    }
    printLine(stdout, simtext::kListening.arg(hostPortText(server.address(), server.port())));
    if (args.once)
        QObject::connect(&server, &SimServer::connectionFinished, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    return app.exec();
}

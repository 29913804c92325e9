// enginesim: a stand-in capture engine for manual, scripted and benchmark runs. It serves a live,
// changing engine (connections that open, progress and close, history, DNS, UDP, switches, icons,
// interception rules, bodies) over TCP or a Unix-domain socket.
#include "tools/enginesim/live/LiveCommandLine.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimCommandLine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("enginesim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in capture engine serving live traffic."));
    parser.addHelpOption();
    EngineSimCommandLine serverOptions(parser);
    zd::enginesim::LiveCommandLine liveOptions(parser);
    parser.process(app);

    std::optional<QString> fault = serverOptions.read();
    if (!fault)
        fault = liveOptions.read();
    if (fault) {
        std::fprintf(stderr, "enginesim: %s\n", qPrintable(*fault));
        return 2;
    }

    EngineSimServer server(serverOptions.config());
    server.setReplyDelay(serverOptions.replyDelay());
    zd::enginesim::LiveEngine engine(liveOptions.config());
    engine.install(server);
    if (const auto failure = serverOptions.listen(server)) {
        std::fprintf(stderr, "enginesim: %s\n", qPrintable(*failure));
        return 1;
    }
    engine.start();
    const int rc = app.exec();
    engine.stop();
    return rc;
}

// enginesim: a stand-in capture engine for manual, scripted and benchmark runs. It serves a live,
// changing engine (connections that open, progress and close, history, DNS, UDP, switches, icons,
// bodies) over TCP or a Unix-domain socket.
#include "tools/enginesim/live/LiveEngine.h"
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
    const QCommandLineOption tcp(QStringLiteral("tcp"), QStringLiteral("Listen on TCP PORT (0: any free port)."),
                                 QStringLiteral("PORT"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Address to listen on for TCP."),
                                  QStringLiteral("HOST"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption unixPath(QStringLiteral("unix"), QStringLiteral("Listen on the Unix-domain socket PATH."),
                                      QStringLiteral("PATH"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("The password clients must send."),
                                      QStringLiteral("PASSWORD"));
    const QCommandLineOption greeting(QStringLiteral("greeting"), QStringLiteral("Greet with TEXT instead of the engine's token."),
                                      QStringLiteral("TEXT"));
    const QCommandLineOption helloCode(QStringLiteral("hello-code"),
                                       QStringLiteral("Answer the hello with CODE (2 asks for the password)."),
                                       QStringLiteral("CODE"), QStringLiteral("2"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"), QStringLiteral("Delay every reply by MS milliseconds."),
                                   QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption connections(QStringLiteral("connections"),
                                         QStringLiteral("Keep N live connections open."), QStringLiteral("N"),
                                         QStringLiteral("40"));
    const QCommandLineOption churn(QStringLiteral("churn"), QStringLiteral("Close and open N connections a tick."),
                                   QStringLiteral("N"), QStringLiteral("4"));
    const QCommandLineOption history(QStringLiteral("history"), QStringLiteral("Start with N closed connections."),
                                     QStringLiteral("N"), QStringLiteral("300"));
    const QCommandLineOption tickMs(QStringLiteral("tick-ms"), QStringLiteral("One simulation step every MS milliseconds."),
                                    QStringLiteral("MS"), QStringLiteral("1000"));
    const QCommandLineOption iconFolder(QStringLiteral("icon-folder"),
                                        QStringLiteral("Name FOLDER as the icon folder in the information reply."),
                                        QStringLiteral("FOLDER"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the generated traffic."),
                                  QStringLiteral("SEED"), QStringLiteral("1"));
    parser.addOptions({tcp, host, unixPath, password, greeting, helloCode, delay, connections, churn, history,
                       tickMs, iconFolder, seed});
    parser.process(app);

    if (!parser.isSet(tcp) && !parser.isSet(unixPath)) {
        std::fprintf(stderr, "enginesim: give --tcp PORT or --unix PATH\n");
        return 2;
    }

    EngineSimConfig config;
    config.password = parser.value(password);
    config.greeting = parser.value(greeting);
    config.helloCode = parser.value(helloCode).toLongLong();
    EngineSimServer server(config);
    server.setReplyDelay(std::chrono::milliseconds(parser.value(delay).toLongLong()));

    zd::enginesim::LiveEngineConfig live;
    live.seed = parser.value(seed).toULongLong();
    live.openTarget = parser.value(connections).toInt();
    live.churnPerTick = parser.value(churn).toInt();
    live.initialHistory = parser.value(history).toInt();
    live.tickInterval = std::chrono::milliseconds(qMax(1LL, parser.value(tickMs).toLongLong()));
    live.iconFolder = parser.value(iconFolder);
    zd::enginesim::LiveEngine engine(live);
    engine.install(server);

    if (parser.isSet(tcp)) {
        bool ok = false;
        const uint port = parser.value(tcp).toUInt(&ok);
        if (!ok || port > 65535 || !server.listenTcp(parser.value(host), quint16(port))) {
            std::fprintf(stderr, "enginesim: cannot listen on TCP: %s\n", qPrintable(server.errorString()));
            return 1;
        }
        std::printf("listening on tcp %s:%u\n", qPrintable(parser.value(host)), unsigned(server.tcpPort()));
    }
    if (parser.isSet(unixPath)) {
        if (!server.listenUnix(parser.value(unixPath))) {
            std::fprintf(stderr, "enginesim: cannot listen on %s: %s\n", qPrintable(parser.value(unixPath)),
                         qPrintable(server.errorString()));
            return 1;
        }
        std::printf("listening on unix %s\n", qPrintable(server.unixPath()));
    }
    std::fflush(stdout);
    engine.start();
    const int rc = app.exec();
    engine.stop();
    return rc;
}

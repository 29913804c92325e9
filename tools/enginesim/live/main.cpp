// enginesim: a stand-in capture engine for manual, scripted and benchmark runs. It serves a live,
// changing engine (connections that open, progress and close, history, DNS, UDP, switches, icons,
// bodies) over TCP or a Unix-domain socket.
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>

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
    const QCommandLineOption refusalCode(QStringLiteral("refusal-code"),
                                         QStringLiteral("Refuse a wrong password with CODE."), QStringLiteral("CODE"),
                                         QStringLiteral("-3"));
    const QCommandLineOption refusalMessage(QStringLiteral("refusal-message"),
                                            QStringLiteral("Refuse a wrong password with TEXT."), QStringLiteral("TEXT"));
    const QCommandLineOption closeAt(QStringLiteral("close-at"),
                                     QStringLiteral("Close every connection at STEP: before-greeting, after-greeting, "
                                                    "hello or password."),
                                     QStringLiteral("STEP"));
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
    parser.addOptions({tcp, host, unixPath, password, greeting, helloCode, delay, refusalCode, refusalMessage,
                       closeAt, connections, churn, history, tickMs, iconFolder, seed});
    parser.process(app);

    if (!parser.isSet(tcp) && !parser.isSet(unixPath)) {
        std::fprintf(stderr, "enginesim: give --tcp PORT or --unix PATH\n");
        return 2;
    }

    EngineSimConfig config;
    config.password = parser.value(password);
    config.greeting = parser.value(greeting);
    bool helloOk = false, refusalOk = false, delayOk = false;
    config.helloCode = parser.value(helloCode).toLongLong(&helloOk);
    config.refusalCode = parser.value(refusalCode).toLongLong(&refusalOk);
    const qint64 delayMs = parser.value(delay).toLongLong(&delayOk);
    if (!helloOk || !refusalOk || !delayOk || delayMs < 0) {
        std::fprintf(stderr, "enginesim: --hello-code and --refusal-code take an integer, --delay-ms one of 0 or more\n");
        return 2;
    }
    if (parser.isSet(refusalMessage))
        config.refusalMessage = parser.value(refusalMessage);
    if (parser.isSet(closeAt)) {
        using C = EngineSimConfig::CloseAt;
        static const QHash<QString, C> steps = {{QStringLiteral("before-greeting"), C::BeforeGreeting},
                                                {QStringLiteral("after-greeting"), C::AfterGreeting},
                                                {QStringLiteral("hello"), C::OnHello},
                                                {QStringLiteral("password"), C::OnPassword}};
        const auto found = steps.constFind(parser.value(closeAt));
        if (found == steps.constEnd()) {
            std::fprintf(stderr, "enginesim: unknown --close-at step %s\n", qPrintable(parser.value(closeAt)));
            return 2;
        }
        config.closeAt = *found;
    }
    EngineSimServer server(config);
    server.setReplyDelay(std::chrono::milliseconds(delayMs));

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

// enginesim: serves the capture engine's side of the protocol for manual and scripted testing.
#include "tools/enginesim/server/EngineSimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("enginesim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A stand-in capture engine: handshake, commands and placeholder replies."));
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
    parser.addOptions({tcp, host, unixPath, password, greeting, helloCode, delay});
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
    return app.exec();
}

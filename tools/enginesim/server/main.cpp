// enginesim: serves the capture engine's side of the protocol for manual and scripted testing.
#include "tools/enginesim/server/EngineSimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

// Reads the options into an EngineSimConfig, starts the server on the listeners requested, and
// runs the event loop. It returns 2 for a bad command line, 1 when a listener cannot start, and
// otherwise the event loop's result.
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
    const QCommandLineOption refusalCode(QStringLiteral("refusal-code"),
                                         QStringLiteral("Refuse a wrong password with CODE."), QStringLiteral("CODE"),
                                         QStringLiteral("-3"));
    const QCommandLineOption refusalMessage(QStringLiteral("refusal-message"),
                                            QStringLiteral("Refuse a wrong password with TEXT."), QStringLiteral("TEXT"));
    const QCommandLineOption closeAt(QStringLiteral("close-at"),
                                     QStringLiteral("Close every connection at STEP: before-greeting, after-greeting, "
                                                    "hello or password."),
                                     QStringLiteral("STEP"));
    parser.addOptions({tcp, host, unixPath, password, greeting, helloCode, delay, refusalCode, refusalMessage, closeAt});
    // process() prints help and exits on --help, and reports and exits on an unknown option.
    parser.process(app);

    // At least one listener is required; both may be given together.
    if (!parser.isSet(tcp) && !parser.isSet(unixPath)) {
        std::fprintf(stderr, "enginesim: give --tcp PORT or --unix PATH\n");
        return 2;
    }

    EngineSimConfig config;
    // An absent --password or --greeting gives an empty string; an empty greeting means the
    // engine's real token.
    config.password = parser.value(password);
    config.greeting = parser.value(greeting);
    bool helloOk = false;
    bool refusalOk = false;
    bool delayOk = false;
    // toLongLong clears its flag on non-integer text. The defaults "2" and "-3" always parse when
    // the options are absent.
    config.helloCode = parser.value(helloCode).toLongLong(&helloOk);
    config.refusalCode = parser.value(refusalCode).toLongLong(&refusalOk);
    const qint64 delayMs = parser.value(delay).toLongLong(&delayOk);
    // A negative delay is refused, and so is a delay that is not a number.
    if (!helloOk || !refusalOk || !delayOk || delayMs < 0) {
        std::fprintf(stderr, "enginesim: --hello-code and --refusal-code take an integer, --delay-ms one of 0 or more\n");
        return 2;
    }
    // The default message is replaced only when the option is given, so an empty message can still
    // be set on purpose.
    if (parser.isSet(refusalMessage))
        config.refusalMessage = parser.value(refusalMessage);
    if (parser.isSet(closeAt)) {
        using C = EngineSimConfig::CloseAt;
        const QString step = parser.value(closeAt);
        const std::pair<QLatin1StringView, C> steps[] = {{QLatin1StringView("before-greeting"), C::BeforeGreeting},
                                                         {QLatin1StringView("after-greeting"), C::AfterGreeting},
                                                         {QLatin1StringView("hello"), C::OnHello},
                                                         {QLatin1StringView("password"), C::OnPassword}};
        // The match is exact and case-sensitive: "Hello" is rejected with exit code 2.
        const auto found = std::find_if(std::begin(steps), std::end(steps),
                                        [&step](const auto& s) { return step == s.first; });
        if (found == std::end(steps)) {
            std::fprintf(stderr, "enginesim: unknown --close-at step %s\n", qPrintable(step));
            return 2;
        }
        config.closeAt = found->second;
    }
    EngineSimServer server(config);
    // The delay is applied through setReplyDelay rather than carried in the config.
    server.setReplyDelay(std::chrono::milliseconds(delayMs));

    if (parser.isSet(tcp)) {
        bool ok = false;
        // The port is range-checked before narrowing to quint16, so 70000 is refused instead of
        // wrapping. Port 0 lets the server choose one.
        const uint port = parser.value(tcp).toUInt(&ok);
        if (!ok || port > 65535 || !server.listenTcp(parser.value(host), quint16(port))) {
            std::fprintf(stderr, "enginesim: cannot listen on TCP: %s\n", qPrintable(server.errorString()));
            return 1;
        }
        // This prints the port actually bound, which matters when 0 was asked for.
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
    // A script reading stdout through a pipe sees the listening lines before exec() blocks, since
    // piped stdout is fully buffered.
    std::fflush(stdout);
    return app.exec();
}

/*
 * Declares the simulator's shared options on a parser, then checks and stores their values for the
 * server. The constructor must run before the parser processes the command line, read()
 * afterwards, and listen() only after read() has succeeded. read() stops at the first bad value
 * and assigns its members only once every check has passed, so a failed read leaves earlier
 * results as they were.
 */
#include "tools/enginesim/server/EngineSimCommandLine.h"

#include <QCommandLineParser>

#include <chrono>
#include <cstdio>

namespace {

// A day: longer than any test waits, and far from what the clock's nanoseconds can hold.
constexpr qint64 kLongestDelayMs = 24LL * 3600 * 1000;

} // namespace

// --host, --hello-code, --delay-ms and --refusal-code carry defaults, so they always have a value;
// the others are empty unless given.
EngineSimCommandLine::EngineSimCommandLine(QCommandLineParser& parser)
    : m_parser(parser),
      m_tcp(QStringLiteral("tcp"), QStringLiteral("Listen on TCP PORT (0: any free port)."), QStringLiteral("PORT")),
      m_host(QStringLiteral("host"), QStringLiteral("Address to listen on for TCP."), QStringLiteral("HOST"),
             QStringLiteral("127.0.0.1")),
      m_unix(QStringLiteral("unix"), QStringLiteral("Listen on the Unix-domain socket PATH."), QStringLiteral("PATH")),
      m_password(QStringLiteral("password"), QStringLiteral("The password clients must send."),
                 QStringLiteral("PASSWORD")),
      m_greeting(QStringLiteral("greeting"), QStringLiteral("Greet with TEXT instead of the engine's token."),
                 QStringLiteral("TEXT")),
      m_helloCode(QStringLiteral("hello-code"), QStringLiteral("Answer the hello with CODE (2 asks for the password)."),
                  QStringLiteral("CODE"), QStringLiteral("2")),
      m_delay(QStringLiteral("delay-ms"), QStringLiteral("Delay every reply by MS milliseconds."), QStringLiteral("MS"),
              QStringLiteral("0")),
      m_refusalCode(QStringLiteral("refusal-code"), QStringLiteral("Refuse a wrong password with CODE."),
                    QStringLiteral("CODE"), QStringLiteral("-3")),
      m_refusalMessage(QStringLiteral("refusal-message"), QStringLiteral("Refuse a wrong password with TEXT."),
                       QStringLiteral("TEXT")),
      m_closeAt(QStringLiteral("close-at"),
                QStringLiteral("Close every connection at STEP: before-greeting, after-greeting, hello or password."),
                QStringLiteral("STEP")) {
    parser.addOptions({m_tcp, m_host, m_unix, m_password, m_greeting, m_helloCode, m_delay, m_refusalCode,
                       m_refusalMessage, m_closeAt});
}

std::optional<QString> EngineSimCommandLine::read() {
    const QCommandLineParser& p = m_parser;
    // At least one place to listen is required, and both may be given.
    if (!p.isSet(m_tcp) && !p.isSet(m_unix))
        return QStringLiteral("give --tcp PORT or --unix PATH");

    EngineSimConfig config;
    // An unset --password or --greeting reads as an empty string; the server sends the engine's
    // token for an empty greeting.
    config.password = p.value(m_password);
    config.greeting = p.value(m_greeting);
    bool helloOk = false, refusalOk = false, delayOk = false;
    // Each number has its own ok flag, so text such as "2x" is an error rather than 0. The default
    // "2" makes the server ask clients for the password.
    config.helloCode = p.value(m_helloCode).toLongLong(&helloOk);
    config.refusalCode = p.value(m_refusalCode).toLongLong(&refusalOk);
    const qint64 delayMs = p.value(m_delay).toLongLong(&delayOk);
    if (!helloOk || !refusalOk)
        return QStringLiteral("--hello-code and --refusal-code take an integer");
    // Example: 86400001 is one past kLongestDelayMs and is refused, while 0 means no delay.
    if (!delayOk || delayMs < 0 || delayMs > kLongestDelayMs)
        return QStringLiteral("--delay-ms takes an integer from 0 to %1").arg(kLongestDelayMs);
    // The message is replaced only when the option is given; otherwise the config's default stays.
    if (p.isSet(m_refusalMessage))
        config.refusalMessage = p.value(m_refusalMessage);
    if (p.isSet(m_closeAt)) {
        using C = EngineSimConfig::CloseAt;
        const QString step = p.value(m_closeAt);
        // Step names must match exactly in lower case; anything else is an error naming the given
        // text.
        if (step == QLatin1String("before-greeting"))
            config.closeAt = C::BeforeGreeting;
        else if (step == QLatin1String("after-greeting"))
            config.closeAt = C::AfterGreeting;
        else if (step == QLatin1String("hello"))
            config.closeAt = C::OnHello;
        else if (step == QLatin1String("password"))
            config.closeAt = C::OnPassword;
        else
            return QStringLiteral("unknown --close-at step %1").arg(step);
    }

    std::optional<quint16> port;
    if (p.isSet(m_tcp)) {
        bool ok = false;
        // toUInt refuses signs and text, and the bound keeps the narrowing to quint16 exact. Port
        // 0 is kept and lets the system choose a free port.
        const uint value = p.value(m_tcp).toUInt(&ok);
        if (!ok || value > 65535)
            return QStringLiteral("--tcp takes a port from 0 to 65535");
        port = quint16(value);
    }

    // Every check has passed, so only now are the members set.
    m_config = config;
    m_replyDelay = std::chrono::milliseconds(delayMs);
    m_tcpHost = p.value(m_host);
    m_tcpPort = port;
    m_unixPath = p.isSet(m_unix) ? std::optional<QString>(p.value(m_unix)) : std::nullopt;
    return std::nullopt;
}

// TCP is opened first, and if it fails the Unix socket is not tried.
std::optional<QString> EngineSimCommandLine::listen(EngineSimServer& server) const {
    if (m_tcpPort) {
        if (!server.listenTcp(m_tcpHost, *m_tcpPort))
            return QStringLiteral("cannot listen on TCP: %1").arg(server.errorString());
        // The printed port is the one the server reports, so with --tcp 0 it is the port actually
        // chosen.
        std::printf("listening on tcp %s:%u\n", qPrintable(m_tcpHost), unsigned(server.tcpPort()));
    }
    if (m_unixPath) {
        if (!server.listenUnix(*m_unixPath))
            return QStringLiteral("cannot listen on %1: %2").arg(*m_unixPath, server.errorString());
        std::printf("listening on unix %s\n", qPrintable(server.unixPath()));
    }
    // Flushing lets a script reading a pipe see the lines at once instead of when the buffer
    // fills.
    std::fflush(stdout);
    return std::nullopt;
}

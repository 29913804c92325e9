#pragma once

#include "platform/Queue.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QCommandLineOption>
#include <QString>

#include <optional>

class QCommandLineParser;

// The command-line options every front end of the simulator shares: where to listen (--tcp PORT
// with --host, --unix PATH) and how the handshake and replies behave (--password, --greeting,
// --hello-code, --delay-ms, --refusal-code, --refusal-message, --close-at). Numbers are checked,
// never read as zero.
//
// Use: construct it on the parser before parsing (it adds its options), parse, then read().
class EngineSimCommandLine {
public:
    explicit EngineSimCommandLine(QCommandLineParser& parser);

    // Reads the options from the parsed command line; the text of the first fault, if any.
    std::optional<QString> read();

    const EngineSimConfig& config() const { return m_config; }
    zd::Duration replyDelay() const { return m_replyDelay; }
    QString tcpHost() const { return m_tcpHost; }
    std::optional<quint16> tcpPort() const { return m_tcpPort; }
    std::optional<QString> unixPath() const { return m_unixPath; }

    // Listens where the options say and prints one "listening on ..." line for each place to
    // standard output; the text of the failure, if any.
    std::optional<QString> listen(EngineSimServer& server) const;

private:
    QCommandLineParser& m_parser;
    QCommandLineOption m_tcp, m_host, m_unix, m_password, m_greeting, m_helloCode, m_delay,
        m_refusalCode, m_refusalMessage, m_closeAt;

    EngineSimConfig m_config;
    zd::Duration m_replyDelay{0};
    QString m_tcpHost;
    std::optional<quint16> m_tcpPort;
    std::optional<QString> m_unixPath;
};

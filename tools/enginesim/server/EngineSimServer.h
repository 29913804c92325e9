#pragma once

#include "platform/Queue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A stand-in for the capture engine's side of the protocol: listens on TCP or a Unix-domain socket,
// greets each client, runs the hello / password handshake, and answers every command through a
// table of reply handlers that later code can replace one command at a time. Faults can be
// injected for tests, and every packet that arrives is logged with its arrival time.
//
// The server runs on a serial queue of its own; every method may be called from any thread.

struct EngineSimRequest {
    qint64 session = 0;
    quint64 cmd = 0;
    qint64 id = 0;
    QJsonObject data;
};

struct EngineSimReply {
    qint64 code = 1;
    std::optional<QString> message;
    QJsonObject data; // every code-1 reply carries "d", even {}
};

// Builds the reply to one command; nothing means the engine stays quiet about it.
using EngineSimHandler = std::function<std::optional<EngineSimReply>(const EngineSimRequest&)>;

struct EngineSimLogEntry {
    std::chrono::steady_clock::time_point at;
    qint64 session = 0;
    std::optional<quint64> cmd; // absent for handshake packets and pings
    qint64 code = 0;
    qint64 id = 0;
    std::optional<QString> message;
    std::optional<QJsonObject> data;
};

struct EngineSimConfig {
    enum class CloseAt {
        Never,
        BeforeGreeting, // accept, then close without a word
        AfterGreeting,  // greet, then close
        OnHello,        // close instead of answering the hello
        OnPassword,     // close instead of answering the password
    };

    QString password;
    QString greeting; // empty: the engine's real greeting token
    // How the hello is answered: 2 asks for the password; anything else refuses with that code.
    qint64 helloCode = 2;
    std::optional<QString> helloMessage;
    // The refusal of a wrong password.
    qint64 refusalCode = -3;
    QString refusalMessage = QStringLiteral("Password does not match");
    CloseAt closeAt = CloseAt::Never;
    // How long the answer to the password (acceptance or refusal) waits, as a slow engine's does.
    zd::Duration handshakeDelay{0};
};

class EngineSimServer {
public:
    explicit EngineSimServer(EngineSimConfig config = {});
    ~EngineSimServer();
    EngineSimServer(const EngineSimServer&) = delete;
    EngineSimServer& operator=(const EngineSimServer&) = delete;

    // Port 0 picks a free port; tcpPort() tells which.
    bool listenTcp(const QString& host, quint16 port);
    // Replaces a stale socket file left at `path`.
    bool listenUnix(const QString& path);
    quint16 tcpPort() const;
    QString unixPath() const;
    QString errorString() const;

    void setConfig(const EngineSimConfig& config);
    EngineSimConfig config() const;

    // Replaces the reply handler of one command (nothing: the command becomes unknown, -4).
    void setHandler(quint64 cmd, EngineSimHandler handler);
    // The command numbers the engine knows.
    static const std::vector<quint64>& knownCommands();

    // Faults.
    void setReplyDelay(zd::Duration delay);
    void setSilent(bool silent);                // read and log, answer nothing
    // While held, connections are accepted but nobody is greeted, so no handshake can start;
    // releasing greets every connection still open, in the order they came.
    void holdGreetings(bool held);
    void dropConnections();                     // close every client connection
    void sendMalformedFrame();                  // to every established client
    void sendOversizedFrame();                  // over 4 MiB without a delimiter
    void sendPing(qint64 code = 777);           // code 777 or 888, no command
    void push(const QJsonObject& packet);       // an unsolicited packet, sent as given

    std::vector<EngineSimLogEntry> log() const;
    void clearLog();
    int sessionCount() const;
    int establishedCount() const;

private:
    class Core;
    zd::QueuePtr m_queue;
    Core* m_core = nullptr; // lives on m_queue's thread
};

#pragma once

#include "platform/Queue.h"
#include "tools/enginesim/live/SimRules.h"
#include "tools/enginesim/server/EngineSimServer.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace zd {
class Timer;
}

namespace zd::enginesim {

struct Entry;

struct LiveEngineConfig {
    quint64 seed = 1;
    // Live connections kept open; each tick opens and closes a few around this number.
    int openTarget = 40;
    int churnPerTick = 4;
    // Closed connections already in the history when the engine starts.
    int initialHistory = 300;
    int historyLimit = 20000;
    int initialUdpFlows = 30;
    // The folder the information reply names for application icons; empty names none.
    QString iconFolder;
    std::chrono::milliseconds tickInterval{1000};
    // JSON bytes of the tunnels of one reply; the rest is left for a later request, so that every
    // frame stays well under the protocol's 4 MiB limit.
    qint64 replyBudget = 3000000;
    // Every this many ticks the engine reads its profile again, dropping the rules added at run
    // time; 0 never.
    int profileReloadTicks = 0;
    // The engine's start, seconds since 1970. Absent: this computer's clock less the simulated
    // uptime once the initial records are made, so that the engine's times read as the time of
    // day, as a real engine's do.
    std::optional<double> serviceStartTime;
    // The switches at start: traffic capture (bodies of new connections are recorded) and MitM
    // (new HTTPS connections to hosts a MitM pattern covers are decrypted).
    bool recording = true;
    bool mitm = false;
    // How many ids in a hundred carry bodies over 1 MiB and over the engine's limit.
    SimBodyShares bodyShares;
    // HTTP connections in a hundred with texts hard to show (TrafficGenerator::setOddTextsPercent).
    int oddTextsPercent = 0;
};

// The simulated engine's changing state and the reply handlers that serve it: live connections
// that open, progress and close into a history with rising end ids, traffic totals, DNS records,
// UDP flows, the recording and MitM switches, the DNS and UDP pushes, icons, the interception
// rules (SimRules) and the bodies of every connection (SimBodies: -9 for one over the engine's
// limit, -10 for a connection the engine does not have or recorded no body of).
//
// Times follow this computer's clock: the records made before the engine starts lie in the past,
// and each tick's new connections start at the present. The history keeps every connection that
// ended; the engine keeps no bodies of one opened while capture was off. An HTTPS connection is decrypted
// when MitM is on and a MitM pattern covers its host (the records made before the start only
// need the pattern); asked for the body of one that was not, the engine hands over the TLS bytes
// it relayed, as it does for SOCK and TCP connections.
//
// History requests (t=8, every "cmd" form) are answered in end-id order, except "last_count",
// which counts from the highest ids down (before "before" when given). "has_more" tells whether
// the engine holds records older than what the reply covers, or whether the reply was cut.
//
// Thread-safe: handlers run on the server's queue, ticks on a queue of their own.
class LiveEngine {
public:
    explicit LiveEngine(LiveEngineConfig config = {});
    ~LiveEngine();
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    // Serves every command this engine answers through `server`, and pushes through it.
    void install(EngineSimServer& server);
    // Ticks every config.tickInterval (scaled by the time scale) until stop().
    void start();
    void stop();
    // One step: connections open, progress and close; pushes go out for what is switched on.
    void tick();

    // The reply to one command, as a handler gives it; nothing for commands it leaves alone.
    std::optional<EngineSimReply> reply(quint64 cmd, const QJsonObject& data);

    // Unsolicited packets, sent to every established client.
    void pushIncrement();                       // 51: connections that changed since last time
    void pushTunnelSnapshot(int perChunk);      // 53: every live connection, in chunks
    void pushUdpSnapshot(int perChunk);         // 55: every UDP flow, in chunks

    // The engine reads its profile again: rules added at run time are gone.
    void reloadProfile();

    // A reply frame of the given command and data, as the engine sends it.
    static QJsonObject packet(quint64 cmd, const QJsonObject& data);

    // State, for tests.
    int openCount() const;
    int historyCount() const;
    QList<qint64> openIds() const;
    qint64 newestEndId() const;
    // The bytes a body request for the connection hands over (the recorded message: its header
    // block and body); empty when there are none or the request is refused.
    QByteArray recordedMessage(qint64 tunnelId, bool request) const;
    bool recording() const;
    bool mitm() const;
    bool dnsPushOn() const;
    bool udpPushOn() const;
    int dynamicDnsCount() const;
    QJsonArray mitmHosts() const;
    QJsonArray rules(const QString& family) const; // "header", "body", "mock" or "url"

private:
    struct State;
    // Under the state lock; unsolicited packets to send afterwards go to `outgoing`.
    std::optional<EngineSimReply> replyLocked(quint64 cmd, const QJsonObject& data,
                                              QList<QJsonObject>& outgoing);
    QList<QJsonObject> incrementPackets();
    QList<QJsonObject> tunnelChunks(int perChunk) const;
    QList<QJsonObject> udpChunks(int perChunk) const;
    void send(const QList<QJsonObject>& packets);
    // A live or ended connection by id, under the state lock.
    const Entry* findEntry(qint64 id) const;

    LiveEngineConfig m_config;
    std::unique_ptr<State> d;
    mutable std::mutex m_lock;
    EngineSimServer* m_server = nullptr;
    zd::QueuePtr m_queue;
    std::shared_ptr<zd::Timer> m_timer;
};

} // namespace zd::enginesim

#pragma once

// Stand-ins for a processer's surroundings: a connection whose transport records every packet the
// processer sends, and a recorder of the model notifications with the thread they came on.

#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataProcesser.h"
#include "link/client/YKComPacket.h"
#include "link/client/ZVComTransport.h"
#include "link/devices/ZVBoardConnection.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace proctest {

struct SentCommand {
    quint64 cmd = 0;
    QJsonObject data;
    std::chrono::steady_clock::time_point at;
};

class RecordingTransport : public ZVComTransport {
public:
    qint64 id_() override { return m_next++; }
    void sendPacket(const YKComPacket& packet) override {
        if (onSend)
            onSend(packet);
        std::lock_guard guard(m_lock);
        m_sent.push_back({packet.cmd(), packet.data().value_or(QJsonObject()), std::chrono::steady_clock::now()});
    }
    // Called on the sending thread as each packet goes out, before it is recorded.
    std::function<void(const YKComPacket&)> onSend;
    std::vector<SentCommand> sent() const {
        std::lock_guard guard(m_lock);
        return m_sent;
    }
    // Commands with this number, in order.
    std::vector<SentCommand> sent(quint64 cmd) const {
        std::vector<SentCommand> matching;
        for (const SentCommand& c : sent())
            if (c.cmd == cmd)
                matching.push_back(c);
        return matching;
    }
    int count(quint64 cmd) const { return int(sent(cmd).size()); }
    void clear() {
        std::lock_guard guard(m_lock);
        m_sent.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<SentCommand> m_sent;
    std::atomic<qint64> m_next{1};
};

class FakeConnection : public ZVBoardConnection {
public:
    explicit FakeConnection(std::optional<bool> icons = std::nullopt) : m_icons(icons) {}
    void startWithReceiver(const std::shared_ptr<ZVComTransportReceiver>& receiver) override {
        ++starts;
        m_receiver = receiver;
    }
    void stop() override { ++stops; }
    std::shared_ptr<ZVComTransport> transport() const override { return m_transport; }
    std::optional<bool> supportsProcessIcons() const override { return m_icons; }

    RecordingTransport& recorder() { return *m_transport; }
    std::shared_ptr<ZVComTransportReceiver> receiver() const { return m_receiver.lock(); }

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};

private:
    std::shared_ptr<RecordingTransport> m_transport = std::make_shared<RecordingTransport>();
    std::weak_ptr<ZVComTransportReceiver> m_receiver;
    std::optional<bool> m_icons;
};

struct Posted {
    QString name;
    bool onMain = false;
    const void* sender = nullptr;
    QVariantMap userInfo;
};

class NotificationRecorder {
public:
    explicit NotificationRecorder(const QStringList& names) {
        for (const QString& name : names) {
            m_tokens.push_back(zd::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const zd::Notification& n) {
                    std::lock_guard guard(m_lock);
                    m_posted.push_back({n.name, QThread::currentThread() == qApp->thread(), n.sender,
                                        n.userInfo});
                }));
        }
    }
    std::vector<Posted> posted() const {
        std::lock_guard guard(m_lock);
        return m_posted;
    }
    QStringList names() const {
        QStringList list;
        for (const Posted& p : posted())
            list.append(p.name);
        return list;
    }
    bool allOnMain() const {
        for (const Posted& p : posted())
            if (!p.onMain)
                return false;
        return true;
    }
    void clear() {
        std::lock_guard guard(m_lock);
        m_posted.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Posted> m_posted;
    std::vector<zd::ObserverToken> m_tokens;
};

inline QStringList allModelNotifications() {
    return {kZQCurrentTunnelRefreshed, kZQCurrentTunnelTruncated, kZQRecentTunnelRefreshed,
            kZQRecentTunnelPageLoaded, kZQFilterStringChanged,    kZQTrafficInfoUpdated,
            kZQMitMStateChanged,       kZQRecorderStateChanged,   kZQMitMHostsRefreshed,
            kZQDNSRefreshed,           kZQUDPRefreshed,           kZQServerErrorReceived,
            kZQDumpRequestReceived,    kZQDumpResponseReceived};
}

inline ZVComMessage reply(qint64 cmd, const QJsonObject& data, qint64 code = 1,
                          const std::optional<QString>& message = std::nullopt) {
    return ZVComMessage::messageWithCommand(cmd, 0, code, message, data);
}

// A connection record as the engine sends it.
inline QJsonObject tunnel(qint64 id, const QString& fromHost = QStringLiteral("127.0.0.1"),
                          const QString& process = QStringLiteral("curl"),
                          const QString& bundle = QString(), qint64 pid = 100) {
    QJsonObject t{{"id", id},
                  {"endId", id},
                  {"type", 1},
                  {"fromHost", fromHost},
                  {"fromPort", 50000},
                  {"host", "example.com"},
                  {"port", 80},
                  {"processName", process},
                  {"processIdentifier", pid},
                  {"t_start", 1.0}};
    if (!bundle.isEmpty())
        t.insert("bundleIdentifier", bundle);
    return t;
}

inline QJsonArray tunnels(qint64 firstId, int count) {
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(tunnel(firstId + i));
    return array;
}

inline QJsonObject udpFlow(qint64 id, const QString& bundle = QString()) {
    QJsonObject f{{"id", id}, {"fromHost", "127.0.0.1"}, {"fromPort", 5353}, {"host", "8.8.8.8"},
                  {"port", 53}, {"processName", "mDNSResponder"}, {"t_time", 2.0}};
    if (!bundle.isEmpty())
        f.insert("bundleIdentifier", bundle);
    return f;
}

// The ids of a list's records, in the list's order.
template <typename RecordPtr>
QList<qint64> idsOf(const QList<RecordPtr>& list) {
    QList<qint64> ids;
    for (const auto& record : list)
        ids.append(record->id_());
    return ids;
}

// Runs queued main-thread work until the condition holds. Generous by default: it returns as soon
// as the condition holds, and a loaded machine running the whole suite in parallel can be many
// times slower than one test alone.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

inline void drainMain() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A processer fed replies straight through processPacket() on the main thread, so that every main
// step runs inline. The test class calls the three steps from its initTestCase(), init() and
// cleanup() slots.
struct DirectProcesser {
    std::shared_ptr<ZVDataProcesser> p;
    QTemporaryDir cacheHome; // icon lookups may create the cache folder

    void useOwnCacheHome() { qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8()); }
    void createProcesser() { p = ZVDataProcesser::create(); }
    void dropProcesser() {
        drainMain();
        p.reset();
    }
};

} // namespace proctest

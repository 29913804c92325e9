#pragma once

// What the board's tests share: a screen large enough for a board window, settings kept in a
// folder of their own, a board host that records the analytics events, and a simulated engine
// on loopback TCP. The inspector's tests use it too.

#include "engine/localization/ZVBoard.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "link/devices/ZQDeviceConnection.h"
#include "platform/Clock.h"
#include "platform/Queue.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace boardtest {

// Returns once every block posted to the main queue before the call has run: a pass a view
// scheduled, and whatever it would have reported, has been handled.
inline void drainMainQueue()
{
    bool reached = false;
    zd::Queue::main()->async([&reached] { reached = true; });
    QTRY_VERIFY(reached);
}

struct LoggedEvent {
    QString name;
    QVariantMap parameters;
};

class EventHost final : public ZVBoardEventHost {
public:
    void boardLogEvent(const QString& name, const std::optional<QVariantMap>& parameters) override
    {
        std::lock_guard guard(m_lock);
        m_events.push_back({name, parameters.value_or(QVariantMap())});
    }
    std::vector<LoggedEvent> events() const
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    // "name" or "name:reason", in order.
    QStringList summary() const
    {
        QStringList list;
        for (const LoggedEvent& e : events()) {
            const QString reason = e.parameters.value(QStringLiteral("reason")).toString();
            list << (reason.isEmpty() ? e.name : e.name + u':' + reason);
        }
        return list;
    }
    int count(const QString& name) const { return int(summary().filter(name).size()); }

private:
    mutable std::mutex m_lock;
    std::vector<LoggedEvent> m_events;
};

// Installs a recording host for one scope.
class ScopedEventHost {
public:
    ScopedEventHost() { ZVBoard::setHost(host); }
    ~ScopedEventHost() { ZVBoard::setHost({}); }
    std::shared_ptr<EventHost> host = std::make_shared<EventHost>();
};

// Settings of this test run only, emptied by clear().
class SettingsSandbox {
public:
    SettingsSandbox()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    }
    void clear() { QSettings().clear(); }

private:
    QTemporaryDir m_dir;
};

// The surroundings of a live board test: the run's settings, emptied before each test, time
// running four times faster, and a recording board host. The slots of the same names call these.
class LiveTestEnvironment {
public:
    void initTestCase() { m_settings = std::make_unique<SettingsSandbox>(); }
    void cleanupTestCase() { m_settings.reset(); }
    void init()
    {
        m_settings->clear();
        m_scale = std::make_unique<zd::ScopedTimeScale>(0.25);
        events = std::make_unique<ScopedEventHost>();
    }
    void cleanup()
    {
        events.reset();
        m_scale.reset();
    }

    // A time scale of the test's own in place of the one init() set. The old one goes first:
    // each restores the scale it found, so the other order would leave init()'s scale behind,
    // for this test and for every later one.
    void rescale(double factor)
    {
        m_scale.reset();
        m_scale = std::make_unique<zd::ScopedTimeScale>(factor);
    }

    std::unique_ptr<ScopedEventHost> events;

private:
    std::unique_ptr<SettingsSandbox> m_settings;
    std::unique_ptr<zd::ScopedTimeScale> m_scale;
};

// A simulated engine serving on loopback TCP, and the id a board window gives it.
struct LiveEngineSim {
    std::unique_ptr<EngineSimServer> server;
    std::unique_ptr<zd::enginesim::LiveEngine> engine;
    QString idString;

    // The server asks for `config.password`, or `password` where that is empty; the id always
    // names `password`.
    [[nodiscard]] bool start(const QString& password, EngineSimConfig config = {},
                             zd::enginesim::LiveEngineConfig live = {})
    {
        if (config.password.isEmpty())
            config.password = password;
        server = std::make_unique<EngineSimServer>(config);
        engine = std::make_unique<zd::enginesim::LiveEngine>(live);
        engine->install(*server);
        if (!server->listenTcp(QStringLiteral("127.0.0.1"), 0))
            return false;
        idString = QStringLiteral("REM127.0.0.1:%1@%2").arg(server->tcpPort()).arg(password);
        return true;
    }

    // Connects `p` to this engine with `password` and waits until its client is connected. The
    // handshake is a few round trips, yet a loaded machine under the sanitizers may take seconds.
    [[nodiscard]] bool connect(ZVDataProcesser& p, const QString& password) const
    {
        p.connectWith(ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), server->tcpPort(), password));
        return QTest::qWaitFor([&] { return p.connectStatus() == ZVDataProcesser::StatusConnected; }, 20000);
    }

    // The engine stops first, then `dropViews` releases whatever shows the board, so that nothing
    // asks the processer again once it is gone; the server closes before the engine that answers
    // for it.
    void stop(const std::function<void()>& dropViews = {})
    {
        if (engine)
            engine->stop();
        if (dropViews)
            dropViews();
        if (!idString.isEmpty())
            ZVDataManager::removeId(idString);
        QTest::qWait(20);
        server.reset();
        engine.reset();
        idString.clear();
    }
};

} // namespace boardtest

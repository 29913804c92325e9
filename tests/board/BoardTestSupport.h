#pragma once

// What the board's tests share: a screen large enough for a board window, settings kept in a
// folder of their own, and a board host that records the analytics events.

#include "engine/localization/ZVBoard.h"

#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <vector>

namespace boardtest {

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

} // namespace boardtest

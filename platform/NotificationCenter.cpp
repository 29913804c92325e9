#include "NotificationCenter.h"

#include <algorithm>

namespace zd {

struct ObserverToken::Entry {
    QString name;
    const void* sender = nullptr;
    NotificationCenter::Handler handler;
    // Held while the handler runs and while the entry is being removed, so that removal waits
    // out a call under way on another thread; recursive so that a handler may remove itself or
    // post what it observes.
    std::recursive_mutex callMutex;
    bool alive = true;
};

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept
{
    if (this != &other) {
        reset();
        m_center = other.m_center;
        m_entry = std::move(other.m_entry);
        other.m_center = nullptr;
    }
    return *this;
}

void ObserverToken::reset()
{
    if (!m_entry)
        return;
    m_center->remove(m_entry);
    m_entry.reset();
    m_center = nullptr;
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers held in static objects may unregister during process exit.
    static auto* center = new NotificationCenter;
    return *center;
}

ObserverToken NotificationCenter::addObserver(const QString& name, const void* sender, Handler handler)
{
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = name;
    entry->sender = sender;
    entry->handler = std::move(handler);
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    return ObserverToken(this, std::move(entry));
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    std::vector<std::shared_ptr<ObserverToken::Entry>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries) {
            if (e->name == name && (e->sender == nullptr || e->sender == sender))
                targets.push_back(e);
        }
    }
    if (targets.empty())
        return;
    const Notification note{name, sender, userInfo};
    for (const auto& e : targets) {
        std::lock_guard call(e->callMutex);
        if (e->alive)
            e->handler(note);
    }
}

void NotificationCenter::remove(const std::shared_ptr<ObserverToken::Entry>& entry)
{
    {
        std::lock_guard lock(m_mutex);
        m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), entry), m_entries.end());
    }
    std::lock_guard call(entry->callMutex);
    entry->alive = false;
}

} // namespace zd

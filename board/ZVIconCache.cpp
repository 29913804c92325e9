#include "board/ZVIconCache.h"

#include "engine/util/ZVICONImageManager.h"

ZVIconCache::ZVIconCache(const QSizeF& size, Arrived arrived) : m_size(size), m_arrived(std::move(arrived))
{
    m_storedObserver = zd::NotificationCenter::defaultCenter().addObserver(
        kZVIconStoredNotification, &ZVICONImageManager::sharedInstance(),
        [this](const zd::Notification& n) { iconStored(n.userInfo.value(QStringLiteral("key")).toString()); });
}

ZVIconCache::~ZVIconCache()
{
    *m_alive = false;
}

QImage ZVIconCache::icon(const QString& key)
{
    if (key.isEmpty())
        return {};
    const auto cached = m_icons.constFind(key);
    if (cached != m_icons.constEnd())
        return cached.value();
    if (!m_pending.contains(key))
        request(key);
    return m_icons.value(key);
}

bool ZVIconCache::request(const QString& key)
{
    const quint64 ticket = ++m_nextTicket;
    m_pending.insert(key, ticket);
    std::weak_ptr<bool> alive = m_alive;
    // A picture at hand comes back inside this call: it is kept without announcing it, since the
    // caller is about to show it.
    m_answering = true;
    ZVICONImageManager::sharedInstance().loadICONofBundleId(key, m_size, [this, alive, key, ticket](const QImage& image) {
        if (!alive.expired())
            deliver(key, ticket, image);
    });
    m_answering = false;
    return !m_pending.contains(key);
}

void ZVIconCache::deliver(const QString& key, quint64 ticket, const QImage& image)
{
    const auto pending = m_pending.constFind(key);
    if (pending == m_pending.constEnd() || pending.value() != ticket)
        return;
    m_pending.erase(pending);
    m_icons.insert(key, image);
    if (!m_answering && m_arrived)
        m_arrived(key);
}

void ZVIconCache::iconStored(const QString& key)
{
    if (!m_icons.contains(key) && !m_pending.contains(key))
        return;
    // The picture shown so far stays until the new one is read.
    if (request(key) && m_arrived)
        m_arrived(key);
}

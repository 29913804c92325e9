#pragma once

#include "platform/NotificationCenter.h"

#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

// One view's client icons by icon key, as the shared icon store delivers them. Each key is asked
// of the store once and its picture kept; when the store announces an icon stored for a key this
// view knows, the key is asked again, so a stand-in shown before the engine sent the icon gives
// way to it. `arrived` runs on the main thread whenever a key's picture arrives. Main thread.
class ZVIconCache {
public:
    using Arrived = std::function<void(const QString& key)>;

    ZVIconCache(const QSizeF& size, Arrived arrived);
    ZVIconCache(const ZVIconCache&) = delete;
    ZVIconCache& operator=(const ZVIconCache&) = delete;
    ~ZVIconCache();

    // The picture as far as delivered (null until then). The first call for a key asks the store,
    // which answers at once when it has the picture at hand; later calls read the cache only.
    QImage icon(const QString& key);

private:
    // True when the store answered at once.
    bool request(const QString& key);
    void deliver(const QString& key, quint64 ticket, const QImage& image);
    void iconStored(const QString& key);

    QSizeF m_size;
    Arrived m_arrived;
    QHash<QString, QImage> m_icons;
    // Keys asked and not yet answered, with the number of their latest request: an answer to an
    // older request (one made before the icon was stored) is dropped.
    QHash<QString, quint64> m_pending;
    quint64 m_nextTicket = 0;
    bool m_answering = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    zd::ObserverToken m_storedObserver;
};

#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class QObject;

// The client icons a table's rows show, by icon key, as far as the icon store has delivered
// them. Painting asks for a key's picture and gets what is at hand at once: a question while no
// load of the key is under way asks the store for a 32 x 32 picture, and when the store has to
// load it, the owner hears of the key on its arrival, so that it can repaint the rows showing it.
//
// Main thread. Owned by (a member of) `owner`; an arrival after the owner is gone does nothing.
class ZVClientIconCache {
public:
    using Arrived = std::function<void(const QString& key)>;

    ZVClientIconCache(QObject* owner, Arrived arrived);

    // The picture of `key` delivered so far (null while it loads).
    QImage icon(const QString& key) const;

private:
    void deliver(const QString& key, const QImage& image);

    QPointer<QObject> m_owner;
    Arrived m_arrived;
    mutable QHash<QString, QImage> m_icons;
    mutable QSet<QString> m_requests; // asked of the store, not yet delivered
};

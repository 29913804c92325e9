#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <list>
#include <mutex>
#include <optional>

// A named, thread-safe key-value cache of byte strings bounded by a total cost. When an insertion
// takes the total past the limit, the least recently used entries are dropped until it fits
// again; the entry just inserted is never dropped by its own insertion, so one entry costlier
// than the whole limit is kept, alone, until the next insertion. Nothing goes to disk.
class ZVByteCache {
public:
    ZVByteCache(QString name, qint64 totalCostLimit);
    ZVByteCache(const ZVByteCache&) = delete;
    ZVByteCache& operator=(const ZVByteCache&) = delete;

    const QString& name() const { return m_name; }
    qint64 totalCostLimit() const { return m_totalCostLimit; }

    // Replaces any entry under the same key; the new entry becomes the most recently used.
    void setObject(const QString& key, const QByteArray& value, qint64 cost);
    // A hit counts as a use.
    std::optional<QByteArray> object(const QString& key);

    qint64 totalCost() const;
    qsizetype count() const;

private:
    struct Entry {
        QString key;
        QByteArray value;
        qint64 cost = 0;
    };
    using Order = std::list<Entry>; // most recently used first

    const QString m_name;
    const qint64 m_totalCostLimit;
    mutable std::mutex m_lock;
    Order m_order;
    QHash<QString, Order::iterator> m_index;
    qint64 m_totalCost = 0;
};

/*
 * Keeps entries in a list ordered most recently used first, with a hash from each key to its list
 * node, so a lookup, a move to the front and a removal each touch one node; one mutex guards the
 * list, the index and the running cost together. setObject drops any old entry for the key, pushes
 * the new one to the front, then evicts from the back; object moves a hit to the front.
 */
#include "engine/processer/ZVByteCache.h"

#include <algorithm>

ZVByteCache::ZVByteCache(QString name, qint64 totalCostLimit)
    : m_name(std::move(name)), m_totalCostLimit(std::max<qint64>(0, totalCostLimit)) {}

void ZVByteCache::setObject(const QString& key, const QByteArray& value, qint64 cost) {
    // A negative cost counts as 0, so an insertion never lowers the running total.
    cost = std::max<qint64>(0, cost);
    // The evicted bytes are released after the lock: a large body's free need not hold readers.
    Order evicted;
    {
        std::lock_guard guard(m_lock);
        if (const auto found = m_index.constFind(key); found != m_index.constEnd()) {
            m_totalCost -= (*found)->cost;
            // Splicing moves the old node into `evicted` without copying its bytes, and the key is
            // removed from the index before the new iterator is stored.
            evicted.splice(evicted.end(), m_order, *found);
            m_index.remove(key);
        }
        m_order.push_front(Entry{key, value, cost});
        m_index.insert(key, m_order.begin());
        m_totalCost += cost;
        // The size check spares the entry just pushed: with limit 100, inserting cost 150 into an
        // empty cache evicts nothing and leaves the total at 150.
        while (m_totalCost > m_totalCostLimit && m_order.size() > 1) {
            const auto oldest = std::prev(m_order.end());
            m_totalCost -= oldest->cost;
            m_index.remove(oldest->key);
            evicted.splice(evicted.end(), m_order, oldest);
        }
    }
}

std::optional<QByteArray> ZVByteCache::object(const QString& key) {
    std::lock_guard guard(m_lock);
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return std::nullopt;
    // Splice keeps the node's iterator valid, so the index entry still points at it after the
    // move.
    m_order.splice(m_order.begin(), m_order, *found);
    return (*found)->value;
}

qint64 ZVByteCache::totalCost() const {
    std::lock_guard guard(m_lock);
    return m_totalCost;
}

qsizetype ZVByteCache::count() const {
    std::lock_guard guard(m_lock);
    return m_index.size();
}

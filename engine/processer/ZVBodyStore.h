#pragma once

#include "engine/processer/ZVByteCache.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The recorded request and response bodies one board received, in memory only: a thread-safe
// cache named "ZVBodyStore" bounded by the sum of the body lengths, which drops the least recently
// used bodies when a new one would pass the limit (a single body over the whole limit is kept
// alone). Keys are "q<id>" for a request body, "s<id>" for a response body. Bodies are written on
// the connection's delivering queue and read on the main thread. The store's address is the
// board's identity in the body and error notifications.
class ZVBodyStore {
public:
    using Completion = std::function<void(const std::optional<QByteArray>&)>;

    static constexpr qint64 kDefaultByteLimit = 33554432; // 32 MiB

    explicit ZVBodyStore(qint64 byteLimit = kDefaultByteLimit);
    ZVBodyStore(const ZVBodyStore&) = delete;
    ZVBodyStore& operator=(const ZVBodyStore&) = delete;

    static QString keyFor(bool request, qint64 record);

    // Empty data stores nothing; a newer body replaces the one under the same key.
    void storeRequestData(const QByteArray& data, qint64 record);
    void storeResponseData(const QByteArray& data, qint64 record);

    // Looks up at once, on the calling thread; the completion gets the result later on the main
    // queue, never inline. A null completion gets nothing.
    void readDataForRecord(qint64 record, bool request, Completion completion) const;
    void readRequestDataForRecord(qint64 record, Completion completion) const;
    void readResponseDataForRecord(qint64 record, Completion completion) const;
    // The stored body, looked up on the calling thread.
    std::optional<QByteArray> dataForRecord(qint64 record, bool request) const;

    qint64 byteLimit() const { return m_cache.totalCostLimit(); }
    qint64 totalBytes() const { return m_cache.totalCost(); }
    ZVByteCache& cache() { return m_cache; }

private:
    void store(const QByteArray& data, bool request, qint64 record);

    // Lookups refresh an entry's recency, which changes the cache even through a const store.
    mutable ZVByteCache m_cache;
};

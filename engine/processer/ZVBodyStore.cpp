#include "engine/processer/ZVBodyStore.h"

#include "platform/Queue.h"

ZVBodyStore::ZVBodyStore(qint64 byteLimit) : m_byteLimit(byteLimit), m_cache(byteLimit) {}

QString ZVBodyStore::keyFor(bool request, qint64 record) {
    return (request ? QStringLiteral("q") : QStringLiteral("s")) + QString::number(record);
}

void ZVBodyStore::storeRequestData(const QByteArray& data, qint64 record) {
    store(data, true, record);
}

void ZVBodyStore::storeResponseData(const QByteArray& data, qint64 record) {
    store(data, false, record);
}

void ZVBodyStore::store(const QByteArray& data, bool request, qint64 record) {
    if (data.isEmpty())
        return;
    std::lock_guard guard(m_lock);
    // A body larger than the whole limit is refused by the cache (and deleted by it).
    m_cache.insert(keyFor(request, record), new QByteArray(data), data.size());
}

std::optional<QByteArray> ZVBodyStore::dataForRecord(qint64 record, bool request) const {
    std::lock_guard guard(m_lock);
    if (const QByteArray* data = m_cache.object(keyFor(request, record)))
        return *data;
    return std::nullopt;
}

void ZVBodyStore::readDataForRecord(qint64 record, bool request, Completion completion) const {
    if (!completion)
        return;
    auto data = dataForRecord(record, request);
    zd::Queue::main()->async([completion = std::move(completion), data = std::move(data)] {
        completion(data);
    });
}

qint64 ZVBodyStore::totalBytes() const {
    std::lock_guard guard(m_lock);
    return m_cache.totalCost();
}

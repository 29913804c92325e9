/*
 * Keeps request and response bodies in one byte-bounded cache, keyed by kind and record id. Stores
 * go straight to the cache with the body length as cost; reads either return at once or post the
 * looked-up result to the main queue.
 */
#include "engine/processer/ZVBodyStore.h"

#include "platform/Queue.h"

ZVBodyStore::ZVBodyStore(qint64 byteLimit) : m_cache(QStringLiteral("ZVBodyStore"), byteLimit) {}

QString ZVBodyStore::keyFor(bool request, qint64 record) {
    // Record 42 gives "q42" for its request body and "s42" for its response body, so the two never
    // share a key.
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
    // The cost is the byte length, which is what the cache's limit sums.
    m_cache.setObject(keyFor(request, record), data, data.size());
}

std::optional<QByteArray> ZVBodyStore::dataForRecord(qint64 record, bool request) const {
    return m_cache.object(keyFor(request, record));
}

void ZVBodyStore::readDataForRecord(qint64 record, bool request, Completion completion) const {
    if (!completion)
        return;
    auto data = dataForRecord(record, request);
    // The lookup happens before posting, so the completion sees the body as it was at call time.
    zd::Queue::main()->async([completion = std::move(completion), data = std::move(data)] {
        completion(data);
    });
}

void ZVBodyStore::readRequestDataForRecord(qint64 record, Completion completion) const {
    readDataForRecord(record, true, std::move(completion));
}

void ZVBodyStore::readResponseDataForRecord(qint64 record, Completion completion) const {
    readDataForRecord(record, false, std::move(completion));
}

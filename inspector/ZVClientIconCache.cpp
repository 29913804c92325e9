/*
 * Keeps the client icons fetched from the shared icon store, keyed by string, and asks the store
 * for a 32 x 32 picture the first time a key is wanted. A picture the store hands back during the
 * call is kept and returned at once. A later answer goes through deliver, which stores it and
 * calls the owner's callback.
 */
#include "inspector/ZVClientIconCache.h"

#include "engine/util/ZVICONImageManager.h"

#include <memory>

ZVClientIconCache::ZVClientIconCache(QObject* owner, Arrived arrived) : m_owner(owner), m_arrived(std::move(arrived))
{
}

QImage ZVClientIconCache::icon(const QString& key) const
{
    // While a load of the key is under way it is not asked for again, and whatever picture is
    // stored, or a null one, is returned.
    if (m_requests.contains(key))
        return m_icons.value(key);
    // The store answers at once when it has the picture at hand (so a picture it got since is
    // taken up), else later on the main thread.
    struct Call {
        bool answering = true;
        bool delivered = false;
        QImage image;
    };
    const auto call = std::make_shared<Call>();
    QPointer<QObject> owner = m_owner;
    auto* self = const_cast<ZVClientIconCache*>(this);
    ZVICONImageManager::sharedInstance().loadICONofBundleId(key, QSizeF(32, 32), [owner, self, key, call](const QImage& image) {
        if (call->answering) {
            call->delivered = true;
            call->image = image;
            return;
        }
        if (owner)
            self->deliver(key, image);
    });
    // From here on the callback treats an answer as late and sends it to deliver instead of into
    // call.
    call->answering = false;
    if (call->delivered) {
        m_icons.insert(key, call->image);
        return call->image;
    }
    m_requests.insert(key);
    return m_icons.value(key);
}

void ZVClientIconCache::deliver(const QString& key, const QImage& image)
{
    m_requests.remove(key);
    const QImage previous = m_icons.value(key);
    // The same picture again (equal cacheKey) is dropped without calling back, so the owner does
    // not repaint for nothing.
    if (!previous.isNull() && previous.cacheKey() == image.cacheKey())
        return;
    m_icons.insert(key, image);
    if (m_arrived)
        m_arrived(key);
}

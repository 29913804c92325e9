#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zd {

struct Notification {
    QString name;
    // Who posted: compared by address only, never dereferenced by the centre.
    const void* sender = nullptr;
    QVariantMap userInfo;
};

class NotificationCenter;

// Keeps one observer registered; destroying or resetting it removes the observer. Once removal
// has returned the observer is not called again, even by a delivery already under way. Removal
// waits for a call under way on another thread, so a handler must not wait (a sync to the main
// queue, say) for the thread that may remove it.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&&) noexcept = default;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { reset(); }

    void reset();
    bool isActive() const { return static_cast<bool>(m_entry); }

private:
    friend class NotificationCenter;
    struct Entry;
    ObserverToken(NotificationCenter* center, std::shared_ptr<Entry> entry)
        : m_center(center), m_entry(std::move(entry)) {}
    NotificationCenter* m_center = nullptr;
    std::shared_ptr<Entry> m_entry;
};

// Named notifications, delivered synchronously on the posting thread to every observer of the
// name whose sender filter is null ("any sender") or equal to the sender.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    [[nodiscard]] ObserverToken addObserver(const QString& name, const void* sender, Handler handler);
    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});

private:
    friend class ObserverToken;
    void remove(const std::shared_ptr<ObserverToken::Entry>& entry);

    std::mutex m_mutex;
    std::vector<std::shared_ptr<ObserverToken::Entry>> m_entries;
};

} // namespace zd

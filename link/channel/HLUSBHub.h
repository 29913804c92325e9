#pragma once

#include "HLUSBChannel.h"

#include "platform/Error.h"
#include "platform/Queue.h"

#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Posted on the default centre with the hub as sender: the new table entry (the "Attached"
// broadcast as the daemon sent it), or {"MessageType": "Detached", "DeviceID": number}.
inline const QString HLUSBDeviceDidAttachNotification =
    QStringLiteral("HLUSBDeviceDidAttachNotification");
inline const QString HLUSBDeviceDidDetachNotification =
    QStringLiteral("HLUSBDeviceDidDetachNotification");

// The program's view of the USB multiplexing daemon: one listening connection, a bounded table
// of the attached devices fed by its "Attached" and "Detached" broadcasts (each announced by a
// notification), and connections to a TCP port of an attached device.
//
// The shared hub listens at once on the main queue and again 1 s after every failure or end for
// as long as it lives. A plain hub listens only when asked. Opens (a blocking connect of up to the
// connect time-out each) and first requests run on the hub's own serial queue, so no caller waits
// for the daemon. Broadcasts, listen and connection results and end callbacks run on the listen's
// queue (the main queue when the hub does not listen).
//
// When the last holder lets a hub go, its listen ends without any callback, the table empties and
// connections already under way carry on.
class HLUSBHub : public std::enable_shared_from_this<HLUSBHub> {
public:
    using ErrorCallback = std::function<void(const zd::Error& error)>;
    using StartCallback =
        std::function<void(const zd::Error& error, std::shared_ptr<HLIOChannel> stream)>;

    static constexpr qsizetype kMaxAttachedDevices = 64;
    static constexpr quint64 kMaxAttachedBytes = 1048576;
    static constexpr quint64 kMaxEntryBytes = 262144;
    static constexpr double kSharedRestartDelay = 1;

    static std::shared_ptr<HLUSBHub> sharedHub();
    static std::shared_ptr<HLUSBHub> create();
    ~HLUSBHub();
    HLUSBHub(const HLUSBHub&) = delete;
    HLUSBHub& operator=(const HLUSBHub&) = delete;

    // Listens unless a listen exists. The start callback runs at most once, when "Listen"
    // succeeds or the listen fails; the end callback at most once, when the listening connection
    // ends.
    void listenOnQueue(zd::QueuePtr queue, ErrorCallback onStart, ErrorCallback onEnd);
    // The start callback gets the connected stream to `port` of the device, or the failure; the
    // end callback runs once when that stream ends (not when the open itself failed).
    void connectToDevice(qint64 deviceID, qint32 port, StartCallback onStart, ErrorCallback onEnd);
    QVariantList attachedDevices() const;

    void startSharedListener();
    void scheduleSharedListenerRestart();
    void clearChannelIfCurrent(const std::shared_ptr<HLUSBChannel>& channel);
    void handleBroadcastPacket(const QVariant& packet, const std::shared_ptr<HLUSBChannel>& from);

    void stopListening();
    bool isListenerActive() const;

    // The port as "Connect" sends it: its two bytes swapped.
    static quint16 portNumberForPort(quint16 port);

private:
    struct Entry {
        QVariantMap packet;
        QVariant deviceID;
        quint64 bytes;
    };

    HLUSBHub();
    static void openListen(const std::weak_ptr<HLUSBHub>& hub,
                           const std::shared_ptr<HLUSBChannel>& channel, const zd::QueuePtr& queue,
                           quint64 generation);
    void removeDevice(const QVariant& deviceID); // caller holds the lock
    void forgetListen(bool dropQueue);           // the end of the hub and stopListening

    mutable std::recursive_mutex lock_;
    std::shared_ptr<HLUSBChannel> channel_;
    zd::QueuePtr listenerQueue_;
    std::vector<ErrorCallback> listenerStartWaiters_;
    std::vector<ErrorCallback> listenerEndWaiters_;
    // Oldest first, each with the size it is charged.
    std::vector<Entry> attachedDevices_;
    quint64 attachedDeviceSnapshotBytes_ = 0;
    quint64 listenerLifecycleGeneration_ = 0;
    bool listenerStarted_ = false;
    bool sharedListenerRetryScheduled_ = false;
    bool listenerRestartAllowed_ = true;
    zd::QueuePtr connectionWorkQueue_;
};

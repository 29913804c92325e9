#pragma once

#include "link/devices/ZQADBHelper.h"

#include "platform/Queue.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtGlobal>

#include <functional>
#include <memory>

class HLUSBHub;

// One attached device the connect window offers. A plain value: two lists compare equal exactly
// when they show the same devices in the same order with the same names.
struct ZQDeviceInfo {
    enum Kind : quint64 {
        KindIOS = 0,     // attached over USB, reached through the multiplexer
        KindAndroid = 1, // reached through the debug bridge tool
    };

    quint64 kind = KindIOS;
    // iOS: the multiplexer's device number in decimal; Android: the serial.
    QString identifier;
    // iOS: "DeviceName", else "ProductType", else "iOS Device"; Android: the model, else
    // "Android Device".
    QString name;
    // iOS: the device number (qint64), the device id of a USB connection; Android: the serial.
    QVariant payload;

    ZQDeviceInfo() = default;
    ZQDeviceInfo(quint64 k, QString ident, QString n, QVariant p)
        : kind(k), identifier(std::move(ident)), name(std::move(n)), payload(std::move(p)) {}

    bool isAndroid() const { return kind != KindIOS; }
    // What keeps a selection across refreshes: the kind and the identifier, nothing else.
    QString key() const { return QString::number(kind) + QLatin1Char(':') + identifier; }
    bool isSameDevice(const ZQDeviceInfo& other) const
    {
        return kind == other.kind && identifier == other.identifier;
    }
    bool operator==(const ZQDeviceInfo& other) const
    {
        return kind == other.kind && identifier == other.identifier && name == other.name &&
               payload == other.payload;
    }
    bool operator!=(const ZQDeviceInfo& other) const { return !(*this == other); }
};

using ZQDeviceList = QList<ZQDeviceInfo>;

// Keeps the list of attached devices while the connect window shows: iOS devices from the shared
// USB multiplexer hub's table, then Android devices from the debug bridge tool. Refreshes when
// started, on every attach and detach report of the hub, and every 2 s; each fresh list goes to
// the handler on the main thread, also when it did not change (compare with ==).
//
// Refreshes run on the serial queue "ZQ.DeviceDiscovery.adb" because the tool may take seconds.
// Triggers are coalesced: at most one refresh runs and one more waits, so a hanging tool does not
// pile up work. Lists of an earlier start, or arriving after stop(), are never delivered.
//
// start, stop and refresh are called on the main thread.
class ZQDeviceDiscovery : public std::enable_shared_from_this<ZQDeviceDiscovery> {
public:
    using Handler = std::function<void(const ZQDeviceList& devices)>;

    // Where the devices come from. The defaults are the shared hub and the bridge tool; tests
    // give their own.
    struct Sources {
        // Sender of the attach and detach notifications and owner of the iOS table.
        std::function<std::shared_ptr<HLUSBHub>()> hub;
        std::function<QList<ZQADBDevice>()> listAndroidDevices;
        std::function<void()> startAndroidServer;
    };

    static constexpr double kRefreshInterval = 2.0; // seconds

    // The one discovery the program uses, made on first use.
    static std::shared_ptr<ZQDeviceDiscovery> sharedDiscovery();
    // A discovery of its own, for tests and tools.
    static std::shared_ptr<ZQDeviceDiscovery> create(Sources sources);
    static Sources defaultSources();
    ~ZQDeviceDiscovery();
    ZQDeviceDiscovery(const ZQDeviceDiscovery&) = delete;
    ZQDeviceDiscovery& operator=(const ZQDeviceDiscovery&) = delete;

    // Starts or restarts: stops first, then begins a new generation delivering to `handler`.
    void startWithHandler(Handler handler);
    // No handler call follows until the next start.
    void stop();
    // Asks for one refresh; does nothing before the first start or after stop().
    void refresh();

    quint64 currentGeneration() const;
    bool isRunning() const;
    // The last delivered list (main thread).
    ZQDeviceList currentDevices() const { return m_currentDevices; }

    // The merged list: every hub record in the hub's order, then every Android device.
    static ZQDeviceList devicesFrom(const QVariantList& attachedDevices,
                                    const QList<ZQADBDevice>& androidDevices);

private:
    struct Private;
    // What the refresh queue reads; shared with the queued work so that the work never holds the
    // discovery itself.
    struct State;
    explicit ZQDeviceDiscovery(Sources sources);
    void deliver(quint64 generation, const ZQDeviceList& devices);

    Sources m_sources;
    std::shared_ptr<State> m_state;
    zd::QueuePtr m_adbQueue;

    // Main thread only.
    std::unique_ptr<Private> d;
    Handler m_handler;
    ZQDeviceList m_currentDevices;
};

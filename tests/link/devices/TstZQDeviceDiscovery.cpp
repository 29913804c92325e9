/*
 * Tests ZQDeviceDiscovery, which merges the iOS devices attached to a USB hub with an Android list
 * from injected functions, and delivers each merged list on the main thread. AndroidSource plays
 * the Android side: mutex-guarded gates hold its server start or list call on the refresh queue
 * until the test opens them. Rig wires a hub over a test daemon and the source into one discovery.
 * On destruction, Rig stops the discovery, then opens the gates, so no call stays blocked. The
 * tests cover naming and merging, record equality, refreshes on attach, detach and timer, and that
 * stopped or replaced starts deliver nothing.
 */
#include "link/channel/HLUSBHub.h"
#include "link/devices/ZQDeviceDiscovery.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "tests/common/TestMain.h"
#include "tests/link/channel/FakeUsbmuxd.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace {

// The debug bridge side of discovery, with gates that hold the server start or the device list
// on the refresh queue until the test opens them.
struct AndroidSource {
    // Guards every field of the struct. The tests read the counters through value(), which locks
    // it.
    std::mutex mutex;
    std::condition_variable changed;
    QList<ZQADBDevice> devices;
    // While a gate is true, the matching call waits in pass() until openGates clears it.
    bool serverGateClosed = false;
    bool listGateClosed = false;
    int serverCalls = 0;
    int listCalls = 0;
    // Counts calls currently inside pass(). A test polls it until it reaches 1, which shows a call
    // is under way on the refresh queue.
    int blocked = 0;
    QStringList order;
    // The queue the refreshes run on, for the tests to wait behind them.
    zd::Queue* refreshQueue = nullptr;

    void startServer()
    {
        std::unique_lock lock(mutex);
        ++serverCalls;
        order << QStringLiteral("server");
        pass(lock, serverGateClosed);
    }
    QList<ZQADBDevice> list()
    {
        std::unique_lock lock(mutex);
        ++listCalls;
        order << QStringLiteral("list");
        // Records the queue the list runs on, so a test can later sync behind every refresh queued
        // there.
        refreshQueue = zd::Queue::current();
        pass(lock, listGateClosed);
        return devices;
    }
    // The wait rechecks the gate on each wake-up, so it returns at once when the gate is already
    // open. blocked is raised only while the call is inside pass().
    void pass(std::unique_lock<std::mutex>& lock, bool& gate)
    {
        ++blocked;
        changed.notify_all();
        changed.wait(lock, [&] { return !gate; });
        --blocked;
    }
    void openGates()
    {
        std::lock_guard lock(mutex);
        serverGateClosed = listGateClosed = false;
        changed.notify_all();
    }
    // Takes the field by reference, so it reads the current value under the lock at the moment of
    // the call.
    int value(const int& field)
    {
        std::lock_guard lock(mutex);
        return field;
    }
};

// What one handler received, and whether every list came on the main thread.
struct Deliveries {
    QList<ZQDeviceList> lists;
    // Becomes true if any list ever arrives off the main thread, and stays true.
    bool offMain = false;
    ZQDeviceDiscovery::Handler handler()
    {
        return [this](const ZQDeviceList& devices) {
            offMain |= QThread::currentThread() != QCoreApplication::instance()->thread();
            lists << devices;
        };
    }
};

// Builds an attach message in the shape the daemon broadcasts: a message type, the device number
// and its properties.
QVariantMap attachedDevice(qint64 id, const QVariantMap& properties)
{
    return {{QStringLiteral("MessageType"), QStringLiteral("Attached")},
            {QStringLiteral("DeviceID"), id},
            {QStringLiteral("Properties"), properties}};
}

// One line per device: kind, identifier, name, then payload type and value. For example, an iOS
// device 5 named Phone reads "0|5|Phone|qlonglong=5".
QStringList describe(const ZQDeviceList& devices)
{
    QStringList lines;
    for (const ZQDeviceInfo& d : devices)
        lines << QStringLiteral("%1|%2|%3|%4").arg(d.kind).arg(d.identifier, d.name,
                                                              QString::fromLatin1(d.payload.typeName()) +
                                                                  "=" + d.payload.toString());
    return lines;
}

// A discovery over a plain hub of a stand-in daemon and a gated Android source.
struct Rig {
    FakeUsbmuxd daemon;
    std::shared_ptr<HLUSBHub> hub = HLUSBHub::create();
    std::shared_ptr<AndroidSource> android = std::make_shared<AndroidSource>();
    std::shared_ptr<ZQDeviceDiscovery> discovery;

    // The daemon's socket path is set and the daemon started before the hub listens, so the hub
    // connects to it. Hub errors are ignored. The discovery receives three functions: a hub
    // provider, the Android list and the server start. Each captures its own shared_ptr copy.
    Rig()
    {
        HLUSBChannel::setSocketPathForTesting(daemon.path());
        daemon.start();
        hub->listenOnQueue(zd::Queue::main(), [](const zd::Error&) {}, [](const zd::Error&) {});
        auto source = android;
        auto h = hub;
        discovery = ZQDeviceDiscovery::create(
            {[h] { return h; }, [source] { return source->list(); }, [source] { source->startServer(); }});
    }
    // Stops the discovery first, then opens the gates, so a call blocked in the source can return
    // and hand back a result that is not delivered.
    ~Rig()
    {
        discovery->stop();
        android->openGates();
    }
};

} // namespace

class TstZQDeviceDiscovery : public QObject {
    Q_OBJECT

private slots:
    // The rows set the naming order for iOS: DeviceName, else ProductType, else "iOS Device". An
    // Android device without a model is named "Android Device". iOS entries come before Android
    // ones, and an attach record with no DeviceID is dropped. Kind 0 carries a qlonglong device
    // number and kind 1 a QString serial.
    void listsAreMerged_data()
    {
        QTest::addColumn<QVariantList>("attached");
        QTest::addColumn<QStringList>("android"); // serial|model
        QTest::addColumn<QStringList>("expected");
        const QVariantMap both{{"DeviceName", "Ann's iPhone"}, {"ProductType", "iPhone15,2"}};
        QTest::newRow("device name first") << QVariantList{attachedDevice(5, both)} << QStringList{}
                                           << QStringList{"0|5|Ann's iPhone|qlonglong=5"};
        QTest::newRow("product type without a name")
            << QVariantList{attachedDevice(6, {{"ProductType", "iPad13,1"}})} << QStringList{}
            << QStringList{"0|6|iPad13,1|qlonglong=6"};
        QTest::newRow("neither, no properties at all")
            << QVariantList{QVariantMap{{"DeviceID", 7}}} << QStringList{} << QStringList{"0|7|iOS Device|qlonglong=7"};
        QTest::newRow("android without a model") << QVariantList{} << QStringList{"R58M|"}
                                                 << QStringList{"1|R58M|Android Device|QString=R58M"};
        QTest::newRow("one iOS and two Android, iOS first")
            << QVariantList{attachedDevice(9, both)} << QStringList{"emulator-5554|Pixel_7", "R58M|"}
            << QStringList{"0|9|Ann's iPhone|qlonglong=9", "1|emulator-5554|Pixel_7|QString=emulator-5554",
                           "1|R58M|Android Device|QString=R58M"};
        QTest::newRow("a record without a device number is left out")
            << QVariantList{QVariantMap{{"Properties", both}}, attachedDevice(3, {})} << QStringList{}
            << QStringList{"0|3|iOS Device|qlonglong=3"};
    }

    void listsAreMerged()
    {
        QFETCH(QVariantList, attached);
        QFETCH(QStringList, android);
        QFETCH(QStringList, expected);
        QList<ZQADBDevice> devices;
        for (const QString& line : android)
            devices << ZQADBDevice{line.section('|', 0, 0), line.section('|', 1), true};
        QCOMPARE(describe(ZQDeviceDiscovery::devicesFrom(attached, devices)), expected);
    }

    // Equality compares every field, while isSameDevice and key use only the kind and the
    // identifier, so a renamed device is still the same device.
    void recordsCompareAsValuesAndKeyByKindAndIdentifier()
    {
        const ZQDeviceInfo ios(0, "5", "Phone", qint64(5));
        QCOMPARE(ios, ZQDeviceInfo(0, "5", "Phone", qint64(5)));
        QVERIFY(ios != ZQDeviceInfo(0, "5", "Renamed", qint64(5)));
        QVERIFY(ios.isSameDevice(ZQDeviceInfo(0, "5", "Renamed", qint64(5))));
        // An Android serial that reads like a device number is another device.
        QVERIFY(!ios.isSameDevice(ZQDeviceInfo(1, "5", "Phone", QStringLiteral("5"))));
        QVERIFY(ios.key() != ZQDeviceInfo(1, "5", "Phone", QStringLiteral("5")).key());
    }

    void startDeliversBothKindsOnTheMainThread()
    {
        Rig rig;
        // The hub is ready once the daemon counts one listener. The attached device must reach the
        // hub before the start, so it appears in the first list.
        QTRY_COMPARE(rig.daemon.listeningCount(), 1);
        rig.daemon.broadcast(attachedDevice(5, {{"DeviceName", "Phone"}}));
        QTRY_COMPARE(rig.hub->attachedDevices().size(), 1);
        rig.android->devices = {{"emulator-5554", "Pixel_7", true}, {"R58M", "", true}};

        Deliveries got;
        rig.discovery->startWithHandler(got.handler());
        QTRY_COMPARE(got.lists.size(), 1);
        QCOMPARE(describe(got.lists[0]),
                 (QStringList{"0|5|Phone|qlonglong=5", "1|emulator-5554|Pixel_7|QString=emulator-5554",
                              "1|R58M|Android Device|QString=R58M"}));
        QVERIFY(!got.offMain);
        QCOMPARE(rig.discovery->currentDevices(), got.lists[0]);
        // The server was started before the first list was read.
        QCOMPARE(rig.android->order.mid(0, 2), (QStringList{"server", "list"}));
    }

    // Each attach and each detach must give one more delivery of its own, with no timer involved.
    void attachAndDetachRefreshAtOnce()
    {
        // The 2 s timer is made more than half an hour away: every list below comes from the
        // hub's reports, however slow this machine.
        zd::ScopedTimeScale slow(1000);
        Rig rig;
        QTRY_COMPARE(rig.daemon.listeningCount(), 1);
        Deliveries got;
        rig.discovery->startWithHandler(got.handler());
        QTRY_COMPARE(got.lists.size(), 1);
        QVERIFY(got.lists[0].isEmpty());
        rig.daemon.broadcast(attachedDevice(8, {{"ProductType", "iPhone14,5"}}));
        QTRY_COMPARE(got.lists.size(), 2);
        QCOMPARE(describe(got.lists[1]), QStringList{"0|8|iPhone14,5|qlonglong=8"});
        rig.daemon.broadcast({{"MessageType", "Detached"}, {"DeviceID", 8}});
        QTRY_COMPARE(got.lists.size(), 3);
        QVERIFY(got.lists[2].isEmpty());
    }

    void theTimerRefreshesUntilStopped()
    {
        // The 2 s interval becomes 100 ms, so four lists arrive within a few hundred milliseconds.
        zd::ScopedTimeScale fast(0.05); // 2 s become 100 ms
        Rig rig;
        Deliveries got;
        rig.discovery->startWithHandler(got.handler());
        QTRY_VERIFY(got.lists.size() >= 4);
        rig.discovery->stop();
        const qsizetype delivered = got.lists.size();
        const int listed = rig.android->value(rig.android->listCalls);
        QTest::qWait(400); // four intervals: nothing more may come
        QCOMPARE(got.lists.size(), delivered);
        // A list call already under way at stop may still finish, but its result is not delivered.
        QVERIFY(rig.android->value(rig.android->listCalls) <= listed + 1); // one may have been under way
        QVERIFY(!rig.discovery->isRunning());
    }

    // The server gate holds the first start inside startServer. Two more starts are queued behind
    // it. When the gate opens, only the last start's handler may receive a list, and the second
    // start's server start is skipped.
    void aRestartDeliversOnlyToTheNewHandler()
    {
        Rig rig;
        rig.android->serverGateClosed = true;
        Deliveries first;
        Deliveries second;
        Deliveries third;
        rig.discovery->startWithHandler(first.handler());
        QTRY_COMPARE(rig.android->value(rig.android->blocked), 1); // the first server start runs
        rig.discovery->startWithHandler(second.handler());
        rig.discovery->startWithHandler(third.handler());
        rig.android->openGates();
        QTRY_COMPARE(third.lists.size(), 1);
        // The second start's server start and every earlier refresh were skipped on the queue.
        QCOMPARE(rig.android->value(rig.android->serverCalls), 2);
        QCOMPARE(rig.android->value(rig.android->listCalls), 1);
        QCOMPARE(first.lists.size(), 0);
        QCOMPARE(second.lists.size(), 0);
    }

    // The list gate holds the first start's refresh. The discovery is stopped during that call,
    // and its result must not reach the earlier handler. The new start reads once more, so two
    // list calls in all.
    void aRefreshUnderWayWhenStoppedIsNotDelivered()
    {
        Rig rig;
        rig.android->listGateClosed = true;
        Deliveries before;
        rig.discovery->startWithHandler(before.handler());
        QTRY_COMPARE(rig.android->value(rig.android->blocked), 1);
        rig.discovery->stop();
        rig.android->openGates();
        // The next start's list comes after whatever the stopped refresh posted.
        Deliveries after;
        rig.discovery->startWithHandler(after.handler());
        QTRY_COMPARE(after.lists.size(), 1);
        QCOMPARE(before.lists.size(), 0);
        QCOMPARE(rig.android->value(rig.android->listCalls), 2);
    }

    // While one list call is blocked, 20 refresh calls and 5 attach notifications must add only
    // one more refresh: the blocked list, then exactly one more.
    void triggersWhileTheToolHangsAddOneRefresh()
    {
        // No timer refresh may join in: the 2 s timer is made more than half an hour away.
        zd::ScopedTimeScale slow(1000);
        Rig rig;
        rig.android->listGateClosed = true;
        Deliveries got;
        rig.discovery->startWithHandler(got.handler());
        QTRY_COMPARE(rig.android->value(rig.android->blocked), 1);
        for (int i = 0; i < 20; ++i)
            rig.discovery->refresh();
        for (int i = 0; i < 5; ++i)
            zd::NotificationCenter::defaultCenter().post(HLUSBDeviceDidAttachNotification, rig.hub.get());
        rig.android->openGates();
        QTRY_COMPARE(got.lists.size(), 2);
        // Behind every refresh queued so far, and then behind every list they handed to this
        // thread: a refresh queued per trigger would have read and delivered by then.
        zd::Queue* refreshes = nullptr;
        {
            std::lock_guard lock(rig.android->mutex);
            refreshes = rig.android->refreshQueue;
        }
        QVERIFY(refreshes);
        // An empty synchronous block on the refresh queue returns only after every refresh queued
        // before it has run.
        refreshes->sync([] {});
        bool delivered = false;
        // This async block runs only after every list those refreshes posted to the main queue has
        // been delivered, so the counts below are final.
        zd::Queue::main()->async([&delivered] { delivered = true; });
        QTRY_VERIFY(delivered);
        QCOMPARE(rig.android->value(rig.android->listCalls), 2);
        QCOMPARE(got.lists.size(), 2);
    }
};

ZD_REGISTER_TEST(TstZQDeviceDiscovery)
#include "TstZQDeviceDiscovery.moc"

#include "link/channel/HLPropertyList.h"
#include "link/channel/HLUSBHub.h"
#include "link/channel/HLUSBWriteOperation.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "tests/common/TestMain.h"
#include "tests/link/channel/FakeUsbmuxd.h"

#include <QTest>

#include <cerrno>

namespace {

// What a hub and its callbacks reported; shared so that late reports touch nothing freed.
struct HubLog {
    // One entry per listen start callback, null on success.
    QList<zd::Error> starts;
    QList<zd::Error> ends;
    QList<QVariantMap> attached;
    QList<QVariantMap> detached;
    // Errors from connect start callbacks. stream keeps the last stream handed over, so the rig
    // can close it.
    QList<zd::Error> connectStarts;
    std::shared_ptr<HLIOChannel> stream;
    int connectEnds = 0;
    // Whether the connect's end callback ran after its start callback.
    bool endAfterStart = false;
};

// A plain hub of the stand-in daemon, its notifications written down.
struct HubRig {
    // The observers are registered with this hub as sender, and each appends the notification's
    // userInfo to the log.
    HubRig()
    {
        // Points every channel opened from here on at this daemon's socket.
        HLUSBChannel::setSocketPathForTesting(daemon.path());
        started = daemon.start();
        auto l = log;
        attachToken = zd::NotificationCenter::defaultCenter().addObserver(
            HLUSBDeviceDidAttachNotification, hub.get(),
            [l](const zd::Notification& n) { l->attached.append(n.userInfo); });
        detachToken = zd::NotificationCenter::defaultCenter().addObserver(
            HLUSBDeviceDidDetachNotification, hub.get(),
            [l](const zd::Notification& n) { l->detached.append(n.userInfo); });
    }
    ~HubRig()
    {
        // Closes any stream a connect handed over while the daemon, a later-destroyed member,
        // still exists.
        if (log->stream)
            log->stream->close(true);
    }

    void listen()
    {
        auto l = log;
        hub->listenOnQueue(
            zd::Queue::main(), [l](const zd::Error& e) { l->starts.append(e); },
            [l](const zd::Error& e) { l->ends.append(e); });
    }
    void connect(qint64 device, qint32 port)
    {
        auto l = log;
        hub->connectToDevice(
            device, port,
            [l](const zd::Error& e, std::shared_ptr<HLIOChannel> stream) {
                l->connectStarts.append(e);
                l->stream = std::move(stream);
            },
            [l](const zd::Error&) {
                ++l->connectEnds;
                // Recorded at end time; it is true only if a start had already been reported.
                l->endAfterStart = !l->connectStarts.isEmpty();
            });
    }
    QList<qint64> tableIDs() const
    {
        QList<qint64> ids;
        // Reads each table entry's DeviceID, in table order.
        for (const QVariant& entry : hub->attachedDevices())
            ids.append(entry.toMap().value(QStringLiteral("DeviceID")).toLongLong());
        return ids;
    }

    // Declared before hub and log, so it is built before them and destroyed after them.
    FakeUsbmuxd daemon;
    bool started = false;
    std::shared_ptr<HLUSBHub> hub = HLUSBHub::create();
    std::shared_ptr<HubLog> log = std::make_shared<HubLog>();
    zd::ObserverToken attachToken;
    zd::ObserverToken detachToken;
};

// A broadcast announcing device id. The padding adds a byte string under Properties to enlarge the
// entry.
QVariantMap attached(qint64 id, const QString& name = QStringLiteral("Phone"), qsizetype padding = 0)
{
    QVariantMap properties{{QStringLiteral("DeviceName"), name},
                           {QStringLiteral("ProductType"), QStringLiteral("Model1,1")}};
    if (padding > 0)
        properties.insert(QStringLiteral("Padding"), QByteArray(padding, 'p'));
    return {{QStringLiteral("MessageType"), QStringLiteral("Attached")},
            {QStringLiteral("DeviceID"), id},
            {QStringLiteral("Properties"), properties}};
}

QVariantMap detached(qint64 id)
{
    return {{QStringLiteral("MessageType"), QStringLiteral("Detached")}, {QStringLiteral("DeviceID"), id}};
}

} // namespace

class TstHLUSBHub : public QObject {
    Q_OBJECT
private slots:
    void listenStartsAndAnnouncesAttachAndDetach_data();
    void listenStartsAndAnnouncesAttachAndDetach();
    void reattachMovesTheEntryToTheEnd();
    void tableBounds();
    void ignoredBroadcasts_data();
    void ignoredBroadcasts();
    void secondListenOpensNothing();
    void listenRefused();
    void listenFailsToOpen();
    void listeningConnectionEnds();
    void endedHubReportsNothing();
    void connectRejectsPorts_data();
    void connectRejectsPorts();
    void connectSendsDeviceAndSwappedPort();
    void connectRefused();
    void connectTimesOut();
    void connectHandsTheStreamOver();
    void sharedRestartPolicy();
};

void TstHLUSBHub::listenStartsAndAnnouncesAttachAndDetach_data()
{
    QTest::addColumn<bool>("binary");
    QTest::newRow("XML broadcasts") << false;
    QTest::newRow("binary broadcasts") << true;
}

void TstHLUSBHub::listenStartsAndAnnouncesAttachAndDetach()
{
    QFETCH(bool, binary);
    HubRig rig;
    QVERIFY(rig.started);
    rig.listen();
    // The listener counts as active as soon as listen is called, before the start callback.
    QVERIFY(rig.hub->isListenerActive());
    QTRY_COMPARE(rig.log->starts.size(), 1);
    QVERIFY(rig.log->starts[0].isNull());
    // A single Listen request reached the daemon.
    QCOMPARE(rig.daemon.requests().size(), 1);
    QCOMPARE(rig.daemon.requests()[0].plist.value(QStringLiteral("MessageType")).toString(), QStringLiteral("Listen"));

    rig.daemon.broadcast(attached(5), binary);
    QTRY_COMPARE(rig.log->attached.size(), 1);
    QCOMPARE(rig.log->attached[0], attached(5));
    // The table keeps the whole broadcast dictionary.
    QCOMPARE(rig.hub->attachedDevices(), QVariantList{attached(5)});

    rig.daemon.broadcast(detached(5), binary);
    QTRY_COMPARE(rig.log->detached.size(), 1);
    QCOMPARE(rig.log->detached[0], detached(5));
    QVERIFY(rig.hub->attachedDevices().isEmpty());

    // A device the table never held is announced all the same.
    rig.daemon.broadcast(detached(77), binary);
    QTRY_COMPARE(rig.log->detached.size(), 2);
    QCOMPARE(rig.log->detached[1], detached(77));
    QVERIFY(rig.log->ends.isEmpty());
}

void TstHLUSBHub::reattachMovesTheEntryToTheEnd()
{
    HubRig rig;
    rig.listen();
    QTRY_COMPARE(rig.log->starts.size(), 1);
    rig.daemon.broadcast(attached(5, QStringLiteral("Old")));
    rig.daemon.broadcast(attached(6));
    // Reattaching device 5 drops its old entry and appends the new one after 6.
    rig.daemon.broadcast(attached(5, QStringLiteral("New")));
    QTRY_COMPARE(rig.log->attached.size(), 3);
    QCOMPARE(rig.hub->attachedDevices(), (QVariantList{attached(6), attached(5, QStringLiteral("New"))}));
}

void TstHLUSBHub::tableBounds()
{
    HubRig rig;
    rig.listen();
    QTRY_COMPARE(rig.log->starts.size(), 1);

    // 65 devices: the oldest goes, unannounced.
    for (qint64 id = 1; id <= 65; ++id)
        rig.daemon.broadcast(attached(id));
    QTRY_COMPARE(rig.log->attached.size(), 65);
    QList<qint64> expected;
    for (qint64 id = 2; id <= 65; ++id)
        expected.append(id);
    // The table holds 64 entries, ids 2 to 65.
    QCOMPARE(rig.tableIDs(), expected);
    QVERIFY(rig.log->detached.isEmpty());

    // An entry over 256 KiB as a binary list is neither kept nor announced; the next one is.
    rig.daemon.broadcast(attached(100, QStringLiteral("Big"), 262144));
    rig.daemon.broadcast(attached(101));
    // 66 announcements: the 65 earlier ones plus 101, while 100 was never announced.
    QTRY_COMPARE(rig.log->attached.size(), 66);
    QCOMPARE(rig.log->attached.last().value(QStringLiteral("DeviceID")).toLongLong(), 101);
    QVERIFY(!rig.tableIDs().contains(100));

    // Five entries of 200,000 bytes fill most of 1 MiB: a sixth pushes out the oldest ones.
    for (qint64 id = 201; id <= 206; ++id)
        rig.daemon.broadcast(attached(id, QStringLiteral("Large"), 200000));
    // 65 + 1 + 6 = 72 announcements. Every 200,000-byte entry is announced, even though 201 is
    // later pushed out.
    QTRY_COMPARE(rig.log->attached.size(), 72);
    const QList<qint64> ids = rig.tableIDs();
    // The five newest large entries remain; older entries, small or large, may be gone.
    QCOMPARE(ids.mid(ids.size() - 5), (QList<qint64>{202, 203, 204, 205, 206}));
    QVERIFY(!ids.contains(201));
    qint64 bytes = 0;
    for (const QVariant& entry : rig.hub->attachedDevices())
        bytes += FakeUsbmuxd::binary(entry).size();
    QVERIFY(bytes <= qint64(HLUSBHub::kMaxAttachedBytes));
}

void TstHLUSBHub::ignoredBroadcasts_data()
{
    QTest::addColumn<QVariantMap>("packet");
    // Each variant breaks one field of an otherwise valid broadcast: a textual DeviceID, an
    // unknown MessageType, no MessageType, or a Detached with no DeviceID.
    QVariantMap textID = attached(1);
    textID.insert(QStringLiteral("DeviceID"), QStringLiteral("1"));
    QVariantMap otherType = attached(1);
    otherType.insert(QStringLiteral("MessageType"), QStringLiteral("Paired"));
    QVariantMap noType = attached(1);
    noType.remove(QStringLiteral("MessageType"));
    QVariantMap noID = detached(1);
    noID.remove(QStringLiteral("DeviceID"));
    QTest::newRow("DeviceID as text") << textID;
    QTest::newRow("MessageType Paired") << otherType;
    QTest::newRow("no MessageType") << noType;
    QTest::newRow("detach without DeviceID") << noID;
}

void TstHLUSBHub::ignoredBroadcasts()
{
    QFETCH(QVariantMap, packet);
    HubRig rig;
    rig.listen();
    QTRY_COMPARE(rig.log->starts.size(), 1);
    rig.daemon.broadcast(attached(9));
    rig.daemon.broadcast(packet);
    // Broadcasts arrive in order, so once 10 is announced, the bad packet between has been
    // handled.
    rig.daemon.broadcast(attached(10));
    QTRY_COMPARE(rig.log->attached.size(), 2);
    QVERIFY(rig.log->detached.isEmpty());
    QCOMPARE(rig.tableIDs(), (QList<qint64>{9, 10}));
    // An ignored broadcast leaves the listener running.
    QVERIFY(rig.hub->isListenerActive());
}

void TstHLUSBHub::secondListenOpensNothing()
{
    HubRig rig;
    rig.listen();
    rig.listen(); // before the first has started: answered together
    QTRY_COMPARE(rig.log->starts.size(), 2);
    // Both listens share one daemon connection.
    QCOMPARE(rig.daemon.acceptedCount(), 1);
    rig.listen(); // after: answered at once
    // No QTRY here: the third start is reported during the call.
    QCOMPARE(rig.log->starts.size(), 3);
    for (const zd::Error& e : rig.log->starts)
        QVERIFY(e.isNull());
    QCOMPARE(rig.daemon.acceptedCount(), 1);
    QCOMPARE(rig.daemon.requests().size(), 1);
}

void TstHLUSBHub::listenRefused()
{
    HubRig rig;
    // The daemon answers Listen with code 3.
    rig.daemon.listenReply = 3;
    rig.listen();
    QTRY_COMPARE(rig.log->starts.size(), 1);
    QCOMPARE(rig.log->starts[0], zd::Error(kHLUSBHubErrorDomain, 3, QString()));
    QCOMPARE(rig.log->starts[0].localizedDescription, QStringLiteral("connection refused"));
    QVERIFY(!rig.hub->isListenerActive());
    // The refused connection is closed and no end is reported for it.
    QTRY_COMPARE(rig.daemon.connectionCount(), 0);
    QVERIFY(rig.log->ends.isEmpty());
}

void TstHLUSBHub::listenFailsToOpen()
{
    HubRig rig;
    // With the daemon stopped, the socket file may be gone (ENOENT) or left without a listener
    // (ECONNREFUSED).
    rig.daemon.stop();
    rig.listen();
    QTRY_COMPARE(rig.log->starts.size(), 1);
    QCOMPARE(rig.log->starts[0].domain, zd::kPOSIXErrorDomain);
    QVERIFY(rig.log->starts[0].code == ENOENT || rig.log->starts[0].code == ECONNREFUSED);
    QVERIFY(!rig.hub->isListenerActive());
    QVERIFY(rig.log->ends.isEmpty());
}

void TstHLUSBHub::listeningConnectionEnds()
{
    HubRig rig;
    rig.listen();
    QTRY_COMPARE(rig.log->starts.size(), 1);
    rig.daemon.broadcast(attached(3));
    QTRY_COMPARE(rig.log->attached.size(), 1);
    // The daemon hangs up on the listening connection.
    rig.daemon.closeConnections();
    QTRY_COMPARE(rig.log->ends.size(), 1);
    QVERIFY(!rig.hub->isListenerActive());
    // The table empties without a detach for device 3, and the listen is not started again.
    QVERIFY(rig.hub->attachedDevices().isEmpty());
    QVERIFY(rig.log->detached.isEmpty());
    QCOMPARE(rig.log->starts.size(), 1);
}

void TstHLUSBHub::endedHubReportsNothing()
{
    HubRig rig;
    rig.daemon.listenReply.reset(); // the listen never starts
    rig.listen();
    QTRY_COMPARE(rig.daemon.requests().size(), 1);
    // Drops the rig's hub pointer while the listen still waits for its reply.
    rig.hub.reset();
    // The listening channel is stopped; its end (which closes the socket) reports nothing.
    QTRY_COMPARE(rig.daemon.connectionCount(), 0);
    QVERIFY(rig.log->starts.isEmpty());
    QVERIFY(rig.log->ends.isEmpty());
}

void TstHLUSBHub::connectRejectsPorts_data()
{
    QTest::addColumn<qint32>("port");
    QTest::newRow("0") << 0;
    QTest::newRow("65536") << 65536;
    QTest::newRow("-1") << -1;
}

void TstHLUSBHub::connectRejectsPorts()
{
    QFETCH(qint32, port);
    HubRig rig;
    rig.connect(1, port);
    // Ports outside 1 to 65535 fail at once with EINVAL, before any connection is made.
    QCOMPARE(rig.log->connectStarts, QList<zd::Error>{zd::Error::posix(EINVAL)});
    QCOMPARE(rig.daemon.acceptedCount(), 0);
}

void TstHLUSBHub::connectSendsDeviceAndSwappedPort()
{
    // 8080 is 0x1F90, and swapping its bytes gives 0x901F, which is 36895. 65535, or 0xFFFF, is
    // its own swap.
    QCOMPARE(HLUSBHub::portNumberForPort(8080), quint16(36895));
    HubRig rig;
    // The daemon refuses both connects; only the requests' content matters here.
    rig.daemon.connectReply = 2;
    rig.connect(42, 8080);
    rig.connect(43, 65535);
    QTRY_COMPARE(rig.log->connectStarts.size(), 2);
    QCOMPARE(rig.daemon.requests().size(), 2);
    // Each request comes on a connection of its own, so the daemon may read them in either order.
    QVariantMap byDevice[2];
    for (const auto& request : rig.daemon.requests()) {
        const qint64 device = request.plist.value(QStringLiteral("DeviceID")).toLongLong();
        QVERIFY(device == 42 || device == 43);
        // Index 0 holds device 42 and index 1 holds device 43.
        byDevice[device - 42] = request.plist;
    }
    QCOMPARE(byDevice[0].value(QStringLiteral("MessageType")).toString(), QStringLiteral("Connect"));
    QCOMPARE(byDevice[0].value(QStringLiteral("PortNumber")).toLongLong(), 36895);
    QCOMPARE(byDevice[1].value(QStringLiteral("PortNumber")).toLongLong(), 65535);
}

void TstHLUSBHub::connectRefused()
{
    HubRig rig;
    // Code 2 comes back as the hub domain's unknown device error.
    rig.daemon.connectReply = 2;
    rig.connect(42, 62078);
    QTRY_COMPARE(rig.log->connectEnds, 1);
    QCOMPARE(rig.log->connectStarts.size(), 1);
    QCOMPARE(rig.log->connectStarts[0], zd::Error(kHLUSBHubErrorDomain, 2, QString()));
    QCOMPARE(rig.log->connectStarts[0].localizedDescription, QStringLiteral("unknown device"));
    QVERIFY(rig.log->endAfterStart);
    // No stream is handed over for a refused connect.
    QVERIFY(!rig.log->stream);
}

void TstHLUSBHub::connectTimesOut()
{
    zd::ScopedTimeScale scale(0.01);
    HubRig rig;
    // With no Connect reply, the scaled timeout decides the outcome.
    rig.daemon.connectReply.reset();
    rig.connect(42, 62078);
    QTRY_COMPARE(rig.log->connectEnds, 1);
    QCOMPARE(rig.log->connectStarts, QList<zd::Error>{zd::Error::posix(ETIMEDOUT)});
    QVERIFY(rig.log->endAfterStart);
}

void TstHLUSBHub::connectHandsTheStreamOver()
{
    HubRig rig;
    rig.connect(42, 62078);
    QTRY_COMPARE(rig.log->connectStarts.size(), 1);
    QVERIFY(rig.log->connectStarts[0].isNull());
    // After a success reply, the connection itself becomes the stream to the device's port.
    QVERIFY(rig.log->stream);
    // The stream now reaches the device's port (the stand-in echoes).
    auto echoed = std::make_shared<QByteArray>();
    rig.log->stream->read(4, zd::Queue::main(), [echoed](bool, const QByteArray& data, int) { echoed->append(data); });
    rig.log->stream->write("ping", zd::Queue::main(), nullptr);
    QTRY_COMPARE(*echoed, QByteArray("ping"));
    QCOMPARE(rig.daemon.streamed(), QByteArray("ping"));
    // The connect's end waits until the stream closes.
    QCOMPARE(rig.log->connectEnds, 0);
    rig.log->stream->close(true);
    QTRY_COMPARE(rig.log->connectEnds, 1);
}

void TstHLUSBHub::sharedRestartPolicy()
{
    zd::ScopedTimeScale scale(0.05); // 1 s is 50 ms
    HubRig rig;
    // The shared listener is started directly, not through the rig's listen wrapper, so no starts
    // or ends are logged.
    rig.hub->startSharedListener();
    QTRY_COMPARE(rig.daemon.listeningCount(), 1);
    rig.daemon.broadcast(attached(8));
    QTRY_COMPARE(rig.log->attached.size(), 1);

    // The daemon goes away: the table empties at once and unannounced.
    rig.daemon.stop();
    QTRY_VERIFY(rig.hub->attachedDevices().isEmpty());
    QVERIFY(rig.log->detached.isEmpty());

    // While it answers by hanging up, the hub tries again about once a second.
    QList<double> acceptedAt;
    // Each accepted request is timestamped, then every connection is closed so the listen fails.
    rig.daemon.answer = [&acceptedAt, &rig](const FakeUsbmuxd::Request&) {
        acceptedAt.append(HLUSBWriteOperation::monotonicNow());
        rig.daemon.closeConnections();
        return true;
    };
    QVERIFY(rig.daemon.start());
    QTRY_VERIFY_WITH_TIMEOUT(acceptedAt.size() >= 4, 5000);
    // Gaps of at least 0.8 leave room for timer slack below the one-second retry interval.
    for (qsizetype i = 1; i < acceptedAt.size(); ++i)
        QVERIFY2(acceptedAt[i] - acceptedAt[i - 1] >= 0.8, qPrintable(QString::number(acceptedAt[i] - acceptedAt[i - 1])));

    // Back to normal: it listens again.
    rig.daemon.answer = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(rig.daemon.listeningCount(), 1, 5000);
    rig.daemon.broadcast(attached(9));
    QTRY_COMPARE(rig.log->attached.size(), 2);
    // Device 8 was cleared when the daemon went away, so only 9 remains.
    QCOMPARE(rig.tableIDs(), QList<qint64>{9});
}

ZD_REGISTER_TEST(TstHLUSBHub)
#include "TstHLUSBHub.moc"

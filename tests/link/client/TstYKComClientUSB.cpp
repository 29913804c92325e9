#include "link/channel/HLUSBChannel.h"
#include "link/channel/HLUSBHub.h"
#include "link/client/YKComClientManager.h"
#include "link/client/ZVYKComClientBridge.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "tests/common/TestMain.h"
#include "tests/link/client/RecordingReceiver.h"
#include "tests/link/client/UsbEngineRelay.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QTest>

#include <cerrno>
#include <cstring>

namespace {

const QString kPassword = QStringLiteral("usb-pw");
constexpr qint64 kEnginePort = 6152;

// A client on the USB route: the stand-in daemon, the relay to a simulated engine, a receiver.
struct UsbRig {
    UsbRig()
    {
        EngineSimConfig config;
        config.password = kPassword;
        server = std::make_unique<EngineSimServer>(config);
        listening = server->listenTcp(QStringLiteral("127.0.0.1"), 0);
        HLUSBChannel::setSocketPathForTesting(daemon.path());
        listening = listening && daemon.start();
        relay = std::make_unique<UsbEngineRelay>(daemon, server->tcpPort());
        ZVYKComClientBridge::connectClient(*client, receiver);
    }
    ~UsbRig() { client->stop(); }

    // Starts, and waits until the client's hub hears the daemon's broadcasts.
    bool start(std::optional<qint64> device)
    {
        client->startWithUSBPort(kEnginePort, kPassword, device);
        return QTest::qWaitFor([this] { return daemon.listeningCount() == 1; });
    }
    int connects() const { return int(receiver->events().count(QStringLiteral("connect"))); }

    // Shrinks the 1 s retry and the keep-alive so that the tests run quickly.
    zd::ScopedTimeScale fast{0.05};
    FakeUsbmuxd daemon;
    std::unique_ptr<EngineSimServer> server;
    std::unique_ptr<UsbEngineRelay> relay;
    bool listening = false;
    std::shared_ptr<YKComClientManager> client = YKComClientManager::create();
    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
};

} // namespace

class TstYKComClientUSB : public QObject {
    Q_OBJECT
private slots:
    void reachesTheEngineAndSurvivesUnplugAndReplug();
    void alreadyAttachedDeviceConnectsOnce();
    void anyAttachingDeviceTakesOver();
    void strayAndMalformedFrames();
    void headersFromTheDevice_data();
    void headersFromTheDevice();
    void refusedWriteReportsOnceAndReconnectsOnAttach();
    void detachWithAWritePendingReportsOnceAndReconnects();
    void stopEndsTheRouteSilently();
};

void TstYKComClientUSB::reachesTheEngineAndSurvivesUnplugAndReplug()
{
    UsbRig rig;
    QVERIFY(rig.listening);
    QVERIFY(rig.start(7));
    // Not plugged in yet: the attempts are refused and made again about once a second.
    QTRY_VERIFY(rig.relay->connectDevices.size() >= 2);
    QCOMPARE(rig.receiver->count(), 0);

    rig.relay->plug(7);
    QTRY_COMPARE(rig.connects(), 1);
    QCOMPARE(rig.relay->connectDevices.last(), 7);
    // The device port is the engine's port + 1.
    QCOMPARE(rig.relay->connectPorts.last(), int(HLUSBHub::portNumberForPort(kEnginePort + 1)));
    QTRY_COMPARE(rig.client->state(), quint64(YKComClientManager::StateEstablished));
    // Every packet travelled as one frame of type 3004 tagged with the write tag.
    QVERIFY(rig.relay->clientFrames.size() >= 2);
    QCOMPARE(rig.relay->clientFrames[0].type, quint32(3004));
    QCOMPARE(rig.relay->clientFrames[0].tag, quint32(898));

    const qsizetype before = rig.receiver->count();
    rig.client->requestInfo();
    QTRY_COMPARE(rig.receiver->count(), before + 1);
    QCOMPARE(rig.receiver->events().last(), QStringLiteral("receive t=1 c=1 d={}"));
    QCOMPARE(rig.relay->clientFrames.last().tag, quint32(999));

    rig.relay->unplug(7);
    QTRY_COMPARE(rig.receiver->endReports(), qsizetype(1));
    QCOMPARE(rig.receiver->events().last(), QStringLiteral("disconnect: "));

    // Plugged in again: a new handshake and a new connect event, with nothing asked of the caller.
    rig.relay->plug(7);
    QTRY_COMPARE(rig.connects(), 2);
    QTRY_COMPARE(rig.client->state(), quint64(YKComClientManager::StateEstablished));
    rig.client->requestConfiguration();
    QTRY_COMPARE(rig.receiver->events().last(), QStringLiteral("receive t=2 c=1 d={}"));
    QCOMPARE(rig.receiver->endReports(), qsizetype(1));
}

void TstYKComClientUSB::alreadyAttachedDeviceConnectsOnce()
{
    UsbRig rig;
    rig.relay->plug(7, false);
    QVERIFY(rig.start(7));
    QTRY_COMPARE(rig.connects(), 1);
    // The hub's first announcement of the device being connected changes nothing.
    rig.relay->plug(7);
    QTest::qWait(200);
    QCOMPARE(rig.connects(), 1);
    QCOMPARE(rig.receiver->endReports(), qsizetype(0));
    QCOMPARE(rig.relay->connectDevices, QList<qint64>({7}));
}

void TstYKComClientUSB::anyAttachingDeviceTakesOver()
{
    UsbRig rig;
    QVERIFY(rig.start(std::nullopt));
    // No device chosen: nothing is tried until one attaches.
    QTest::qWait(200);
    QVERIFY(rig.relay->connectDevices.isEmpty());

    rig.relay->plug(3);
    QTRY_COMPARE(rig.connects(), 1);
    QCOMPARE(rig.relay->connectDevices.last(), 3);

    // Another device takes over: the current channel is reported gone, then the new one connects.
    rig.relay->plug(4);
    QTRY_COMPARE(rig.connects(), 2);
    QCOMPARE(rig.relay->connectDevices.last(), 4);
    const QStringList events = rig.receiver->events();
    QCOMPARE(rig.receiver->endReports(), qsizetype(1));
    // The end report comes after the first connect and before the second.
    const qsizetype ended = events.indexOf(QStringLiteral("disconnect: "));
    QVERIFY2(ended >= 0, qPrintable(events.join(QStringLiteral(" | "))));
    QVERIFY2(events.indexOf(QStringLiteral("connect")) < ended, qPrintable(events.join(QStringLiteral(" | "))));
    QVERIFY2(ended < events.lastIndexOf(QStringLiteral("connect")), qPrintable(events.join(QStringLiteral(" | "))));
    QTRY_COMPARE(rig.client->state(), quint64(YKComClientManager::StateEstablished));
}

void TstYKComClientUSB::strayAndMalformedFrames()
{
    UsbRig rig;
    rig.relay->plug(7, false);
    QVERIFY(rig.start(7));
    QTRY_COMPARE(rig.client->state(), quint64(YKComClientManager::StateEstablished));

    // Another type, and a packet frame too short to hold a packet, are skipped.
    rig.relay->sendToClient(framewire::frame(3005, 0, "not for the client") + framewire::frame(3004, 0, "x"));
    const qsizetype before = rig.receiver->count();
    rig.client->requestInfo();
    QTRY_COMPARE(rig.receiver->count(), before + 1);
    QCOMPARE(rig.receiver->endReports(), qsizetype(0));

    rig.relay->sendToClient(framewire::frame(3004, 0, "xx"));
    QTRY_COMPARE(rig.receiver->endReports(), qsizetype(1));
    QCOMPARE(rig.receiver->events().last(), QStringLiteral("disconnect: Malformed communication packet"));
    QTRY_VERIFY(rig.daemon.streams().isEmpty());
}

void TstYKComClientUSB::headersFromTheDevice_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ends");
    // Not a frame of this protocol: the channel ends with the frame layer's error, which has no text.
    QTest::newRow("version 2") << framewire::header(3004, 0, 0, 2) << true;
    // Larger than any packet: skipped as it arrives, never gathered, and the channel goes on.
    QTest::newRow("packet frame over 4 MiB") << framewire::frame(3004, 0, QByteArray(4194305, 'z')) << false;
}

void TstYKComClientUSB::headersFromTheDevice()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ends);
    UsbRig rig;
    rig.relay->plug(7, false);
    QVERIFY(rig.start(7));
    QTRY_COMPARE(rig.client->state(), quint64(YKComClientManager::StateEstablished));

    rig.relay->sendToClient(bytes);
    const qsizetype before = rig.receiver->count();
    rig.client->requestInfo();
    if (ends) {
        QTRY_COMPARE(rig.receiver->endReports(), qsizetype(1));
        QCOMPARE(rig.receiver->events().last(), QStringLiteral("disconnect: "));
        QTRY_VERIFY(rig.daemon.streams().isEmpty());
    } else {
        QTRY_COMPARE(rig.receiver->count(), before + 1);
        QCOMPARE(rig.receiver->events().last(), QStringLiteral("receive t=1 c=1 d={}"));
    }
    QTest::qWait(100);
    QCOMPARE(rig.receiver->endReports(), qsizetype(ends ? 1 : 0));
}

void TstYKComClientUSB::refusedWriteReportsOnceAndReconnectsOnAttach()
{
    UsbRig rig;
    rig.relay->plug(7, false);
    QVERIFY(rig.start(7));
    QTRY_COMPARE(rig.client->state(), quint64(YKComClientManager::StateEstablished));

    // Write completions come on this thread, so none frees a slot while these go out: the
    // channel refuses the one past its limit at once.
    for (int i = 0; i < 80; ++i)
        rig.client->requestInfo();
    QTRY_COMPARE(rig.receiver->endReports(), qsizetype(1));
    QCOMPARE(rig.receiver->events().last(), QStringLiteral("disconnect: ") + QString::fromLocal8Bit(std::strerror(EAGAIN)));
    QTest::qWait(100);
    QCOMPARE(rig.receiver->endReports(), qsizetype(1));

    // The route stays watched: the device coming back connects again.
    rig.relay->unplug(7);
    rig.relay->plug(7);
    QTRY_COMPARE(rig.connects(), 2);
    QCOMPARE(rig.receiver->endReports(), qsizetype(1));
}

void TstYKComClientUSB::detachWithAWritePendingReportsOnceAndReconnects()
{
    UsbRig rig;
    rig.relay->plug(7, false);
    QVERIFY(rig.start(7));
    QTRY_COMPARE(rig.client->state(), quint64(YKComClientManager::StateEstablished));

    // The write's completion cannot come before the detach: both run on this thread.
    rig.client->requestInfo();
    zd::NotificationCenter::defaultCenter().post(HLUSBDeviceDidDetachNotification, rig.client->usbHub().get(),
                                                 {{QStringLiteral("DeviceID"), 7}});
    QTRY_COMPARE(rig.receiver->endReports(), qsizetype(1));
    QCOMPARE(rig.receiver->events().last(), QStringLiteral("disconnect: "));

    rig.relay->unplug(7);
    rig.relay->plug(7);
    QTRY_COMPARE(rig.connects(), 2);
    QCOMPARE(rig.receiver->endReports(), qsizetype(1));
}

void TstYKComClientUSB::stopEndsTheRouteSilently()
{
    UsbRig rig;
    rig.relay->plug(7, false);
    QVERIFY(rig.start(7));
    QTRY_COMPARE(rig.client->state(), quint64(YKComClientManager::StateEstablished));
    rig.client->stop();
    QTRY_VERIFY(rig.daemon.streams().isEmpty());
    // Stopped with a channel: the attach of the device no longer connects it.
    rig.relay->unplug(7);
    rig.relay->plug(7);
    QTest::qWait(200);
    QCOMPARE(rig.connects(), 1);
    QCOMPARE(rig.receiver->endReports(), qsizetype(0));
}

ZD_REGISTER_TEST(TstYKComClientUSB)
#include "TstYKComClientUSB.moc"

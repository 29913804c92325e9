/*
 * Tests that a USB descriptor reaches the engine through a test daemon and UsbEngineRelay, which
 * carries the device's stream to EngineSimServer's TCP port. The relay records which device and
 * port each connect asks for. This shows the descriptor's port 6152 is dialled as the hub's port
 * number for 6153. A second start replaces the connection with no end report, and a stop leaves
 * the daemon with no open streams.
 */
#include "link/channel/HLUSBChannel.h"
#include "link/channel/HLUSBHub.h"
#include "link/client/YKComClientManager.h"
#include "link/devices/ZQDeviceConnection.h"
#include "platform/Clock.h"
#include "tests/common/TestMain.h"
#include "tests/link/client/RecordingReceiver.h"
#include "tests/link/client/UsbEngineRelay.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QTest>

class TstZQDeviceConnectionUSB : public QObject {
    Q_OBJECT
private slots:
    void usbDescriptorReachesTheEngineOnItsPortPlusOne()
    {
        // Timers run at 0.05 of their normal length for this scope, so waits driven by the clock
        // finish sooner.
        zd::ScopedTimeScale fast(0.05);
        EngineSimConfig config;
        config.password = QStringLiteral("pw");
        EngineSimServer server(config);
        QVERIFY(server.listenTcp(QStringLiteral("127.0.0.1"), 0));
        FakeUsbmuxd daemon;
        // The socket path is set before the daemon starts and before any channel is created, so
        // every connection goes to this daemon.
        HLUSBChannel::setSocketPathForTesting(daemon.path());
        QVERIFY(daemon.start());
        UsbEngineRelay relay(daemon, server.tcpPort());
        // Makes device 7 known to the daemon, matching the device ID given to the factory below.
        relay.plug(7, false);

        auto connection = ZQDeviceConnection::connectionToUSBPort(6152, QStringLiteral("pw"), 7);
        auto receiver = std::make_shared<RecordingReceiver>();
        connection->startWithReceiver(receiver);
        QTRY_COMPARE(receiver->events().value(0), QStringLiteral("connect"));
        QCOMPARE(relay.connectDevices, QList<qint64>({7}));
        // The relay receives the hub's port number for 6153, one more than the 6152 the descriptor
        // holds.
        QCOMPARE(relay.connectPorts, QList<int>({int(HLUSBHub::portNumberForPort(6153))}));
        QTRY_COMPARE(server.establishedCount(), 1);

        // Starting again (a reconnect of the board) replaces the connection, without a report.
        connection->startWithReceiver(receiver);
        QTRY_COMPARE(receiver->events().count(QStringLiteral("connect")), 2);
        QCOMPARE(receiver->endReports(), qsizetype(0));
        connection->stop();
        // Waits until the daemon holds no open streams after the stop.
        QTRY_VERIFY(daemon.streams().isEmpty());
    }
};

ZD_REGISTER_TEST(TstZQDeviceConnectionUSB)
#include "TstZQDeviceConnectionUSB.moc"

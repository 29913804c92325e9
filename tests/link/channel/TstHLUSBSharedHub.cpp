#include "link/channel/HLUSBHub.h"
#include "platform/Clock.h"
#include "tests/common/TestMain.h"
#include "tests/link/channel/FakeUsbmuxd.h"

#include <QTest>

// The process-wide hub. It lives until the process ends, so this is the last class to point the
// daemon's path anywhere, and it stops the hub's listening when done.
class TstHLUSBSharedHub : public QObject {
    Q_OBJECT
private slots:
    void oneHubThatListensAtOnce();
};

void TstHLUSBSharedHub::oneHubThatListensAtOnce()
{
    zd::ScopedTimeScale scale(0.05);
    FakeUsbmuxd daemon;
    QVERIFY(daemon.start());
    HLUSBChannel::setSocketPathForTesting(daemon.path());

    auto hub = HLUSBHub::sharedHub();
    QCOMPARE(HLUSBHub::sharedHub(), hub);
    QTRY_COMPARE(daemon.listeningCount(), 1);
    daemon.broadcast({{QStringLiteral("MessageType"), QStringLiteral("Attached")},
                      {QStringLiteral("DeviceID"), 12}});
    QTRY_COMPARE(hub->attachedDevices().size(), 1);

    // Its listen comes back after the daemon's connection ends.
    daemon.closeConnections();
    QTRY_VERIFY(hub->attachedDevices().isEmpty());
    QTRY_COMPARE(daemon.listeningCount(), 1);
    QCOMPARE(daemon.acceptedCount(), 2);

    hub->stopListening();
    QVERIFY(!hub->isListenerActive());
    QTRY_COMPARE(daemon.connectionCount(), 0);
}

ZD_REGISTER_TEST(TstHLUSBSharedHub)
#include "TstHLUSBSharedHub.moc"

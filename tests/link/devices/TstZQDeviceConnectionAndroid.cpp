/*
 * Tests Android connections against StubAdb, a scripted tool that records the arguments of each
 * run. kWaitingForward acts like a forward that binds a local port: it writes the port to a file,
 * then waits until the test creates a "ready" file. The tests check four things. The forward runs
 * off the calling thread. The engine is reached through the forwarded local port. Each successful
 * forward is removed on stop or on the next start, and after a stop only once the forward has
 * finished. A failed forward is reported once, with the tool's text.
 */
#include "link/devices/ZQDeviceConnection.h"
#include "tests/common/TestMain.h"
#include "tests/link/client/RecordingReceiver.h"
#include "tests/link/devices/StubAdb.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// A tool whose forward writes down the local port it was given and then waits, as the real tool
// binds that port, until the test has put the engine there and left the file "ready"; its
// removal of a forward succeeds at once.
const QByteArray kWaitingForward =
    "if [ \"$3\" = forward ] && [ \"$4\" != --remove ]; then\n"
    "  echo \"${4#tcp:}\" > \"$D/port.tmp\"; mv \"$D/port.tmp\" \"$D/port\"\n"
    "  for i in $(seq 1 300); do [ -e \"$D/ready\" ] && exit 0; sleep 0.025; done\n"
    "  exit 1\n"
    "fi\n"
    "exit 0\n";

// Returns 0 while the port file does not exist yet. The script writes the number to a temporary
// file and moves it into place, so a reader never sees a partial number.
quint16 readPort(const StubAdb& stub)
{
    QFile f(stub.file(QStringLiteral("port")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return quint16(f.readAll().trimmed().toUInt());
}

// Creating the empty "ready" file is enough to end the script's waiting loop. The file closes when
// f leaves scope.
void release(const StubAdb& stub)
{
    QFile f(stub.file(QStringLiteral("ready")));
    f.open(QIODevice::WriteOnly);
}

} // namespace

class TstZQDeviceConnectionAndroid : public QObject {
    Q_OBJECT

private slots:
    void anAndroidBoardReachesTheEngineThroughTheForward()
    {
        StubAdb stub(kWaitingForward);
        EngineSimConfig config;
        config.password = QStringLiteral("pw");
        EngineSimServer engine(config);

        auto connection = ZQDeviceConnection::connectionToAndroidSerial("emulator-5554", 6152, "pw");
        auto receiver = std::make_shared<RecordingReceiver>();
        QElapsedTimer clock;
        clock.start();
        connection->startWithReceiver(receiver);
        // The tool runs off the calling thread: the start returns while the forward is pending.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY(readPort(stub) != 0);
        const quint16 local = readPort(stub);
        // Nothing is reported while the forward is still pending.
        QCOMPARE(receiver->count(), 0);

        // The engine listens at the very local port the tool was given, where the real tool would
        // have bound it.
        QVERIFY(engine.listenTcp(QStringLiteral("127.0.0.1"), local));
        release(stub);
        QTRY_VERIFY(receiver->events().contains(QStringLiteral("connect")));
        QCOMPARE(receiver->endReports(), 0);

        // The stub records each run's arguments joined by spaces, starting with the device
        // selection.
        const QString forward = QStringLiteral("-s emulator-5554 forward tcp:%1 tcp:6152").arg(local);
        const QString removal = QStringLiteral("-s emulator-5554 forward --remove tcp:%1").arg(local);
        QCOMPARE(stub.calls(), QStringList{forward});
        // The removal runs asynchronously, hence the waiting compare. endReports stays 0: a stop
        // is not reported as an end.
        connection->stop();
        QTRY_COMPARE(stub.calls(), (QStringList{forward, removal}));
        QCOMPARE(receiver->endReports(), 0);
    }

    void stopWhileTheForwardIsPendingRemovesItOnceItExists()
    {
        StubAdb stub(kWaitingForward);
        auto connection = ZQDeviceConnection::connectionToAndroidSerial("R58M", 6152, "pw");
        auto receiver = std::make_shared<RecordingReceiver>();
        connection->startWithReceiver(receiver);
        QTRY_VERIFY(readPort(stub) != 0);
        const quint16 local = readPort(stub);
        connection->stop();
        release(stub);
        // Two runs: the forward, which ends once released, and then its removal.
        QTRY_COMPARE(stub.calls().size(), 2);
        QCOMPARE(stub.calls().last(), QStringLiteral("-s R58M forward --remove tcp:%1").arg(local));
        // The removal comes after the forward's outcome was handled: nothing was reported (a
        // connect to the port nobody serves would have been).
        QCOMPARE(receiver->count(), 0);
    }

    // In one row the tool fails, and its error text becomes the report. In the other, port 0 is
    // refused before the tool runs, so the runs column is 0.
    void aFailedForwardIsReportedOnce_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("runs");
        QTest::newRow("the tool's text")
            << QByteArray("echo \"adb: error: device 'R58M' not found\" >&2; exit 1\n") << qint64(6152)
            << "disconnect: adb: error: device 'R58M' not found" << 1;
        QTest::newRow("port 0, the tool not run")
            << QByteArray("exit 0\n") << qint64(0)
            << "disconnect: Invalid engine port 0: a port is a number from 1 to 65535" << 0;
    }

    void aFailedForwardIsReportedOnce()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, port);
        QFETCH(QString, report);
        QFETCH(int, runs);
        StubAdb stub(body);
        auto connection = ZQDeviceConnection::connectionToAndroidSerial("R58M", port, "pw");
        auto receiver = std::make_shared<RecordingReceiver>();
        connection->startWithReceiver(receiver);
        QTRY_COMPARE(receiver->events(), QStringList{report});
        QCOMPARE(stub.calls().size(), runs);
        // Nothing to remove: a stop runs no tool.
        connection->stop();
        // A second start on the same connection reports again and runs the tool again, so the
        // count of runs doubles.
        connection->startWithReceiver(receiver);
        QTRY_COMPARE(receiver->count(), 2);
        QCOMPARE(stub.calls().size(), 2 * runs);
    }

    void aNewStartRemovesTheEarlierForward()
    {
        // Every run of this stub succeeds at once.
        StubAdb stub("exit 0\n");
        auto connection = ZQDeviceConnection::connectionToAndroidSerial("R58M", 6152, "pw");
        auto receiver = std::make_shared<RecordingReceiver>();
        connection->startWithReceiver(receiver);
        // Nobody listens at the forwarded port here: the connect fails and is reported.
        QTRY_COMPARE(receiver->endReports(), 1);
        const QString first = stub.calls().value(0);
        QVERIFY(first.startsWith(QLatin1String("-s R58M forward tcp:")));
        // The fourth space-separated field of "-s R58M forward tcp:N tcp:6152" is "tcp:N", which
        // the removal line repeats.
        const QString port = first.section(' ', 3, 3);
        connection->startWithReceiver(receiver);
        QTRY_VERIFY(stub.calls().contains(QStringLiteral("-s R58M forward --remove ") + port));
        QTRY_COMPARE(receiver->endReports(), 2);
        connection->stop();
        // Four runs in all: the forward, its removal on restart, the second forward, and its
        // removal on stop.
        QTRY_COMPARE(stub.calls().size(), 4);
    }
};

ZD_REGISTER_TEST(TstZQDeviceConnectionAndroid)
#include "TstZQDeviceConnectionAndroid.moc"

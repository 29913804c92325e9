#include "shell/ZQInstanceChannel.h"
#include "tests/common/TestMain.h"
#include "tests/shell/ShellTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class TstZQInstanceChannel : public QObject {
    Q_OBJECT
private slots:
    void handsOverOneURL_data();
    void handsOverOneURL();
    void dropsAnOverlongMessage();
    void replacesAStaleSocketButNotALiveOne();
    void nothingAnswersWithoutAnInstance();
    void secondLaunchHandsItsFirstURLOver();
};

void TstZQInstanceChannel::handsOverOneURL_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("received");
    QTest::newRow("local URL") << "zeltodashboard://local" << QStringList{"zeltodashboard://local"};
    QTest::newRow("no URL") << "" << QStringList{};
    // Cut at the line break, the URL would arrive changed; it is not handed over at all.
    QTest::newRow("line break inside") << "zeltodashboard://x\nzeltodashboard://local" << QStringList{};
    QTest::newRow("non-ASCII") << QString::fromUtf8("zeltodashboard://h\u00f6st") << QStringList{QString::fromUtf8("zeltodashboard://h\u00f6st")};
}

void TstZQInstanceChannel::handsOverOneURL()
{
    QFETCH(QString, url);
    QFETCH(QStringList, received);
    QTemporaryDir dir;
    ZQInstanceChannel channel;
    QVERIFY(channel.listen(dir.filePath(QStringLiteral("i.sock"))));
    QSignalSpy spy(&channel, &ZQInstanceChannel::urlsReceived);

    // The sender blocks until written, so the listener answers only afterwards, in the event loop.
    QVERIFY(ZQInstanceChannel::handOver(channel.path(), url, 2000));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), received);
}

void TstZQInstanceChannel::dropsAnOverlongMessage()
{
    QTemporaryDir dir;
    ZQInstanceChannel channel;
    QVERIFY(channel.listen(dir.filePath(QStringLiteral("i.sock"))));
    QSignalSpy spy(&channel, &ZQInstanceChannel::urlsReceived);

    QLocalSocket socket;
    QSignalSpy closed(&socket, &QLocalSocket::disconnected);
    socket.connectToServer(channel.path());
    QVERIFY(socket.waitForConnected(2000));
    QByteArray flood = "zeltodashboard://local/";
    flood.append(QByteArray(ZQInstanceChannel::kMaximumMessage, 'a'));
    flood.append('\n');
    socket.write(flood);
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(spy.count(), 0);

    // The listener still serves the next launch.
    QVERIFY(ZQInstanceChannel::handOver(channel.path(), QStringLiteral("zeltodashboard://local"), 2000));
    QTRY_COMPARE(spy.count(), 1);
}

void TstZQInstanceChannel::replacesAStaleSocketButNotALiveOne()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("i.sock"));
    // A socket file nobody listens on, as an instance that crashed leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);

    ZQInstanceChannel first;
    QVERIFY(first.listen(path));
    ZQInstanceChannel second;
    QVERIFY(!second.listen(path));
    QSignalSpy spy(&first, &ZQInstanceChannel::urlsReceived);
    QVERIFY(ZQInstanceChannel::handOver(path, QStringLiteral("zeltodashboard://local"), 2000));
    QTRY_COMPARE(spy.count(), 1);
}

void TstZQInstanceChannel::nothingAnswersWithoutAnInstance()
{
    QTemporaryDir dir;
    QVERIFY(!ZQInstanceChannel::handOver(dir.filePath(QStringLiteral("none.sock")), QStringLiteral("x"), 500));
    QVERIFY(!ZQInstanceChannel::handOver(QString(), QStringLiteral("x"), 500));
}

void TstZQInstanceChannel::secondLaunchHandsItsFirstURLOver()
{
    QTemporaryDir dir;
    ScopedUserFolders folders(dir.path());
    const QString path = ZQInstanceChannel::defaultSocketPath();
    QVERIFY(!path.isEmpty());
    QVERIFY(path.startsWith(dir.path()));
    ZQInstanceChannel running;
    QVERIFY(running.listen(path));
    QSignalSpy spy(&running, &ZQInstanceChannel::urlsReceived);

    QProcess launch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    launch.setProcessEnvironment(env);
    launch.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ZeltoDashboard"),
                 {QStringLiteral("zeltodashboard://other"), QStringLiteral("zeltodashboard://local")});
    QVERIFY(launch.waitForStarted(10000));
    // The launch ends by itself once it has handed over; the listener answers meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(launch.state(), QProcess::NotRunning, 30000);
    QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launch.exitCode(), 0);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{QStringLiteral("zeltodashboard://other")});
}

ZD_REGISTER_TEST(TstZQInstanceChannel)
#include "TstZQInstanceChannel.moc"

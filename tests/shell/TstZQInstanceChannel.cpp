/*
 * Tests ZQInstanceChannel. One object listens on a Unix socket path and emits urlsReceived with a
 * list of URLs. The static handOver connects to a path, sends one URL, and returns whether the
 * handover succeeded within a timeout in milliseconds. The tests cover URL shapes, an overlong
 * message, stale and live socket files, a missing listener, the real application started as a
 * second launch, and a listener owned by another user.
 */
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
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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
    void anotherUsersListenerGetsNothing();
};

void TstZQInstanceChannel::handsOverOneURL_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("received");
    QTest::newRow("local URL") << "zeltodashboard://local" << QStringList{"zeltodashboard://local"};
    // An empty URL still produces exactly one urlsReceived, carrying an empty list.
    QTest::newRow("no URL") << "" << QStringList{};
    // Cut at the line break, the URL would arrive changed; it is not handed over at all.
    QTest::newRow("line break inside") << "zeltodashboard://x\nzeltodashboard://local" << QStringList{};
    // Non-ASCII text must arrive unchanged; the row that follows compares the list exactly.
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
    // The first argument of the first emission is the received list.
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
    // The message is the prefix plus kMaximumMessage bytes plus a line break, so it always exceeds
    // the maximum. The listener must close the connection without emitting anything.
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
    // The stale file must not stop the first listener from taking the path.
    QVERIFY(first.listen(path));
    ZQInstanceChannel second;
    // A second listen on a path with a live listener fails, and the handover still reaches the
    // first listener.
    QVERIFY(!second.listen(path));
    QSignalSpy spy(&first, &ZQInstanceChannel::urlsReceived);
    QVERIFY(ZQInstanceChannel::handOver(path, QStringLiteral("zeltodashboard://local"), 2000));
    QTRY_COMPARE(spy.count(), 1);
}

void TstZQInstanceChannel::nothingAnswersWithoutAnInstance()
{
    QTemporaryDir dir;
    // With no socket file at the path, and with an empty path, handOver returns false within its
    // timeout.
    QVERIFY(!ZQInstanceChannel::handOver(dir.filePath(QStringLiteral("none.sock")), QStringLiteral("x"), 500));
    QVERIFY(!ZQInstanceChannel::handOver(QString(), QStringLiteral("x"), 500));
}

void TstZQInstanceChannel::secondLaunchHandsItsFirstURLOver()
{
    QTemporaryDir dir;
    // ScopedUserFolders points the user folders into the temporary dir, and the next assertions
    // confirm that defaultSocketPath lands there.
    ScopedUserFolders folders(dir.path());
    const QString path = ZQInstanceChannel::defaultSocketPath();
    QVERIFY(!path.isEmpty());
    QVERIFY(path.startsWith(dir.path()));
    ZQInstanceChannel running;
    QVERIFY(running.listen(path));
    QSignalSpy spy(&running, &ZQInstanceChannel::urlsReceived);

    QProcess launch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the launched application start without a display.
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

// Someone else listens where this user's instance would: the URL is not handed to them, and the
// launch does not end as though it had been.
void TstZQInstanceChannel::anotherUsersListenerGetsNothing()
{
    // Only root can switch the child to another user id below, so other users skip this test.
    if (::geteuid() != 0)
        QSKIP("listening as another user needs root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // World-writable, so the child can still create its socket in this folder after dropping to
    // another user.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("instance.sock")));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zero-filled, so a path shorter than sun_path keeps its terminating zero
    // after the memcpy.
    QVERIFY(size_t(path.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // "ready" tells the parent whether the child's listener is up; "report" carries back how many
    // bytes the child read.
    int ready[2];
    int report[2];
    QVERIFY(::pipe(ready) == 0 && ::pipe(report) == 0);

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only system calls here: the test process has threads.
        long received = -1;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The group is dropped before the user, because after setuid the process could no longer
        // change its group. If any step fails, "x" is written instead, and the parent's check of
        // the state fails rather than waiting.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0 && fd >= 0 &&
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0) {
            (void)!::write(ready[1], "r", 1);
            const int peer = ::accept(fd, nullptr, nullptr);
            char buffer[256];
            // Counting starts at zero only once listening works, so -1 on the report pipe means
            // setup failed.
            received = 0;
            for (ssize_t n; peer >= 0 && (n = ::read(peer, buffer, sizeof buffer)) > 0;)
                received += n;
        } else {
            (void)!::write(ready[1], "x", 1);
        }
        (void)!::write(report[1], &received, sizeof received);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(report[1]);
    char state = 0;
    QCOMPARE(::read(ready[0], &state, 1), ssize_t(1));
    QCOMPARE(state, 'r');

    QVERIFY(!ZQInstanceChannel::handOver(QFile::decodeName(path), QStringLiteral("zeltodashboard://local"), 2000));
    long received = -1;
    QCOMPARE(::read(report[0], &received, sizeof received), ssize_t(sizeof received));
    // handOver must both return false and send nothing at all to the other user's listener.
    QCOMPARE(received, 0L);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(report[0]);
}

ZD_REGISTER_TEST(TstZQInstanceChannel)
#include "TstZQInstanceChannel.moc"

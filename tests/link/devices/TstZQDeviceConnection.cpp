/*
 * Tests ZQDeviceConnection's factories, its choice among local engine socket paths, the file
 * permissions ZQUserDefaults keeps on the stored password, and starts against an in-process
 * EngineSimServer. makeSocket and setTimes build real socket files with chosen modification times,
 * so newestSocket can be checked against files, folders and links. ScopedHome moves HOME and
 * XDG_CACHE_HOME into a temporary folder, so the socket path candidates resolve there.
 * initTestCase moves QSettings into a temporary folder before any test reads settings, and cleanup
 * removes the password key after each test. Starts report to a RecordingReceiver, whose event
 * strings the tests compare.
 */
#include "link/client/YKComClientManager.h"
#include "link/devices/ZQDeviceConnection.h"
#include "link/devices/ZQUserDefaults.h"
#include "tests/common/TestMain.h"
#include "tests/link/client/RecordingReceiver.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets both the access and the modification time to the same seconds and nanoseconds.
// AT_SYMLINK_NOFOLLOW stamps a link itself, not its target. Returns false on any error.
bool setTimes(const QString& path, time_t seconds, long nanoseconds)
{
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Makes a socket file at `path` (bound, never listened on) with the given modification time.
bool makeSocket(const QString& path, time_t seconds, long nanoseconds)
{
    // Creates the parent folders first, because bind cannot create a file in a missing folder. The
    // result is ignored: a failure shows up as a failed bind.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The value-initialised addr keeps at least one zero byte after the copied path only when the
    // path is shorter than sun_path. That is why a path exactly as long as the buffer is refused
    // as well. The tests use short /tmp folders to stay under this limit.
    if (size_t(native.size()) >= sizeof addr.sun_path) {
        ::close(fd);
        return false;
    }
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    // Binding alone puts the socket file on disk, and closing the descriptor leaves the file in
    // place. The file is all that newestSocket inspects.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    // The time is set only after a successful bind, so a false result may come from either step.
    return bound && setTimes(path, seconds, nanoseconds);
}

// Points HOME and the cache folder at a scratch folder for one test, and back afterwards.
class ScopedHome {
public:
    // Saves the current values so the destructor can put them back once the test's scope ends.
    explicit ScopedHome(const QString& root)
        : m_home(qgetenv("HOME")), m_cache(qgetenv("XDG_CACHE_HOME"))
    {
        // HOME and the cache go to separate subfolders, h and c, so a test can tell which
        // candidate path came from which variable.
        qputenv("HOME", QFile::encodeName(root + "/h"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/c"));
    }
    ~ScopedHome()
    {
        qputenv("HOME", m_home);
        qputenv("XDG_CACHE_HOME", m_cache);
    }

private:
    QByteArray m_home;
    QByteArray m_cache;
};

} // namespace

class TstZQDeviceConnection : public QObject {
    Q_OBJECT

private:
    // Holds the settings file for the whole class. It is a member so that it outlives every test
    // that writes settings.
    QTemporaryDir m_settingsDir;

private slots:
    // Runs before any test. The names and the path set here decide which file QSettings() opens in
    // every later test, including the file whose mode is checked.
    void initTestCase()
    {
        // Keep the user's real settings out of reach.
        QCoreApplication::setOrganizationName(QStringLiteral("ZeltoDashboardTests"));
        QCoreApplication::setApplicationName(QStringLiteral("test_link_devices"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    }

    // Removing the key after each test lets every test start from the shipped default, whatever
    // order the tests run in.
    void cleanup() { ZQUserDefaults::removeValue(ZQUserDefaults::kLocalEnginePasswordKey); }

    // factory picks the factory called in the switch below, kind is the kind that factory must
    // report, and icons is the value supportsProcessIcons must hold. In each row, factory and kind
    // are the same number.
    void factoriesFillTheirKind_data()
    {
        QTest::addColumn<int>("factory");
        QTest::addColumn<qint64>("kind");
        QTest::addColumn<bool>("icons");
        QTest::newRow("local") << 0 << qint64(0) << true;
        QTest::newRow("host") << 1 << qint64(1) << true;
        QTest::newRow("ios usb") << 2 << qint64(2) << false;
        QTest::newRow("android") << 3 << qint64(3) << true;
    }

    void factoriesFillTheirKind()
    {
        QFETCH(int, factory);
        QFETCH(qint64, kind);
        QFETCH(bool, icons);
        std::shared_ptr<ZQDeviceConnection> c;
        switch (factory) {
        case 0: c = ZQDeviceConnection::localConnection(); break;
        case 1: c = ZQDeviceConnection::connectionToHost("10.0.0.2", 6152, "pw"); break;
        case 2: c = ZQDeviceConnection::connectionToUSBPort(6153, "pw", 42); break;
        default: c = ZQDeviceConnection::connectionToAndroidSerial("emulator-5554", 6154, "pw"); break;
        }
        QCOMPARE(c->kind(), kind);
        // The optional holds a value for every factory, and only the iOS USB descriptor reports
        // false.
        QCOMPARE(c->supportsProcessIcons(), std::optional<bool>(icons));
        QVERIFY(c->client());
        // The transport is the client object itself, seen through its ZVComTransport base.
        QCOMPARE(c->transport().get(), static_cast<ZVComTransport*>(c->client().get()));
        // Only the host factory keeps a host, only the Android factory keeps a serial, and only
        // the local connection has no stored password.
        QCOMPARE(c->host(), factory == 1 ? QStringLiteral("10.0.0.2") : QString());
        QCOMPARE(c->serial(), factory == 3 ? QStringLiteral("emulator-5554") : QString());
        QCOMPARE(c->password(), factory == 0 ? QString() : QStringLiteral("pw"));
        // The factories were given 6152, 6153 and 6154, that is 6151 plus the factory number; for
        // example, factory 2 gives 6153. The local connection has port 0.
        QCOMPARE(c->port(), factory == 0 ? 0 : 6151 + factory);
        QCOMPARE(c->deviceID(), factory == 2 ? std::optional<qint64>(42) : std::nullopt);
    }

    // Each row says what to place at two candidate paths and the index of the path newestSocket
    // must return. The rows show that nanoseconds count, that a tie keeps the first path, and that
    // a link to a socket is not a socket. They also show that the first path is returned when
    // neither entry is a socket.
    void newestSocketWins_data()
    {
        QTest::addColumn<QString>("first");  // "socket", "file", "dir", "link", "none"
        QTest::addColumn<qint64>("firstSeconds");
        QTest::addColumn<qint64>("firstNanos");
        QTest::addColumn<QString>("second");
        QTest::addColumn<qint64>("secondSeconds");
        QTest::addColumn<qint64>("secondNanos");
        QTest::addColumn<int>("expected");

        // Here 1000 s and 900 ns against 1001 s and 0 ns: the whole second decides, so index 1
        // wins.
        QTest::newRow("second newer by seconds") << "socket" << 1000LL << 900LL << "socket" << 1001LL << 0LL << 1;
        QTest::newRow("second newer by nanoseconds") << "socket" << 1000LL << 5LL << "socket" << 1000LL << 6LL << 1;
        QTest::newRow("first newer") << "socket" << 1001LL << 0LL << "socket" << 1000LL << 999LL << 0;
        QTest::newRow("equal times keep the first") << "socket" << 1000LL << 7LL << "socket" << 1000LL << 7LL << 0;
        QTest::newRow("newer regular file ignored") << "socket" << 1000LL << 0LL << "file" << 2000LL << 0LL << 0;
        QTest::newRow("newer folder ignored") << "socket" << 1000LL << 0LL << "dir" << 2000LL << 0LL << 0;
        QTest::newRow("link to a socket ignored") << "socket" << 1000LL << 0LL << "link" << 2000LL << 0LL << 0;
        QTest::newRow("only the second is a socket") << "none" << 0LL << 0LL << "socket" << 1000LL << 0LL << 1;
        QTest::newRow("neither exists") << "none" << 0LL << 0LL << "none" << 0LL << 0LL << 0;
        QTest::newRow("neither is a socket") << "file" << 1000LL << 0LL << "dir" << 2000LL << 0LL << 0;
    }

    void newestSocketWins()
    {
        QFETCH(QString, first);
        QFETCH(qint64, firstSeconds);
        QFETCH(qint64, firstNanos);
        QFETCH(QString, second);
        QFETCH(qint64, secondSeconds);
        QFETCH(qint64, secondNanos);
        QFETCH(int, expected);

        // The short template keeps both socket paths well inside the sun_path limit that
        // makeSocket enforces.
        QTemporaryDir dir(QStringLiteral("/tmp/zdd-XXXXXX"));
        const QStringList paths{dir.filePath("a/db.connect"), dir.filePath("b/db.connect")};
        const QString kinds[] = {first, second};
        const qint64 seconds[] = {firstSeconds, secondSeconds};
        const qint64 nanos[] = {firstNanos, secondNanos};
        for (int i = 0; i < 2; ++i) {
            QDir().mkpath(QFileInfo(paths[i]).absolutePath());
            if (kinds[i] == "socket") {
                QVERIFY(makeSocket(paths[i], seconds[i], nanos[i]));
            } else if (kinds[i] == "file") {
                QFile f(paths[i]);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.close();
            } else if (kinds[i] == "dir") {
                QVERIFY(QDir().mkpath(paths[i]));
            } else if (kinds[i] == "link") {
                QVERIFY(makeSocket(dir.filePath("target.sock"), seconds[i], nanos[i]));
                QVERIFY(QFile::link(dir.filePath("target.sock"), paths[i]));
            }
            // Sockets were already stamped by makeSocket, and "none" leaves nothing to stamp.
            if (kinds[i] != "none" && kinds[i] != "socket")
                QVERIFY(setTimes(paths[i], seconds[i], nanos[i]));
        }
        QCOMPARE(ZQDeviceConnection::newestSocket(paths), paths[expected]);
    }

    // Candidates come in a fixed order: first under the cache folder, then under HOME. With no
    // socket at either place the first is chosen. Once a socket exists at the second, the second
    // is chosen.
    void localSocketPathLooksInBothPlaces()
    {
        QTemporaryDir dir(QStringLiteral("/tmp/zdd-XXXXXX"));
        ScopedHome home(dir.path());
        const QStringList candidates = ZQDeviceConnection::localSocketPathCandidates();
        QCOMPARE(candidates, (QStringList{dir.path() + "/c/com.Marvok.Zelto-Mac/Tmp/db.connect",
                                          dir.path() + "/h/Zelto/Tmp/db.connect"}));
        QCOMPARE(ZQDeviceConnection::localSocketPath(), candidates[0]);
        // Only the second place gets a socket, at 1000 s. It is the only socket, so it must win.
        QVERIFY(makeSocket(candidates[1], 1000, 0));
        QCOMPARE(ZQDeviceConnection::localSocketPath(), candidates[1]);
        // Only ever read: nothing was created at the first place.
        QVERIFY(!QFileInfo::exists(candidates[0]));
    }

    // The shipped default is a 32-character string. localEnginePassword returns it until a value
    // is stored, and the settings file is left with mode 0600 after the write.
    void shippedPasswordStandsInUntilTheUserSetsOne()
    {
        const QString shipped = ZQUserDefaults::shippedDefault(ZQUserDefaults::kLocalEnginePasswordKey).toString();
        QCOMPARE(shipped.size(), 32);
        QCOMPARE(ZQUserDefaults::localEnginePassword(), shipped);
        ZQUserDefaults::setValue(ZQUserDefaults::kLocalEnginePasswordKey, QStringLiteral("mine"));
        QCOMPARE(ZQUserDefaults::localEnginePassword(), QStringLiteral("mine"));

        // The file holding it is the user's alone.
        struct stat st {};
        // QSettings() with no arguments uses the organisation and application names from
        // initTestCase, so this stats the file under m_settingsDir.
        QCOMPARE(::stat(QFile::encodeName(QSettings().fileName()).constData(), &st), 0);
        // Masking with 0777 keeps only the permission bits and drops the file-type bits.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    // Both rows start from a file with mode 0644. Setting and removing the key must each leave the
    // file at 0600.
    void rewrittenSettingsFileBecomesOwnerOnly_data()
    {
        QTest::addColumn<bool>("removing");
        QTest::newRow("set") << false;
        QTest::newRow("remove") << true;
    }

    void rewrittenSettingsFileBecomesOwnerOnly()
    {
        // A settings file left readable by others, say by an older build, holding the password.
        {
            // The inner scope destroys this QSettings, which writes the value to disk before the
            // chmod below changes the file's mode.
            QSettings settings;
            settings.setValue(ZQUserDefaults::kLocalEnginePasswordKey, QStringLiteral("old"));
        }
        const QByteArray file = QFile::encodeName(QSettings().fileName());
        QCOMPARE(::chmod(file.constData(), 0644), 0);

        QFETCH(bool, removing);
        if (removing)
            ZQUserDefaults::removeValue(ZQUserDefaults::kLocalEnginePasswordKey);
        else
            ZQUserDefaults::setValue(ZQUserDefaults::kLocalEnginePasswordKey, QStringLiteral("new"));
        struct stat st {};
        QCOMPARE(::stat(file.constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        // After a removal, the password falls back to the shipped default.
        QCOMPARE(ZQUserDefaults::localEnginePassword(),
                 removing ? ZQUserDefaults::shippedDefault(ZQUserDefaults::kLocalEnginePasswordKey).toString()
                          : QStringLiteral("new"));
    }

    // The server accepts only the shipped password. The first start sends it and connects. After
    // the setting changes, a second start of the same connection sends the new value, and the
    // handshake is refused. The first receiver must hear nothing from the second start.
    void localStartReadsThePasswordEachTime()
    {
        QTemporaryDir dir(QStringLiteral("/tmp/zdd-XXXXXX"));
        ScopedHome home(dir.path());
        const QString path = ZQDeviceConnection::localSocketPathCandidates()[0];
        QDir().mkpath(QFileInfo(path).absolutePath());
        EngineSimConfig config;
        config.password = ZQUserDefaults::shippedDefault(ZQUserDefaults::kLocalEnginePasswordKey).toString();
        EngineSimServer server(config);
        // The server listens at the first candidate, which localSocketPath returns when no socket
        // exists at either place.
        QVERIFY(server.listenUnix(path));

        auto connection = ZQDeviceConnection::localConnection();
        auto receiver = std::make_shared<RecordingReceiver>();
        connection->startWithReceiver(receiver);
        // The first start produces two events, the first of which is "connect".
        QTRY_COMPARE(receiver->count(), 2);
        QCOMPARE(receiver->events().first(), QStringLiteral("connect"));

        // A changed setting applies to the next start of the same descriptor.
        ZQUserDefaults::setValue(ZQUserDefaults::kLocalEnginePasswordKey, QStringLiteral("changed"));
        auto second = std::make_shared<RecordingReceiver>();
        connection->startWithReceiver(second);
        QTRY_COMPARE(second->count(), 1);
        QCOMPARE(second->events().first(), QStringLiteral("handshake failed -3: Password does not match"));
        // The server's last log entry holds the password the second start sent, which shows the
        // setting was read again at start.
        QCOMPARE(server.log().back().data->value("password").toString(), QStringLiteral("changed"));
        QCOMPARE(receiver->count(), 2); // the earlier receiver hears nothing more
        connection->stop();
    }

    // Nothing listens at the socket path. Exactly one disconnect is reported, and the 50 ms wait
    // checks that no later report follows.
    void localStartWithoutEngineReportsDisconnect()
    {
        QTemporaryDir dir(QStringLiteral("/tmp/zdd-XXXXXX"));
        ScopedHome home(dir.path());
        auto connection = ZQDeviceConnection::localConnection();
        auto receiver = std::make_shared<RecordingReceiver>();
        connection->startWithReceiver(receiver);
        QTRY_COMPARE(receiver->count(), 1);
        QVERIFY(receiver->events().first().startsWith(QLatin1String("disconnect: ")));
        QTest::qWait(50);
        QCOMPARE(receiver->count(), 1);
    }

    void hostStartConnects()
    {
        EngineSimConfig config;
        config.password = QStringLiteral("remote-pw");
        EngineSimServer server(config);
        // Port 0 lets the system choose a free port, and tcpPort returns the one it chose.
        QVERIFY(server.listenTcp(QStringLiteral("127.0.0.1"), 0));
        auto connection = ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), server.tcpPort(),
                                                              QStringLiteral("remote-pw"));
        auto receiver = std::make_shared<RecordingReceiver>();
        connection->startWithReceiver(receiver);
        QTRY_COMPARE(receiver->count(), 2);
        // A configuration request must produce one more event, the reply recorded below.
        connection->transport()->requestConfiguration();
        QTRY_COMPARE(receiver->count(), 3);
        QCOMPARE(receiver->events().last(), QStringLiteral("receive t=2 c=1 d={}"));
        connection->stop();
    }

    // Ports above 65535 and negative ports are refused for the host, iOS USB and Android
    // descriptors alike.
    void portsOutsideTheRangeAreRefused_data()
    {
        QTest::addColumn<qint64>("kind");
        QTest::addColumn<qint64>("port");
        QTest::newRow("host, 65616") << qint64(1) << qint64(65616);
        QTest::newRow("host, negative") << qint64(1) << qint64(-1);
        QTest::newRow("ios usb, 65536") << qint64(2) << qint64(65536);
        QTest::newRow("android, 65536") << qint64(3) << qint64(65536);
    }

    void portsOutsideTheRangeAreRefused()
    {
        QFETCH(qint64, kind);
        QFETCH(qint64, port);
        std::shared_ptr<ZQDeviceConnection> connection =
            kind == 1   ? ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), port, "pw")
            : kind == 2 ? ZQDeviceConnection::connectionToUSBPort(port, "pw", 1)
                        : ZQDeviceConnection::connectionToAndroidSerial("serial", port, "pw");
        auto receiver = std::make_shared<RecordingReceiver>();
        connection->startWithReceiver(receiver);
        // Compared without waiting, right after the start: the refusal is reported before
        // startWithReceiver returns.
        QCOMPARE(receiver->events(),
                 QStringList{QStringLiteral("disconnect: Invalid engine port %1: a port is a number "
                                            "from 1 to 65535").arg(port)});
        QTest::qWait(50);
        QCOMPARE(receiver->count(), 1);
    }

    // Kind 9 matches none of the factory kinds. The start still installs the client's disconnect
    // block, but the client stays in StateNew and nothing is reported.
    void unknownKindBindsButConnectsNowhere()
    {
        auto connection = ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), 1, "pw");
        connection->setKind(9);
        auto receiver = std::make_shared<RecordingReceiver>();
        connection->startWithReceiver(receiver);
        QVERIFY(connection->client()->disconnectBlock());
        QTest::qWait(50);
        QCOMPARE(receiver->count(), 0);
        QCOMPARE(connection->client()->state(), quint64(YKComClientManager::StateNew));
    }
};

ZD_REGISTER_TEST(TstZQDeviceConnection)
#include "TstZQDeviceConnection.moc"

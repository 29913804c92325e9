#include "engine/decoded/ZVDecoderClient.h"
#include "engine/localization/ZVLocalization.h"
#include "link/devices/ZQADBHelper.h"
#include "link/devices/ZQDeviceConnection.h"
#include "link/devices/ZQUserDefaults.h"
#include "shell/ZQInstanceChannel.h"
#include "tests/common/TestMain.h"
#include "tests/link/devices/StubAdb.h"
#include "tests/shell/DelegateFixture.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace {

// Opens a board of `kind` through the delegate with parameters a = {host or serial, port,
// password, device}.
void openBoard(AppDelegate& delegate, const QString& kind, const QVariantList& a)
{
    // Unknown kinds open nothing. The usb branch ignores the first element and the host and
    // android branches ignore the fourth; every kind but local indexes the list, so those callers
    // pass all four values.
    if (kind == QLatin1String("local"))
        delegate.createLocalWindow();
    else if (kind == QLatin1String("host"))
        delegate.createRemoteWindowWithHost(a[0].toString(), a[1].toLongLong(), a[2].toString());
    else if (kind == QLatin1String("usb"))
        delegate.createRemoteWindowWithUSBPort(a[1].toLongLong(), a[2].toString(), a[3].toLongLong());
    else if (kind == QLatin1String("android"))
        delegate.createRemoteWindowWithAndroidSerial(a[0].toString(), a[1].toLongLong(), a[2].toString());
}

// Whether the process is gone or only waits to be reaped.
bool hasEnded(const QByteArray& pid)
{
    // Works only where /proc exists. A missing stat file means the process is gone; otherwise the
    // state letter sits one space after the closing parenthesis of the command name, and Z marks a
    // zombie. The last ')' is used because the name may itself contain parentheses. Example: "42
    // (sleep) Z 1" gives nameEnd 9, and mid(11, 1) is "Z".
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    return nameEnd >= 0 && text.mid(nameEnd + 2, 1) == "Z";
}

// Null unless exactly one remote board exists, so comparing against it fails both when a second
// board was made and when none was.
ZVBoardWindowController* onlyBoard(const AppDelegate& delegate)
{
    const auto boards = delegate.windowControllers();
    return boards.size() == 1 ? boards.first() : nullptr;
}

} // namespace

class TstAppDelegateRegistry : public QObject {
    Q_OBJECT
private slots:
    void idStrings();
    // QtTest runs the slot without the _data suffix once per row this slot adds.
    void sameIdPresentsTheSameBoard_data();
    void sameIdPresentsTheSameBoard();
    void openRemoteIdIsPresentedAgainReconnectingWhenEnded();
    void correctedPasswordIsUsedAfterTheBoardEnded();
    void urls_data();
    void urls();
    void localURLReconnectsAnEndedLocalBoard();
    void localBoardReachesTheEngineInTheCacheFolder();
    void urlFromASecondLaunch();
    void launchSteps();
    void boardOpenedBeforeLaunchSpeaksTheSystemLanguage();
    void idStringNeverNamesAnything();
    void aCacheFolderOthersMayWriteIsReportedAndLeftAlone();
    void quittingEndsAHungBridgeTool();
};

// The expected strings show the layout: remote ids start with REM, a host id is
// host:port@password, a USB id adds #device, and an Android id holds serial and port but no
// password.
void TstAppDelegateRegistry::idStrings()
{
    QCOMPARE(AppDelegate::localIdString(), QStringLiteral("LCL"));
    QCOMPARE(AppDelegate::hostIdString(QStringLiteral("h.lan"), 8034, QStringLiteral("pw")),
             QStringLiteral("REMh.lan:8034@pw"));
    // Arguments are substituted once: a "%1" typed by the user stays as typed.
    QCOMPARE(AppDelegate::hostIdString(QStringLiteral("%2"), 1, QStringLiteral("%1")), QStringLiteral("REM%2:1@%1"));
    QCOMPARE(AppDelegate::usbIdString(8035, QStringLiteral("pw"), 17), QStringLiteral("REMUSB:8035@pw#17"));
    QCOMPARE(AppDelegate::androidIdString(QStringLiteral("emulator-5554"), 8035),
             QStringLiteral("REMAND:emulator-5554@8035"));
}

// Each row opens two boards of one kind; same says whether the second call must present the first
// board instead of adding one. Since the Android id leaves the password out, two passwords for one
// serial give one board, while another host password or USB device gives a second.
void TstAppDelegateRegistry::sameIdPresentsTheSameBoard_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariantList>("first");
    QTest::addColumn<QVariantList>("second");
    QTest::addColumn<bool>("same");
    // Positions follow openBoard: host or serial, port, password, device; positions a kind ignores
    // still hold values.
    const QVariantList host{"127.0.0.1", 1, "pw", 0};
    QTest::newRow("host, same id") << "host" << host << host << true;
    QTest::newRow("host, other password") << "host" << host << QVariantList{"127.0.0.1", 1, "PW", 0} << false;
    // Host names are compared as typed, so a.lan and A.lan count as two boards.
    QTest::newRow("host name case counts") << "host" << QVariantList{"a.lan", 1, "pw", 0}
                                           << QVariantList{"A.lan", 1, "pw", 0} << false;
    QTest::newRow("usb, other device") << "usb" << QVariantList{"", 8035, "pw", 1} << QVariantList{"", 8035, "pw", 2}
                                       << false;
    QTest::newRow("android, other password") << "android" << QVariantList{"s1", 8035, "a", 0}
                                             << QVariantList{"s1", 8035, "b", 0} << true;
    QTest::newRow("android, other serial") << "android" << QVariantList{"s1", 8035, "a", 0}
                                           << QVariantList{"s2", 8035, "a", 0} << false;
    QTest::newRow("local twice") << "local" << QVariantList{} << QVariantList{} << true;
}

void TstAppDelegateRegistry::sameIdPresentsTheSameBoard()
{
    QFETCH(QString, kind);
    QFETCH(QVariantList, first);
    QFETCH(QVariantList, second);
    QFETCH(bool, same);
    DelegateFixture f;
    // Launch finishes before either board opens, so both calls take the running-program path.
    f.delegate->applicationDidFinishLaunching();

    openBoard(*f.delegate, kind, first);
    const QList<ZVBoardWindowController*> before = f.delegate->windowControllers();
    // Captured after the first call so the local row can check that the second call kept the same
    // window.
    ZVBoardWindowController* const local = f.delegate->localWindow();
    openBoard(*f.delegate, kind, second);

    // A local board is held apart: it is returned by localWindow and never appears in
    // windowControllers.
    if (kind == QLatin1String("local")) {
        QCOMPARE(f.delegate->localWindow(), local);
        QVERIFY(f.delegate->windowControllers().isEmpty());
        QVERIFY(local->isVisible());
        return;
    }
    QCOMPARE(before.size(), 1);
    QCOMPARE(f.delegate->windowControllers().size(), same ? 1 : 2);
    // The first board keeps first place, so when a second board is made it is appended after it.
    QCOMPARE(f.delegate->windowControllers().first(), before.first());
    for (ZVBoardWindowController* board : f.delegate->windowControllers())
        QVERIFY(board->isVisible());
    QVERIFY(!f.delegate->localWindow());
}

void TstAppDelegateRegistry::openRemoteIdIsPresentedAgainReconnectingWhenEnded()
{
    DelegateFixture f;
    EngineSimConfig config;
    config.password = QStringLiteral("pw");
    EngineSimServer engine(config);
    // Port 0 lets the system choose a free port, which tcpPort then reports.
    QVERIFY(engine.listenTcp(QStringLiteral("127.0.0.1"), 0));
    f.delegate->applicationDidFinishLaunching();

    f.delegate->createRemoteWindowWithHost(QStringLiteral("127.0.0.1"), engine.tcpPort(), QStringLiteral("pw"));
    ZVBoardWindowController* board = onlyBoard(*f.delegate);
    QVERIFY(board);
    QTRY_COMPARE(board->connectStatus(), 1);
    // Taken once status 1, which the test reads as connected, is reached, so later steps can tell
    // whether a new attempt began.
    const quint64 attempt = board->currentAttempt();

    // Connected: only brought to the front.
    f.delegate->createRemoteWindowWithHost(QStringLiteral("127.0.0.1"), engine.tcpPort(), QStringLiteral("pw"));
    QCOMPARE(onlyBoard(*f.delegate), board);
    QCOMPARE(board->currentAttempt(), attempt);
    // One session on the engine shows the second call opened no new connection.
    QCOMPARE(engine.sessionCount(), 1);

    // Ended: reconnected first, on the same board. The window must be on screen when the end
    // arrives: an unseen board reconnects by itself once it shows, which would race the check.
    QVERIFY(QTest::qWaitForWindowExposed(board));
    // Dropping every connection on the engine side ends the board's session, which it reports as
    // status 2.
    engine.dropConnections();
    QTRY_COMPARE(board->connectStatus(), 2);
    f.delegate->createRemoteWindowWithHost(QStringLiteral("127.0.0.1"), engine.tcpPort(), QStringLiteral("pw"));
    QCOMPARE(onlyBoard(*f.delegate), board);
    // A larger attempt number shows the call started a reconnect on the existing board; the last
    // checks wait for it to connect and for the engine to count one established connection.
    QVERIFY(board->currentAttempt() > attempt);
    QTRY_COMPARE(board->connectStatus(), 1);
    QTRY_COMPARE(engine.establishedCount(), 1);
}

void TstAppDelegateRegistry::correctedPasswordIsUsedAfterTheBoardEnded()
{
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    const QString serial = QStringLiteral("emulator-5554");
    f.delegate->createRemoteWindowWithAndroidSerial(serial, 8035, QStringLiteral("wrong"));
    ZVBoardWindowController* board = onlyBoard(*f.delegate);
    QVERIFY(board);
    // The connection behind a board is exposed so the test can check the password and serial it
    // was made with.
    const auto firstConnection = f.delegate->connectionOf(board);
    QCOMPARE(firstConnection->password(), QStringLiteral("wrong"));
    // The route reports its end at once, as a rejected handshake would.
    QTRY_COMPARE(board->connectStatus(), 2);
    const quint64 attempt = board->currentAttempt();

    // The Android id omits the password, so the same serial and port find the ended board, which
    // then reports a connection carrying the new password and a newer attempt.
    f.delegate->createRemoteWindowWithAndroidSerial(serial, 8035, QStringLiteral("right"));
    QCOMPARE(onlyBoard(*f.delegate), board);
    QCOMPARE(f.delegate->connectionOf(board)->password(), QStringLiteral("right"));
    QCOMPARE(f.delegate->connectionOf(board)->serial(), serial);
    QVERIFY(board->currentAttempt() > attempt);

    // The same password again keeps the connection it has.
    QTRY_COMPARE(board->connectStatus(), 2);
    const auto kept = f.delegate->connectionOf(board);
    f.delegate->createRemoteWindowWithAndroidSerial(serial, 8035, QStringLiteral("right"));
    // Compared by pointer: the same object means no new connection was made for an unchanged
    // password.
    QCOMPARE(f.delegate->connectionOf(board), kept);
}

// Only the exact lowercase local URL opens the local board. Before launch, a list led by another
// URL opens no board, and whenever no board opens, the connect window is shown at launch. After
// launch the connect window stays shown either way.
void TstAppDelegateRegistry::urls_data()
{
    QTest::addColumn<bool>("beforeLaunch");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("localOpened");
    QTest::addColumn<bool>("connectShown");
    const QString local = QStringLiteral("zeltodashboard://local");
    QTest::newRow("local before launch") << true << QStringList{local} << true << false;
    QTest::newRow("LOCAL before launch") << true << QStringList{QStringLiteral("zeltodashboard://LOCAL")} << false << true;
    QTest::newRow("local second before launch")
        << true << QStringList{QStringLiteral("zeltodashboard://x"), local} << false << true;
    QTest::newRow("local after launch") << false << QStringList{local} << true << true;
    QTest::newRow("LOCAL after launch") << false << QStringList{QStringLiteral("zeltodashboard://LOCAL")} << false << true;
}

void TstAppDelegateRegistry::urls()
{
    QFETCH(bool, beforeLaunch);
    QFETCH(QStringList, urls);
    QFETCH(bool, localOpened);
    QFETCH(bool, connectShown);
    DelegateFixture f;
    // Calling before applicationDidFinishLaunching is the cold-start case; calling after it is the
    // case of a program already running.
    if (beforeLaunch)
        f.delegate->openURLs(urls);
    f.delegate->applicationDidFinishLaunching();
    if (!beforeLaunch)
        f.delegate->openURLs(urls);

    QCOMPARE(f.delegate->localWindow() != nullptr, localOpened);
    if (localOpened) {
        QVERIFY(f.delegate->localWindow()->isVisible());
        // A board made before launch finished carries the menu bar too.
        QVERIFY(!f.delegate->localWindow()->menuBar()->actions().isEmpty());
    }
    QCOMPARE(f.connectWindowShown(), connectShown);
    // No row makes a remote board.
    QVERIFY(f.delegate->windowControllers().isEmpty());
}

void TstAppDelegateRegistry::localURLReconnectsAnEndedLocalBoard()
{
    DelegateFixture f;
    f.delegate->openURLs({QStringLiteral("zeltodashboard://local")});
    f.delegate->applicationDidFinishLaunching();
    ZVBoardWindowController* local = f.delegate->localWindow();
    QVERIFY(local);
    // No engine at the local socket in the scratch folders: the attempt ends.
    QTRY_COMPARE(local->connectStatus(), 2);
    const quint64 attempt = local->currentAttempt();
    // A second local URL reuses the ended local board and starts a new attempt on it rather than
    // making another window.
    f.delegate->openURLs({QStringLiteral("zeltodashboard://local")});
    QCOMPARE(f.delegate->localWindow(), local);
    QVERIFY(local->currentAttempt() > attempt);
}

// What scripts/run relies on: an engine at the local socket path under the cache folder, with the
// local password, is what a "local" URL connects to.
void TstAppDelegateRegistry::localBoardReachesTheEngineInTheCacheFolder()
{
    DelegateFixture f;
    EngineSimConfig config;
    // The engine must demand the password the local board sends, which both take from
    // ZQUserDefaults.
    config.password = ZQUserDefaults::localEnginePassword();
    EngineSimServer engine(config);
    // XDG_CACHE_HOME points at cache under the scratch folder, so this is the path localSocketPath
    // must resolve to; the compare below checks that.
    const QString socket = f.scratch.filePath(QStringLiteral("cache/com.Marvok.Zelto-Mac/Tmp/db.connect"));
    // Binding a Unix socket does not create its parent folders, so they are made first.
    QVERIFY(QDir().mkpath(QFileInfo(socket).absolutePath()));
    QVERIFY(engine.listenUnix(socket));
    QCOMPARE(ZQDeviceConnection::localSocketPath(), socket);

    f.delegate->openURLs({QStringLiteral("zeltodashboard://local")});
    f.delegate->applicationDidFinishLaunching();
    QVERIFY(f.delegate->localWindow());
    QTRY_COMPARE(f.delegate->localWindow()->connectStatus(), 1);
    QTRY_COMPARE(engine.establishedCount(), 1);
}

void TstAppDelegateRegistry::urlFromASecondLaunch()
{
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    ZQInstanceChannel channel;
    // The channel listens on a socket in the scratch folder; handOver connects to that path as a
    // second instance would and sends one URL, with a limit of 2000.
    QVERIFY(channel.listen(f.scratch.filePath(QStringLiteral("i.sock"))));
    QObject::connect(&channel, &ZQInstanceChannel::urlsReceived, f.delegate.get(), &AppDelegate::openURLs);

    // The uppercase URL opens no board, as urls shows, so the local board seen afterwards comes
    // from the lowercase one.
    QVERIFY(ZQInstanceChannel::handOver(channel.path(), QStringLiteral("zeltodashboard://LOCAL"), 2000));
    QVERIFY(ZQInstanceChannel::handOver(channel.path(), QStringLiteral("zeltodashboard://local"), 2000));
    // The URL reaches the delegate only when the channel's signal fires on a later pass, hence the
    // poll.
    QTRY_VERIFY(f.delegate->localWindow());
    QVERIFY(f.delegate->localWindow()->isVisible());
}

void TstAppDelegateRegistry::launchSteps()
{
    DelegateFixture f;
    // Analytics configured from a resource, with a crash reported for the previous run.
    const QString resource = f.scratch.filePath(QStringLiteral("analytics.json"));
    // Left empty: the recording client's configure ignores its argument and returns
    // configureResult.
    QFile(resource).open(QIODevice::WriteOnly);
    ZQAnalytics::setConfigurationResourcePath(resource);
    f.client->crashed = true;
    // A leftover "Dump" links to a folder that must survive.
    const QString cache = f.scratch.filePath(QStringLiteral("cache/ZeltoDashboard"));
    const QString outside = f.scratch.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(cache));
    QVERIFY(QDir().mkpath(outside));
    QFile keep(outside + QStringLiteral("/keep"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    // Dump is a symbolic link to a folder outside the cache, so clearing it must remove the link
    // without following it into outside.
    QVERIFY(QFile::link(outside, cache + QStringLiteral("/Dump")));
    // Cleared so the check below can see launch restore the default service name.
    ZVDecoderClient::setServiceName(std::nullopt);

    // A board opened before launch logs before analytics is configured: dropped.
    f.delegate->openURLs({QStringLiteral("zeltodashboard://local")});
    QVERIFY(f.client->events.isEmpty());
    f.delegate->applicationDidFinishLaunching();

    // Only the first two events are compared, in this order: the crash of the last run is logged
    // before the start.
    QCOMPARE(f.client->names().mid(0, 2),
             (QStringList{QStringLiteral("app_crashed_last_run"), QStringLiteral("dashboard_started")}));
    // Launch installs the delegate as the board host, so ZVBoard::logEvent reaches the recording
    // client through it.
    QCOMPARE(ZVBoard::host().get(), static_cast<ZVBoardHost*>(f.delegate.get()));
    ZVBoard::logEvent(QStringLiteral("tunnels_reloaded"), QVariantMap{{QStringLiteral("n"), 3}});
    QCOMPARE(f.client->events.last().first, QStringLiteral("tunnels_reloaded"));
    QCOMPARE(f.client->events.last().second.value(QStringLiteral("n")).toInt(), 3);
    QCOMPARE(ZVDecoderClient::serviceName(), std::optional<QString>(ZVDecoderClient::defaultServiceName()));
    // Both checks are needed: exists follows a link, so only isSymLink being false shows the link
    // itself is gone.
    QVERIFY(!QFileInfo(cache + QStringLiteral("/Dump")).exists());
    QVERIFY(!QFileInfo(cache + QStringLiteral("/Dump")).isSymLink());
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep")));
    // The local board opened by the URL takes the place of the connect window at launch.
    QVERIFY(!f.connectWindowShown());

    f.delegate->applicationWillTerminate();
    // The terminate call reaches the analytics client once.
    QCOMPARE(f.client->terminateCalls, 1);
}

void TstAppDelegateRegistry::boardOpenedBeforeLaunchSpeaksTheSystemLanguage()
{
    // Two tables that tell the languages apart; the language in force is not the system's.
    const QString system = ZVLocalization::systemLanguage();
    // Picks a language unlike the system one, so the text on a board shows which table it was
    // built from.
    const QString other = system == QLatin1String("fr") ? QStringLiteral("de") : QStringLiteral("fr");
    QTemporaryDir tables;
    for (const QString& code : {system, other}) {
        QFile file(tables.filePath(code + QStringLiteral(".lang")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each table maps the same two keys to text ending in its own code.
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("board.recent"), QStringLiteral("Recent in ") + code},
                                             {QStringLiteral("board.filter"), QStringLiteral("Filter in ") + code}})
                       .toJson());
    }
    // Both settings are process-wide, so they are reset after the fixture's scope closes.
    ZVLocalization::setBundleURL(tables.path());
    ZVLocalization::setLanguage(other);
    {
        DelegateFixture f;
        // The URL comes before launching finishes, as a link opening the program delivers it.
        f.delegate->openURLs({QStringLiteral("zeltodashboard://local")});
        ZVBoardWindowController* board = f.delegate->localWindow();
        QVERIFY(board);
        // Opening a board before launch switched the language to the system one, and the board's
        // control and search field were built from that table.
        QCOMPARE(ZVLocalization::language(), system);
        QCOMPARE(board->mainControlGroup()->button(0)->text(), QStringLiteral("Recent in ") + system);
        QCOMPARE(board->searchField()->placeholderText(), QStringLiteral("Filter in ") + system);
        f.delegate->applicationDidFinishLaunching();
        // Finishing launch afterwards keeps the system language.
        QCOMPARE(ZVLocalization::language(), system);
    }
    ZVLocalization::setBundleURL(QString());
    ZVLocalization::setLanguage(QStringLiteral("en"));
}

void TstAppDelegateRegistry::idStringNeverNamesAnything()
{
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    const QString secret = QStringLiteral("Pw-s3cret");
    f.delegate->createRemoteWindowWithHost(QStringLiteral("127.0.0.1"), 1, secret);
    // Same password on two remote kinds; their ids differ, so two boards are made.
    f.delegate->createRemoteWindowWithUSBPort(8035, secret, 4);
    QCOMPARE(f.delegate->windowControllers().size(), 2);
    // The id strings hold the password, so every child and the board itself are checked: object
    // names, window titles, accessible names, tooltips, label texts and action texts.
    for (ZVBoardWindowController* board : f.delegate->windowControllers()) {
        QList<QObject*> objects = board->findChildren<QObject*>();
        objects.append(board);
        for (QObject* o : objects) {
            QVERIFY(!o->objectName().contains(secret));
            if (auto* w = qobject_cast<QWidget*>(o)) {
                QVERIFY(!w->windowTitle().contains(secret));
                QVERIFY(!w->accessibleName().contains(secret));
                QVERIFY(!w->toolTip().contains(secret));
            }
            if (auto* l = qobject_cast<QLabel*>(o))
                QVERIFY(!l->text().contains(secret));
            if (auto* a = qobject_cast<QAction*>(o))
                QVERIFY(!a->text().contains(secret));
        }
    }
}

void TstAppDelegateRegistry::aCacheFolderOthersMayWriteIsReportedAndLeftAlone()
{
    DelegateFixture f;
    const QString cache = f.scratch.filePath(QStringLiteral("cache/ZeltoDashboard"));
    QVERIFY(QDir().mkpath(cache + QStringLiteral("/Dump")));
    // Mode 0777 lets other users write to the cache folder, which launch must report instead of
    // clearing Dump.
    QVERIFY(::chmod(QFile::encodeName(cache).constData(), 0777) == 0);
    QFile left(cache + QStringLiteral("/Dump/left"));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.close();
    ZVDecoderClient::setServiceName(std::nullopt);

    f.delegate->applicationDidFinishLaunching();

    QMessageBox* alert = nullptr;
    // The alert is modal and shown on a later pass, so the test polls for the active modal widget.
    QTRY_VERIFY((alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr);
    QVERIFY(alert->text().contains(QStringLiteral("\"%1\"").arg(cache)));
    QVERIFY(alert->text().contains(QStringLiteral("other users may write to it")));
    // Plain-text format shows the quoted path as is, never read as rich text.
    QCOMPARE(alert->textFormat(), Qt::PlainText);
    // Above the connect window shown at launch, not beneath it.
    QVERIFY(f.connectWindowShown());
    QCOMPARE(alert->parentWidget(), static_cast<QWidget*>(f.delegate->connectWindow()));
    // Activation can land a pass later, hence the poll.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(alert));
    QVERIFY(QFileInfo::exists(cache + QStringLiteral("/Dump/left")));
    alert->close();
    f.delegate->applicationWillTerminate();
}

// A bridge tool that hangs, with a child of its own, while the program quits: both end with the
// program instead of lasting until the tool's time-out.
void TstAppDelegateRegistry::quittingEndsAHungBridgeTool()
{
    DelegateFixture f;
    // The script ignores TERM, starts a sleeping child in the background, writes its own pid and
    // the child's through a temporary file renamed into place, then waits; the rename keeps the
    // test from reading a half-written file.
    StubAdb adb("trap '' TERM\nsleep 1000 &\necho \"$$ $!\" > \"$D/pids.tmp\"\nmv \"$D/pids.tmp\" \"$D/pids\"\nwait\n");
    std::atomic<bool> returned{false};
    // Joined when the test ends, however it ends.
    std::jthread tool([&returned] {
        QString output;
        zd::Error error;
        // The call blocks until the tool ends or its time-out of 30, so it runs on its own thread
        // while the main thread drives termination.
        ZQADBHelper::runADBWithArguments({QStringLiteral("devices")}, &output, &error, 30);
        returned = true;
    });
    QTRY_VERIFY(QFileInfo::exists(adb.file(QStringLiteral("pids"))));
    QFile file(adb.file(QStringLiteral("pids")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Two pids in the order written: the tool's, then its child's.
    const QList<QByteArray> pids = file.readAll().trimmed().split(' ');
    QCOMPARE(pids.size(), 2);

    // Termination must end the tool although it ignores TERM, letting the blocked call return well
    // before its time-out.
    f.delegate->applicationWillTerminate();
    QTRY_VERIFY(returned.load());
    // The tool is reaped by the call that ran it; its child is left to the system to reap.
    for (const QByteArray& pid : pids)
        QTRY_VERIFY(hasEnded(pid));
}

// Registers the class with the shared test main; the moc include supplies the Q_OBJECT code for a
// class declared in this source file.
ZD_REGISTER_TEST(TstAppDelegateRegistry)
#include "TstAppDelegateRegistry.moc"

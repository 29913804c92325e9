/*
 * Drives ZVBoardWindowController against a simulated engine served over local TCP, through the
 * real processer and device connection, and checks each way a connection attempt can end.
 * openBoard builds the window, hands it a connection to the simulator and shows it, holding the
 * engine's greetings until the window is exposed; tests then wait on the window's status,
 * connecting sheet, end alert and logged events. Each test starts its own engine from an
 * EngineSimConfig and optional LiveEngineConfig, and cleanup stops the simulator and destroys the
 * window. Some tests also scan titles, widgets, logged events and settings keys for the password.
 */
#include "BoardTestSupport.h"
#include "TestMain.h"

#include "board/ZVBoardWindowController.h"
#include "board/ZVBoardContentView.h"
#include "board/ZVConnectingSheet.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "link/devices/ZQDeviceConnection.h"
#include "platform/Clock.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace boardtest;
using zd::enginesim::LiveEngineConfig;
using CloseAt = EngineSimConfig::CloseAt;

namespace {

// Distinctive enough that any match found by verifyNoPasswordShown can only come from it.
const QString kPassword = QStringLiteral("board-secret-pw");

// Matches a message box button by its exact visible text; returns null when none matches or the
// match is not a QPushButton.
QPushButton* buttonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return qobject_cast<QPushButton*>(b);
    return nullptr;
}

} // namespace

// A board window connected through the real processer and client to the simulated engine over
// TCP. Time runs faster: the one-second connecting check and the engine's ticks alike.
class TstZVBoardWindowLive : public QObject {
    Q_OBJECT

private:
    // Supplies the time scale (rescale) and the captured events (events->host) the tests read.
    LiveTestEnvironment env;
    // The simulated engine; its idString is the board id the window and processer are keyed by.
    LiveEngineSim sim;
    // Held by pointer so each test builds its own window and cleanup can destroy it through
    // sim.stop.
    std::unique_ptr<ZVBoardWindowController> window;

    [[nodiscard]] bool startEngine(EngineSimConfig config, LiveEngineConfig live = {})
    {
        return sim.start(kPassword, std::move(config), std::move(live));
    }

    // As the shell opens a board: build, open with the connection, show. The engine greets
    // nobody until the platform has exposed the window: an attempt that ended while the window
    // could not be seen yet would wait for it and start again once it shows, which is not what
    // these tests are about, and a loaded machine can deliver the end before the exposure.
    [[nodiscard]] bool openBoard(const QString& id = {}, const QString& password = kPassword)
    {
        // Greetings stay held until exposure is confirmed below, so no attempt can finish before
        // the window can be seen.
        sim.server->holdGreetings(true);
        window = std::make_unique<ZVBoardWindowController>(id.isEmpty() ? sim.idString : id);
        window->openWithConnection(
            ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), sim.server->tcpPort(), password),
            QStringLiteral("remote"));
        window->show();
        const bool exposed = QTest::qWaitForWindowExposed(window.get(), 10000);
        // Released whether or not exposure came, so a failed wait does not leave the engine
        // silent.
        sim.server->holdGreetings(false);
        // Both the platform's exposure and the window's own visibility flag must hold.
        return exposed && window->windowIsVisible();
    }

    // Looks the processer up by sim.idString; a board opened under another id needs its own
    // lookup.
    std::shared_ptr<ZVDataProcesser> processer() const { return ZVDataManager::getProcesserOfId(sim.idString); }

    // Counts server log entries for command cmd; with onSwitch set, only those whose data holds a
    // switch value equal to it. Entries without a command are skipped. For example
    // commandCount(15, true) counts the switch-on requests seen so far.
    int commandCount(quint64 cmd, std::optional<bool> onSwitch = std::nullopt) const
    {
        int n = 0;
        for (const auto& e : sim.server->log())
            if (e.cmd && *e.cmd == cmd
                && (!onSwitch || (e.data && e.data->value("switch").toBool() == *onSwitch)))
                ++n;
        return n;
    }

    // The password must not show anywhere a user, a log or the settings could see it.
    void verifyNoPasswordShown()
    {
        QVERIFY(!window->windowTitle().contains(kPassword));
        // The window itself is added because findChildren returns only descendants.
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets << window.get();
        for (QWidget* w : std::as_const(widgets)) {
            QVERIFY(!w->objectName().contains(kPassword));
            QVERIFY(!w->accessibleName().contains(kPassword));
            QVERIFY(!w->windowTitle().contains(kPassword));
            if (auto* label = qobject_cast<QLabel*>(w))
                QVERIFY(!label->text().contains(kPassword));
        }
        // Every parameter of every logged event is checked as a string, not only known fields.
        for (const LoggedEvent& e : env.events->host->events())
            for (const QVariant& v : e.parameters)
                QVERIFY(!v.toString().contains(kPassword));
        for (const QString& key : QSettings().allKeys())
            QVERIFY(!key.contains(kPassword));
    }

private slots:
    void initTestCase() { env.initTestCase(); }
    void cleanupTestCase() { env.cleanupTestCase(); }

    void init()
    {
        env.init();
    }

    void cleanup()
    {
        // The window is destroyed inside the callback sim.stop runs, before env.cleanup tears down
        // the environment.
        sim.stop([this] { window.reset(); });
        env.cleanup();
    }

    void attemptOutcomes_data();
    void attemptOutcomes();
    void reconnectFromTheAlertStartsANewAttempt();
    void quickReconnectShowsOneSheetAndNoStaleAlert();
    void endReportedBeforeAReconnectIsIgnored();
    void connectingSheetCloseEndsTheBoard();
    void minimisedBoardPausesAndReconnectsOnRestore();
    void closedBoardKeepsItsProcesserAndReconnectsWhenPresented();
    void correctedPasswordIsUsedOnReconnect();
    void firstOpenFitsTheWindowOnScreen();
};

void TstZVBoardWindowLive::attemptOutcomes_data()
{
    QTest::addColumn<QString>("enginePassword");
    QTest::addColumn<int>("handshakeDelayMs");
    // Stored as an int and cast back to CloseAt in the test.
    QTest::addColumn<int>("closeAt");
    QTest::addColumn<bool>("dropAfterHandshake");
    // sheet: a connecting sheet is expected; alert: the expected end-alert text, empty for none;
    // informative: whether that alert carries informative text.
    QTest::addColumn<bool>("sheet");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<bool>("informative");
    QTest::addColumn<QStringList>("expectedEvents");

    const QString pw = kPassword;
    const QStringList succeeded{"connection_started", "connection_succeeded"};
    QTest::newRow("fast handshake") << pw << 0 << int(CloseAt::Never) << false << false << QString()
                                    << false << succeeded;
    // A 3000 ms handshake outlasts the one-second connecting check, so the sheet appears; the fast
    // row ends before the check.
    QTest::newRow("slow handshake") << pw << 3000 << int(CloseAt::Never) << false << true << QString()
                                    << false << succeeded;
    QTest::newRow("wrong password")
        << QStringLiteral("another") << 0 << int(CloseAt::Never) << false << false
        << QStringLiteral("Password does not match") << false
        << QStringList{"connection_started", "connection_failed:handshake"};
    QTest::newRow("slow wrong password")
        << QStringLiteral("another") << 3000 << int(CloseAt::Never) << false << true
        << QStringLiteral("Password does not match") << false
        << QStringList{"connection_started", "connection_failed:handshake"};
    // The engine closes on the password, before the handshake completes, so the failure is counted
    // as transport rather than handshake.
    QTest::newRow("drop before the handshake")
        << pw << 0 << int(CloseAt::OnPassword) << false << false << QStringLiteral("Connection Closed")
        << true << QStringList{"connection_started", "connection_failed:transport"};
    // The connection first succeeds and is then dropped, so it ends with connection_ended instead
    // of a failure.
    QTest::newRow("drop after the handshake")
        << pw << 0 << int(CloseAt::Never) << true << false << QStringLiteral("Connection Closed") << true
        << QStringList{"connection_started", "connection_succeeded", "connection_ended"};
}

void TstZVBoardWindowLive::attemptOutcomes()
{
    QFETCH(QString, enginePassword);
    QFETCH(int, handshakeDelayMs);
    QFETCH(int, closeAt);
    QFETCH(bool, dropAfterHandshake);
    QFETCH(bool, sheet);
    QFETCH(QString, alert);
    QFETCH(bool, informative);
    QFETCH(QStringList, expectedEvents);

    // Real time: the one-second connecting check then leaves a fast attempt a second to end
    // and a slow one two seconds to show its sheet, margins a loaded machine keeps.
    env.rescale(1.0);
    EngineSimConfig config;
    config.password = enginePassword;
    config.handshakeDelay = std::chrono::milliseconds(handshakeDelayMs);
    config.closeAt = CloseAt(closeAt);
    QVERIFY(startEngine(config));
    QVERIFY(openBoard());

    if (sheet) {
        QTRY_VERIFY_WITH_TIMEOUT(window->connectingSheet(), 10000);
        ZVConnectingSheet* shown = window->connectingSheet();
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->windowModality(), Qt::WindowModal);
        QCOMPARE(shown->text(), QStringLiteral("Connecting..."));
        QCOMPARE(shown->closeButton()->text(), QStringLiteral("Close"));
        auto* bar = shown->findChild<QProgressBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->size(), QSize(200, 24));
        // A maximum of 0 makes QProgressBar show a busy indicator with no percentage.
        QCOMPARE(bar->maximum(), 0);
    }
    // Waiting for status 1 first makes the drop hit an established connection.
    if (dropAfterHandshake) {
        QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 1, 10000);
        sim.server->dropConnections();
    }
    // Rows without an alert wait for status 1; the others wait for the alert.
    if (alert.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 1, 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(window->endAlert(), 10000);
    // The connecting check of this attempt has run: any sheet it was going to show, it has.
    QTRY_COMPARE_WITH_TIMEOUT(window->connectingChecksRun(), 1, 10000);
    // A short wait lets already queued events run before the final counts.
    QTest::qWait(20);

    QCOMPARE(window->connectingSheetsShown(), sheet ? 1 : 0);
    // Whether or not a sheet was shown, none remains once the attempt has ended.
    QVERIFY(!window->connectingSheet());
    if (alert.isEmpty()) {
        QVERIFY(!window->endAlert());
    } else {
        QMessageBox* box = window->endAlert();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), alert);
        // Plain text keeps markup in an engine message from being rendered.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(!box->informativeText().isEmpty(), informative);
        // The informative label is found by Qt's internal object name and checked only when
        // present.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QPushButton* reconnect = buttonNamed(box, QStringLiteral("Reconnect"));
        QVERIFY(reconnect);
        QVERIFY(buttonNamed(box, QStringLiteral("Close")));
        // Reconnect is the default button, and the alert leaves the window at status 2.
        QCOMPARE(box->defaultButton(), reconnect);
        QCOMPARE(window->connectStatus(), 2);
    }
    QCOMPARE(env.events->host->summary(), expectedEvents);
    // Every event carries the connection type given to openWithConnection.
    for (const LoggedEvent& e : env.events->host->events())
        QCOMPARE(e.parameters.value(QStringLiteral("connection_type")).toString(), QStringLiteral("remote"));
    verifyNoPasswordShown();
}

void TstZVBoardWindowLive::reconnectFromTheAlertStartsANewAttempt()
{
    QVERIFY(startEngine({}));
    QVERIFY(openBoard());
    QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 1, 10000);
    // Kept to show that reconnecting reuses the same processer rather than making another.
    const auto p = processer();
    sim.server->dropConnections();
    QTRY_VERIFY_WITH_TIMEOUT(window->endAlert(), 10000);
    const quint64 attempt = window->currentAttempt();
    buttonNamed(window->endAlert(), QStringLiteral("Reconnect"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 1, 10000);
    // The attempt number grows with each new attempt.
    QVERIFY(window->currentAttempt() > attempt);
    QCOMPARE(processer(), p);
    QVERIFY(!window->endAlert());
    // The processer is connected before the window hears of it on the main queue.
    QTRY_COMPARE(env.events->host->summary(),
                 (QStringList{"connection_started", "connection_succeeded", "connection_ended",
                              "connection_started", "connection_succeeded"}));

    // "Close" closes the board and keeps its processer.
    sim.server->dropConnections();
    QTRY_VERIFY_WITH_TIMEOUT(window->endAlert(), 10000);
    QSignalSpy willClose(window.get(), &ZVBoardWindowController::windowWillClose);
    // Close on the alert closes the window but leaves the processer registered under its id.
    buttonNamed(window->endAlert(), QStringLiteral("Close"))->click();
    QTRY_COMPARE(willClose.size(), 1);
    QVERIFY(!window->isVisible());
    QCOMPARE(processer(), p);
}

void TstZVBoardWindowLive::quickReconnectShowsOneSheetAndNoStaleAlert()
{
    // The one-second check of the failed attempt is still pending when the new attempt starts;
    // only the new attempt's check may show a sheet. Time runs slower for the failed attempt, so
    // its check waits four seconds: time enough for a loaded machine to fail the attempt and
    // reconnect first, and the new attempt's handshake lasts past it.
    env.rescale(4.0);
    EngineSimConfig config;
    config.password = QStringLiteral("another");
    QVERIFY(startEngine(config));
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    QVERIFY(openBoard());
    QTRY_VERIFY_WITH_TIMEOUT(window->endAlert(), 10000);
    config.password = kPassword;
    config.handshakeDelay = std::chrono::seconds(4);
    sim.server->setConfig(config);
    // The failed attempt's check was scheduled at scale 4, about 4000 ms after opening; the new
    // attempt's check at scale 1 comes one second after the click.
    env.rescale(1.0);
    buttonNamed(window->endAlert(), QStringLiteral("Reconnect"))->click();
    // At least 200 ms must remain before the stale check at 4000 ms, so the reconnect comes first.
    QVERIFY2(sinceOpen.elapsed() < 3800, "the reconnect must come while the failed attempt's check is pending");
    QTRY_VERIFY_WITH_TIMEOUT(window->connectingSheet(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 1, 10000);
    QTRY_VERIFY(!window->connectingSheet());
    // Across both attempts only one sheet and one check are counted.
    QCOMPARE(window->connectingSheetsShown(), 1);
    QCOMPARE(window->connectingChecksRun(), 1);
    QVERIFY(!window->endAlert());
    QCOMPARE(window->connectStatus(), 1);
    QCOMPARE(env.events->host->summary(),
             (QStringList{"connection_started", "connection_failed:handshake", "connection_started",
                          "connection_succeeded"}));
}

void TstZVBoardWindowLive::endReportedBeforeAReconnectIsIgnored()
{
    QVERIFY(startEngine({}));
    QVERIFY(openBoard());
    QTRY_COMPARE_WITH_TIMEOUT(env.events->host->count(QStringLiteral("connection_succeeded")), 1, 10000);
    const auto p = processer();
    // An end reported on the delivering queue whose hop to the main thread is still waiting
    // when a new attempt starts: it belongs to the old attempt.
    p->transportDidDisconnectWithMessage(QStringLiteral("stale end"));
    // The reconnect runs before the event loop can deliver that end, so it arrives after the new
    // attempt started: no ended or failed event and no alert may follow.
    window->reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 1, 10000);
    QTRY_COMPARE(env.events->host->summary(),
                 (QStringList{"connection_started", "connection_succeeded", "connection_started",
                              "connection_succeeded"}));
    QTest::qWait(20);
    QVERIFY(!window->endAlert());
}

void TstZVBoardWindowLive::connectingSheetCloseEndsTheBoard()
{
    EngineSimConfig config;
    // A 20-second handshake keeps the sheet up for the whole test.
    config.handshakeDelay = std::chrono::seconds(20);
    QVERIFY(startEngine(config));
    QVERIFY(openBoard());
    QTRY_VERIFY_WITH_TIMEOUT(window->connectingSheet(), 10000);
    QSignalSpy willClose(window.get(), &ZVBoardWindowController::windowWillClose);
    // Escape does not dismiss the sheet; only its Close button ends the board.
    QTest::keyClick(window->connectingSheet(), Qt::Key_Escape);
    QVERIFY(window->connectingSheet() && window->connectingSheet()->isVisible());
    QTest::mouseClick(window->connectingSheet()->closeButton(), Qt::LeftButton);
    // The close is synchronous: windowWillClose has fired by the time the click returns.
    QCOMPARE(willClose.size(), 1);
    QVERIFY(!window->isVisible());
    QCOMPARE(window->connectStatus(), 2);
    // Closing from the sheet still saves the frame under host and port, without the password.
    QVERIFY(QSettings().contains(QStringLiteral("ZeltoDashboardMainWindow.REM127.0.0.1:%1").arg(sim.server->tcpPort())));
    QTest::qWait(20);
    QVERIFY(!window->endAlert());
    // Only the start is logged; the abandoned attempt reports no failure.
    QCOMPARE(env.events->host->summary(), QStringList{"connection_started"});
}

void TstZVBoardWindowLive::minimisedBoardPausesAndReconnectsOnRestore()
{
    QVERIFY(startEngine({}));
    QVERIFY(openBoard());
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 1, 10000);
    QVERIFY(window->windowIsVisible());
    const auto p = processer();
    QVERIFY(!p->isUpdatesPaused());
    // Waits for at least two polls so the refresh timer is known to run.
    QTRY_VERIFY_WITH_TIMEOUT(commandCount(7) >= 2, 10000);
    // Turning both auto-refreshes on sends one switch-on request each, for commands 15 and 22.
    p->autoDNSRefresh(true);
    p->autoUDPRefresh(true);
    QTRY_VERIFY(commandCount(15, true) == 1 && commandCount(22, true) == 1);

    window->showMinimized();
    QVERIFY(!window->windowIsVisible());
    // Minimising pauses updates at once and then sends the matching switch-off requests.
    QVERIFY(p->isUpdatesPaused());
    QTRY_VERIFY(commandCount(15, false) == 1 && commandCount(22, false) == 1);
    // Three ticks of the refresh timer go by without a poll.
    const int polls = commandCount(7);
    // Each tick lasts 1000 times the time scale in ms; three ticks plus 30 ms margin, 3030 ms at
    // scale 1.
    QTest::qWait(int(3 * 1000 * zd::timeScale()) + 30);
    QCOMPARE(commandCount(7), polls);

    // The end of the connection while minimised raises nothing until the window shows again.
    sim.server->dropConnections();
    QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 2, 10000);
    // While minimised, the ended connection only sets this flag.
    QTRY_VERIFY(window->reconnectWhenWindowShows());
    QVERIFY(!window->endAlert());
    const quint64 attempt = window->currentAttempt();

    window->showNormal();
    // Restoring starts the new attempt synchronously, before the event loop runs.
    QVERIFY(window->currentAttempt() > attempt);
    QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 1, 10000);
    QVERIFY(!p->isUpdatesPaused());
    QTRY_VERIFY_WITH_TIMEOUT(commandCount(7) > polls, 10000);
    QVERIFY(!window->endAlert());
    QTRY_COMPARE(env.events->host->summary(),
                 (QStringList{"connection_started", "connection_succeeded", "connection_ended",
                              "connection_started", "connection_succeeded"}));
}

void TstZVBoardWindowLive::closedBoardKeepsItsProcesserAndReconnectsWhenPresented()
{
    LiveEngineConfig live;
    // The engine keeps 25 open tunnels, which the processer's current list must reach.
    live.openTarget = 25;
    QVERIFY(startEngine({}, live));
    QVERIFY(openBoard());
    QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 1, 10000);
    const auto p = processer();
    QTRY_COMPARE_WITH_TIMEOUT(p->currentTunnelInfos().size(), 25, 10000);

    QSignalSpy willClose(window.get(), &ZVBoardWindowController::windowWillClose);
    window->close();
    QCOMPARE(willClose.size(), 1);
    const QString key = QStringLiteral("ZeltoDashboardMainWindow.REM127.0.0.1:%1").arg(sim.server->tcpPort());
    // Only the frame key exists after close.
    QCOMPARE(QSettings().allKeys(), QStringList{key});
    QCOMPARE(processer(), p);
    // Closing the window disconnects the processer while keeping it.
    QCOMPARE(p->connectStatus(), 2);
    QTest::qWait(20);
    QVERIFY(!window->endAlert());
    verifyNoPasswordShown();

    // present shows the window again and starts a new attempt without clearing the tunnel list,
    // which still holds 25.
    window->present();
    QVERIFY(window->isVisible());
    QCOMPARE(processer(), p);
    QCOMPARE(p->currentTunnelInfos().size(), 25);
    QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 1, 10000);
    QCOMPARE(env.events->host->count(QStringLiteral("connection_started")), 2);
    // Shown again, once the platform exposes it.
    QTRY_VERIFY(!p->isUpdatesPaused());
    verifyNoPasswordShown();
}

void TstZVBoardWindowLive::correctedPasswordIsUsedOnReconnect()
{
    QVERIFY(startEngine({}));
    // The id carries the wrong password, so the processer is keyed by it, not by sim.idString.
    const QString wrongId = QStringLiteral("REM127.0.0.1:%1@wrong-pw").arg(sim.server->tcpPort());
    QVERIFY(openBoard(wrongId, QStringLiteral("wrong-pw")));
    QTRY_VERIFY_WITH_TIMEOUT(window->endAlert(), 10000);
    QCOMPARE(window->endAlert()->text(), QStringLiteral("Password does not match"));
    const auto p = ZVDataManager::getProcesserOfId(wrongId);

    // Swaps in the right password while the window and its id stay the same.
    window->replaceConnection(
        ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), sim.server->tcpPort(), kPassword));
    window->reconnect();
    // reconnect dismisses the alert at once.
    QVERIFY(!window->endAlert());
    QTRY_COMPARE_WITH_TIMEOUT(window->connectStatus(), 1, 10000);
    // The same processer serves the corrected connection.
    QCOMPARE(ZVDataManager::getProcesserOfId(wrongId), p);
    window.reset();
    ZVDataManager::removeId(wrongId);
}

void TstZVBoardWindowLive::firstOpenFitsTheWindowOnScreen()
{
    QVERIFY(startEngine({}));
    window = std::make_unique<ZVBoardWindowController>(sim.idString);
    // A frame off the top-left of the screen, set before opening.
    window->setGeometry(QRect(-300, -200, 1200, 800));
    window->openWithConnection(
        ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), sim.server->tcpPort(), kPassword),
        QStringLiteral("remote"));
    window->show();
    const QRect area = window->screen()->availableGeometry();
    // Opening moves the frame inside the available area; since it fits, it is moved and not
    // shrunk.
    QTRY_VERIFY(area.contains(window->frameGeometry()));
    QCOMPARE(window->size(), QSize(1200, 800));
    QVERIFY(window->contentView());
    // The content view created on opening becomes the central widget.
    QCOMPARE(window->centralWidget(), window->contentView());
}

ZD_REGISTER_TEST(TstZVBoardWindowLive)
#include "TstZVBoardWindowLive.moc"

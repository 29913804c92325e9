/*
 * Checks, without an engine, how a board window names and restores its saved frame and how big a
 * new window is. The static helpers autosaveName and fittedInto are checked alone, then through
 * ZVBoardWindowController, which reads a saved frame from QSettings when built and writes it when
 * closed. One SettingsSandbox serves the class and is cleared before each test, so no frame saved
 * by one test reaches the next.
 */
#include "BoardTestSupport.h"
#include "TestMain.h"

#include "board/ZVBoardWindowController.h"
#include "board/ZVBoardWindowFrame.h"
#include "engine/processer/ZVDataManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace boardtest;

// Where a board window's frame is kept and how big a new window is; no engine involved.
class TstZVBoardWindowFrame : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<SettingsSandbox> settings;

private slots:
    void initTestCase() { settings = std::make_unique<SettingsSandbox>(); }
    // Without this, the frame saved by savedFrameIsRestoredForTheSameBoard or the last_frame
    // values of unreadableLastFrameIsIgnored would change the default sizes other tests expect.
    void init() { settings->clear(); }
    void cleanupTestCase() { settings.reset(); }

    void frameNameHasNoPassword_data();
    void frameNameHasNoPassword();
    void fittedIntoTheScreen_data();
    void fittedIntoTheScreen();
    void newWindowTakesTheDefaultSize();
    void savedFrameIsRestoredForTheSameBoard();
    void unreadableLastFrameIsIgnored();
    void windowWithoutConnectionClosesAtOnce();
};

void TstZVBoardWindowFrame::frameNameHasNoPassword_data()
{
    QTest::addColumn<QString>("idString");
    QTest::addColumn<QString>("name");
    QTest::newRow("local") << "LCL" << "ZeltoDashboardMainWindow.LCL";
    // The name keeps the kind and host:port and drops everything from the first @, so the password
    // never reaches a settings key.
    QTest::newRow("remote") << "REM10.0.0.2:6152@secret" << "ZeltoDashboardMainWindow.REM10.0.0.2:6152";
    // A # inside the password goes with it: only what precedes the first @ survives for this kind.
    QTest::newRow("remote, password with @ and #")
        << "REM10.0.0.2:6152@se@c#ret" << "ZeltoDashboardMainWindow.REM10.0.0.2:6152";
    // For USB ids the part after the last # is appended after host:port, so two devices on the
    // same port keep separate frames.
    QTest::newRow("iOS") << "REMUSB:6152@secret#00008030-0011" << "ZeltoDashboardMainWindow.REMUSB:6152#00008030-0011";
    QTest::newRow("iOS, password with # and @")
        << "REMUSB:6152@s#e@cret#00008030-0011" << "ZeltoDashboardMainWindow.REMUSB:6152#00008030-0011";
    // Here the text after @ is a port, not a password, and stays in the name.
    QTest::newRow("Android keeps its port") << "REMAND:emulator-5554@6152" << "ZeltoDashboardMainWindow.REMAND:emulator-5554@6152";
    // An empty id falls back to the word local.
    QTest::newRow("no id") << "" << "ZeltoDashboardMainWindow.local";
    QTest::newRow("unknown kind drops what follows @") << "XYZ:1@secret" << "ZeltoDashboardMainWindow.XYZ:1";
}

void TstZVBoardWindowFrame::frameNameHasNoPassword()
{
    QFETCH(QString, idString);
    QFETCH(QString, name);
    QCOMPARE(ZVBoardWindowFrame::autosaveName(idString), name);
    // The controller must use the same name as the static helper, so the window's own key cannot
    // drift from it.
    ZVBoardWindowController window(idString);
    QCOMPARE(window.windowFrameAutosaveName(), name);
}

void TstZVBoardWindowFrame::fittedIntoTheScreen_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("fitted");
    // The screen spans x 0 to 1600 and y 30 to 1000. Past the right edge: 900 + 1140 = 2040
    // exceeds 1600, so x becomes 1600 - 1140 = 460. Below the bottom: 600 + 720 = 1320 exceeds
    // 1000, so y becomes 1000 - 720 = 280.
    const QRect screen(0, 30, 1600, 970);
    QTest::newRow("inside stays") << QRect(100, 100, 1140, 720) << QRect(100, 100, 1140, 720);
    QTest::newRow("left of the screen") << QRect(-200, 100, 1140, 720) << QRect(0, 100, 1140, 720);
    QTest::newRow("past the right edge") << QRect(900, 100, 1140, 720) << QRect(460, 100, 1140, 720);
    // The top is 30, not 0, so a frame at y 0 moves down to 30.
    QTest::newRow("above the top") << QRect(100, 0, 1140, 720) << QRect(100, 30, 1140, 720);
    QTest::newRow("below the bottom") << QRect(100, 600, 1140, 720) << QRect(100, 280, 1140, 720);
    // A frame larger than the screen both ways is not moved but replaced by the whole screen
    // rectangle.
    QTest::newRow("larger than the screen") << QRect(-50, -50, 2000, 1200) << screen;
}

void TstZVBoardWindowFrame::fittedIntoTheScreen()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, fitted);
    QCOMPARE(ZVBoardWindowFrame::fittedInto(frame, QRect(0, 30, 1600, 970)), fitted);
}

void TstZVBoardWindowFrame::newWindowTakesTheDefaultSize()
{
    // The sizes below assume a 1600 by 1000 primary screen; this compare stops the test first if
    // the environment differs.
    QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1600, 1000));
    ZVBoardWindowController window(QStringLiteral("LCL"));
    QCOMPARE(window.size(), QSize(1140, 720));
    QCOMPARE(window.minimumSize(), QSize(960, 620));
    // The maximum equals the screen size checked above.
    QCOMPARE(window.maximumSize(), QSize(1600, 1000));
    QCOMPARE(window.windowTitle(), QStringLiteral("Zelto Dashboard"));
    // Building the controller neither shows the window nor creates a content view.
    QVERIFY(!window.isVisible());
    QVERIFY(!window.contentView());
    // Centred on the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A tolerance of one pixel allows for integer halving when the spare width is odd.
    QVERIFY(qAbs(window.geometry().center().x() - area.center().x()) <= 1);
}

void TstZVBoardWindowFrame::savedFrameIsRestoredForTheSameBoard()
{
    const QString id = QStringLiteral("REM10.0.0.2:6152@first-secret");
    {
        // The window lives in this block so it is destroyed before the settings are read.
        ZVBoardWindowController window(id);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(QRect(120, 90, 1000, 700));
        QTRY_COMPARE(window.geometry(), QRect(120, 90, 1000, 700));
        QSignalSpy willClose(&window, &ZVBoardWindowController::windowWillClose);
        window.close();
        // Closing emits windowWillClose once, before close() returns.
        QCOMPARE(willClose.size(), 1);
    }
    // Exactly one key is written, and it is the name without the password.
    const QStringList keys = QSettings().allKeys();
    QCOMPARE(keys, QStringList{QStringLiteral("ZeltoDashboardMainWindow.REM10.0.0.2:6152")});
    for (const QString& key : keys)
        QVERIFY(!key.contains(QLatin1String("secret")));

    // Another password for the same host and port shares the frame; another port does not.
    ZVBoardWindowController again(QStringLiteral("REM10.0.0.2:6152@other-secret"));
    QCOMPARE(again.size(), QSize(1000, 700));
    QCOMPARE(again.pos(), QPoint(120, 90));
    ZVBoardWindowController otherPort(QStringLiteral("REM10.0.0.2:6153@first-secret"));
    // Another port means another key, so the default size applies.
    QCOMPARE(otherPort.size(), QSize(1140, 720));
    ZVDataManager::removeId(id);
}

void TstZVBoardWindowFrame::unreadableLastFrameIsIgnored()
{
    // A value that is not a rectangle falls back to the default size.
    QSettings().setValue(QStringLiteral("last_frame"), QStringLiteral("not a rectangle"));
    ZVBoardWindowController window(QStringLiteral("LCL"));
    QCOMPARE(window.size(), QSize(1140, 720));
    // With a readable last_frame and nothing saved under the window's own name, the size comes
    // from last_frame.
    QSettings().setValue(QStringLiteral("last_frame"), QRect(10, 20, 1200, 800));
    ZVBoardWindowController fromLastFrame(QStringLiteral("LCL"));
    QCOMPARE(fromLastFrame.size(), QSize(1200, 800));
}

void TstZVBoardWindowFrame::windowWithoutConnectionClosesAtOnce()
{
    // Records the events logged while it exists, read back through events.host.
    ScopedEventHost events;
    ZVBoardWindowController window(QStringLiteral("LCL"));
    window.show();
    QSignalSpy willClose(&window, &ZVBoardWindowController::windowWillClose);
    // A null connection with an empty type closes the window at once: one windowWillClose, hidden
    // again, and a single connection_started whose type is reported as unknown.
    window.openWithConnection(nullptr, QString());
    QCOMPARE(willClose.size(), 1);
    QVERIFY(!window.isVisible());
    QCOMPARE(events.host->summary(), QStringList{QStringLiteral("connection_started")});
    QCOMPARE(events.host->events().front().parameters.value(QStringLiteral("connection_type")).toString(),
             QStringLiteral("unknown"));
    ZVDataManager::removeId(QStringLiteral("LCL"));
}

ZD_REGISTER_TEST(TstZVBoardWindowFrame)
#include "TstZVBoardWindowFrame.moc"

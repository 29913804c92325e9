/*
 * Qt Test cases that drive the application delegate through a DelegateFixture, checking when the
 * app quits, when the connect window comes back, and how its menus behave. Every test builds a
 * fresh fixture and calls applicationDidFinishLaunching first, which leaves the connect window
 * shown. Tests then open local or remote board windows and read the fixture's quits counter,
 * connectWindowShown() and boardCount(). Menu tests flatten the bar with ZQMenuBar::leafActions
 * and trigger items by their visible text through findAction. Edit tests put a line edit in a
 * window, seed the clipboard, and compare the clipboard and the field afterwards.
 */
#include "shell/ZQAboutWindowController.h"
#include "shell/ZQMenuBar.h"
#include "tests/common/TestMain.h"
#include "tests/shell/DelegateFixture.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Looks through the flattened leaf items of the bar and returns the first one whose text matches
// exactly, or nullptr when no item has that text.
QAction* findAction(QMenuBar* bar, const QString& text)
{
    for (QAction* a : ZQMenuBar::leafActions(bar)) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

// Each slot is one Qt Test function, and a slot ending in _data supplies the rows for the slot of
// the same name without that suffix.
class TstAppDelegateWindows : public QObject {
    Q_OBJECT
private slots:
    void closePolicy_data();
    void closePolicy();
    void menuBarItemsAndKeys();
    void everyBoardWindowCarriesTheBar();
    void menuActionsReachTheDelegate();
    void editActionsUseTheFocusedWidgetsOwnSlots_data();
    void editActionsUseTheFocusedWidgetsOwnSlots();
    void editKeysInATextField_data();
    void editKeysInATextField();
    void hideAndShowAll();
    void windowMenuListsTheOpenWindows();
};

// Setup: "local", "remote" boards, the "about" window, and whether the connect window stays open
// ("connect"); then one window closes (or the connect window's buttons are used).
void TstAppDelegateWindows::closePolicy_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<int>("quits");
    QTest::addColumn<bool>("connectShown");
    QTest::addColumn<int>("boards");
    // Only the two rows where the connect window goes away with no board open expect a quit. Every
    // other row expects quits to stay 0.
    QTest::newRow("connect window, no board") << QStringList{"connect"} << "connect" << 1 << false << 0;
    QTest::newRow("Cancel, no board") << QStringList{"connect"} << "cancel" << 1 << false << 0;
    QTest::newRow("Connect opens the local board first") << QStringList{"connect"} << "connectButton" << 0 << false << 1;
    // With boards open, closing the connect window neither quits nor brings it back, and both
    // boards stay open.
    QTest::newRow("connect window, boards open") << QStringList{"local", "remote", "connect"} << "connect" << 0 << false << 2;
    // Closing the last board brings the connect window back instead of quitting.
    QTest::newRow("last board") << QStringList{"remote"} << "remote" << 0 << true << 0;
    QTest::newRow("last board is local") << QStringList{"local"} << "local" << 0 << true << 0;
    QTest::newRow("local board, remote left") << QStringList{"local", "remote"} << "local" << 0 << false << 1;
    // An about window counts like a last window: closing it with nothing else open shows the
    // connect window again.
    QTest::newRow("about, no board, no connect window") << QStringList{"about"} << "about" << 0 << true << 0;
    QTest::newRow("about, board open") << QStringList{"remote", "about"} << "about" << 0 << false << 1;
    // An unrelated top-level window also counts. Closing it when no board and no connect window
    // remain brings the connect window back.
    QTest::newRow("other window, no board") << QStringList{} << "other" << 0 << true << 0;
    QTest::newRow("other window, board open") << QStringList{"remote"} << "other" << 0 << false << 1;
}

void TstAppDelegateWindows::closePolicy()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, closing);
    QFETCH(int, quits);
    QFETCH(bool, connectShown);
    QFETCH(int, boards);
    // A fresh fixture per row, so the quit count and the open windows never carry over between
    // rows.
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    QVERIFY(f.connectWindowShown());
    if (setup.contains(QStringLiteral("local")))
        f.delegate->createLocalWindow();
    if (setup.contains(QStringLiteral("remote")))
        f.delegate->createRemoteWindowWithHost(QStringLiteral("127.0.0.1"), 1, QStringLiteral("pw"));
    // Rows without "connect" close the connect window up front. With no board open that close
    // itself counts a quit, as the first row shows, so the counter is reset and only the close
    // under test is counted. For example, setup {"about"} would otherwise end with quits 1.
    if (!setup.contains(QStringLiteral("connect"))) {
        QVERIFY(f.delegate->connectWindow()->close());
        QVERIFY(!f.delegate->connectWindow());
        f.quits = 0;
    }
    if (setup.contains(QStringLiteral("about")))
        f.delegate->about();
    // A plain widget unknown to the delegate. It is shown in every row but closed only in the
    // "other" rows.
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.show();

    if (closing == QLatin1String("connect")) {
        QVERIFY(f.delegate->connectWindow()->close());
    } else if (closing == QLatin1String("cancel")) {
        QTest::mouseClick(f.delegate->connectWindow()->cancelButton(), Qt::LeftButton);
    } else if (closing == QLatin1String("connectButton")) {
        QTest::mouseClick(f.delegate->connectWindow()->connectButton(), Qt::LeftButton);
        // Connect opens a local board, which is why that row expects one board and no quit.
        QVERIFY(f.delegate->localWindow());
    } else if (closing == QLatin1String("local")) {
        QVERIFY(f.delegate->localWindow()->close());
        QVERIFY(!f.delegate->localWindow());
    } else if (closing == QLatin1String("remote")) {
        // The remote board is the first entry of windowControllers(). The local board is held
        // apart, through localWindow().
        QVERIFY(f.delegate->windowControllers().first()->close());
    } else if (closing == QLatin1String("about")) {
        QVERIFY(f.delegate->aboutWindow()->close());
        QVERIFY(!f.delegate->aboutWindow());
    } else if (closing == QLatin1String("other")) {
        QVERIFY(other.close());
        // Whether an outside window really closed is looked at once it has handled its close.
        if (connectShown)
            QTRY_VERIFY(f.connectWindowShown());
        else
            QTest::qWait(50);
    }

    // All three outcomes are checked together, so a row fails if the delegate quits, reshows the
    // connect window or drops a board when it should not.
    QCOMPARE(f.quits, quits);
    QCOMPARE(f.connectWindowShown(), connectShown);
    QCOMPARE(f.boardCount(), boards);
}

// The bar must hold exactly four top-level menus in a fixed order, the first named after the
// application, with 18 leaf items in menu order.
void TstAppDelegateWindows::menuBarItemsAndKeys()
{
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    f.delegate->createLocalWindow();
    QMenuBar* bar = f.delegate->localWindow()->menuBar();

    QStringList menus;
    for (QAction* top : bar->actions())
        menus.append(top->text());
    QCOMPARE(menus, (QStringList{QCoreApplication::applicationName(), "File", "Edit", "Window"}));

    QStringList items;
    for (QAction* a : ZQMenuBar::leafActions(bar))
        items.append(a->text() + QLatin1Char('|') + a->shortcut().toString());
    const QStringList expected{
        "About|", "Hide|Ctrl+H", "Hide Others|Ctrl+Shift+H", "Show All|", "Quit|Ctrl+Q",
        "Connect to other device|Ctrl+N", "Close|Ctrl+W",
        "Undo|Ctrl+Z", "Redo|Ctrl+Shift+Z", "Cut|Ctrl+X", "Copy|Ctrl+C", "Paste|Ctrl+V", "Delete|",
        "Select All|Ctrl+A", QString::fromUtf8("Find\u2026|Ctrl+F"),
        "Minimize|Ctrl+M", "Zoom|", "Bring All to Front|"};
    QCOMPARE(items, expected);
    // The Find item carries integer data 1, which the delegate can read from the action.
    QCOMPARE(findAction(bar, QString::fromUtf8("Find\u2026"))->data().toInt(), 1);

    // Separators after "About", "Show All", "Connect to other device", "Redo", "Select All", "Zoom".
    const auto separatorAfter = [](QMenu* menu, const QString& text) {
        // Returns true only when the item right after the first item with that text is a
        // separator. It returns false when the text is missing or belongs to the last item.
        const QList<QAction*> actions = menu->actions();
        for (qsizetype i = 0; i + 1 < actions.size(); ++i) {
            if (actions[i]->text() == text)
                return actions[i + 1]->isSeparator();
        }
        return false;
    };
    QMenu* app = bar->actions()[0]->menu();
    QMenu* file = bar->actions()[1]->menu();
    QMenu* edit = bar->actions()[2]->menu();
    QMenu* window = bar->actions()[3]->menu();
    QVERIFY(separatorAfter(app, "About") && separatorAfter(app, "Show All"));
    QVERIFY(separatorAfter(file, "Connect to other device"));
    QVERIFY(separatorAfter(edit, "Redo") && separatorAfter(edit, "Select All"));
    QVERIFY(separatorAfter(window, "Zoom"));
    // "Hide" is followed by "Hide Others". This negative check shows the lambda does not simply
    // return true.
    QVERIFY(!separatorAfter(app, "Hide"));
}

void TstAppDelegateWindows::everyBoardWindowCarriesTheBar()
{
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    f.delegate->createLocalWindow();
    f.delegate->createRemoteWindowWithHost(QStringLiteral("127.0.0.1"), 1, QStringLiteral("pw"));
    f.delegate->createRemoteWindowWithAndroidSerial(QStringLiteral("s"), 2, QStringLiteral("pw"));
    // windowControllers() holds only the two remote boards, so the local board is appended to
    // reach three.
    QList<ZVBoardWindowController*> boards = f.delegate->windowControllers();
    boards.append(f.delegate->localWindow());
    QCOMPARE(boards.size(), 3);
    for (ZVBoardWindowController* board : boards)
        QCOMPARE(ZQMenuBar::leafActions(board->menuBar()).size(), 18);
    // The connect window takes the same keys without showing a bar.
    QCOMPARE(f.delegate->connectWindow()->actions().size(), 18);
}

void TstAppDelegateWindows::menuActionsReachTheDelegate()
{
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    f.delegate->createLocalWindow();
    QMenuBar* bar = f.delegate->localWindow()->menuBar();
    ZQStartWindowController* connect = f.delegate->connectWindow();

    // The connect window is still open here, so this must reuse it rather than create a second
    // one.
    findAction(bar, "Connect to other device")->trigger();
    QCOMPARE(f.delegate->connectWindow(), connect);
    findAction(bar, "About")->trigger();
    ZQAboutWindowController* about = f.delegate->aboutWindow();
    QVERIFY(about && about->isVisible());
    // A second About keeps the same about window instead of opening another.
    findAction(bar, "About")->trigger();
    QCOMPARE(f.delegate->aboutWindow(), about);
    // Quit is counted by the fixture rather than ending the test process.
    findAction(bar, "Quit")->trigger();
    QCOMPARE(f.quits, 1);
}

void TstAppDelegateWindows::editActionsUseTheFocusedWidgetsOwnSlots_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("fieldAfter");
    // The field starts as "secret" and the clipboard as "before". Copy leaves the field alone, Cut
    // empties it, and Paste replaces the selected text with "before".
    QTest::newRow("copy from a field") << "field" << "Copy" << "secret" << "secret";
    QTest::newRow("cut from a field") << "field" << "Cut" << "secret" << "";
    QTest::newRow("paste into a field") << "field" << "Paste" << "before" << "before";
    // A password field refuses to give its text away; the menu does not read it either.
    QTest::newRow("copy from a password field") << "password" << "Copy" << "before" << "secret";
    // With the button focused there is no text to copy, so both the clipboard and the field stay
    // as they started.
    QTest::newRow("copy with a button focused") << "button" << "Copy" << "before" << "secret";
}

void TstAppDelegateWindows::editActionsUseTheFocusedWidgetsOwnSlots()
{
    QFETCH(QString, focused);
    QFETCH(QString, action);
    QFETCH(QString, clipboard);
    QFETCH(QString, fieldAfter);
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    f.delegate->createLocalWindow();
    ZVBoardWindowController* board = f.delegate->localWindow();

    // The panel is a separate top-level window parented to the board, so the board's menu items
    // act on whatever widget has focus in the panel.
    QWidget panel(board, Qt::Window);
    auto* layout = new QVBoxLayout(&panel);
    auto* field = new QLineEdit(QStringLiteral("secret"), &panel);
    auto* button = new QPushButton(QStringLiteral("b"), &panel);
    layout->addWidget(field);
    layout->addWidget(button);
    if (focused == QLatin1String("password"))
        field->setEchoMode(QLineEdit::Password);
    panel.show();
    panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    // Everything is selected so Copy, Cut and Paste act on the whole of "secret".
    field->selectAll();
    (focused == QLatin1String("button") ? static_cast<QWidget*>(button) : field)->setFocus();
    // Focus arrives asynchronously once the window is active, so the test waits until it is really
    // set before triggering.
    QTRY_VERIFY(panel.focusWidget() && panel.focusWidget()->hasFocus());
    // Seeding "before" lets a row tell that nothing was copied: the clipboard still reads
    // "before".
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    findAction(board->menuBar(), action)->trigger();

    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(field->text(), fieldAfter);
}

void TstAppDelegateWindows::editKeysInATextField_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("fieldAfter");
    // "ab|" means the clipboard's "|" was pasted once at the cursor at the end. "ab||" would mean
    // it was pasted twice.
    QTest::newRow("board window, Ctrl+V") << "board" << int(Qt::ControlModifier) << "ab|";
    QTest::newRow("connect window, Ctrl+V") << "connect" << int(Qt::ControlModifier) << "ab|";
    // Ctrl+Shift+V is not the paste key, so the field stays "ab".
    QTest::newRow("board window, Ctrl+Shift+V") << "board" << int(Qt::ControlModifier | Qt::ShiftModifier) << "ab";
}

// The field takes its own edit keys before the menu bar's items of the same keys, so a paste
// happens once; other modifiers are not an edit key.
void TstAppDelegateWindows::editKeysInATextField()
{
    QFETCH(QString, window);
    QFETCH(int, modifiers);
    QFETCH(QString, fieldAfter);
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    // Only a remote board is opened. The board row therefore uses the first window controller, and
    // the connect window row uses the still-open connect window.
    f.delegate->createRemoteWindowWithHost(QStringLiteral("127.0.0.1"), 1, QStringLiteral("pw"));
    QWidget* host = window == QLatin1String("board") ? static_cast<QWidget*>(f.delegate->windowControllers().first())
                                                     : f.delegate->connectWindow();
    auto* field = new QLineEdit(QStringLiteral("ab"), host);
    field->show();
    host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(host));
    field->setFocus();
    // Moves the cursor to the end without selecting, so a paste appends rather than replacing
    // "ab".
    field->end(false);
    QGuiApplication::clipboard()->setText(QStringLiteral("|"));

    // The key goes straight to the field. A field and a menu item both handling it would show up
    // as a doubled "|".
    QTest::keyClick(field, Qt::Key_V, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(field->text(), fieldAfter);
}

void TstAppDelegateWindows::hideAndShowAll()
{
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    f.delegate->createLocalWindow();
    ZVBoardWindowController* board = f.delegate->localWindow();
    // The board must be on screen before hide() is called. The QTRY checks wait because the window
    // state changes after the call returns.
    QVERIFY(QTest::qWaitForWindowExposed(board));
    f.delegate->hide();
    // hide() minimizes the board rather than hiding it, and showAll() restores it while it stays
    // visible.
    QTRY_VERIFY(board->isMinimized());
    f.delegate->showAll();
    QTRY_VERIFY(!board->isMinimized());
    QVERIFY(board->isVisible());
}

void TstAppDelegateWindows::windowMenuListsTheOpenWindows()
{
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    ZQStartWindowController* connect = f.delegate->connectWindow();
    f.delegate->about();
    QVERIFY(QTest::qWaitForWindowActive(f.delegate->aboutWindow()));
    // The connect window holds its own QMenuBar as a child, found by type. Its fourth top-level
    // menu is Window.
    QMenuBar* bar = connect->findChild<QMenuBar*>();
    QVERIFY(bar);
    QMenu* window = bar->actions()[3]->menu();

    // Collects the items listed after "Bring All to Front", skipping separators. These are the
    // entries for open windows.
    const auto listed = [window] {
        QStringList titles;
        bool past = false;
        for (QAction* a : window->actions()) {
            if (past && !a->isSeparator())
                titles.append(a->text());
            past = past || a->text() == QLatin1String("Bring All to Front");
        }
        return titles;
    };
    emit window->aboutToShow();
    // Opening again lists the windows afresh, not twice.
    emit window->aboutToShow();
    QStringList titles = listed();
    titles.sort();
    // Sorted, the list must be exactly the about window and the connect window, each once, even
    // after two aboutToShow emissions.
    QCOMPARE(titles, (QStringList{"About", connect->windowTitle()}));

    for (QAction* a : window->actions()) {
        if (a->text() == connect->windowTitle())
            a->trigger();
    }
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(connect));
}

ZD_REGISTER_TEST(TstAppDelegateWindows)
#include "TstAppDelegateWindows.moc"

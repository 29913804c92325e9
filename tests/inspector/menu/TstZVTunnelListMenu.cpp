/*
 * Checks the connection list's context menu with no engine behind it: each test shows rows in a
 * fresh TestList, opens the menu on one row, and compares the item texts, the record the menu acts
 * on, and the selection afterwards. init builds and mounts a new list, host and model tester for
 * every test, and cleanup closes the menu before releasing tester, list and host in that order.
 * menuTexts flattens the menu into strings so that a single QCOMPARE checks the order and the
 * separators. rightClick sends a real context menu event, so a test can also click where no row
 * is.
 */
#include "tests/inspector/menu/MenuTestSupport.h"
#include "TestMain.h"

#include <QContextMenuEvent>
#include <QCoreApplication>

using namespace menutest;

namespace {

// The menu as a user reads it: item texts, "-" for a separator.
QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    // Mapping each separator to "-" keeps its position in the compared list.
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Builds a mouse-reason context menu event at a viewport-local point and derives the global
// position from the same point, so the list sees an ordinary right click at that spot.
void rightClick(QTableView* table, const QPoint& at)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    // The event goes straight to the viewport rather than the table, because the viewport is where
    // a real right click lands.
    QCoreApplication::sendEvent(table->viewport(), &event);
}

} // namespace

// The context menu's items and where it opens: which items a connection gets, in which order, and
// how a right click treats the selection. No engine: the menu is built from the rows on screen.
class TstZVTunnelListMenu : public QObject {
    Q_OBJECT

private:
    // Lives for the whole test case; the other three members are rebuilt in init for each test.
    std::unique_ptr<SettingsSandbox> settings;
    std::unique_ptr<TestList> list;
    std::unique_ptr<StandInHost> host;
    std::unique_ptr<QAbstractItemModelTester> tester;

private slots:
    void initTestCase() { settings = std::make_unique<SettingsSandbox>(); }
    void cleanupTestCase() { settings.reset(); }
    void init()
    {
        list = std::make_unique<TestList>();
        // mountList receives the addresses of host and tester and fills both for this test.
        mountList(list.get(), QStringLiteral("MENU-BOARD"), &host, &tester);
    }
    void cleanup()
    {
        // The menu is closed while the list is still alive, so no popup is left over for the next
        // test.
        list->listMenu()->menu()->close();
        tester.reset();
        list.reset();
        host.reset();
    }

    void itemsOfAConnection_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QStringList>("texts");
        // Shared tail of every expected menu; hostItems adds the six items that depend on a
        // non-empty host.
        const QStringList exports{"-", "Export Selected as HAR...", "Export Selected as CSV...", "-",
                                  "Export All as HAR...", "Export All as CSV..."};
        const auto hostItems = [](const QString& host) {
            return QStringList{"-", "Set Filter to " + host, "-", "Enable MitM for " + host,
                               "Add Header Rewrite for " + host, "Add Body Rewrite for " + host};
        };
        // t_end 0 with no close reason: still open.
        const QJsonObject active{{"t_end", 0}, {"closeReason", 0}};
        // The only difference between active and completed rows is the leading "Kill Connection"
        // and its separator; the expected texts show that a record built without fields has the
        // host example.com.
        QTest::newRow("active, host")
            << active
            << (QStringList{"Kill Connection", "-", "Copy curl Command", "-", "Add MitM Rule for example.com"}
                + exports + hostItems("example.com"));
        QTest::newRow("completed, host")
            << QJsonObject{}
            << (QStringList{"Copy curl Command", "-", "Add MitM Rule for example.com"} + exports
                + hostItems("example.com"));
        // Copies the active fields and empties the host, so only the host-dependent items drop out
        // and "Kill Connection" stays.
        QJsonObject activeNoHost = active;
        activeNoHost.insert("host", "");
        QTest::newRow("active, no host") << activeNoHost
                                         << (QStringList{"Kill Connection", "-", "Copy curl Command"} + exports);
        QTest::newRow("completed, no host") << QJsonObject{{"host", ""}} << (QStringList{"Copy curl Command"} + exports);
        // An "&" would otherwise turn the next letter into a mnemonic and vanish.
        QTest::newRow("ampersand in host")
            << QJsonObject{{"host", "a&b.example"}}
            << (QStringList{"Copy curl Command", "-", "Add MitM Rule for a&&b.example"} + exports
                + hostItems("a&&b.example"));
    }

    // The target is the second of two rows, so a menu that read row 0 would fail the
    // menuTunnelInfo check; every listed item must also be enabled.
    void itemsOfAConnection()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QStringList, texts);
        const ZVTunnelInfoPtr t = tunnel(7, fields);
        showRows(list.get(), {tunnel(6), t});
        QVERIFY(openMenuOn(list.get(), 1));
        QCOMPARE(menuTexts(list->listMenu()->menu()), texts);
        QCOMPARE(list->listMenu()->menuTunnelInfo(), t);
        for (const QAction* action : list->listMenu()->menu()->actions())
            QVERIFY(action->isEnabled());
    }

    // A first right click on row 1 opens the menu and sets its record; a second click 30 px below
    // the last row must neither show the menu nor leave any actions in it.
    void aClickBelowTheRowsOpensNothing()
    {
        const QList<ZVTunnelInfoPtr> rows = tunnels(1, 3);
        showRows(list.get(), rows);
        QTableView* table = list->tableView();
        QMenu* menu = list->listMenu()->menu();
        rightClick(table, table->visualRect(list->tableModel()->index(1, 1)).center());
        QTRY_VERIFY(menu->isVisible());
        menu->close();
        QTRY_VERIFY(!menu->isVisible());

        const QRect last = table->visualRect(list->tableModel()->index(2, 1));
        rightClick(table, QPoint(last.center().x(), last.bottom() + 30));
        drainMainQueue();
        QVERIFY(!menu->isVisible());
        QVERIFY(menu->actions().isEmpty());
        // The actions still act on the connection of the last menu.
        QCOMPARE(list->listMenu()->menuTunnelInfo(), rows.at(1));
    }

    // Rows hold ids 1 to 6, so row n has id n + 1: clicking row 2 (id 3) inside {2, 3, 5} keeps
    // the selection, while clicking row 3 (id 4) replaces it with {4} alone.
    void aRightClickAndTheSelection_data()
    {
        QTest::addColumn<QList<qint64>>("selected");
        QTest::addColumn<int>("clickedRow");
        QTest::addColumn<QList<qint64>>("after");
        QTest::newRow("inside a multiple selection keeps it") << QList<qint64>{2, 3, 5} << 2 << QList<qint64>{2, 3, 5};
        QTest::newRow("outside selects the row alone") << QList<qint64>{2, 3, 5} << 3 << QList<qint64>{4};
        QTest::newRow("nothing selected") << QList<qint64>{} << 0 << QList<qint64>{1};
    }

    void aRightClickAndTheSelection()
    {
        QFETCH(QList<qint64>, selected);
        QFETCH(int, clickedRow);
        QFETCH(QList<qint64>, after);
        showRows(list.get(), tunnels(1, 6));
        selectIds(list.get(), selected);
        QVERIFY(openMenuOn(list.get(), clickedRow));
        QCOMPARE(idsOf(list->selectedTunnelInfos()), after);
        // Holds because the rows start at id 1, so the menu's record is the clicked row's record
        // and not the first selected one.
        QCOMPARE(list->listMenu()->menuTunnelInfo()->id_(), clickedRow + 1);
    }

    // The menu must take row 2 from the rows already drawn (onScreen.at(2)), not from the array
    // just handed to setMainArray.
    void theMenuReadsTheRowsOnScreen()
    {
        const QList<ZVTunnelInfoPtr> onScreen = tunnels(1, 3);
        showRows(list.get(), onScreen);
        // A refill whose pass has not run yet: the rows on screen are still the old ones.
        list->setMainArray(tunnels(10, 5));
        QVERIFY(openMenuOn(list.get(), 2));
        QCOMPARE(list->listMenu()->menuTunnelInfo(), onScreen.at(2));
    }
};

ZD_REGISTER_TEST(TstZVTunnelListMenu)
#include "TstZVTunnelListMenu.moc"

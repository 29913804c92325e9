/*
 * Drives the DNS screen through the same packet path the engine uses, then checks the list model
 * and the table controller built on it. Each test gets a fresh processer bound to kDNSBoard and a
 * fresh ZVDNSViewController pointed at that id. feed() pushes a JSON list through processPacket,
 * and the screen reloads from the processer's records. The checks cover filtering, cell text,
 * sorting and selection across reloads, the delete button, context menus, the clipboard, the
 * sidebar and row heights. All expectations rest on dnsList(): two System records, two Config
 * records and three Dynamic records, or two Dynamic records when cdn.example.net is left out.
 */
#include "BoardTestSupport.h"
#include "TestMain.h"

#include "board/ZVDNSListModel.h"
#include "board/ZVDNSListViewController.h"
#include "board/ZVDNSViewController.h"
#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/util/ZVClipboard.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace boardtest;

namespace {

const QString kDNSBoard = QStringLiteral("dns-board");

// Wraps the payload as a reply with the given command, so tests reach the screen only through the
// processer.
ZVComMessage dnsReply(qint64 cmd, const QJsonObject& data)
{
    return ZVComMessage::messageWithCommand(cmd, 0, 1, std::nullopt, data);
}

QJsonObject record(const QString& domain, const QStringList& ips, std::optional<qint64> ttl = std::nullopt,
                   const QJsonObject& extra = {})
{
    // The extra fields are copied first, so domain, ips and ttl override any same-named key in
    // them.
    QJsonObject o = extra;
    o.insert("domain", domain);
    o.insert("ips", QJsonArray::fromStringList(ips));
    // With no ttl the key is absent; such rows show an empty TTL cell and sort as -1, ahead of any
    // real TTL.
    if (ttl)
        o.insert("ttl", *ttl);
    return o;
}

// The engine's DNS list: System, Config and Dynamic records.
QJsonObject dnsList(bool withCdn = true)
{
    QJsonArray dynamic{record("api.example.com", {"93.184.216.34", "2606:2800:220:1:248:1893:25C8:1946"}, 90,
                              {{"dns", "8.8.8.8"}})};
    // Passing false drops cdn.example.net, which reselectByDomain uses to make a selected record
    // disappear.
    if (withCdn)
        dynamic.append(record("cdn.example.net", {"10.0.0.7"}, 45, {{"doh", "https://dns.example/dns-query"}}));
    dynamic.append(record("old.example.org", {"10.9.9.9"}, 7200));
    return {{"host_file", QJsonArray{record("localhost", {"127.0.0.1", "::1"})}},
            {"host_config", QJsonArray{record("Router.LAN", {"192.168.1.1"}, std::nullopt, {{"comment", "home"}}),
                                       record("café.example", {})}},
            {"record", dynamic}};
}

QStringList domains(const QList<ZVDNSInfoPtr>& rows)
{
    QStringList list;
    for (const ZVDNSInfoPtr& r : rows)
        list << r->domain();
    return list;
}

// Stands in for the system clipboard, recording each text in order and always reporting success.
class RecordingClipboard final : public ZVClipboard {
public:
    bool setText(const QString& text) override
    {
        texts << text;
        return true;
    }
    QStringList texts;
};

} // namespace

class TstZVDNSScreen : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SettingsSandbox> settings;
    std::shared_ptr<ZVDataProcesser> p;
    std::unique_ptr<ZVDNSViewController> screen;

    ZVDNSListViewController* list() const { return screen->tableVC(); }
    QStringList shown() const { return domains(list()->model()->records()); }
    // Yields -1 when the domain is not shown, which gives an invalid model index in select().
    int rowOf(const QString& domain) const { return int(shown().indexOf(domain)); }
    void select(const QString& domain)
    {
        const QModelIndex index = list()->model()->index(rowOf(domain), 0);
        // ClearAndSelect together with Rows replaces any earlier selection with the whole row, as
        // a user click would.
        list()->tableView()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect
                                                                 | QItemSelectionModel::Rows);
    }
    // Every packet goes through command 13, the same processPacket path the engine's data takes.
    void feed(const QJsonObject& data) { p->processPacket(dnsReply(13, data)); }

private slots:
    void initTestCase() { settings = std::make_unique<SettingsSandbox>(); }
    void cleanupTestCase() { settings.reset(); }
    void init()
    {
        // A new processer is bound for each test, so records and the filter from one test never
        // reach the next.
        p = ZVDataManager::bindProcesserId(kDNSBoard);
        screen = std::make_unique<ZVDNSViewController>();
        screen->setIdString(kDNSBoard);
    }
    void cleanup()
    {
        // The screen is released before the processer it was bound to by id.
        screen.reset();
        p.reset();
    }

    void filterAndType_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<quint64>("type");
        QTest::addColumn<QStringList>("expected");
        // Type 0 keeps every record; the row names pair 1 with Config, 2 with System and 3 with
        // Dynamic, while 9 matches none.
        QTest::newRow("everything, engine's order")
            << "" << quint64(0)
            << QStringList{"localhost", "Router.LAN", "café.example", "api.example.com", "cdn.example.net",
                           "old.example.org"};
        QTest::newRow("capitals match lower case") << "ROUTER" << quint64(0) << QStringList{"Router.LAN"};
        QTest::newRow("lower case matches capitals") << "router.lan" << quint64(0) << QStringList{"Router.LAN"};
        QTest::newRow("diacritics ignored") << "cafe" << quint64(0) << QStringList{"café.example"};
        // The search looks only at the domain, so addresses and server names never match.
        QTest::newRow("not the addresses") << "93.184" << quint64(0) << QStringList{};
        QTest::newRow("not the server") << "8.8.8" << quint64(0) << QStringList{};
        QTest::newRow("search and Dynamic")
            << "example" << quint64(3) << QStringList{"api.example.com", "cdn.example.net", "old.example.org"};
        QTest::newRow("Config") << "" << quint64(1) << QStringList{"Router.LAN", "café.example"};
        QTest::newRow("System with search") << "example" << quint64(2) << QStringList{};
        QTest::newRow("no such type") << "" << quint64(9) << QStringList{};
    }
    void filterAndType()
    {
        QFETCH(QString, search);
        QFETCH(quint64, type);
        QFETCH(QStringList, expected);
        feed(dnsList());
        QCOMPARE(domains(ZVDNSListModel::rows(p->dnsInfos(), search, type, std::nullopt)), expected);
    }

    void cellTexts_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("type") << "api.example.com" << int(ZVDNSListModel::TypeColumn) << "Dynamic";
        // Durations scale with size: 45 stays in seconds, 90 becomes 90/60 = 1.5 minutes, and 7200
        // becomes 7200/3600 = 2.0 hours, with one decimal.
        QTest::newRow("ttl 45") << "cdn.example.net" << int(ZVDNSListModel::TTLColumn) << "45 s";
        QTest::newRow("ttl 90") << "api.example.com" << int(ZVDNSListModel::TTLColumn) << "1.5 m";
        QTest::newRow("ttl 7200") << "old.example.org" << int(ZVDNSListModel::TTLColumn) << "2.0 h";
        QTest::newRow("no ttl") << "localhost" << int(ZVDNSListModel::TTLColumn) << "";
        QTest::newRow("no addresses") << "café.example" << int(ZVDNSListModel::IPsColumn) << "--";
        // The cell lowercases the IPv6 address and brackets it, while copies() expects the raw
        // text.
        QTest::newRow("IPv6 bracketed, lower case")
            << "api.example.com" << int(ZVDNSListModel::IPsColumn)
            << "93.184.216.34, [2606:2800:220:1:248:1893:25c8:1946]";
        QTest::newRow("server") << "cdn.example.net" << int(ZVDNSListModel::DNSColumn)
                                << "https://dns.example/dns-query";
        QTest::newRow("comment") << "Router.LAN" << int(ZVDNSListModel::CommentColumn) << "home";
    }
    void cellTexts()
    {
        QFETCH(QString, domain);
        QFETCH(int, column);
        QFETCH(QString, text);
        feed(dnsList());
        // The tester watches the model while the cell is read and reports any broken model
        // contract as a test failure.
        QAbstractItemModelTester tester(list()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int row = rowOf(domain);
        QVERIFY(row >= 0);
        QCOMPARE(list()->model()->data(list()->model()->index(row, column)).toString(), text);
    }

    // The sort the user chose holds through every later list.
    void sortKeptAcrossReloads_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("expected");
        // The three records without a TTL tie at -1, keep the list's order, and are followed by
        // 45, 90 and 7200.
        QTest::newRow("TTL: -1 first") << int(ZVDNSListModel::TTLColumn)
                                       << QStringList{"localhost", "Router.LAN", "café.example", "cdn.example.net",
                                                      "api.example.com", "old.example.org"};
        QTest::newRow("IPs: none first, then as text")
            << int(ZVDNSListModel::IPsColumn)
            << QStringList{"café.example", "cdn.example.net", "old.example.org", "localhost", "Router.LAN",
                           "api.example.com"};
    }
    void sortKeptAcrossReloads()
    {
        QFETCH(int, column);
        QFETCH(QStringList, expected);
        feed(dnsList());
        QAbstractItemModelTester tester(list()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        list()->tableView()->sortByColumn(column, Qt::AscendingOrder);
        QCOMPARE(shown(), expected);
        // A second identical feed must leave the chosen order in place.
        feed(dnsList());
        QCOMPARE(shown(), expected);
        list()->tableView()->sortByColumn(column, Qt::DescendingOrder);
        feed(dnsList());
        // For descending order, a plain reverse would also reverse the tied TTL rows, so the TTL
        // case lists them in list order after the three timed rows.
        std::reverse(expected.begin(), expected.end());
        // Equal keys keep the list's order in both directions.
        if (column == ZVDNSListModel::TTLColumn)
            expected = QStringList{"old.example.org", "api.example.com", "cdn.example.net", "localhost", "Router.LAN",
                                   "café.example"};
        QCOMPARE(shown(), expected);
    }

    void reselectByDomain()
    {
        feed(dnsList());
        select("cdn.example.net");
        QCOMPARE(list()->selectedDomain(), QStringLiteral("cdn.example.net"));
        // Descending by domain moves cdn.example.net to another row, so the check below shows that
        // the selection follows the domain rather than the row.
        list()->tableView()->sortByColumn(ZVDNSListModel::DomainColumn, Qt::DescendingOrder);
        feed(dnsList());
        const QModelIndexList rows = list()->tableView()->selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(list()->model()->recordAt(rows.first().row())->domain(), QStringLiteral("cdn.example.net"));
        QVERIFY(list()->delButton()->isEnabled());
        // The remembered record went: nothing is selected and the domain is forgotten.
        feed(dnsList(false));
        QVERIFY(list()->tableView()->selectionModel()->selectedRows().isEmpty());
        QVERIFY(list()->selectedDomain().isEmpty());
        QVERIFY(!list()->delButton()->isEnabled());
        // Once forgotten, the domain is not selected again when it comes back.
        feed(dnsList());
        QVERIFY(list()->tableView()->selectionModel()->selectedRows().isEmpty());
    }

    void removeButtonState_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("Dynamic") << "api.example.com" << true;
        QTest::newRow("Config") << "Router.LAN" << false;
        QTest::newRow("System") << "localhost" << false;
    }
    void removeButtonState()
    {
        QFETCH(QString, domain);
        QFETCH(bool, enabled);
        feed(dnsList());
        QVERIFY(!list()->delButton()->isEnabled());
        // old.example.org is Dynamic, so the button is on before each row's own case.
        select("old.example.org");
        QVERIFY(list()->delButton()->isEnabled());
        select(domain);
        QCOMPARE(list()->delButton()->isEnabled(), enabled);
        // Clearing the selection turns the button off and empties the remembered domain.
        list()->tableView()->clearSelection();
        QVERIFY(!list()->delButton()->isEnabled());
        QVERIFY(list()->selectedDomain().isEmpty());
    }

    void contextMenu_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QStringList>("items");
        // Only Dynamic rows get the delete item and its separator; the filter and copy items
        // appear on both kinds of row.
        QTest::newRow("Dynamic") << "api.example.com"
                                 << QStringList{"Delete DNS Record of api.example.com", "-",
                                                "Set Filter to api.example.com", "-", "Copy Domain", "Copy IPs",
                                                "Copy DNS Server"};
        QTest::newRow("Config") << "Router.LAN"
                                << QStringList{"Set Filter to Router.LAN", "-", "Copy Domain", "Copy IPs",
                                               "Copy DNS Server"};
    }
    void contextMenu()
    {
        QFETCH(QString, domain);
        QFETCH(QStringList, items);
        feed(dnsList());
        // The controller builds the menu and the test owns it, so it is deleted below.
        QMenu* menu = list()->contextMenuForRow(rowOf(domain));
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, items);
        QCOMPARE(list()->selectedDomain(), domain); // the clicked row is selected
        delete menu;
    }

    void noMenuOutsideRows()
    {
        feed(dnsList());
        QVERIFY(!list()->contextMenuForRow(-1));
        // dnsList() has six rows, so index 6 is one past the end and, like -1, gives no menu.
        QVERIFY(!list()->contextMenuForRow(6));
    }

    void copies()
    {
        auto clipboard = std::make_shared<RecordingClipboard>();
        ZVClipboard::setShared(clipboard);
        feed(dnsList());
        select("api.example.com");
        list()->copyIPsAction();
        list()->copyDomainAction();
        list()->copyServerAction();
        // The shared clipboard is cleared again so later tests do not write into this recorder.
        ZVClipboard::setShared(nullptr);
        // Copies run in call order (IPs, domain, server), and the IPs keep their case with no
        // brackets.
        QCOMPARE(clipboard->texts, (QStringList{"93.184.216.34, 2606:2800:220:1:248:1893:25C8:1946",
                                                "api.example.com", "8.8.8.8"}));
    }

    // The board's search narrows the table at once, also while the tab is not shown.
    void searchReloadsWhileHidden()
    {
        feed(dnsList());
        QVERIFY(!screen->isVisible());
        // The board's filter is matched without regard to case, so EXAMPLE.NET finds only
        // cdn.example.net.
        p->setFilterString(QStringLiteral("EXAMPLE.NET"));
        QCOMPARE(shown(), QStringList{"cdn.example.net"});
        select("cdn.example.net");
        list()->setFilterString(); // "Set Filter to": the domain becomes the board's search
        QCOMPARE(p->filterString(), QStringLiteral("cdn.example.net"));
        p->setFilterString(QString());
        QCOMPARE(shown().size(), 6);
    }

    // A click on the sidebar's empty space keeps the type chosen last.
    void sidebar()
    {
        feed(dnsList());
        screen->resize(1000, 600);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        QTreeView* outline = screen->sectionVC()->outlineView();
        // The fourth child under the first top-level item is the Dynamic entry; a click on it
        // selects type 3.
        const QModelIndex dynamicRow = outline->model()->index(3, 0, outline->model()->index(0, 0));
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(dynamicRow).center());
        QCOMPARE(screen->sectionVC()->selectedType(), quint64(3));
        QCOMPARE(shown().size(), 3);
        // The second click lands near the bottom of the viewport, away from the entry, and must
        // leave type 3 and its row selected.
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, QPoint(40, outline->viewport()->height() - 5));
        QCOMPARE(screen->sectionVC()->selectedType(), quint64(3));
        QCOMPARE(outline->selectionModel()->selectedIndexes().value(0), dynamicRow);
        QCOMPARE(shown().size(), 3);
        // selectType(0) returns to every type, bringing back all six rows.
        screen->sectionVC()->selectType(0);
        QCOMPARE(shown().size(), 6);
    }

    void rowHeights()
    {
        // Even the placeholder text of an empty IPs cell gets at least 20 pixels.
        QVERIFY(ZVDNSListViewController::rowHeight(QStringLiteral("--"), 250) >= 20);
        const QString many = QStringLiteral("10.0.0.1, 10.0.0.2, 10.0.0.3, 10.0.0.4, 10.0.0.5, 10.0.0.6");
        const int wide = ZVDNSListViewController::rowHeight(many, 1000);
        const int narrow = ZVDNSListViewController::rowHeight(many, 120);
        // The same text wraps onto more lines at 120 pixels than at 1000, so the narrow row is
        // taller.
        QVERIFY2(narrow > wide, qPrintable(QStringLiteral("%1 vs %2").arg(narrow).arg(wide)));
        feed(dnsList());
        QTableView* table = list()->tableView();
        // Narrowing the IPs column makes api.example.com, with two addresses, taller than
        // cdn.example.net, which has one.
        table->horizontalHeader()->resizeSection(ZVDNSListModel::IPsColumn, 120);
        QVERIFY(table->rowHeight(rowOf("api.example.com")) > table->rowHeight(rowOf("cdn.example.net")));
    }
};

ZD_REGISTER_TEST(TstZVDNSScreen)
#include "TstZVDNSScreen.moc"

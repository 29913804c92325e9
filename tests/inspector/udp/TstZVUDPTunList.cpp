#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"
#include "tests/inspector/udp/UDPTestSupport.h"

#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "inspector/ZVTunnelScreens.h"
#include "inspector/udp/ZVUDPTunListViewController.h"
#include "link/devices/ZQDeviceConnection.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace udptest;
using zd::enginesim::LiveEngineConfig;

namespace {

const QString kBoard = QStringLiteral("udp-board");
const QString kUDPPassword = QStringLiteral("udp-secret");

// Hosts that tell case, diacritics and the port apart.
const QJsonObject kHostOf[] = {{}, {{"host", "cafe.example"}}, {{"host", "Café.Example.org"}},
                               {{"host", "router.lan"}}, {{"host", ""}}};

} // namespace

// The UDP tab on a processer fed with engine replies (and once on the simulated engine): the
// search, what a hidden tab does with pushes and searches, the coalescing of announcements, the
// user's sort, the scroll position, and the model's signals throughout.
class TstZVUDPTunList : public QObject {
    Q_OBJECT

private:
    boardtest::LiveTestEnvironment env;
    boardtest::LiveEngineSim sim;
    std::shared_ptr<ZVDataProcesser> p;
    std::unique_ptr<ZVUDPTunListViewController> screen;

    // A UDP push of the engine, as its reply 54 brings it.
    void push(const QList<QJsonObject>& objects)
    {
        QJsonArray list;
        for (const QJsonObject& o : objects)
            list.append(o);
        p->processPacket(ZVComMessage::messageWithCommand(54, 0, 1, std::nullopt, QJsonObject{{"tunnels", list}}));
    }
    // Flows first..last, the newest last; `extra` for each id.
    void pushRange(qint64 first, qint64 last, const std::function<QJsonObject(qint64)>& extra = {})
    {
        QList<QJsonObject> objects;
        for (qint64 id = first; id <= last; ++id)
            objects << flowJson(id, extra ? extra(id) : QJsonObject());
        push(objects);
    }
    void pushFixture() { pushRange(1, 4, [](qint64 id) { return kHostOf[id]; }); }

    QList<qint64> shownIds() const { return idsOf(screen->model()->rows()); }
    // The rows the list should show: the processer's flows, newest first, sorted as given.
    QList<qint64> expectedIds(std::optional<ZVUDPTunColumn> column = {}, Qt::SortOrder order = Qt::AscendingOrder) const
    {
        QList<ZVUDPTunnelInfoPtr> rows = p->udpTunnelInfos();
        if (column)
            ZVUDPTunColumns::sortRows(rows, *column, order);
        return idsOf(rows);
    }

    void makeScreen(const QString& id)
    {
        screen = std::make_unique<ZVUDPTunListViewController>();
        screen->setIdString(id);
        screen->show();
    }

private slots:
    void initTestCase() { env.initTestCase(); }
    void cleanupTestCase() { env.cleanupTestCase(); }
    void init()
    {
        env.init();
        p = ZVDataManager::bindProcesserId(kBoard);
        makeScreen(kBoard);
    }
    void cleanup()
    {
        sim.stop([this] { screen.reset(); });
        screen.reset();
        p.reset();
        ZVDataManager::removeId(kBoard);
        env.cleanup();
    }

    // The host contains the search text, ignoring case and diacritics; an empty search shows
    // every flow, newest first.
    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("no search: all, newest first") << "" << QList<qint64>{4, 3, 2, 1};
        QTest::newRow("capitals and an accent find the plain host") << "CAFÉ" << QList<qint64>{2, 1};
        QTest::newRow("plain text finds the accented host") << "cafe.EXAMPLE.org" << QList<qint64>{2};
        QTest::newRow("the host only, not the port") << "53" << QList<qint64>{};
    }
    void search()
    {
        QFETCH(QString, search);
        QFETCH(QList<qint64>, expected);
        screen->viewWillAppear();
        pushFixture();
        p->setFilterString(search);
        QTRY_COMPARE(shownIds(), expected);
        QCOMPARE(idsOf(screen->mainArray()), expected);
    }

    // A search changed while the tab is hidden shows as soon as it appears, before any push.
    void searchChangedWhileHiddenAppliesOnAppear()
    {
        screen->viewWillAppear();
        pushFixture();
        QTRY_COMPARE(shownIds(), (QList<qint64>{4, 3, 2, 1}));
        screen->viewDidDisappear();
        const int passes = screen->passCount();
        p->setFilterString(QStringLiteral("ROUTER"));
        QVERIFY(mainQueueDrained());
        QCOMPARE(shownIds(), (QList<qint64>{4, 3, 2, 1}));
        QCOMPARE(screen->passCount(), passes);

        screen->viewWillAppear();
        QCOMPARE(shownIds(), QList<qint64>{3});
    }

    // Pushes while the tab is hidden change nothing on it; it catches up on appearing.
    void pushesWhileHiddenChangeNothing()
    {
        screen->viewWillAppear();
        pushRange(1, 2);
        QTRY_COMPARE(shownIds(), (QList<qint64>{2, 1}));
        screen->viewDidDisappear();
        const int passes = screen->passCount();
        const ZVUDPTunnelInfoPtr shownFlow = screen->model()->recordAt(1);
        push({flowJson(3), flowJson(1, {{"status", 2}})});
        QVERIFY(mainQueueDrained());
        QCOMPARE(shownIds(), (QList<qint64>{2, 1}));
        QCOMPARE(screen->model()->recordAt(1), shownFlow);
        QCOMPARE(screen->passCount(), passes);

        screen->viewWillAppear();
        QCOMPARE(shownIds(), (QList<qint64>{3, 2, 1}));
        QCOMPARE(screen->model()->recordAt(2)->status(), ZVUDPTunnelStatus::Fail);
    }

    // Any number of announcements in one pass of the main queue make one update.
    void burstsMakeOnePass()
    {
        screen->viewWillAppear();
        pushRange(1, 1);
        QTRY_COMPARE(shownIds(), QList<qint64>{1});
        const int passes = screen->passCount();
        pushRange(2, 2);
        pushRange(3, 3);
        p->setFilterString(QStringLiteral("dns"));
        pushRange(4, 4);
        QVERIFY(mainQueueDrained());
        QCOMPARE(screen->passCount(), passes + 1);
        QCOMPARE(shownIds(), (QList<qint64>{4, 3, 2, 1}));
    }

    // The model stays sound through pushes of new and changed flows and the user's sorts, which
    // last; it is never reset.
    void modelSoundThroughPushesAndSorts()
    {
        QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(screen->model(), &QAbstractItemModel::modelReset);
        const auto hostOf = [](qint64 id) { return QJsonObject{{"host", QStringLiteral("h%1.example").arg(id % 37)},
                                                               {"processIdentifier", id % 11}}; };
        screen->viewWillAppear();
        pushRange(1, 200, hostOf);
        QTRY_COMPARE(screen->model()->rowCount(), 200);
        QCOMPARE(shownIds(), expectedIds());

        QList<QJsonObject> mixed;
        for (qint64 id = 50; id < 60; ++id)
            mixed << flowJson(id, {{"status", 2}, {"host", "changed.example"}});
        for (qint64 id = 201; id <= 210; ++id)
            mixed << flowJson(id, hostOf(id));
        push(mixed);
        QTRY_COMPARE(screen->model()->rowCount(), 210);
        QCOMPARE(shownIds(), expectedIds());

        screen->sortByColumn(ZVUDPTunColumn::Server, Qt::AscendingOrder);
        QCOMPARE(shownIds(), expectedIds(ZVUDPTunColumn::Server));
        pushRange(211, 230, hostOf);
        push({flowJson(7, {{"host", "a.example"}})});
        QVERIFY(mainQueueDrained());
        QCOMPARE(shownIds(), expectedIds(ZVUDPTunColumn::Server));
        QCOMPARE(screen->model()->recordAt(0)->id_(), qint64(7));

        screen->sortByColumn(ZVUDPTunColumn::Client, Qt::DescendingOrder);
        pushRange(231, 240, hostOf);
        QVERIFY(mainQueueDrained());
        QCOMPARE(shownIds(), expectedIds(ZVUDPTunColumn::Client, Qt::DescendingOrder));
        QCOMPARE(idsOf(screen->mainArray()), shownIds());
        QCOMPARE(resets.count(), 0);
    }

    // Header clicks sort ascending first, then the other way; the status picture does not sort.
    void headerClicks()
    {
        screen->viewWillAppear();
        pushFixture();
        QTRY_COMPARE(screen->model()->rowCount(), 4);
        QHeaderView* header = screen->tableView()->horizontalHeader();
        const auto click = [header](ZVUDPTunColumn column) {
            const int x = header->sectionViewportPosition(int(column)) + header->sectionSize(int(column)) / 2;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        };
        click(ZVUDPTunColumn::Client);
        QVERIFY(screen->sortColumn() == ZVUDPTunColumn::Client);
        QCOMPARE(screen->sortOrder(), Qt::AscendingOrder);
        click(ZVUDPTunColumn::Client);
        QCOMPARE(screen->sortOrder(), Qt::DescendingOrder);
        click(ZVUDPTunColumn::Status);
        QVERIFY(screen->sortColumn() == ZVUDPTunColumn::Client);
        QCOMPARE(header->sortIndicatorSection(), int(ZVUDPTunColumn::Client));
        click(ZVUDPTunColumn::Date);
        QVERIFY(screen->sortColumn() == ZVUDPTunColumn::Date);
        QCOMPARE(screen->sortOrder(), Qt::AscendingOrder);
    }

    void clickingARowSelectsNothing()
    {
        screen->viewWillAppear();
        pushFixture();
        QTRY_COMPARE(screen->model()->rowCount(), 4);
        QTableView* table = screen->tableView();
        const QRect cell = table->visualRect(screen->model()->index(1, int(ZVUDPTunColumn::Server)));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, cell.center() + QPoint(0, 20));
        QVERIFY(!table->selectionModel()->hasSelection());
    }

    // Live pushes keep the flow at the top of the view in its place; a new search starts at the top.
    void scrollPosition()
    {
        screen->resize(1000, 600);
        screen->viewWillAppear();
        pushRange(1, 300);
        QTRY_COMPARE(screen->model()->rowCount(), 300);
        QScrollBar* bar = screen->tableView()->verticalScrollBar();
        bar->setValue(100 * ZVUDPTunListViewController::kRowHeight + 7);
        const qint64 topId = screen->model()->recordAt(screen->visibleRows().first)->id_();
        pushRange(301, 305);
        QTRY_COMPARE(screen->model()->rowCount(), 305);
        QCOMPARE(screen->model()->recordAt(screen->visibleRows().first)->id_(), topId);
        QCOMPARE(bar->value(), 105 * ZVUDPTunListViewController::kRowHeight + 7);

        p->setFilterString(QStringLiteral("DNS"));
        QTRY_COMPARE(bar->value(), 0);
        QCOMPARE(screen->model()->rowCount(), 305);
    }

    // Without a processer for its board the list is empty and stays so.
    void noProcesser()
    {
        makeScreen(QStringLiteral("udp-nobody"));
        screen->viewWillAppear();
        pushFixture();
        QVERIFY(mainQueueDrained());
        QCOMPARE(screen->model()->rowCount(), 0);
        screen->viewDidDisappear();
    }

    // The shell's screen factory gives the UDP tab this list; on the simulated engine it turns
    // the engine's UDP pushes on while shown, shows its flows, newest first, and turns them off.
    void liveFlowsFromTheEngine()
    {
        LiveEngineConfig config;
        config.initialUdpFlows = 30;
        QVERIFY(sim.start(kUDPPassword, {}, config));
        const auto live = ZVDataManager::bindProcesserId(sim.idString);
        live->connectWith(ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), sim.server->tcpPort(), kUDPPassword));
        QTRY_COMPARE_WITH_TIMEOUT(live->connectStatus(), quint64(ZVDataProcesser::StatusConnected), 10000);

        ZVBoardScreen* made = ZVTunnelScreenFactory()(ZVBoardScreenKind::UDP);
        screen.reset(qobject_cast<ZVUDPTunListViewController*>(made));
        QVERIFY(screen);
        QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        screen->setIdString(sim.idString);
        screen->show();
        screen->viewWillAppear();
        QTRY_VERIFY(sim.engine->udpPushOn());
        QTRY_COMPARE(screen->model()->rowCount(), 30);
        sim.engine->tick();
        QTRY_COMPARE(screen->model()->rowCount(), 31);
        QCOMPARE(shownIds(), idsOf(live->udpTunnelInfos()));
        QCOMPARE(shownIds().first(), qint64(31));

        screen->viewDidDisappear();
        QTRY_VERIFY(!sim.engine->udpPushOn());
        live->disconnect();
    }
};

ZD_REGISTER_TEST(TstZVUDPTunList)
#include "TstZVUDPTunList.moc"

/*
 * Tests the process sidebar in two layers: ZVSectionCounts sorts a tunnel list into local and
 * remote counts keyed per client, and ZVCurTunSectionViewController shows those counts as grouped
 * rows. The pane tests push engine replies into the processer bound to kBoard: feedAddresses sends
 * the local address list and feedSnapshot sends the current tunnels. The pane then runs a counting
 * pass, and settle waits for that pass by watching recountCount rise above a value read before
 * feeding. Each test builds its own pane through makePane; cleanup tears down the model tester,
 * the pane and the processer in that order and clears the static reveal handler.
 */
#include "TestMain.h"
#include "tests/board/BoardTestSupport.h"

#include "board/ZVSectionCellDelegate.h"
#include "board/ZVSectionCounts.h"
#include "board/ZVSectionModel.h"
#include "board/ZVSectionViewController.h"
#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/util/ZVICONImageManager.h"
#include "platform/NotificationCenter.h"

#include <QAbstractItemModelTester>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

// Board id shared by the processer bound in init, every pane built by makePane, and the removal in
// cleanup.
const QString kBoard = QStringLiteral("LOCALsidebar-test");
// Command of the reply that feedAddresses builds, the one carrying the local_address list.
constexpr qint64 kInformation = 1;
// Command of the reply that feedSnapshot builds, the one carrying the tunnels array.
constexpr qint64 kCurrentTunnels = 7;

// "fromHost|bundle|processName|filterKey|processPath", missing parts empty.
QJsonObject tunnelJson(qint64 id, const QString& line)
{
    const QStringList f = line.split(u'|');
    const auto part = [&f](int i) { return i < f.size() ? f.at(i) : QString(); };
    return {{"id", id}, {"fromHost", part(0)}, {"bundleIdentifier", part(1)}, {"processName", part(2)},
            {"processPath", part(4)}, {"host", "example.com"}, {"type", 2}};
}

// Builds a tunnel object directly, for the counting tests that bypass the processer.
ZVTunnelInfoPtr tunnel(qint64 id, const QString& line)
{
    ZVTunnelInfoPtr t = ZVTunnelInfo::initWithJSONObject(tunnelJson(id, line), 0);
    t->setFilterKey(line.section(u'|', 3, 3));
    return t;
}

// Flattens a count table into sorted "key=count" strings, so that QCOMPARE does not depend on hash
// order; {com.a: 2, curl: 1} becomes ["com.a=2", "curl=1"].
QStringList sorted(const QHash<QString, qint64>& table)
{
    QStringList list;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        list << it.key() + u'=' + QString::number(it.value());
    list.sort();
    return list;
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    // Returning false from the filter lets every event, paints included, reach the widget as
    // usual.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

} // namespace

// The process sidebar: counting, rows kept across refreshes, re-selection, coalescing and the
// context menu, over a real processer fed the engine's replies.
class TstZVSectionSidebar : public QObject {
    Q_OBJECT

private:
    // Destroyed last in cleanup, after the pane that reads it.
    std::shared_ptr<ZVDataProcesser> p;
    std::unique_ptr<ZVCurTunSectionViewController> pane;
    // Holds a pointer to the pane's model, so it is reset before the pane.
    std::unique_ptr<QAbstractItemModelTester> tester;

    void feedAddresses(const QStringList& addresses)
    {
        // Sent with code 1, the code these tests use for an accepted reply.
        p->processPacket(ZVComMessage::messageWithCommand(
            kInformation, 0, 1, std::nullopt, QJsonObject{{"local_address", QJsonArray::fromStringList(addresses)}}));
    }
    void feedSnapshot(const QStringList& lines)
    {
        // Ids run from 1 in line order; filter keys are dropped, as noted in tunnelJson.
        QJsonArray tunnels;
        for (int i = 0; i < lines.size(); ++i)
            tunnels.append(tunnelJson(i + 1, lines.at(i)));
        p->processPacket(ZVComMessage::messageWithCommand(kCurrentTunnels, 0, 1, std::nullopt,
                                                          QJsonObject{{"tunnels", tunnels}}));
    }
    void makePane()
    {
        pane = std::make_unique<ZVCurTunSectionViewController>(kBoard);
        // The tester is attached before any snapshot is fed, so every row change the pane makes
        // during the test is checked against the model rules.
        tester = std::make_unique<QAbstractItemModelTester>(pane->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A shown pane with a fixed size gives the tree view real item rectangles, which the
        // click, context menu and tooltip tests use.
        pane->resize(240, 400);
        pane->show();
    }
    // Waits for the pass that follows a refresh.
    bool settle(int before)
    {
        // Returns false if no new pass comes within qWaitFor's default timeout. The caller must
        // read recountCount before feeding, or a pass that has already run would be missed.
        return QTest::qWaitFor([&] { return pane->recountCount() > before; });
    }
    ZVProcessInfoPtr rowWithKey(const QString& key) const
    {
        // Looks through local rows first, then remote rows, and returns the first row with the
        // key, or nullptr. Tests compare the returned pointers to show that a row object survives
        // a refresh.
        for (const auto* rows : {&pane->localClients(), &pane->remoteClients()})
            for (const ZVProcessInfoPtr& row : *rows)
                if (row->filterKey() == key)
                    return row;
        return nullptr;
    }
    qint64 shownCount(const ZVProcessInfoPtr& row) const
    {
        // Searches every group, All included, and reads the count the model shows for the row. It
        // returns -2 when the row is in no group, a value distinct from the -1 that means no
        // count.
        for (int g = 0; g < ZVSectionModel::kGroupCount; ++g) {
            const QList<ZVProcessInfoPtr> rows = pane->model()->groupRows(g);
            const qsizetype i = rows.indexOf(row);
            if (i >= 0)
                return pane->model()->indexOfRow(g, int(i)).data(ZVSectionModel::CountRole).toLongLong();
        }
        return -2;
    }

private slots:
    void init()
    {
        // The pane built with kBoard reads this processer, so each test gets fresh tunnel and
        // address state.
        p = ZVDataManager::bindProcesserId(kBoard);
        QVERIFY(p);
    }
    void cleanup()
    {
        tester.reset();
        pane.reset();
        p.reset();
        ZVDataManager::removeId(kBoard);
        // The handler is static; clearing it drops the lambda set in contextMenu, which captures a
        // local list that no longer exists after that test.
        ZVBaseSectionViewController::setRevealHandler({});
    }

    void counting_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("tunnels");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<QStringList>("remote");
        QTest::newRow("no address list: a source address is remote")
            << QStringList{} << QStringList{"10.0.0.5|com.a|App|", "|com.b|B|"} << QStringList{"com.b=1"}
            << QStringList{"10.0.0.5=1"};
        QTest::newRow("local by address, key by bundle, name, or Local")
            << QStringList{"10.0.0.5"}
            << QStringList{"10.0.0.5|com.a|App|", "10.0.0.5|com.a|App|", "10.0.0.5||curl|", "10.0.0.5||10.0.0.5:80|"}
            << QStringList{"Local=1", "com.a=2", "curl=1"} << QStringList{};
        QTest::newRow("remote keyed by source address")
            << QStringList{"10.0.0.5"} << QStringList{"10.0.0.9|com.a|App|", "10.0.0.9||x|", "10.0.0.7|||"}
            << QStringList{} << QStringList{"10.0.0.7=1", "10.0.0.9=2"};
        // An empty source address counts as local even when an address list exists; both the name
        // "Local" and a tunnel with nothing set land on Local, so Local=2.
        QTest::newRow("empty source address is local")
            << QStringList{"10.0.0.5"} << QStringList{"||Local|", "|||"} << QStringList{"Local=2"} << QStringList{};
        // A filter key takes the place of bundle and name: K stays remote and L stays local, each
        // by its source address.
        QTest::newRow("filter key wins") << QStringList{"10.0.0.5"}
                                         << QStringList{"10.0.0.9|com.a|App|K", "10.0.0.5|com.a|App|L"}
                                         << QStringList{"L=1"} << QStringList{"K=1"};
        // "FD12::2" and "fd12:0:0:0::2" name the same address, so the tunnel is local.
        QTest::newRow("addresses compared in canonical form")
            << QStringList{"fd12:0:0:0::2"} << QStringList{"FD12::2|com.a|App|"} << QStringList{"com.a=1"}
            << QStringList{};
    }
    void counting()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, tunnels);
        QFETCH(QStringList, local);
        QFETCH(QStringList, remote);
        QList<ZVTunnelInfoPtr> list;
        for (int i = 0; i < tunnels.size(); ++i)
            list << tunnel(i + 1, tunnels.at(i));
        const ZVSectionCounts counts = ZVSectionCounts::count(list, addresses);
        QCOMPARE(sorted(counts.local), local);
        QCOMPARE(sorted(counts.remote), remote);
        // all counts every tunnel, local and remote alike.
        QCOMPARE(counts.all, qint64(tunnels.size()));
    }

    void noListAndBadges()
    {
        // With no tunnel list at all, all is -1 rather than 0.
        const ZVSectionCounts none = ZVSectionCounts::count(std::nullopt, {});
        QCOMPARE(none.all, qint64(-1));
        ZVProcessInfo all;
        // "-1" is the bundle id of the All Clients row, as the fallback pick in
        // vanishedPickFallsBackOnce shows.
        all.setBundleIdentifier("-1");
        QCOMPARE(none.badgeCountForProcess(all, {}), qint64(-1));
        ZVProcessInfo client;
        client.setFilterKey("com.z");
        QCOMPARE(ZVSectionCounts().badgeCountForProcess(client, {}), qint64(-1)); // before the first count
        QCOMPARE(none.badgeCountForProcess(client, {}), qint64(-1));              // a key without a count
        // A -1 count draws no badge text, while 0 is still drawn.
        QCOMPARE(ZVSectionCellDelegate::countText(-1), QString());
        QCOMPARE(ZVSectionCellDelegate::countText(0), QStringLiteral("0"));
    }

    void beforeTheFirstRefresh()
    {
        feedAddresses({"10.0.0.5"});
        // Both replies arrive before the pane exists, so the pane starts from the processer's
        // existing state.
        feedSnapshot({"10.0.0.5|com.a|App||/opt/app", "10.0.0.9|||"});
        makePane();
        QAbstractItemModel* m = pane->model();
        QCOMPARE(m->rowCount(), 3);
        QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("All"));
        QCOMPARE(m->index(1, 0).data().toString(), QStringLiteral("Local"));
        QCOMPARE(m->index(2, 0).data().toString(), QStringLiteral("Remote"));
        // Before its first pass the pane has only the All Clients row, with Local and Remote
        // empty.
        QCOMPARE(m->rowCount(m->index(0, 0)), 1);
        QCOMPARE(m->rowCount(m->index(1, 0)), 0);
        QCOMPARE(m->rowCount(m->index(2, 0)), 0);
        QCOMPARE(pane->selectedRow(), pane->allClientsRow());
        QCOMPARE(pane->allClientsRow()->title(), QStringLiteral("All Clients"));
        // The All Clients row already shows 2, the number of tunnels fed.
        QCOMPARE(m->index(0, 0, m->index(0, 0)).data(ZVSectionModel::CountRole).toLongLong(), qint64(2));
        // Group header rows cannot be selected.
        QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsSelectable));
        QVERIFY(pane->tableView()->isExpanded(m->index(1, 0)));
    }

    void rowsKeptAcrossRefreshes()
    {
        feedAddresses({"10.0.0.5"});
        makePane();
        // Counts resets over the whole test, including the first refresh: rows are inserted and
        // removed, never reset.
        QSignalSpy resets(pane->model(), &QAbstractItemModel::modelAboutToBeReset);
        int before = pane->recountCount();
        feedSnapshot({"10.0.0.5|com.a|A|", "10.0.0.5|com.a|A|", "10.0.0.5|com.b|B|", "10.0.0.9|||", "10.0.0.9|||",
                      "10.0.0.9|||"});
        QVERIFY(settle(before));
        const ZVProcessInfoPtr a = rowWithKey("com.a");
        const ZVProcessInfoPtr remote = rowWithKey("10.0.0.9");
        QVERIFY(a && remote && rowWithKey("com.b"));
        QCOMPARE(shownCount(a), qint64(2));
        QCOMPARE(shownCount(remote), qint64(3));

        before = pane->recountCount();
        feedSnapshot({"10.0.0.5|com.a|A|", "10.0.0.5|com.c|C|", "10.0.0.5|com.c|C|", "10.0.0.9|||"});
        QVERIFY(settle(before));
        // The same row objects survive the refresh; com.b leaves because no tunnel has that key
        // any more.
        QCOMPARE(rowWithKey("com.a"), a);
        QCOMPARE(rowWithKey("10.0.0.9"), remote);
        QVERIFY(!rowWithKey("com.b"));
        QVERIFY(rowWithKey("com.c"));
        QCOMPARE(shownCount(a), qint64(1));
        QCOMPARE(shownCount(rowWithKey("com.c")), qint64(2));
        // All Clients shows 4, the size of the new snapshot.
        QCOMPARE(shownCount(pane->allClientsRow()), qint64(4));
        QCOMPARE(pane->model()->groupRows(ZVBaseSectionViewController::GroupLocal), pane->localClients());

        // The same rows again: counts change by dataChanged alone.
        QSignalSpy inserted(pane->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(pane->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(pane->model(), &QAbstractItemModel::dataChanged);
        before = pane->recountCount();
        feedSnapshot({"10.0.0.5|com.a|A|", "10.0.0.5|com.a|A|", "10.0.0.5|com.c|C|", "10.0.0.9|||"});
        QVERIFY(settle(before));
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(removed.count(), 0);
        QVERIFY(changed.count() > 0);
        QCOMPARE(shownCount(a), qint64(2));
        QCOMPARE(resets.count(), 0);
        // Every group stays expanded after the refreshes.
        for (int group = 0; group < ZVSectionModel::kGroupCount; ++group)
            QVERIFY(pane->tableView()->isExpanded(pane->model()->groupIndex(group)));
    }

    void refreshSignalsOnlyWhatChanged_data()
    {
        QTest::addColumn<QStringList>("next");
        QTest::addColumn<QStringList>("recounted"); // keys of the rows whose count was signalled
        QTest::addColumn<QStringList>("retitled");  // keys of the rows whose shown values were
        // Four tunnels: com.a 2, com.b 1, remote 1, All 4. Each row below is compared against this
        // state.
        const QStringList first{"10.0.0.5|com.a|A|", "10.0.0.5|com.a|A|", "10.0.0.5|com.b|B|", "10.0.0.9|||"};
        QTest::newRow("same connections") << first << QStringList{} << QStringList{};
        // com.a drops to 1 and com.b rises to 2; All stays at 4, so its row is not recounted.
        QTest::newRow("a connection moves to another client")
            << QStringList{"10.0.0.5|com.a|A|", "10.0.0.5|com.b|B|", "10.0.0.5|com.b|B|", "10.0.0.9|||"}
            << QStringList{"com.a", "com.b"} << QStringList{};
        // Only com.a's name changes, from A to A2, so its shown values are signalled and its count
        // is not.
        QTest::newRow("a client is renamed")
            << QStringList{"10.0.0.5|com.a|A2|", "10.0.0.5|com.a|A2|", "10.0.0.5|com.b|B|", "10.0.0.9|||"}
            << QStringList{} << QStringList{"com.a"};
        QTest::newRow("one more remote connection") << first + QStringList{"10.0.0.9|||"}
                                                    << QStringList{"-1", "10.0.0.9"} << QStringList{};
    }
    void refreshSignalsOnlyWhatChanged()
    {
        QFETCH(QStringList, next);
        QFETCH(QStringList, recounted);
        QFETCH(QStringList, retitled);
        feedAddresses({"10.0.0.5"});
        makePane();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        int before = pane->recountCount();
        feedSnapshot({"10.0.0.5|com.a|A|", "10.0.0.5|com.a|A|", "10.0.0.5|com.b|B|", "10.0.0.9|||"});
        QVERIFY(settle(before));
        // Flushes events left over from the first refresh, so the spy and the paint counter below
        // see only the second refresh.
        QCoreApplication::sendPostedEvents();

        QStringList counts, titles;
        // A signal whose roles include CountRole counts as a recount. Any other signal, including
        // one with an empty roles list, counts as a change to the shown values.
        connect(pane->model(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                    for (int row = from.row(); row <= to.row(); ++row) {
                        const QString key = from.siblingAtRow(row).data(ZVSectionModel::FilterKeyRole).toString();
                        (roles.contains(ZVSectionModel::CountRole) ? counts : titles) << key;
                    }
                });
        // Installed after the first refresh and its flush, so only paints caused by the next
        // snapshot are counted.
        PaintCounter paints(pane->tableView()->viewport());
        before = pane->recountCount();
        feedSnapshot(next);
        QVERIFY(settle(before));
        // Repaints are posted: once the queue is drained, every one asked for has run.
        QCoreApplication::sendPostedEvents();
        counts.sort();
        titles.sort();
        QCOMPARE(counts, recounted);
        QCOMPARE(titles, retitled);
        // Nothing changed, nothing drawn: the outline is neither laid out nor painted again.
        QCOMPARE(paints.count > 0, !(recounted.isEmpty() && retitled.isEmpty()));
        for (int group = 0; group < ZVSectionModel::kGroupCount; ++group)
            QVERIFY(pane->tableView()->isExpanded(pane->model()->groupIndex(group)));
    }

    void vanishedPickFallsBackOnce()
    {
        feedAddresses({"10.0.0.5"});
        makePane();
        // As the split screen does: store the pick and announce it.
        connect(pane.get(), &ZVBaseSectionViewController::processPicked, this, [this](const QString&, const QString& key) {
            p->setCurrentFilterBundleId(key);
            zd::NotificationCenter::defaultCenter().post(kZQCurrentTunnelRefreshed);
        });
        QSignalSpy picks(pane.get(), &ZVBaseSectionViewController::processPicked);
        int before = pane->recountCount();
        feedSnapshot({"10.0.0.5|com.a|A|", "10.0.0.5|com.b|B|"});
        QVERIFY(settle(before));
        QCOMPARE(picks.count(), 0);

        const QList<ZVProcessInfoPtr> local = pane->model()->groupRows(ZVBaseSectionViewController::GroupLocal);
        const int bRow = int(local.indexOf(rowWithKey("com.b")));
        pane->tableView()->selectionModel()->setCurrentIndex(
            pane->model()->indexOfRow(ZVBaseSectionViewController::GroupLocal, bRow), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(picks.count(), 1);
        QCOMPARE(picks.last().at(1).toString(), QStringLiteral("com.b"));
        QCOMPARE(picks.last().at(0).toString(), QStringLiteral("B"));
        before = pane->recountCount();
        QVERIFY(settle(before)); // the pass the pick's announcement asked for
        // The pass that the announcement triggered keeps com.b selected and does not pick again.
        QCOMPARE(picks.count(), 1);
        QCOMPARE(pane->selectedRow(), rowWithKey("com.b"));

        before = pane->recountCount();
        // com.b has no tunnels left, so the pass falls back to All Clients and emits one pick with
        // the key "-1", which the lambda stores in the processer.
        feedSnapshot({"10.0.0.5|com.a|A|"});
        QVERIFY(settle(before));
        QCOMPARE(picks.count(), 2);
        QCOMPARE(picks.last().at(1).toString(), QStringLiteral("-1"));
        QCOMPARE(pane->selectedRow(), pane->allClientsRow());
        QCOMPARE(p->currentFilterBundleId(), QStringLiteral("-1"));
        before = pane->recountCount();
        feedSnapshot({"10.0.0.5|com.a|A|"});
        QVERIFY(settle(before));
        // Once All Clients is selected, a pass with the same snapshot emits no further pick.
        QCOMPARE(picks.count(), 2);
    }

    void tenNotificationsOneRecount()
    {
        makePane();
        const int before = pane->recountCount();
        // Ten posts in a row lead to no pass while they are posted, and to exactly one pass
        // afterwards.
        for (int i = 0; i < 10; ++i)
            zd::NotificationCenter::defaultCenter().post(kZQCurrentTunnelRefreshed);
        QCOMPARE(pane->recountCount(), before);
        QVERIFY(settle(before));
        // Waits 30 ms past the first pass to show that no second pass follows from the queued
        // posts.
        QTest::qWait(30);
        QCOMPARE(pane->recountCount(), before + 1);
        // Another screen's refresh is not this pane's.
        zd::NotificationCenter::defaultCenter().post(kZQRecentTunnelRefreshed);
        QTest::qWait(30);
        QCOMPARE(pane->recountCount(), before + 1);
    }

    void contextMenu()
    {
        feedAddresses({"10.0.0.5"});
        makePane();
        QStringList revealed;
        // The handler records each path the menu asks to reveal, in place of opening a file
        // manager.
        ZVBaseSectionViewController::setRevealHandler([&revealed](const QString& path) { revealed << path; });
        const int before = pane->recountCount();
        // Only com.a has a process path (the fifth field); com.b has none.
        feedSnapshot({"10.0.0.5|com.a|A||/opt/a/bin/a", "10.0.0.5|com.b|B|"});
        QVERIFY(settle(before));
        QTreeView* view = pane->tableView();
        // Finds the row's current position in the Local group, because the test does not fix the
        // order of A and B.
        const auto pointOf = [&](const ZVProcessInfoPtr& row) {
            const QList<ZVProcessInfoPtr> rows = pane->model()->groupRows(ZVBaseSectionViewController::GroupLocal);
            return view->visualRect(pane->model()->indexOfRow(ZVBaseSectionViewController::GroupLocal,
                                                              int(rows.indexOf(row)))).center();
        };

        std::unique_ptr<QMenu> menu(pane->contextMenuForPoint(pointOf(rowWithKey("com.b"))));
        // A client without a path gets an empty menu, yet the right-click still selects it.
        QVERIFY(menu->isEmpty());
        QCOMPARE(pane->selectedRow(), rowWithKey("com.b")); // picked all the same

        // A group header (Local) gets an empty menu and leaves the selection unchanged.
        menu.reset(pane->contextMenuForPoint(view->visualRect(pane->model()->groupIndex(1)).center()));
        QVERIFY(menu->isEmpty());
        QCOMPARE(pane->selectedRow(), rowWithKey("com.b"));

        menu.reset(pane->contextMenuForPoint(pointOf(rowWithKey("com.a"))));
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Show in File Manager"));
        QCOMPARE(pane->selectedRow(), rowWithKey("com.a"));
        // Triggering the single action passes com.a's path to the reveal handler.
        menu->actions().first()->trigger();
        QCOMPARE(revealed, QStringList{"/opt/a/bin/a"});
        // Checks both local rows, since which of A and B is first is not fixed.
        QCOMPARE(pane->model()->indexOfRow(ZVBaseSectionViewController::GroupLocal, 0).data(Qt::ToolTipRole).isValid()
                     || pane->model()->indexOfRow(ZVBaseSectionViewController::GroupLocal, 1).data(Qt::ToolTipRole).isValid(),
                 true);
    }

    void engineTextIsPlainInTooltips()
    {
        feedAddresses({"10.0.0.5"});
        makePane();
        const int before = pane->recountCount();
        // Both the process name and the path contain markup.
        feedSnapshot({"10.0.0.5|com.a|<i>A</i>||/opt/<b>x</b>"});
        QVERIFY(settle(before));
        const QModelIndex row = pane->model()->indexOfRow(ZVBaseSectionViewController::GroupLocal, 0);
        // The roles keep engine strings as given: the tooltip role holds the path with its tags,
        // and the display role holds the name with its tags.
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), QStringLiteral("/opt/<b>x</b>"));
        QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("<i>A</i>"));
    }

    void tooltipShowsThePathAsItIs_data()
    {
        QTest::addColumn<QString>("path");
        // The three paths cover tags, a bare ampersand with no tag, and an already escaped entity,
        // each of which must appear as typed.
        QTest::newRow("markup") << "/opt/<b>x</b>";
        QTest::newRow("an ampersand and no tag") << "/Applications/Tom & Jerry.app/Contents/MacOS/tj";
        QTest::newRow("an escaped entity") << "/opt/a&amp;b";
    }
    void tooltipShowsThePathAsItIs()
    {
        QFETCH(QString, path);
        feedAddresses({"10.0.0.5"});
        makePane();
        const int before = pane->recountCount();
        feedSnapshot({"10.0.0.5|com.a|A||" + path});
        QVERIFY(settle(before));
        QTreeView* view = pane->tableView();
        const QModelIndex row = pane->model()->indexOfRow(ZVBaseSectionViewController::GroupLocal, 0);
        const QRect rect = view->visualRect(row);
        // Sends a tooltip help event at the row's centre straight to the delegate; helpEvent
        // returns true when it has shown a tip.
        QHelpEvent event(QEvent::ToolTip, rect.center(), view->viewport()->mapToGlobal(rect.center()));
        QStyleOptionViewItem option;
        option.rect = rect;
        QVERIFY(view->itemDelegate()->helpEvent(&event, view, option, row));
        const QString tip = QToolTip::text();
        QVERIFY(!tip.isEmpty());
        // What the tooltip shows: rich text rendered, anything else as it stands.
        const QString shown = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
        QCOMPARE(shown, path);
        // Hides the tip so the next data row starts with no tooltip showing.
        QToolTip::hideText();
    }

    void groupRowClickKeepsThePick()
    {
        feedAddresses({"10.0.0.5"});
        makePane();
        connect(pane.get(), &ZVBaseSectionViewController::processPicked, this, [this](const QString&, const QString& key) {
            p->setCurrentFilterBundleId(key);
            zd::NotificationCenter::defaultCenter().post(kZQCurrentTunnelRefreshed);
        });
        int before = pane->recountCount();
        feedSnapshot({"10.0.0.5|com.a|A|", "10.0.0.9|||"});
        QVERIFY(settle(before));
        QTreeView* view = pane->tableView();
        // Picks com.a through the selection model, and the lambda stores it as the current filter.
        view->selectionModel()->setCurrentIndex(pane->model()->indexOfRow(ZVBaseSectionViewController::GroupLocal, 0),
                                                QItemSelectionModel::ClearAndSelect);
        QCOMPARE(p->currentFilterBundleId(), QStringLiteral("com.a"));
        // The spy is created after the first pick, so it counts only picks caused by the header
        // clicks.
        QSignalSpy picks(pane.get(), &ZVBaseSectionViewController::processPicked);
        for (int group = 0; group < ZVSectionModel::kGroupCount; ++group) {
            // Clicks each group header's centre, All, Local and Remote in turn; the selection
            // stays on com.a after every click.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(pane->model()->groupIndex(group)).center());
            QCOMPARE(pane->selectedRow(), rowWithKey("com.a"));
        }
        boardtest::drainMainQueue(); // the pass a click may have scheduled, and any pick it made
        QCOMPARE(picks.count(), 0);
        QCOMPARE(p->currentFilterBundleId(), QStringLiteral("com.a"));
    }
};

// Registers the class with the shared test runner in TestMain.
ZD_REGISTER_TEST(TstZVSectionSidebar)
#include "TstZVSectionSidebar.moc"

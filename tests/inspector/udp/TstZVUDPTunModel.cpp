/*
 * Checks the UDP flow list's column rules and its list model against flows built from engine-style
 * JSON. Sorting is tested in two ways: through ZVUDPTunColumns::sortRows on a fixed four-flow set,
 * and through ZVUDPTunSorter, whose result must equal a full stable sort on every pass. Status
 * pictures and cell text come from ZVUDPTunColumns and ZVUDPTunListModel. applyRows takes the new
 * rows plus the first and last visible row, and returns counts of inserts, removes, moves and
 * signalled cells. The update tests compare those counts with what persistent indexes and signal
 * spies observe.
 */
#include "TestMain.h"
#include "tests/inspector/udp/UDPTestSupport.h"

#include "inspector/udp/ZVUDPTunColumns.h"
#include "inspector/udp/ZVUDPTunListModel.h"
#include "inspector/udp/ZVUDPTunSorter.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace udptest;

// Registers the two enums as metatypes so QTest::addColumn and QFETCH can carry them in data rows.
Q_DECLARE_METATYPE(ZVUDPTunColumn)
Q_DECLARE_METATYPE(ZVUDPStatusImage)

namespace {

// Four flows, newest first, whose every sort key orders them differently.
QList<ZVUDPTunnelInfoPtr> sortFixture()
{
    // Ids run 4..1 in input order; equal process ids (flows 4 and 2) and equal hosts (flows 4 and
    // 3) show whether ties keep that order.
    return {flow(4, {{"processIdentifier", 100}, {"status", 0}, {"host", "a.example"}, {"policyName", "Direct"}, {"t_time", 20.0}}),
            flow(3, {{"processIdentifier", 50}, {"status", 1}, {"host", "a.example"}, {"policyName", "DIRECT"}, {"t_time", 30.0}}),
            flow(2, {{"processIdentifier", 100}, {"status", 0}, {"direction", 1}, {"host", "C.example"}, {"policyName", ""},
                     {"t_time", 40.0}}),
            flow(1, {{"processIdentifier", 300}, {"status", 2}, {"host", "b.example"}, {"policyName", "Proxy"}, {"t_time", 10.0}})};
}

} // namespace

// The UDP list's pure rules (columns, cells, sorting) and its model's update pass.
class TstZVUDPTunModel : public QObject {
    Q_OBJECT

private slots:
    void sortKeys_data()
    {
        QTest::addColumn<ZVUDPTunColumn>("column");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QList<qint64>>("expected");
        // Process ids are 50 for flow 3, 100 for flows 4 and 2, and 300 for flow 1; the tie 4, 2
        // keeps its input order.
        QTest::newRow("Client by process id") << ZVUDPTunColumn::Client << Qt::AscendingOrder << QList<qint64>{3, 4, 2, 1};
        // Descending is not the ascending list reversed: 300 comes first, then the tied 100s still
        // as 4 before 2, then 50.
        QTest::newRow("descending, equal keys stay newest first")
            << ZVUDPTunColumn::Client << Qt::DescendingOrder << QList<qint64>{1, 4, 2, 3};
        // The received flow 2 reads "Received" but sorts by its status 0.
        QTest::newRow("Status by number, received too")
            << ZVUDPTunColumn::StatusString << Qt::AscendingOrder << QList<qint64>{4, 2, 3, 1};
        // The comparison is case-sensitive, so "C.example" sorts before "a.example" because 'C'
        // precedes 'a', and the tied a.example flows 4 and 3 keep their order.
        QTest::newRow("Server by host, capitals first")
            << ZVUDPTunColumn::Server << Qt::AscendingOrder << QList<qint64>{2, 4, 3, 1};
        // Start times are 10, 20, 30 and 40 for flows 1, 4, 3 and 2.
        QTest::newRow("Date by start time") << ZVUDPTunColumn::Date << Qt::AscendingOrder << QList<qint64>{1, 4, 3, 2};
        QTest::newRow("ID") << ZVUDPTunColumn::Id << Qt::AscendingOrder << QList<qint64>{1, 2, 3, 4};
        // Flow 2's empty policy sorts first, then "DIRECT" before "Direct" since 'I' precedes 'i',
        // then "Proxy".
        QTest::newRow("Policy by name") << ZVUDPTunColumn::Policy << Qt::AscendingOrder << QList<qint64>{2, 3, 4, 1};
        // A column with no sort key leaves the rows as given.
        QTest::newRow("the status picture does not sort")
            << ZVUDPTunColumn::Status << Qt::AscendingOrder << QList<qint64>{4, 3, 2, 1};
    }
    void sortKeys()
    {
        QFETCH(ZVUDPTunColumn, column);
        QFETCH(Qt::SortOrder, order);
        QFETCH(QList<qint64>, expected);
        QList<ZVUDPTunnelInfoPtr> rows = sortFixture();
        // sortRows reorders the list in place.
        ZVUDPTunColumns::sortRows(rows, column, order);
        QCOMPARE(idsOf(rows), expected);
    }

    // Pass after pass, the sorter gives what a stable sort of the pass's rows gives, merging
    // where the flows that stay keep their keys and order, and sorting all where they do not.
    void sorterMatchesAFullSort_data()
    {
        QTest::addColumn<ZVUDPTunColumn>("column");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::newRow("client, many equal keys") << ZVUDPTunColumn::Client << Qt::AscendingOrder;
        QTest::newRow("client descending") << ZVUDPTunColumn::Client << Qt::DescendingOrder;
        QTest::newRow("server") << ZVUDPTunColumn::Server << Qt::AscendingOrder;
        QTest::newRow("status") << ZVUDPTunColumn::StatusString << Qt::DescendingOrder;
    }
    void sorterMatchesAFullSort()
    {
        QFETCH(ZVUDPTunColumn, column);
        QFETCH(Qt::SortOrder, order);
        // A flow's keys depend on id plus variant, so rebuilding an id with variant 0 gives equal
        // keys and variant 1 changes them: id 10 gives process 2, host h7, status 1 with variant
        // 0, and process 3, host h8, status 2 with variant 1.
        const auto make = [](qint64 id, int variant) {
            return flow(id, {{"processIdentifier", (id + variant) % 4},
                             {"host", QStringLiteral("h%1.example").arg((id * 7 + variant) % 9)},
                             {"status", int((id + variant) % 3)}});
        };
        // Newest first, as the processer gives them.
        QList<ZVUDPTunnelInfoPtr> rows;
        // Process ids cycle through 0..3, so many rows tie on Client.
        for (qint64 id = 60; id >= 1; --id)
            rows << make(id, 0);
        ZVUDPTunSorter sorter;
        // Each check compares the sorter against a full sortRows of the same rows and asserts
        // whether the sorter took its merge path.
        const auto check = [&](bool merged) {
            QList<ZVUDPTunnelInfoPtr> expected = rows;
            ZVUDPTunColumns::sortRows(expected, column, order);
            QCOMPARE(idsOf(sorter.sorted(rows, column, order)), idsOf(expected));
            QCOMPARE(sorter.lastMerged(), merged);
        };
        // The first pass has nothing earlier to merge with.
        check(false);
        // New flows at the top, the oldest gone, new records of unchanged flows.
        rows = rows.mid(0, 55);
        for (qint64 id = 61; id <= 65; ++id)
            rows.prepend(make(id, 0));
        // A fresh record with the same id and the same keys now stands at index 20.
        rows[20] = make(rows.at(20)->id_(), 0);
        check(true);
        // Keys change.
        for (int i : {3, 17, 30, 44})
            rows[i] = make(rows.at(i)->id_(), 1);
        check(true);
        // Narrowed, as a search does.
        QList<ZVUDPTunnelInfoPtr> narrowed;
        for (const ZVUDPTunnelInfoPtr& row : std::as_const(rows))
            if (row->id_() % 2)
                narrowed << row;
        rows = narrowed;
        // Dropping the even ids keeps the survivors' relative order, so a merge is expected.
        check(true);
        // The flows in another order: all sorted again.
        std::reverse(rows.begin(), rows.end());
        // Reversing changes the relative order of the flows that stay, which forces a full sort.
        check(false);
        // An id given twice: all sorted again.
        rows << rows.first();
        // The duplicate forces a full sort, and the result must still equal sortRows with the
        // duplicate included.
        check(false);
    }

    void statusImage_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("status");
        QTest::addColumn<ZVUDPStatusImage>("expected");
        // A received flow (direction 1) pictures as Complete whatever its status number.
        QTest::newRow("received and failed: complete") << 1 << 2 << ZVUDPStatusImage::Complete;
        QTest::newRow("received, unknown status: complete") << 1 << 9 << ZVUDPStatusImage::Complete;
        // For direction 0, status 0, 1 and 2 map to Connecting, Complete and Error; anything else
        // maps to None.
        QTest::newRow("active") << 0 << 0 << ZVUDPStatusImage::Connecting;
        QTest::newRow("sent") << 0 << 1 << ZVUDPStatusImage::Complete;
        QTest::newRow("failed") << 0 << 2 << ZVUDPStatusImage::Error;
        QTest::newRow("unknown status: none") << 0 << 3 << ZVUDPStatusImage::None;
    }
    void statusImage()
    {
        QFETCH(int, direction);
        QFETCH(int, status);
        QFETCH(ZVUDPStatusImage, expected);
        QCOMPARE(ZVUDPTunColumns::statusImage(*flow(1, {{"direction", direction}, {"status", status}})), expected);
        // Each picture is the connection table's symbol of its state.
        const auto look = ZVUDPTunColumns::statusLook(expected);
        // None has no look at all; every other picture has one.
        QCOMPARE(look.has_value(), expected != ZVUDPStatusImage::None);
        if (look) {
            // Connecting, Complete and Error correspond to connection-table states 0, 1 and 2.
            const int state = expected == ZVUDPStatusImage::Connecting ? 0 : (expected == ZVUDPStatusImage::Complete ? 1 : 2);
            // Equal QIcon cache keys mean both looks share the same icon data, not merely similar
            // pictures.
            QCOMPARE(look->statusIcon.cacheKey(), ZVTunnelCellViewModel::statusOnly(state).statusIcon.cacheKey());
        }
    }

    void cells_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<ZVUDPTunColumn>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("client by name, address as tooltip")
            << QJsonObject{} << ZVUDPTunColumn::Client << "curl" << "192.168.1.20:50007";
        QTest::newRow("client without name: address, no tooltip")
            << QJsonObject{{"processName", ""}} << ZVUDPTunColumn::Client << "192.168.1.20:50007" << "";
        // Policy text appends the rule in parentheses when ruleInfo is not empty.
        QTest::newRow("policy with its rule") << QJsonObject{} << ZVUDPTunColumn::Policy << "DIRECT (FINAL)" << "";
        QTest::newRow("policy without rule") << QJsonObject{{"ruleInfo", ""}} << ZVUDPTunColumn::Policy << "DIRECT" << "";
        QTest::newRow("no policy") << QJsonObject{{"policyName", ""}} << ZVUDPTunColumn::Policy << "--" << "";
        // An IPv6 host is lowercased and bracketed before the port, which is 53 by default.
        QTest::newRow("server") << QJsonObject{{"host", "FE80::1"}} << ZVUDPTunColumn::Server << "[fe80::1]:53" << "";
        QTest::newRow("no server") << QJsonObject{{"host", ""}} << ZVUDPTunColumn::Server << "--" << "";
        // Direction 1 makes the status text "Received" even though its status is 2.
        QTest::newRow("received flow's status") << QJsonObject{{"direction", 1}, {"status", 2}}
                                                << ZVUDPTunColumn::StatusString << "Received" << "";
    }
    void cells()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(ZVUDPTunColumn, column);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        ZVUDPTunListModel model;
        // The last two arguments are the first and last visible rows; row 0 is both here.
        model.applyRows({flow(7, extra)}, 0, 0);
        const QModelIndex cell = model.index(0, int(column));
        QCOMPARE(cell.data(Qt::DisplayRole).toString(), text);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), toolTip);
    }

    void rowsCannotBeSelected()
    {
        ZVUDPTunListModel model;
        model.applyRows(flows({2, 1}), 0, 1);
        // Rows are enabled but not selectable; column 3 is one sample cell.
        QVERIFY(!(model.flags(model.index(0, 3)) & Qt::ItemIsSelectable));
        QVERIFY(model.flags(model.index(0, 3)) & Qt::ItemIsEnabled);
    }

    // Each kind of change gets its own signals, never a reset; every index held on a flow
    // stays on it.
    void updatePass_data()
    {
        QTest::addColumn<QList<qint64>>("before");
        QTest::addColumn<QList<qint64>>("after");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::addColumn<QList<int>>("counts"); // inserted, insert signals, removed, remove signals, moved
        // Flows 7 and 6 arrive as one run at the top and 2, 1 leave as one run at the bottom, so
        // each change is a single signal.
        QTest::newRow("new at the top, oldest trimmed")
            << QList<qint64>{5, 4, 3, 2, 1} << QList<qint64>{7, 6, 5, 4, 3} << QList<qint64>{7, 6, 5, 4, 3}
            << QList<int>{2, 1, 2, 1, 0};
        QTest::newRow("same flows, new records") << QList<qint64>{3, 2, 1} << QList<qint64>{3, 2, 1}
                                                 << QList<qint64>{3, 2, 1} << QList<int>{0, 0, 0, 0, 0};
        // This is only a reordering: moved is a flag, counted here as 1, with no inserts or
        // removals.
        QTest::newRow("a new order") << QList<qint64>{1, 2, 3, 4} << QList<qint64>{3, 1, 4, 2}
                                     << QList<qint64>{3, 1, 4, 2} << QList<int>{0, 0, 0, 0, 1};
        // Newcomers 2 and 4 sit in separate gaps, so each needs its own insert signal.
        QTest::newRow("new flows between sorted ones") << QList<qint64>{1, 3, 5} << QList<qint64>{1, 2, 3, 4, 5}
                                                       << QList<qint64>{1, 2, 3, 4, 5} << QList<int>{2, 2, 0, 0, 0};
        // Flows 3 and 5 leave from separate places, 9 and 8 arrive in separate places, and 4, 2, 1
        // change order.
        QTest::newRow("leavers, newcomers and a new order at once")
            << QList<qint64>{1, 2, 3, 4, 5} << QList<qint64>{9, 4, 2, 8, 1} << QList<qint64>{9, 4, 2, 8, 1}
            << QList<int>{2, 2, 2, 2, 1};
        // Six runs go and six come: more than the model signals one by one.
        QTest::newRow("many scattered runs: one insertion, one move, one removal")
            << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}
            << QList<qint64>{20, 12, 21, 10, 22, 8, 23, 6, 24, 4, 25, 2}
            << QList<qint64>{20, 12, 21, 10, 22, 8, 23, 6, 24, 4, 25, 2} << QList<int>{6, 1, 6, 1, 1};
        // An empty list empties the model, and both leavers go in one contiguous removal.
        QTest::newRow("everything goes") << QList<qint64>{2, 1} << QList<qint64>{} << QList<qint64>{}
                                         << QList<int>{0, 0, 2, 1, 0};
        // The repeated 2 is dropped, and the flow keeps its first place.
        QTest::newRow("an id given twice is shown once") << QList<qint64>{1} << QList<qint64>{2, 1, 2}
                                                         << QList<qint64>{2, 1} << QList<int>{1, 1, 0, 0, 0};
    }
    void updatePass()
    {
        QFETCH(QList<qint64>, before);
        QFETCH(QList<qint64>, after);
        QFETCH(QList<qint64>, shown);
        QFETCH(QList<int>, counts);
        ZVUDPTunListModel model;
        // The tester checks the model's consistency after every signal and reports failures
        // through QtTest.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The visible range spans all rows; for an empty list it becomes 0..-1.
        model.applyRows(flows(before), 0, int(before.size()) - 1);
        QList<QPersistentModelIndex> held;
        // One persistent index is held per row, on a column that varies with the row, so a move
        // must carry both row and column.
        for (int row = 0; row < model.rowCount(); ++row)
            held << QPersistentModelIndex(model.index(row, row % kZVUDPTunColumnCount));
        // Spying starts after the first fill, so only the second pass's resets count.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        const auto stats = model.applyRows(flows(after), 0, int(after.size()) - 1);
        QCOMPARE(idsOf(model.rows()), shown);
        QCOMPARE((QList<int>{stats.inserted, stats.insertSignals, stats.removed, stats.removeSignals, int(stats.moved)}),
                 counts);
        // A reset would invalidate every held index, so the model must use fine-grained signals
        // instead.
        QCOMPARE(resets.count(), 0);
        for (qsizetype i = 0; i < held.size(); ++i) {
            // Held indexes follow the first fill's order, which is before as given, since none of
            // the before lists repeats an id.
            const qint64 id = before.at(i);
            if (!shown.contains(id)) {
                // A flow that left must invalidate its persistent index.
                QVERIFY(!held.at(i).isValid());
                continue;
            }
            // A staying flow's index must have followed it and kept its column.
            QCOMPARE(held.at(i).data(ZVUDPTunListModel::IdRole).toLongLong(), id);
            QCOMPARE(held.at(i).column(), int(i % kZVUDPTunColumnCount));
        }
    }

    // Same flows with new records: only the visible cells that show something new are named.
    void changedCells()
    {
        ZVUDPTunListModel model;
        // All four rows are visible at first.
        model.applyRows(flows({4, 3, 2, 1}), 0, 3);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        QList<ZVUDPTunnelInfoPtr> next = flows({4, 3, 2, 1});
        // Flow 3's status goes from the default 1 to 2, which changes both its picture (Complete
        // to Error) and its status text; flow 1 changes only its host.
        next[1] = flow(3, {{"status", 2}});
        next[3] = flow(1, {{"host", "other.example"}});

        // Row 3 lies outside the visible rows 0..2.
        auto stats = model.applyRows(next, 0, 2);
        // Only visible row 1 changed, giving one signal per changed cell, two in all.
        QCOMPARE(stats.cellsSignalled, 2);
        QCOMPARE(changes.count(), 2);
        QSet<int> columns;
        for (const QList<QVariant>& change : std::as_const(changes)) {
            const auto cell = change.at(0).value<QModelIndex>();
            QCOMPARE(cell.row(), 1);
            // Each signal covers a single cell: top-left equals bottom-right.
            QCOMPARE(change.at(1).value<QModelIndex>(), cell);
            columns << cell.column();
        }
        QCOMPARE(columns, (QSet<int>{int(ZVUDPTunColumn::Status), int(ZVUDPTunColumn::StatusString)}));
        // The model shows the new records all the same.
        QCOMPARE(model.recordAt(3)->host(), QStringLiteral("other.example"));

        // The same values again in new records: nothing to repaint.
        changes.clear();
        // These are new record objects with the same values, so cells are compared by what they
        // show, not by record identity.
        stats = model.applyRows({flow(4), flow(3, {{"status", 2}}), flow(2), flow(1, {{"host", "other.example"}})}, 0, 3);
        QCOMPARE(stats.cellsSignalled, 0);
        QCOMPARE(changes.count(), 0);
    }
};

ZD_REGISTER_TEST(TstZVUDPTunModel)
#include "TstZVUDPTunModel.moc"

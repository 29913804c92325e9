#include "RulesTestSupport.h"
#include "TestMain.h"

#include "rules/ZVMitMCenteredCell.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTableView>

using namespace rulestest;

namespace {

QJsonArray hostList(const QStringList& hosts)
{
    return QJsonArray::fromStringList(hosts);
}

QList<int> columnWidths(const ZVMitMPanelViewController& panel)
{
    QList<int> widths;
    for (int i = 0; i < panel.tableModel()->columnCount(); ++i)
        widths << panel.tableView()->columnWidth(i);
    return widths;
}

// Gives the table a visible width of `width` and lets it lay out.
void setVisibleWidth(ZVMitMPanelViewController& panel, int width)
{
    const int frame = panel.width() - panel.tableView()->viewport()->width();
    panel.resize(width + frame, 300);
    QTRY_COMPARE(panel.tableView()->viewport()->width(), width);
}

} // namespace

// The panel base: column fitting, the selection callback, the rows kept by rule identity, the
// centred cell, and the base's own operations.
class TstZVMitMPanel : public QObject {
    Q_OBJECT

private slots:
    void fittedWidths_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<double>>("shares");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("one column takes the usable width") << 500.0 << QList<double>{1.0} << QList<int>{490};
        QTest::newRow("shares of the usable width, the rest to the last")
            << 530.0 << QList<double>{0.3, 0.5, 0.2} << QList<int>{150, 250, 100};
        QTest::newRow("shares floored, the last takes the remainder")
            << 333.0 << QList<double>{0.5, 0.5} << QList<int>{156, 157};
        QTest::newRow("too narrow: every column keeps its minimum")
            << 150.0 << QList<double>{0.5, 0.25, 0.25} << QList<int>{60, 60, 60};
        QTest::newRow("one column narrower than its minimum") << 40.0 << QList<double>{1.0} << QList<int>{60};
        QTest::newRow("no columns") << 500.0 << QList<double>{} << QList<int>{};
    }
    void fittedWidths()
    {
        QFETCH(double, width);
        QFETCH(QList<double>, shares);
        QFETCH(QList<int>, widths);
        QCOMPARE(ZVMitMPanelViewController::fittedWidths(width, shares), widths);
    }

    // The columns follow the visible width, and only its changes: a dragged column keeps its
    // width until the width changes again.
    void columnsRefitOnWidthChangesOnly()
    {
        TestPanel panel({0.25, 0.75});
        QAbstractItemModelTester tester(panel.tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        setVisibleWidth(panel, 420);
        QCOMPARE(panel.fittedWidth(), 420.0);
        QCOMPARE(columnWidths(panel), (QList<int>{100, 300}));

        panel.tableView()->setColumnWidth(0, 180); // the user's drag
        panel.resize(panel.size()); // a layout pass with no change of width
        QCoreApplication::processEvents();
        QCOMPARE(columnWidths(panel), (QList<int>{180, 300}));

        setVisibleWidth(panel, 421);
        QCOMPARE(columnWidths(panel), (QList<int>{100, 301}));
        QCOMPARE(panel.tableView()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(panel.tableView()->verticalHeader()->defaultSectionSize(), 24);
    }

    // Every reload reports, changed selection or not; selecting reports; without a callback
    // nothing is called.
    void selectionCallback()
    {
        TestPanel panel({1.0});
        int calls = 0;
        panel.reloadTable(QJsonArray{QJsonObject{{"rule", "a"}}}); // no callback yet
        panel.setSelectionDidChange([&calls] { ++calls; });
        const QJsonArray two{QJsonObject{{"rule", "a"}}, QJsonObject{{"rule", "b"}}};
        panel.reloadTable(two);
        QCOMPARE(calls, 1);
        QCOMPARE(panel.selectedRow(), -1);
        panel.tableView()->selectRow(0);
        QCOMPARE(calls, 2);
        QCOMPARE(panel.selectedRow(), 0);
        panel.reloadTable(two);
        QCOMPARE(calls, 3);
        QCOMPARE(panel.selectedRow(), 0);
        // The selected rule gone: the selection goes with it, not to its neighbour.
        panel.reloadTable(QJsonArray{QJsonObject{{"rule", "b"}}});
        QVERIFY(calls >= 4);
        QCOMPARE(panel.selectedRow(), -1);
    }

    // A new list moves, inserts and removes rows by rule identity: the selected rule stays
    // selected wherever it goes, and the model never resets after its first fill.
    void rowsFollowTheirRules_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("selected");
        QTest::newRow("reordered") << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << "b";
        QTest::newRow("reversed") << QStringList{"a", "b", "c", "d"} << QStringList{"d", "c", "b", "a"} << "c";
        QTest::newRow("rows above removed") << QStringList{"a", "b", "c"} << QStringList{"c"} << "c";
        QTest::newRow("rows inserted above") << QStringList{"a", "b"} << QStringList{"x", "y", "a", "b"} << "b";
        QTest::newRow("mixed") << QStringList{"a", "b", "c", "d"} << QStringList{"e", "d", "a", "f"} << "d";
        QTest::newRow("duplicates") << QStringList{"a", "a", "b"} << QStringList{"b", "a"} << "b";
    }
    void rowsFollowTheirRules()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, selected);
        ZVMitMHostsModel model({{QStringLiteral("host"), QStringLiteral("Host"), 1.0}});
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTableView view;
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        model.setRules(hostList(before));
        view.selectRow(int(before.indexOf(selected)));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRules(hostList(after));
        QCOMPARE(model.rules(), hostList(after));
        QCOMPARE(resets.count(), 0);
        const QModelIndexList rows = view.selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().data().toString(), selected);
    }

    // The editor and the text lie over the middle of the row; content taller than the row keeps
    // the row's rect.
    void centredRect_data()
    {
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<int>("height");
        QTest::addColumn<QRect>("centred");
        QTest::newRow("even extra") << QRect(0, 24, 100, 24) << 16 << QRect(0, 28, 100, 16);
        QTest::newRow("odd extra: the odd pixel below") << QRect(0, 0, 100, 24) << 17 << QRect(0, 3, 100, 17);
        QTest::newRow("as tall") << QRect(5, 0, 100, 24) << 24 << QRect(5, 0, 100, 24);
        QTest::newRow("taller") << QRect(5, 0, 100, 24) << 30 << QRect(5, 0, 100, 24);
    }
    void centredRect()
    {
        QFETCH(QRect, bounds);
        QFETCH(int, height);
        QFETCH(QRect, centred);
        QCOMPARE(ZVMitMCenteredCell::centredRect(bounds, height), centred);
    }

    void baseOperationsDoNothing()
    {
        TestPanel panel({});
        panel.setIdString(QStringLiteral("no-such-board"));
        panel.refreshRules();
        panel.showAddDialog();
        panel.removeRule();
        QVERIFY(!panel.presentedSheet());
        QVERIFY(!panel.formatHelp().isNull());
        QVERIFY(panel.formatHelp().isEmpty());
        QCOMPARE(panel.tableModel()->columnCount(), 0);
    }
};

ZD_REGISTER_TEST(TstZVMitMPanel)
#include "TstZVMitMPanel.moc"

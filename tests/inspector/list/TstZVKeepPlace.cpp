/*
 * Checks two things about the connection list: it keeps the user's place when the chosen row
 * leaves, and its columns start wide enough for their localized texts. One settings sandbox serves
 * the whole case. The language tests change the global bundle and language, which cleanupTestCase
 * sets back to no bundle and English. Each test mounts its own list, and settlePass runs the
 * refill's pass before anything is checked.
 */
#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "engine/localization/ZVLocalization.h"
#include "inspector/list/ZVTableCellView.h"
#include "inspector/list/ZVTunnelColumns.h"
#include "inspector/udp/ZVUDPTunColumns.h"
#include "inspector/udp/ZVUDPTunListViewController.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

using namespace inspectortest;

namespace {

// Drains the main queue so the pass a refill scheduled runs, then processes the events that pass
// posted.
void settlePass()
{
    drainMainQueue();
    QApplication::processEvents();
}

// A column as wide as its title and each of `texts` need, in the fonts they are drawn in.
void verifyFits(QTableView* table, int column, const QStringList& texts)
{
    QHeaderView* header = table->horizontalHeader();
    const int width = header->sectionSize(column);
    const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
    // The title is measured in the header's font and the cells in the cells' font. The comparison
    // is strict, so a text exactly as wide as the column fails.
    QVERIFY2(header->fontMetrics().horizontalAdvance(title) < width, qPrintable(title));
    const QFontMetrics cells(ZVTableCellView::textFont());
    for (const QString& text : texts)
        QVERIFY2(cells.horizontalAdvance(text) < width, qPrintable(text));
}

} // namespace

// The connection list keeps the user's place when the row they chose leaves, and its columns
// start wide enough for their texts in the user's language.
class TstZVKeepPlace : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SettingsSandbox> settings;

private slots:
    void initTestCase() { settings = std::make_unique<SettingsSandbox>(); }
    void cleanupTestCase()
    {
        ZVLocalization::setBundleURL(QString());
        ZVLocalization::setLanguage(QStringLiteral("en"));
        settings.reset();
    }

    void selectedRowLeaving_data()
    {
        QTest::addColumn<int>("scrolledToRow");
        // For example, at the cap, ids 21..500 (480 rows) plus 21 new ones come to 501 rows.
        // Taking away the chosen row leaves 500, so the list length stays the same.
        QTest::addColumn<int>("dropped");  // oldest rows dropped beside the selected one
        QTest::addColumn<int>("arriving"); // new rows at the end
        QTest::newRow("the engine lets it go, at the top") << 0 << 0 << 0;
        QTest::newRow("the engine lets it go, scrolled") << 120 << 0 << 0;
        QTest::newRow("at the cap, at the top") << 0 << 20 << 21;
        QTest::newRow("at the cap, scrolled") << 120 << 20 << 21;
    }

    void selectedRowLeaving()
    {
        QFETCH(int, scrolledToRow);
        QFETCH(int, dropped);
        QFETCH(int, arriving);
        MountedList mounted;
        TestList* list = mounted.list.get();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        list->refillRows(tunnels(1, 500));
        settlePass();
        QTableView* table = list->tableView();
        // Assumes rows 24 pixels high, so a value of 120 * 24 puts row 120 at the top.
        table->verticalScrollBar()->setValue(scrolledToRow * 24);
        settlePass();
        const int top = list->visibleRows().first;
        // The id, not the row index, is kept, because the refill can shift indexes.
        const qint64 topId = list->tableModel()->recordAt(top)->id_();
        // The user clicks a row a few below the top.
        const QModelIndex chosen = list->tableModel()->index(top + 5, 2);
        // Clicking a cell selects its row and opens it in the inspector, which the next comparison
        // confirms.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(chosen).center());
        const qint64 chosenId = list->tableModel()->recordAt(top + 5)->id_();
        QCOMPARE(list->detailTunnelInfoId(), chosenId);
        const int barBefore = table->verticalScrollBar()->value();

        QList<ZVTunnelInfoPtr> next = tunnels(1 + dropped, 500 - dropped) + tunnels(1000, arriving);
        next.erase(std::remove_if(next.begin(), next.end(),
                                  [chosenId](const ZVTunnelInfoPtr& t) { return t->id_() == chosenId; }),
                   next.end());
        list->refillRows(next);
        settlePass();

        // The inspector closes; the rows in view stay where they were, and no other row is
        // made the current one for the next key or click.
        QCOMPARE(list->detailTunnelInfoId(), -1);
        QVERIFY(!table->currentIndex().isValid());
        // At the top with rows dropped, the old top row (id 1) is gone itself, so only the other
        // cases can check it.
        if (dropped == 0 || scrolledToRow > 0) {
            QCOMPARE(list->tableModel()->recordAt(list->visibleRows().first)->id_(), topId);
        }
        // With rows dropped above the view, the bar value may shift to keep the same top row, so
        // it is compared only when nothing was dropped.
        if (dropped == 0)
            QCOMPARE(table->verticalScrollBar()->value(), barBefore);
        QVERIFY(table->verticalScrollBar()->value() < table->verticalScrollBar()->maximum());
    }

    void columnsFitTheirTexts_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString& code : ZVLocalization::supportedLanguages())
            QTest::newRow(qPrintable(code)) << code;
    }

    void columnsFitTheirTexts()
    {
        QFETCH(QString, language);
        // The default bundle is loaded before the language is set, so the titles and status
        // strings come from that bundle.
        ZVLocalization::setBundleURL(ZVLocalization::defaultBundlePath());
        ZVLocalization::setLanguage(language);

        MountedList mounted;
        QTableView* table = mounted.list->tableView();
        verifyFits(table, int(ZVTunnelColumn::StatusString), ZVTunnelInfo::allLocalizedStatusStrings());
        // An empty list checks only the Flags title.
        verifyFits(table, int(ZVTunnelColumn::Flags), {});
        for (int i = 0; i < kZVTunnelColumnCount; ++i)
            QVERIFY(table->horizontalHeader()->sectionSize(i) >= ZVTunnelColumns::spec(ZVTunnelColumn(i), false).width);

        // The UDP list is built with the same language and checked the same way against its own
        // column specs.
        ZVUDPTunListViewController udp;
        verifyFits(udp.tableView(), int(ZVUDPTunColumn::StatusString), ZVUDPTunnelInfo::allLocalizedStatusStrings());
        for (int i = 0; i < kZVUDPTunColumnCount; ++i)
            QVERIFY(udp.tableView()->horizontalHeader()->sectionSize(i) >= ZVUDPTunColumns::spec(ZVUDPTunColumn(i)).width);
    }
};

ZD_REGISTER_TEST(TstZVKeepPlace)
#include "TstZVKeepPlace.moc"

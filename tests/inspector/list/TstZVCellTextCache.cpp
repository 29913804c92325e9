#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "inspector/list/ZVTunnelCellDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

using namespace inspectortest;

namespace {

// Texts that take every way through the kept layouts: plain, cut at the tail, a fallback font
// (other line metrics), characters drawn as before (mnemonic sign, right-to-left, a line
// break), empty; counts that fit with their unit and ones cut in a narrow column.
QList<ZVTunnelInfoPtr> varietyRows()
{
    const QStringList hosts{
        QStringLiteral("example.com"),
        QStringLiteral("a-very-long-host-name-that-does-not-fit.cdn.example-provider.net"),
        QStringLiteral("\u4f8b\u5b50.\u6d4b\u8bd5"),
        QStringLiteral("shop&go.example"),
        QStringLiteral("\u0645\u062b\u0627\u0644.example"),
        QStringLiteral("line\nbreak.example"),
        QString(),
    };
    QList<ZVTunnelInfoPtr> rows;
    for (int i = 0; i < 28; ++i) {
        const qint64 bytes = qint64(1) << (i % 14 * 3);
        rows << tunnel(i + 1, {{"host", hosts.at(i % hosts.size())},
                               {"processName", i % 3 ? QStringLiteral("curl") : QStringLiteral("Web Content Helper")},
                               {"tx", bytes},
                               {"rx", bytes * 7 + i},
                               {"t_end", 10.0 + i * 0.37}});
    }
    return rows;
}

} // namespace

// The connection table's kept text layouts: a repaint from them shows the very pixels of laying
// every text out anew, and a changed record, column width, selection or font shows its new text.
class TstZVCellTextCache : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SettingsSandbox> settings;
    std::unique_ptr<MountedList> mounted;
    TestList* list = nullptr;

    void makeList()
    {
        mounted = std::make_unique<MountedList>();
        list = mounted->list.get();
        QVERIFY(QTest::qWaitForWindowExposed(list));
        list->refillRows(varietyRows());
        drainMainQueue();
        QCOMPARE(list->tableModel()->rowCount(), 28);
    }

    QImage render(bool cached)
    {
        list->cellDelegate()->setTextCacheEnabled(cached);
        return list->tableView()->viewport()->grab().toImage();
    }

    void resizeAllColumns(int width)
    {
        for (int c = 0; c < kZVTunnelColumnCount; ++c)
            list->tableView()->horizontalHeader()->resizeSection(c, width);
    }

private slots:
    void init() { settings = std::make_unique<SettingsSandbox>(); }
    void cleanup()
    {
        QApplication::setFont(QFont());
        list = nullptr;
        mounted.reset();
        settings.reset();
    }

    void keptLayoutsPaintTheSamePixels_data()
    {
        QTest::addColumn<int>("columnWidth"); // 0: the columns' own widths
        QTest::addColumn<bool>("selected");
        QTest::newRow("own widths") << 0 << false;
        QTest::newRow("own widths, rows selected") << 0 << true;
        QTest::newRow("narrow columns") << 34 << false;
        QTest::newRow("wide columns") << 260 << true;
    }

    void keptLayoutsPaintTheSamePixels()
    {
        QFETCH(int, columnWidth);
        QFETCH(bool, selected);
        makeList();
        if (columnWidth > 0)
            resizeAllColumns(columnWidth);
        if (selected)
            selectIds(list, {2, 3, 5, 11});

        const QImage direct = render(false);
        const QImage cold = render(true);
        const quint64 layouts = list->cellDelegate()->textCache().layouts();
        QVERIFY(layouts > 0);
        const QImage warm = render(true);
        // The second paint laid nothing out: it drew only what was kept.
        QCOMPARE(list->cellDelegate()->textCache().layouts(), layouts);
        QCOMPARE(cold, direct);
        QCOMPARE(warm, direct);
    }

    void changesShowTheirNewText_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("record") << QStringLiteral("record");
        QTest::newRow("column width") << QStringLiteral("width");
        QTest::newRow("selection") << QStringLiteral("selection");
        QTest::newRow("font") << QStringLiteral("font");
    }

    void changesShowTheirNewText()
    {
        QFETCH(QString, change);
        makeList();
        const QImage before = render(true);
        QCOMPARE(render(true), before);

        if (change == QLatin1String("record")) {
            list->refillRows(copies(list->tableModel()->rows(), {{"host", "changed.example.org"}, {"tx", 123456789}}));
            drainMainQueue();
        } else if (change == QLatin1String("width")) {
            list->tableView()->horizontalHeader()->resizeSection(int(ZVTunnelColumn::Server), 90);
            list->tableView()->horizontalHeader()->resizeSection(int(ZVTunnelColumn::Tx), 40);
        } else if (change == QLatin1String("selection")) {
            selectIds(list, {1, 4, 7});
        } else {
            // The cells' texts take the family from the table's font and the traffic's from the
            // application's.
            list->tableView()->setFont(QFont(QStringLiteral("Nimbus Mono PS")));
            QApplication::setFont(QFont(QStringLiteral("DejaVu Serif")));
        }

        // Painted from the layouts kept so far: what laying everything out anew shows.
        const QImage after = render(true);
        QVERIFY(after != before);
        QCOMPARE(after, render(false));
    }

    // Paging through records with long texts: the kept layouts stay within their bytes, however
    // long the texts they were made from.
    void longTextsKeepTheCacheWithinItsBytes()
    {
        makeList();
        QList<ZVTunnelInfoPtr> rows;
        for (int i = 0; i < 600; ++i)
            rows << tunnel(i + 1, {{"host", QString::number(i) + QString(3000, u'h')}});
        list->refillRows(rows);
        drainMainQueue();
        const ZVCellTextCache& cache = list->cellDelegate()->textCache();
        render(true);
        // The first screen's hosts alone are some 37 texts of 6 KB.
        QVERIFY2(cache.bytes() > 37 * 6000, qPrintable(QString::number(cache.bytes())));
        QScrollBar* bar = list->tableView()->verticalScrollBar();
        for (int page = 1; page * 37 < rows.size(); ++page) {
            bar->setValue(bar->value() + 37 * 24);
            render(true);
            QVERIFY2(cache.bytes() <= ZVCellTextCache::kMaxBytes, qPrintable(QString::number(cache.bytes())));
        }
        // Still what laying every text out anew shows.
        QCOMPARE(render(true), render(false));
    }
};

ZD_REGISTER_TEST(TstZVCellTextCache)
#include "TstZVCellTextCache.moc"

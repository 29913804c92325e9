#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "engine/model/ZVTunnelFilter.h"
#include "inspector/list/ZVTunnelListFilter.h"

#include <QTest>

using namespace inspectortest;

namespace {

// id, host, method, client key.
struct Row {
    qint64 id;
    const char* host;
    const char* method;
    const char* key;
};

QList<ZVTunnelInfoPtr> fixture()
{
    static const Row rows[] = {
        {1, "api.example.com", "GET", "com.a"},   {2, "café.example", "POST", "com.a"},
        {3, "cafe.test", "GET", "com.b"},         {4, "static.EXAMPLE.org", "POST", "com.b"},
        {5, "straße.de", "GET", "-1x"},           {6, "curl-host", "GET", "com.a"},
    };
    QList<ZVTunnelInfoPtr> list;
    for (const Row& r : rows) {
        ZVTunnelInfoPtr t = tunnel(r.id, {{"host", QString::fromUtf8(r.host)},
                                          {"headerString", QString::fromLatin1(r.method) + " / HTTP/1.1\r\nHost: h\r\n"},
                                          {"processName", "curl"}});
        t->setFilterKey(QString::fromLatin1(r.key));
        list << t;
    }
    return list;
}

} // namespace

// Which connections a list keeps: search text, filter bar, client key, and the folding of case and
// diacritics on the hot path.
class TstZVTunnelListFilter : public QObject {
    Q_OBJECT

private slots:
    void filtering_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint64>("methods");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<qint64>>("ids");
        // No criterion at all keeps everything, in order.
        QTest::newRow("nothing set") << "" << quint64(0) << "" << "-1" << QList<qint64>{1, 2, 3, 4, 5, 6};
        QTest::newRow("text ignores case") << "example" << quint64(0) << "" << "-1" << QList<qint64>{1, 2, 4};
        // The accented host is found by plain text and the plain host by accented text.
        QTest::newRow("text ignores diacritics both ways") << "CAFÉ" << quint64(0) << "" << "-1"
                                                           << QList<qint64>{2, 3};
        QTest::newRow("non-ASCII needle folds to match") << "Straße" << quint64(0) << "" << "-1"
                                                         << QList<qint64>{5};
        // The process name is "curl" on every row: only the host is searched.
        QTest::newRow("text searches the host only") << "curl" << quint64(0) << "" << "-1" << QList<qint64>{6};
        // With a filter-bar criterion the filter string is not consulted.
        QTest::newRow("filter alone, text ignored") << "zzz" << ZVTunnelFilter::kMethodPOST << "" << "-1"
                                                    << QList<qint64>{2, 4};
        QTest::newRow("filter with its own host pattern") << "" << ZVTunnelFilter::kMethodGET << "test" << "-1"
                                                          << QList<qint64>{3};
        QTest::newRow("client key narrows the text") << "example" << quint64(0) << "" << "com.b"
                                                     << QList<qint64>{4};
        QTest::newRow("filter and client both") << "" << ZVTunnelFilter::kMethodGET << "" << "com.a"
                                                << QList<qint64>{1, 6};
        // A key is compared whole: "-1x" is not "all clients".
        QTest::newRow("key compared whole") << "" << quint64(0) << "" << "-1x" << QList<qint64>{5};
    }
    void filtering()
    {
        QFETCH(QString, text);
        QFETCH(quint64, methods);
        QFETCH(QString, pattern);
        QFETCH(QString, key);
        QFETCH(QList<qint64>, ids);
        ZVTunnelFilter filter;
        filter.setMethods(methods);
        filter.setHostPattern(pattern);
        ZVTunnelListFilter lists;
        QCOMPARE(idsOf(lists.apply(fixture(), &filter, text, key)), ids);
    }

    void noFilterObjectActsAsDefault()
    {
        ZVTunnelListFilter lists;
        QCOMPARE(idsOf(lists.apply(fixture(), nullptr, "EXAMPLE.ORG", "-1")), QList<qint64>{4});
    }

    // ASCII hosts are searched as they are; a non-ASCII host is folded once and the fold reused by
    // later searches (a keystroke each).
    void foldsNonAsciiHostsOnce()
    {
        QList<ZVTunnelInfoPtr> rows = fixture();
        rows << copies(rows);
        ZVTunnelListFilter lists;
        QCOMPARE(lists.apply(rows, nullptr, "c", "-1").size(), 10);
        QCOMPARE(lists.matcher().cachedFolds(), 2);
        QCOMPARE(idsOf(lists.apply(rows, nullptr, "caf", "-1")), (QList<qint64>{2, 3, 2, 3}));
        QCOMPARE(lists.matcher().cachedFolds(), 2);
    }

    void foldTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ascii lower-cased") << "ExAmple.COM" << "example.com";
        QTest::newRow("precomposed accents dropped") << "Ÿéñ" << "yen";
        QTest::newRow("combining marks dropped") << QStringLiteral("e\u0301a\u0308") << "ea";
        QTest::newRow("letters without decomposition kept") << "Øl" << "øl";
    }
    void foldTable()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(ZVHostMatcher::fold(text), folded);
    }
};

ZD_REGISTER_TEST(TstZVTunnelListFilter)
#include "TstZVTunnelListFilter.moc"

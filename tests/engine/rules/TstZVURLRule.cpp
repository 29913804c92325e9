/*
 * Tests ZVURLRule::build, which turns the add dialog's URL, type and target into one rule line or
 * names the field at fault, and ZVURLRule::columnsOf, which splits a line back into url, target
 * and type columns. Each build row gives the expected line and fault, and when the build succeeds
 * the line must read back into the listed columns. The columnsOf rows then cover lines with fewer
 * or more fields than build writes.
 */
#include "TestMain.h"

#include "engine/rules/ZVURLRule.h"

#include <QTest>

using Columns = QHash<QString, QString>;

namespace {

// Builds the expected column hash under the keys "url", "target" and "type".
Columns urlColumns(const QString& url, const QString& target, const QString& type)
{
    return {{"url", url}, {"target", target}, {"type", type}};
}

} // namespace

// URL rewrite lines: what the add dialog builds or refuses, and what a line shows.
class TstZVURLRule : public QObject {
    Q_OBJECT

private slots:
    void build_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<Columns>("readBack");
        const QString u = QStringLiteral("^https?://old\\.test/(.*)");
        // The leading tab and the trailing space are trimmed from the URL and the target, and the
        // line joins url, target and type with single spaces.
        QTest::newRow("302 with a target, trimmed") << "\t" + u + " " << "302" << " https://new.test/$1\t"
                                                    << u + " https://new.test/$1 302" << ""
                                                    << urlColumns(u, "https://new.test/$1", "302");
        QTest::newRow("header") << u << "header" << "new.test" << u + " new.test header" << ""
                                << urlColumns(u, "new.test", "header");
        // A reject- type drops the target from the line and from the read-back columns.
        QTest::newRow("rejection ignores the target") << u << "reject-img" << "new.test" << u + " reject-img" << ""
                                                      << urlColumns(u, "", "reject-img");
        QTest::newRow("rejection needs no target") << u << "reject-tinygif" << "" << u + " reject-tinygif" << ""
                                                   << urlColumns(u, "", "reject-tinygif");
        // Refused rows expect an empty line and the name of the faulty field; their read-back is
        // never compared.
        QTest::newRow("blank URL") << " " << "reject" << "" << "" << "url" << Columns();
        QTest::newRow("URL with a blank inside") << "^a b" << "302" << "t" << "" << "url" << Columns();
        QTest::newRow("302 without a target") << u << "302" << " \t" << "" << "target" << Columns();
        QTest::newRow("target with a blank inside") << u << "307" << "a b" << "" << "target" << Columns();
        QTest::newRow("target beginning a comment") << u << "307" << "//new.test/" << "" << "target" << Columns();
        QTest::newRow("target with a quote") << u << "header" << "a\"b" << "" << "target" << Columns();
        QTest::newRow("type not offered") << u << "301" << "t" << "" << "type" << Columns();
    }
    void build()
    {
        QFETCH(QString, url);
        QFETCH(QString, type);
        QFETCH(QString, target);
        QFETCH(QString, line);
        QFETCH(QString, fault);
        QFETCH(Columns, readBack);
        const ZVRuleBuild built = ZVURLRule::build(url, type, target);
        QCOMPARE(built.line, line);
        QCOMPARE(built.fault, fault);
        // Only a built line is read back, so read-back values on refused rows are ignored.
        if (built.ok())
            QCOMPARE(ZVURLRule::columnsOf(built.line), readBack);
    }

    void columnsOf_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Columns>("expected");
        QTest::newRow("none") << " " << urlColumns("", "", "");
        QTest::newRow("one") << "^u" << urlColumns("^u", "", "");
        // With two fields, the second is the type only when it is a rejection, matched whatever
        // its case and kept as written; otherwise it is the target.
        QTest::newRow("two, a rejection in mixed case") << "^u ReJeCt-Img" << urlColumns("^u", "", "ReJeCt-Img");
        QTest::newRow("two, not a rejection") << "^u t" << urlColumns("^u", "t", "");
        QTest::newRow("a comment after the type") << "^u t 307 //why" << urlColumns("^u", "t", "307");
        // Fields after the third appear in no column.
        QTest::newRow("later fields not shown") << "^u t 307 extra" << urlColumns("^u", "t", "307");
        // A quoted regex stays one field with its quotes, despite the blank inside.
        QTest::newRow("quoted regex keeps its quotes") << "\"^a b\" t 302" << urlColumns("\"^a b\"", "t", "302");
    }
    void columnsOf()
    {
        QFETCH(QString, line);
        QFETCH(Columns, expected);
        QCOMPARE(ZVURLRule::columnsOf(line), expected);
    }
};

ZD_REGISTER_TEST(TstZVURLRule)
#include "TstZVURLRule.moc"

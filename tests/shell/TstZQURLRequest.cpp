/*
 * Checks ZQURLRequest::opensLocalBoard against lists of URL texts. Only the first URL counts. Its
 * scheme must be zeltodashboard in any case, with an authority whose host is exactly "local" in
 * lower case; path, query, fragment, user and port make no difference. An empty text, an empty
 * list and a text longer than kMaximumLength do not open.
 */
#include "shell/ZQURLRequest.h"
#include "tests/common/TestMain.h"

#include <QTest>

class TstZQURLRequest : public QObject {
    Q_OBJECT
private slots:
    void opensLocalBoard_data();
    void opensLocalBoard();
};

void TstZQURLRequest::opensLocalBoard_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("opens");
    const QString local = QStringLiteral("zeltodashboard://local");
    QTest::newRow("local") << QStringList{local} << true;
    QTest::newRow("host in capitals") << QStringList{QStringLiteral("zeltodashboard://LOCAL")} << false;
    QTest::newRow("host in mixed case") << QStringList{QStringLiteral("zeltodashboard://Local")} << false;
    QTest::newRow("scheme in capitals") << QStringList{QStringLiteral("ZeltoDashboard://local")} << true;
    QTest::newRow("path, query and fragment") << QStringList{QStringLiteral("zeltodashboard://local/x?y=1#z")} << true;
    QTest::newRow("user and port") << QStringList{QStringLiteral("zeltodashboard://me@local:9")} << true;
    QTest::newRow("other host") << QStringList{QStringLiteral("zeltodashboard://localhost")} << false;
    QTest::newRow("other scheme") << QStringList{QStringLiteral("https://local")} << false;
    QTest::newRow("no authority") << QStringList{QStringLiteral("zeltodashboard:local")} << false;
    QTest::newRow("empty text") << QStringList{QString()} << false;
    QTest::newRow("no URL") << QStringList{} << false;
    QTest::newRow("local second") << QStringList{QStringLiteral("zeltodashboard://other"), local} << false;
    QTest::newRow("local first") << QStringList{local, QStringLiteral("zeltodashboard://other")} << true;
    QTest::newRow("over-long")
        << QStringList{local + QStringLiteral("/") + QString(ZQURLRequest::kMaximumLength, QLatin1Char('a'))}
        << false;
}

void TstZQURLRequest::opensLocalBoard()
{
    QFETCH(QStringList, urls);
    QFETCH(bool, opens);
    QCOMPARE(ZQURLRequest::opensLocalBoard(urls), opens);
}

ZD_REGISTER_TEST(TstZQURLRequest)
#include "TstZQURLRequest.moc"

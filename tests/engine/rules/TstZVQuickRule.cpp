#include "TestMain.h"

#include "engine/rules/ZVHeaderRule.h"
#include "engine/rules/ZVQuickRule.h"

#include <QRegularExpression>
#include <QTest>

// The quick header rule of the connection list, and the URL regex of a host.
class TstZVQuickRule : public QObject {
    Q_OBJECT

private slots:
    void urlRegexForHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("regex");
        // Each dot gets one escaping backslash; in the C++ literal that is written "\\.".
        QTest::newRow("dots, one backslash each") << "a.b.c" << "^https?://a\\.b\\.c";
        QTest::newRow("hyphen and digits stay") << "api-2.test" << "^https?://api-2\\.test";
        QTest::newRow("IPv6 brackets escaped") << "[::1]" << "^https?://\\[::1\\]";
        // A bare IPv6 literal is lower-cased, written in its shortest form ("DB8:0::A" becomes
        // "db8::a") and wrapped in escaped brackets, so it matches how a URL writes the host.
        QTest::newRow("bare IPv6 literal, bracketed as a URL writes it")
            << "2001:DB8:0::A" << "^https?://\\[2001:db8::a\\]";
    }
    void urlRegexForHost()
    {
        QFETCH(QString, host);
        QFETCH(QString, regex);
        QCOMPARE(ZVQuickRule::urlRegexForHost(host), regex);
    }

    // The regex matches the URLs of the host's connections, whatever their port.
    void urlRegexMatchesTheHostsURLs_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url");
        QTest::newRow("IPv6 with a port") << "2001:db8::a" << "http://[2001:db8::a]:8080/x?y=1";
        QTest::newRow("IPv6 in capitals") << "2001:DB8::A" << "https://[2001:db8::a]/";
        // The regex has no end anchor, so a port or path after the host still matches.
        QTest::newRow("name") << "a.b.c" << "https://a.b.c:8443/p";
    }
    void urlRegexMatchesTheHostsURLs()
    {
        QFETCH(QString, host);
        QFETCH(QString, url);
        const QRegularExpression regex(ZVQuickRule::urlRegexForHost(host));
        // Validity is checked first, so a bad pattern fails here and not as a missed match; the
        // pattern is printed on failure.
        QVERIFY(regex.isValid());
        QVERIFY2(regex.match(url).hasMatch(), qPrintable(regex.pattern()));
    }

    // The quick header line reads back in the header panel as a request header replacement.
    void headerLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("fault");
        const QString u = ZVQuickRule::urlRegexForHost(QStringLiteral("a.b.c"));
        // Name and value are trimmed, and the value's inner blank is kept in the unquoted line.
        QTest::newRow("trimmed, value with blanks") << " User-Agent\t" << " Test Agent/1 " << u + " header-replace User-Agent Test Agent/1" << "";
        QTest::newRow("empty name") << "" << "v" << "" << "name";
        QTest::newRow("name with a blank inside") << "User Agent" << "v" << "" << "name";
        QTest::newRow("empty value") << "X-A" << "\t" << "" << "value";
        // A value starting with "//" would be read as a comment, so it is refused.
        QTest::newRow("value beginning a comment") << "X-A" << "//v" << "" << "value";
    }
    void headerLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, line);
        QFETCH(QString, fault);
        const QString url = ZVQuickRule::urlRegexForHost(QStringLiteral("a.b.c"));
        const ZVRuleBuild built = ZVQuickRule::headerLine(url, name, value);
        QCOMPARE(built.line, line);
        QCOMPARE(built.fault, fault);
        if (!built.ok())
            return;
        const QHash<QString, QString> columns = ZVHeaderRule::columnsOf(built.line);
        QCOMPARE(columns.value("url"), url);
        QCOMPARE(columns.value("action"), QStringLiteral("request replace"));
        // The read-back is compared with the trimmed inputs, since the builder trims both fields.
        QCOMPARE(columns.value("name"), name.trimmed());
        QCOMPARE(columns.value("value"), value.trimmed());
    }

    void headerLineNeedsAURL()
    {
        // A URL with an inner blank is refused with "url", whatever the name and value.
        QCOMPARE(ZVQuickRule::headerLine(QStringLiteral("a b"), QStringLiteral("X"), QStringLiteral("v")).fault,
                 QStringLiteral("url"));
    }
};

ZD_REGISTER_TEST(TstZVQuickRule)
#include "TstZVQuickRule.moc"

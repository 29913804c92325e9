#include "TestMain.h"

#include "engine/util/ZVQueryParams.h"
#include "platform/Utf8Text.h"

#include <QTest>
#include <QUrl>

namespace {

// The query as the URL parser reads the whole URL strictly: the reading the inspector's table and
// the HAR export have always shown, which the query's own reading must give for every URL.
std::optional<QList<ZVQueryParam>> parserReading(const QString& urlString)
{
    if (urlString.isEmpty())
        return std::nullopt;
    const QUrl url(urlString, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QList<ZVQueryParam> items;
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return items;
    const auto decoded = [](QStringView encoded) {
        return zd::textOfUtf8(QByteArray::fromPercentEncoding(encoded.toUtf8()));
    };
    for (const QStringView item : QStringView(query).split(u'&')) {
        const qsizetype eq = item.indexOf(u'=');
        items.append({decoded(eq < 0 ? item : item.left(eq)), eq < 0 ? QString() : decoded(item.mid(eq + 1))});
    }
    return items;
}

// The URL with its reading, so that a difference names the URL and shows every character.
QString described(const QString& url, const std::optional<QList<ZVQueryParam>>& items)
{
    const auto codes = [](const QString& text) {
        QString out;
        for (const QChar c : text)
            out += c.unicode() >= 0x20 && c.unicode() < 0x7F ? QString(c) : QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'));
        return out;
    };
    QString text = codes(url) + QStringLiteral(" -> ");
    if (!items)
        return text + QStringLiteral("no URL");
    for (const ZVQueryParam& item : *items)
        text += u'[' + codes(item.key) + u'|' + codes(item.value) + u']';
    return text;
}

QString single(char16_t unit)
{
    return QString(QChar(unit));
}

} // namespace

class TstZVQueryParams : public QObject {
    Q_OBJECT
private slots:
    void sameAsParser_data()
    {
        QTest::addColumn<QStringList>("urls");

        // Every ASCII character in a name and in a value: which ones a strict reading refuses.
        QStringList ascii;
        for (char16_t c = 0; c < 0x80; ++c) {
            ascii << QStringLiteral("http://a.example/?k") + single(c) + QStringLiteral("=v") + single(c) + QStringLiteral("&x");
            ascii << QStringLiteral("http://a.example/?k=") + single(c);
        }
        QTest::newRow("ASCII characters") << ascii;

        // Every byte escaped, both cases of hex digits: escaped delimiters stay in their item, bytes
        // that are no UTF-8 read as U+FFFD.
        QStringList escapes;
        for (int b = 0; b < 256; ++b) {
            const QString upper = QStringLiteral("%%1").arg(b, 2, 16, QChar(u'0')).toUpper();
            escapes << QStringLiteral("http://a.example/?k") + upper + QStringLiteral("=") + upper + QStringLiteral("v")
                    << QStringLiteral("http://a.example/?k=") + upper.toLower() + QStringLiteral("&z");
        }
        QTest::newRow("escapes") << escapes;

        // Text beyond ASCII as typed and as escapes, surrogates alone, reversed and paired, marks at
        // the start that a UTF-8 reading might take for a byte-order mark.
        QStringList text;
        for (const char16_t c : {0x80, 0x85, 0xA0, 0xE9, 0x2713, 0xFEFF, 0xFFFE, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF})
            text << QStringLiteral("http://a.example/?") + single(c) + QStringLiteral("=") + single(c) + QStringLiteral("x")
                 << QStringLiteral("http://a.example/?k=x") + single(c);
        text << QStringLiteral("http://a.example/?k=\U0001F600") << QStringLiteral("http://a.example/?k=") + single(0xDC00) + single(0xD800)
             << QStringLiteral("http://a.example/?k=") + single(0xD800) + QStringLiteral("%41") << QStringLiteral("http://a.example/?%EF%BB%BFk=%EF%BB%BF")
             << QStringLiteral("http://a.example/?k=%ED%A0%80") << QStringLiteral("http://a.example/?k=%F0%9F%98")
             << QStringLiteral("http://\u00E9.example/?k=\u00E9");
        QTest::newRow("beyond ASCII") << text;

        // Escapes cut short or malformed anywhere in the query.
        QTest::newRow("broken escapes") << QStringList{
            "http://a.example/?k=%", "http://a.example/?k=%4", "http://a.example/?k=%4g", "http://a.example/?k=%g4",
            "http://a.example/?%%41", "http://a.example/?k=v%", "http://a.example/?k=%41%", "http://a.example/?%=1"};

        // Where the query starts and ends, and what outside it makes the URL none.
        QTest::newRow("shapes") << QStringList{
            "", " ", "?", "?a=1", "#?x", "?#", "?a#b", "a?b", "//host?x", ":?x", "http://a.example?x",
            "http://a.example/??a", "http://a.example/p#f?x", "http://a.example/?x=1#", "http://a.example/?&",
            "http://a.example/?a=1&&b=", "http://a.example/?=", "http://a.example/?a='!$()*,;:@/?[]",
            "mailto:a?subject=x", "http://[::1]/?x=1", "http://[::1/?x=1", "http://a b/?x=1",
            "http://a.example:99999/?a=1", "%zz?a=1", "http://a.example/%zz?a=1", "http://a.example/?a=1#f%zz",
            "http://a.example/?a=1#frag ment", "http://a.example/?a=1#f?g&h", " http://a.example/?x=1",
            "http://a.example/?x=1 ", "http://a.example/?x=1\n", "http://u:p@a.example/?x=1", "http://u?:p@a.example/",
            "http://a.example/p:q?x=1", "p:q?x", "1p:q?x"};
    }

    void sameAsParser()
    {
        QFETCH(QStringList, urls);
        for (const QString& url : std::as_const(urls))
            QCOMPARE(described(url, ZVQueryParams::ofURL(url)), described(url, parserReading(url)));
    }
};

ZD_REGISTER_TEST(TstZVQueryParams)
#include "TstZVQueryParams.moc"

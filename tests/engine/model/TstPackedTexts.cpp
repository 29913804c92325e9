/*
 * Qt tests that pack three texts into a ZVPackedTexts through its Builder, then read each one back
 * through text(), isNull(), isEmpty() and visit(). They also build ZVTunnelInfo records with the
 * tunnelFrom fixture and check all six header texts. Each data-driven slot pairs a _data method,
 * which adds rows, with a method that runs once per fetched row. The header tests write one
 * header, then check that the other headers and the path, server and content type derived from
 * them are unchanged, both within one record and across two records built from the same object.
 */
#include "ModelFixtures.h"
#include "TestMain.h"

#include "engine/model/ZVPackedTexts.h"
#include "engine/model/ZVTunnelInfo.h"
#include "platform/Utf8Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using zd::model::ZVPackedTexts;
using zd::test::tunnelFrom;

// Texts kept packed (Latin-1 where they fit, else UTF-16, null apart from empty) and the
// connection record's header texts kept that way: each reads back exactly as it went in.
class TstPackedTexts : public QObject {
    Q_OBJECT

private slots:
    void textsReadBack_data();
    void textsReadBack();
    void utf8ReadsAsText_data();
    void utf8ReadsAsText();
    void recordHeadersReadBack_data();
    void recordHeadersReadBack();
    void writingOneHeaderKeepsTheOthers_data();
    void writingOneHeaderKeepsTheOthers();
    void sharedDerivedTextsStayPerRecord();
};

namespace {

using Packed = ZVPackedTexts<3>;

// Ends in an unpaired high surrogate, a code unit far above U+00FF, so this text can only be kept
// in UTF-16 form and must come back unit for unit.
QString surrogateText() {
    QString text = QStringLiteral("a");
    text.append(QChar(0xD83D));  // a high surrogate with no low one after it
    return text;
}

// The texts as read through visit(), whichever form they are kept in.
QString visited(const Packed& packed, int i) {
    // The generic lambda is instantiated for each view type visit() may hand over, and toString()
    // turns any of them into a QString, so every form is compared the same way.
    return packed.visit(i, [](auto view) { return view.toString(); });
}

} // namespace

void TstPackedTexts::textsReadBack_data() {
    QTest::addColumn<QStringList>("texts");
    // Null, empty and non-empty side by side: the null slot and the empty slot must stay distinct
    // after packing.
    QTest::newRow("null apart from empty") << QStringList{QString(), QStringLiteral(""), QStringLiteral("x")};
    // Every character here lies in U+0080..U+00FF, so each fits one Latin-1 byte; U+0085 is a C1
    // control character that still fits.
    QTest::newRow("Latin-1 beyond ASCII, a next line character included")
        << QStringList{QStringLiteral("caf\u00e9 \u00ff"), QStringLiteral("a\u0085b"), QString()};
    // The UTF-16 text follows an odd number of Latin-1 bytes and must still start where it is read.
    QTest::newRow("UTF-16 after an odd Latin-1 text")
        << QStringList{QStringLiteral("abc"), QStringLiteral("\u20ac \U0001F600"), QStringLiteral("z")};
    // U+0100 is the first code point above Latin-1, so the two wide texts sit at both ends with a
    // Latin-1 text between them.
    QTest::newRow("UTF-16 first and last")
        << QStringList{QStringLiteral("\u4e2d"), QStringLiteral("ab"), QStringLiteral("\u0100")};
    QTest::newRow("a lone surrogate") << QStringList{QString(), surrogateText(), QStringLiteral("")};
    // Every slot unset: the packed value must still answer null for each index.
    QTest::newRow("all null") << QStringList{QString(), QString(), QString()};
}

void TstPackedTexts::textsReadBack() {
    QFETCH(QStringList, texts);
    // Every slot is filled before pack(); the reads below run only on the packed value.
    Packed::Builder builder;
    for (int i = 0; i < 3; ++i)
        builder.setText(i, texts.at(i));
    const Packed packed = builder.pack();
    for (int i = 0; i < 3; ++i) {
        const QString text = packed.text(i);
        QCOMPARE(text, texts.at(i));
        // QString's == treats null and empty as equal, so only this check catches a null text read
        // back as empty, or the reverse.
        QCOMPARE(text.isNull(), texts.at(i).isNull());
        QCOMPARE(packed.isNull(i), texts.at(i).isNull());
        // isEmpty() is true for both null and empty texts, matching QString::isEmpty.
        QCOMPARE(packed.isEmpty(i), texts.at(i).isEmpty());
        QCOMPARE(visited(packed, i), texts.at(i));
    }
}

void TstPackedTexts::utf8ReadsAsText_data() {
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("ASCII") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("two-byte characters") << QByteArray("caf\xC3\xA9");
    QTest::newRow("beyond Latin-1") << QByteArray("\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The bytes EF BB BF encode U+FEFF; the row requires it to come through as a character rather
    // than be dropped.
    QTest::newRow("a leading U+FEFF is kept") << QByteArray("\xEF\xBB\xBF" "7");
    // The input ends partway through a two-byte sequence; whatever zd::textOfUtf8 makes of it is
    // what the slot must give back.
    QTest::newRow("a cut sequence") << QByteArray("ab\xC3");
}

// Slot 0 is set as text, slot 1 from UTF-8 bytes, and slot 2 is never set, so the checks also show
// that the UTF-8 slot leaves its neighbours alone.
void TstPackedTexts::utf8ReadsAsText() {
    QFETCH(QByteArray, utf8);
    Packed::Builder builder;
    builder.setText(0, QStringLiteral("before"));
    builder.setUtf8(1, utf8);
    const Packed packed = builder.pack();
    // The expected text is whatever zd::textOfUtf8 returns for the same bytes, so the packed slot
    // has to decode exactly as that function does, cut sequences included.
    const QString expected = zd::textOfUtf8(utf8);
    QCOMPARE(packed.text(1), expected);
    // Even the empty byte row must read back as non-null text, unlike the unset slot 2.
    QVERIFY(!packed.text(1).isNull());
    QCOMPARE(visited(packed, 1), expected);
    QCOMPARE(packed.text(0), QStringLiteral("before"));
    QVERIFY(packed.isNull(2));
}

void TstPackedTexts::recordHeadersReadBack_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QStringLiteral("GET /a HTTP/1.1\r\nHost: a\r\n\r\n");
    QTest::newRow("Latin-1") << QStringLiteral("GET /caf\u00e9 HTTP/1.1\r\nX: \u00ff\r\n");
    QTest::newRow("UTF-16") << QStringLiteral("GET /\u4e2d HTTP/1.1\r\nX: \U0001F600\r\n");
}

// Each header text at once, every other one holding a text of another form, through both
// readers (the fixture compares the one-pass record with the tree's).
void TstPackedTexts::recordHeadersReadBack() {
    QFETCH(QString, text);
    // The read list below follows this same order, so index o refers to the same header in keys
    // and read.
    const QStringList keys = {QStringLiteral("headerString"), QStringLiteral("modifiedHeaderString"),
                              QStringLiteral("responseHeader"), QStringLiteral("SSLHeaderString"),
                              QStringLiteral("SSLModifiedHeaderString"), QStringLiteral("SSLResponseHeader")};
    // These cover three forms (ASCII, Latin-1, UTF-16). The text for key o is others[o % 3] plus
    // o, so every header differs: for o = 4, "ééé" + "4" gives "ééé4".
    const QStringList others = {QStringLiteral("x"), QStringLiteral("\u00e9\u00e9\u00e9"), QStringLiteral("\u20ac")};
    for (qsizetype k = 0; k < keys.size(); ++k) {
        // Key k holds the row's text, and every other key gets a text of another form.
        QJsonObject object{{keys.at(k), text}};
        for (qsizetype o = 0; o < keys.size(); ++o) {
            if (o != k)
                object.insert(keys.at(o), others.at(o % others.size()) + QString::number(o));
        }
        const ZVTunnelInfoPtr info = tunnelFrom(object);
        QVERIFY(info);
        const QStringList read = {info->headerString(), info->modifiedHeaderString(), info->responseHeader(),
                                  info->SSLHeaderString(), info->SSLModifiedHeaderString(),
                                  info->SSLResponseHeader()};
        for (qsizetype o = 0; o < keys.size(); ++o)
            QCOMPARE(read.at(o), object.value(keys.at(o)).toString());
    }
}

void TstPackedTexts::writingOneHeaderKeepsTheOthers_data() {
    QTest::addColumn<bool>("fromElement");
    QTest::newRow("record from an object") << false;
    // Its header texts are not kept apart from the element's text until one is written.
    QTest::newRow("record from an element's text") << true;
}

void TstPackedTexts::writingOneHeaderKeepsTheOthers() {
    QFETCH(bool, fromElement);
    // The é in the request keeps it out of pure ASCII. The modified header is empty but not null,
    // and the SSL headers are left out.
    const QString request = QStringLiteral("GET /caf\u00e9 HTTP/1.1\r\nHost: a\r\n\r\n");
    const QString response = QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    const QJsonObject object{{"type", 1}, {"host", "a"}, {"port", 80}, {"headerString", request},
                             {"responseHeader", response}, {"modifiedHeaderString", ""}};
    // The element path gets the same object as compact JSON bytes, with an init time of 1000.0.
    const auto info = fromElement
        ? ZVTunnelInfo::initWithJSONElement(QJsonDocument(object).toJson(QJsonDocument::Compact), 1000.0)
        : tunnelFrom(object);
    QVERIFY(info);
    // After this write, the unwritten headers must keep their values. SSLModifiedHeaderString was
    // never given, so it stays null, while the empty modified header stays empty and not null.
    info->setSSLHeaderString(QStringLiteral("PUT /\u4e2d HTTP/1.1\r\n"));
    QCOMPARE(info->headerString(), request);
    QCOMPARE(info->responseHeader(), response);
    QVERIFY(!info->modifiedHeaderString().isNull());
    QVERIFY(info->modifiedHeaderString().isEmpty());
    QVERIFY(info->SSLModifiedHeaderString().isNull());
    // While a decrypted request is present, the request block and path come from it: "PUT /中
    // HTTP/1.1" yields the path "/中".
    QCOMPARE(info->requestHeaderBlock(), QStringLiteral("PUT /\u4e2d HTTP/1.1\r\n"));
    QCOMPARE(info->path(), QStringLiteral("/\u4e2d"));
    // The decrypted request now answers on the decrypted side, which has no response.
    QVERIFY(info->responseHeaderBlock().isNull());
    // Writing a null decrypted request brings the plain request and response back, and the content
    // type "text/plain" is read again from the plain response.
    info->setSSLHeaderString(QString());
    QCOMPARE(info->requestHeaderBlock(), request);
    QCOMPARE(info->responseHeaderBlock(), response);
    QCOMPARE(info->responseContentType(), QStringLiteral("text/plain"));
}

// Records that read the same path, server and content type share those texts; a write to one
// record leaves the other's as they were.
void TstPackedTexts::sharedDerivedTextsStayPerRecord() {
    const QJsonObject object{{"type", 1}, {"host", "a.example"}, {"port", 8080},
                             {"headerString", "GET /same?q=1 HTTP/1.1\r\n"},
                             {"responseHeader", "HTTP/1.1 200 OK\r\nContent-Type: Text/HTML\r\n"}};
    const auto first = tunnelFrom(object);
    const auto second = tunnelFrom(object);
    QVERIFY(first && second);
    // Only the second record is written. Its path, host and response change, while the first
    // record's derived texts must keep their old values.
    second->setHeaderString(QStringLiteral("GET /other HTTP/1.1\r\n"));
    second->setHost(QStringLiteral("b.example"));
    second->setResponseHeader(QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"));
    QCOMPARE(first->path(), QStringLiteral("/same?q=1"));
    // The server text joins host and port: "a.example" and 8080 give "a.example:8080".
    QCOMPARE(first->serverString(), QStringLiteral("a.example:8080"));
    // The header's "Text/HTML" comes back lower-cased as "text/html".
    QCOMPARE(first->responseContentType(), QStringLiteral("text/html"));
    QCOMPARE(second->path(), QStringLiteral("/other"));
    QCOMPARE(second->serverString(), QStringLiteral("b.example:8080"));
    QCOMPARE(second->responseContentType(), QStringLiteral("image/png"));
}

ZD_REGISTER_TEST(TstPackedTexts)
#include "TstPackedTexts.moc"

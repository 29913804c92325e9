/*
 * Tests ZVDecodedArchive, which turns a ZVDecodedBody, with its image, form fields, parts and JSON
 * tree, into a tagged CBOR record and back. Most tests encode a body, change one key of the record
 * with withKey and decode it again. This pins down which wrong values are read as defaults or
 * dropped, and which make decodeBody and unarchive refuse the whole record. Other tests check the
 * limits on tree size and depth, malformed raw bytes, and that strings come back unchanged, byte
 * order marks included.
 */
#include "engine/decoded/ZVDecodedArchive.h"

#include "tests/common/TestMain.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

class TstDecodedArchive : public QObject {
    Q_OBJECT
private slots:
    void fullBodyRoundTrips();
    void newRecordsRoundTrip();
    void kindOutsideRangeReadsAsBinary_data();
    void kindOutsideRangeReadsAsBinary();
    void formKeepsOnlyPairsOfStrings();
    void formThatIsAStringReadsAsAbsent();
    void partsKeepOnlyParts();
    void missingKeysReadAsDefaults();
    void shortPixelsReadButGiveNoImage();
    void refused_data();
    void refused();
    void treeWithinLimitsIsRead();
    void malformedBytesAreRefused_data();
    void malformedBytesAreRefused();
    void leadingByteOrderMarksSurvive_data();
    void leadingByteOrderMarksSurvive();
};

namespace {

// A file part with name, filename, type, size and image dimensions set but no text, used both
// inside bodies and as a standalone part record.
ZVDecodedPart samplePart()
{
    ZVDecodedPart part;
    part.setName(QStringLiteral("avatar"));
    part.setFilename(QStringLiteral("me.png"));
    part.setContentType(QStringLiteral("image/png"));
    part.setSize(1234);
    part.setImageWidth(64);
    part.setImageHeight(32);
    return part;
}

// Fills every field of a body with values chosen to catch lossy round trips: bytes with NUL and
// 0xff, non-ASCII text, integers mixed with a double in the tree, duplicate and empty form names
// and values, and a file part next to a text part.
ZVDecodedBody sampleBody()
{
    ZVDecodedBody body;
    body.setIsHTTPMessage(true);
    // Length 29 keeps the trailing NUL and 0xff, which reading it as a plain C string would cut
    // off.
    body.setBody(QByteArray("{\"a\":[1,2.5,true,null,\"x\"]}\0\xff", 29));
    body.setKind(ZVDecodedBodyKindJSON);
    body.setText(QStringLiteral("{\"a\":[1,2.5,true,null,\"x\"]} \u00e9"));
    body.setPrettyJSON(QStringLiteral("{\n    \"a\": 1\n}\n"));
    body.setJsonTree(QJsonObject{{"a", QJsonArray{1, 2.5, true, QJsonValue::Null, "x"}},
                                 {"b", QJsonObject{{"c", "d"}}}});
    body.setJsonTruncated(true);
    ZVDecodedImage image;
    image.setWidth(1);
    image.setHeight(1);
    image.setBytesPerRow(4);
    image.setPixels(QByteArray("\x01\x02\x03\x04", 4));
    // The source size differs from the 1x1 pixel size, so the archive must keep both sizes rather
    // than derive one from the other.
    image.setSourceWidth(3000);
    image.setSourceHeight(1000);
    body.setImage(image);
    body.setFormFields(QList<ZVDecodedBody::FormField>{{"a", "1"}, {"a", ""}, {"", "z"}});
    ZVDecodedPart text;
    text.setName(QStringLiteral("note"));
    text.setText(QStringLiteral("hello"));
    text.setSize(5);
    body.setParts(QList<ZVDecodedPart>{samplePart(), text});
    return body;
}

// The archive of a body with one key replaced (an undefined value removes the key).
QCborValue withKey(const QCborValue& record, const QString& key, const QCborValue& value)
{
    // The record is a tagged map; the tag is kept so the result still reads as the same kind of
    // record.
    QCborMap map = record.taggedValue().toMap();
    if (value.isUndefined())
        map.remove(key);
    else
        map.insert(key, value);
    return QCborValue(record.tag(), map);
}

// Builds depth arrays nested inside each other with a single 1 at the bottom; for example depth 3
// gives [[[1]]].
QCborValue nestedArrays(int depth)
{
    QCborValue value = QCborArray{1};
    for (int i = 1; i < depth; ++i)
        value = QCborArray{value};
    return value;
}

} // namespace

void TstDecodedArchive::fullBodyRoundTrips()
{
    const ZVDecodedBody body = sampleBody();
    const auto read = ZVDecodedArchive::unarchive(ZVDecodedArchive::archive(body));
    QVERIFY(read.has_value());
    QCOMPARE(read->body(), body.body());
    QCOMPARE(read->text(), body.text());
    QCOMPARE(read->prettyJSON(), body.prettyJSON());
    QCOMPARE(read->jsonTree(), body.jsonTree());
    QCOMPARE(read->image(), body.image());
    QCOMPARE(read->formFields(), body.formFields());
    QCOMPARE(read->parts(), body.parts());
    // The field comparisons go first so a failure names the field; the equality check then also
    // covers fields they skip, such as kind and the HTTP flag.
    QVERIFY(*read == body);
    // Integers stay integers through the archive.
    QCOMPARE(read->jsonTree()->toObject().value("a").toArray().at(0).toInteger(-1), 1);
}

void TstDecodedArchive::newRecordsRoundTrip()
{
    // A default body has every optional field absent, and that must survive the round trip rather
    // than turn into empty values.
    const auto body = ZVDecodedArchive::unarchive(ZVDecodedArchive::archive(ZVDecodedBody()));
    QVERIFY(body.has_value());
    QVERIFY(*body == ZVDecodedBody());
    QVERIFY(!body->text() && !body->jsonTree() && !body->image() && !body->formFields()
            && !body->parts());

    // Present but empty lists are not the same as absent ones.
    ZVDecodedBody empties;
    empties.setFormFields(QList<ZVDecodedBody::FormField>{});
    empties.setParts(QList<ZVDecodedPart>{});
    empties.setText(QString());
    // encode and decodeBody work on the CBOR value directly, skipping the byte form used by
    // archive and unarchive.
    const auto read = ZVDecodedArchive::decodeBody(ZVDecodedArchive::encode(empties));
    QVERIFY(read.has_value());
    QVERIFY(read->formFields() && read->formFields()->isEmpty());
    QVERIFY(read->parts() && read->parts()->isEmpty());
    // Even a null QString as text comes back as present.
    QVERIFY(read->text().has_value());
}

void TstDecodedArchive::kindOutsideRangeReadsAsBinary_data()
{
    QTest::addColumn<qint64>("archived");
    QTest::addColumn<qint64>("read");
    // Out-of-range kinds read as 1 instead of refusing the body, so both 7 and -1 give 1, while 0,
    // 3 and 6 lie in the range and are kept.
    QTest::newRow("7") << 7ll << 1ll;
    QTest::newRow("-1") << -1ll << 1ll;
    QTest::newRow("huge") << std::numeric_limits<qint64>::max() << 1ll;
    QTest::newRow("0") << 0ll << 0ll;
    QTest::newRow("3") << 3ll << 3ll;
    QTest::newRow("6") << 6ll << 6ll;
}

void TstDecodedArchive::kindOutsideRangeReadsAsBinary()
{
    QFETCH(qint64, archived);
    QFETCH(qint64, read);
    const auto body = ZVDecodedArchive::decodeBody(
        withKey(ZVDecodedArchive::encode(ZVDecodedBody()), "kind", archived));
    QVERIFY(body.has_value());
    QCOMPARE(qint64(body->kind()), read);
}

void TstDecodedArchive::formKeepsOnlyPairsOfStrings()
{
    // Only two-element arrays of two strings are kept: the one-element, three-element, bare string
    // and nested entries are dropped, leaving a=1 and b=2 in order.
    const QCborArray form{QCborArray{"a", "1"}, QCborArray{"lonely"}, QCborArray{"x", "y", "z"},
                          "bare", QCborArray{"b", "2"}, QCborArray{QCborArray{"c", "d"}, "e"}};
    const auto body = ZVDecodedArchive::decodeBody(
        withKey(ZVDecodedArchive::encode(ZVDecodedBody()), "form", form));
    QVERIFY(body.has_value());
    const QList<ZVDecodedBody::FormField> expected{{"a", "1"}, {"b", "2"}};
    QCOMPARE(body->formFields(), std::optional(expected));
}

void TstDecodedArchive::formThatIsAStringReadsAsAbsent()
{
    const auto body = ZVDecodedArchive::decodeBody(
        withKey(ZVDecodedArchive::encode(ZVDecodedBody()), "form", "a=1"));
    QVERIFY(body.has_value());
    QVERIFY(!body->formFields().has_value());
}

void TstDecodedArchive::partsKeepOnlyParts()
{
    const QCborValue part = ZVDecodedArchive::encode(samplePart());
    const auto body = ZVDecodedArchive::decodeBody(withKey(
        ZVDecodedArchive::encode(ZVDecodedBody()), "parts", QCborArray{QCborArray{part}, part}));
    QVERIFY(body.has_value());
    QCOMPARE(body->parts(), std::optional(QList<ZVDecodedPart>{samplePart()}));

    // A lone part where a list is expected reads as no list.
    const auto lone = ZVDecodedArchive::decodeBody(
        withKey(ZVDecodedArchive::encode(ZVDecodedBody()), "parts", part));
    QVERIFY(lone.has_value());
    QVERIFY(!lone->parts().has_value());
}

void TstDecodedArchive::missingKeysReadAsDefaults()
{
    QCborValue body = ZVDecodedArchive::encode(sampleBody());
    // Removing body, http and kind gives empty bytes, false and the empty kind, while the rest of
    // the record still decodes.
    body = withKey(body, "body", QCborValue(QCborValue::Undefined));
    body = withKey(body, "http", QCborValue(QCborValue::Undefined));
    body = withKey(body, "kind", QCborValue(QCborValue::Undefined));
    const auto read = ZVDecodedArchive::decodeBody(body);
    QVERIFY(read.has_value());
    QVERIFY(read->body().isEmpty());
    QVERIFY(!read->isHTTPMessage());
    QCOMPARE(read->kind(), ZVDecodedBodyKindEmpty);
    QVERIFY(read->text().has_value()); // the other keys are still read

    QCborValue part = ZVDecodedArchive::encode(samplePart());
    // Without keys t, n and s a part falls back to text/plain, an empty name and size 0; the
    // filename, whose key stays, is unaffected.
    part = withKey(part, "t", QCborValue(QCborValue::Undefined));
    part = withKey(part, "n", QCborValue(QCborValue::Undefined));
    part = withKey(part, "s", QCborValue(QCborValue::Undefined));
    const auto readPart = ZVDecodedArchive::decodePart(part);
    QVERIFY(readPart.has_value());
    QCOMPARE(readPart->contentType(), QStringLiteral("text/plain"));
    QCOMPARE(readPart->name(), QString(""));
    QCOMPARE(readPart->filename(), QStringLiteral("me.png"));
    QCOMPARE(readPart->size(), 0);

    const auto image = ZVDecodedArchive::decodeImage(
        withKey(ZVDecodedArchive::encode(*sampleBody().image()), "p", QCborValue(QCborValue::Undefined)));
    QVERIFY(image.has_value());
    QVERIFY(image->pixels().isEmpty());
    QCOMPARE(image->sourceWidth(), 3000);
}

void TstDecodedArchive::shortPixelsReadButGiveNoImage()
{
    ZVDecodedImage image;
    image.setWidth(10);
    image.setHeight(10);
    image.setBytesPerRow(40);
    // Ten rows of 40 bytes need 400; 399 are kept as archived but are one byte too few to build a
    // QImage.
    image.setPixels(QByteArray(399, '\0'));
    const auto read = ZVDecodedArchive::decodeImage(ZVDecodedArchive::encode(image));
    QVERIFY(read.has_value());
    QCOMPARE(read->pixels().size(), 399);
    QVERIFY(read->imageValue().isNull());
}

void TstDecodedArchive::refused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QCborValue>("value");

    const QCborValue part = ZVDecodedArchive::encode(samplePart());
    const QCborValue image = ZVDecodedArchive::encode(*sampleBody().image());
    // Unlike bad form entries or kinds out of range, each of these wrong types refuses the whole
    // body, and unarchive must agree with decodeBody.
    QTest::newRow("body as text") << "body" << QCborValue("bytes");
    QTest::newRow("http as integer") << "http" << QCborValue(1);
    QTest::newRow("kind as text") << "kind" << QCborValue("3");
    // Even a whole-valued float is refused where an integer is expected.
    QTest::newRow("kind as float") << "kind" << QCborValue(3.0);
    QTest::newRow("text as data") << "text" << QCborValue(QByteArray("x"));
    // A null text is refused rather than read as absent.
    QTest::newRow("text as null") << "text" << QCborValue(nullptr);
    QTest::newRow("pretty as number") << "pretty" << QCborValue(2);
    QTest::newRow("treeCut as text") << "treeCut" << QCborValue("yes");
    // The tree takes only JSON-shaped values: byte strings, archived records, non-string keys,
    // dates, unknown tags and undefined inside it are all refused.
    QTest::newRow("tree holding data") << "tree" << QCborValue(QCborArray{QByteArray("x")});
    QTest::newRow("tree holding a part where a dictionary is expected")
        << "tree" << QCborValue(QCborArray{part});
    QTest::newRow("tree dictionary with a number key")
        << "tree" << QCborValue(QCborMap{{1, "one"}});
    QTest::newRow("tree holding a date")
        << "tree" << QCborValue(QCborArray{QCborValue(QDateTime::fromSecsSinceEpoch(0, Qt::UTC))});
    QTest::newRow("tree holding an unknown tag")
        << "tree" << QCborValue(QCborArray{QCborValue(QCborTag(0x5A560009), QCborMap{})});
    QTest::newRow("tree holding undefined")
        << "tree" << QCborValue(QCborArray{QCborValue(QCborValue::Undefined)});
    // Five levels past kMaximumDepth, so the depth limit is exceeded by more than any off-by-one.
    QTest::newRow("tree nested too deep") << "tree" << nestedArrays(ZVDecodedArchive::kMaximumDepth + 5);
    {
        // The array counts as one value and holds kMaximumTreeValues more, one value past the
        // limit, which is the 100,001 of the row name.
        QCborArray wide;
        for (int i = 0; i < ZVDecodedArchive::kMaximumTreeValues; ++i)
            wide.append(i);
        QTest::newRow("tree of 100,001 values") << "tree" << QCborValue(wide);
    }
    QTest::newRow("image holding a part") << "image" << part;
    QTest::newRow("image as dictionary") << "image" << QCborValue(QCborMap{{"w", 1}});
    QTest::newRow("image with text pixels")
        << "image" << withKey(image, "p", QCborValue("pixels"));
    QTest::newRow("image width as float") << "image" << withKey(image, "w", QCborValue(1.5));
    QTest::newRow("form holding a number") << "form" << QCborValue(QCborArray{QCborArray{"a", 1}});
    QTest::newRow("form as dictionary") << "form" << QCborValue(QCborMap{{"a", "1"}});
    QTest::newRow("parts holding a string") << "parts" << QCborValue(QCborArray{part, "x"});
    QTest::newRow("parts holding a dictionary")
        << "parts" << QCborValue(QCborArray{QCborMap{{"n", "x"}}});
    QTest::newRow("part with a numeric name") << "parts" << QCborValue(QCborArray{withKey(part, "n", 5)});
    QTest::newRow("part with a data text")
        << "parts" << QCborValue(QCborArray{withKey(part, "x", QByteArray("t"))});
    // Each list entry must be a part record; a string, a plain map or an image record among them
    // refuses the body, unlike the array-wrapped part that is only dropped.
    QTest::newRow("parts holding an image") << "parts" << QCborValue(QCborArray{image});
}

void TstDecodedArchive::refused()
{
    QFETCH(QString, key);
    QFETCH(QCborValue, value);
    const QCborValue archived = withKey(ZVDecodedArchive::encode(sampleBody()), key, value);
    // Both entry points are checked, since unarchive reads bytes and must refuse the same record.
    QVERIFY(!ZVDecodedArchive::decodeBody(archived).has_value());
    QVERIFY(!ZVDecodedArchive::unarchive(archived.toCbor()).has_value());
}

void TstDecodedArchive::treeWithinLimitsIsRead()
{
    // The largest tree the decoder makes: 100,000 values, containers down to depth 127 and the
    // cut marker below them.
    QCborArray wide;
    // One integer fewer than kMaximumTreeValues, plus the array itself, gives exactly the limit.
    for (int i = 0; i < ZVDecodedArchive::kMaximumTreeValues - 1; ++i)
        wide.append(i);
    auto body = ZVDecodedArchive::decodeBody(
        withKey(ZVDecodedArchive::encode(ZVDecodedBody()), "tree", wide));
    QVERIFY(body.has_value());
    QCOMPARE(body->jsonTree()->toArray().size(), ZVDecodedArchive::kMaximumTreeValues - 1);

    // Starting from an array that holds the cut marker and wrapping it 127 times gives 128 nested
    // arrays with the marker at the bottom.
    QCborValue deep = QCborArray{QStringLiteral("\u2026")};
    for (int i = 0; i < 127; ++i)
        deep = QCborArray{deep};
    body = ZVDecodedArchive::decodeBody(withKey(ZVDecodedArchive::encode(ZVDecodedBody()), "tree", deep));
    QVERIFY(body.has_value());
}

void TstDecodedArchive::malformedBytesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = ZVDecodedArchive::archive(sampleBody());
    QTest::newRow("empty") << QByteArray();
    // Cutting three bytes leaves a record that ends in the middle of a value.
    QTest::newRow("truncated") << good.left(good.size() - 3);
    // One extra byte after a complete record is refused, so the whole input must be consumed.
    QTest::newRow("trailing bytes") << good + QByteArray(1, '\0');
    // The same map without its tag, so the tag is required.
    QTest::newRow("untagged map") << ZVDecodedArchive::encode(sampleBody()).taggedValue().toCbor();
    QTest::newRow("image record in place of a body")
        << ZVDecodedArchive::encode(*sampleBody().image()).toCbor();
    // A byte string declaring 2^62 bytes: refused, not allocated.
    QTest::newRow("huge declared length") << QByteArray::fromHex("5b4000000000000000") + "abc";
    // Arrays nested far deeper than any record.
    QTest::newRow("deep nesting") << QByteArray(5000, '\x81');
}

void TstDecodedArchive::malformedBytesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!ZVDecodedArchive::unarchive(bytes).has_value());
}

ZD_REGISTER_TEST(TstDecodedArchive)
// Every string comes back exactly as archived, a leading U+FEFF included: Qt's UTF-8 reading
// drops one, which would rename a form field and merge two JSON keys into one.
void TstDecodedArchive::leadingByteOrderMarksSurvive_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    const QString bom(QChar(0xFEFF));
    const QString name = bom + QStringLiteral("name");
    // Each row puts the mark at the start of one string field; the loop covers every field, then
    // come a string that is only the mark and one with two marks in a row.
    for (const char* field : {"text", "pretty", "form name", "form value", "part name",
                              "part filename", "part type", "part text", "tree string", "tree key"})
        QTest::addRow("%s", field) << QString::fromLatin1(field) << name;
    QTest::newRow("text, only the mark") << "text" << bom;
    QTest::newRow("text, two marks") << "text" << bom + bom + QStringLiteral("x");
    QTest::newRow("tree key, only the mark") << "tree key" << bom;
}

void TstDecodedArchive::leadingByteOrderMarksSurvive()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    ZVDecodedBody body;
    ZVDecodedPart part;
    // Only the field named by the row is set, so a failure points to the one decoding path that
    // drops the mark.
    if (field == QLatin1String("text"))
        body.setText(text);
    else if (field == QLatin1String("pretty"))
        body.setPrettyJSON(text);
    else if (field == QLatin1String("form name"))
        body.setFormFields(QList<ZVDecodedBody::FormField>{{text, "v"}});
    else if (field == QLatin1String("form value"))
        body.setFormFields(QList<ZVDecodedBody::FormField>{{"k", text}});
    else if (field == QLatin1String("part name"))
        part.setName(text);
    else if (field == QLatin1String("part filename"))
        part.setFilename(text);
    else if (field == QLatin1String("part type"))
        part.setContentType(text);
    else if (field == QLatin1String("part text"))
        part.setText(text);
    else if (field == QLatin1String("tree string"))
        body.setJsonTree(QJsonArray{text, QJsonObject{{"k", text}}});
    else if (field == QLatin1String("tree key"))
        // The key without its mark is there as well, with another value, one level down too.
        body.setJsonTree(QJsonObject{{text + "k", 1}, {"k", 2},
                                     {"inner", QJsonObject{{text + "k", 3}, {"k", 4}}}});
    // Part fields go into a one-part list so they travel through the body's part records.
    if (field.startsWith(QLatin1String("part ")))
        body.setParts(QList<ZVDecodedPart>{part});

    // The byte form is used so the strings pass through UTF-8 reading.
    const auto read = ZVDecodedArchive::unarchive(ZVDecodedArchive::archive(body));
    QVERIFY(read.has_value());
    QCOMPARE(read->text(), body.text());
    QCOMPARE(read->prettyJSON(), body.prettyJSON());
    QCOMPARE(read->formFields(), body.formFields());
    QCOMPARE(read->parts(), body.parts());
    // For the tree key rows this also checks that the marked and unmarked keys stay two separate
    // keys at both levels.
    QCOMPARE(read->jsonTree(), body.jsonTree());
    QVERIFY(*read == body);
}

#include "TstDecodedArchive.moc"

/*
 * Turns decoded bodies into tagged CBOR records and reads them back, refusing anything outside a
 * strict shape. Encoding writes every key of a body record, absent fields as undefined, with image
 * and part records nested inside. Reading parses the whole byte array, then one Reader walks the
 * body record. classify sorts each value into a kind, check compares it with the kinds its key
 * allows and recurses into containers and nested records, and the record readers build the result.
 * Any breach throws Refused, which guarded turns into an absent result, so a partly read body is
 * never returned.
 */
#include "engine/decoded/ZVDecodedArchive.h"

#include "platform/Utf8Text.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// The kinds of archived values, as a set of flags for "allowed under this key".
enum Kind : unsigned {
    // Each kind is one bit, so a set of allowed kinds is their OR, e.g. KindArray | KindPart is
    // 0x110 for the parts key.
    KindNone = 0,
    KindData = 1u << 0,
    KindString = 1u << 1,
    KindNumber = 1u << 2,
    KindNull = 1u << 3,
    KindArray = 1u << 4,
    KindDictionary = 1u << 5,
    KindBody = 1u << 6,
    KindImage = 1u << 7,
    KindPart = 1u << 8,
};

// Absent: undefined, or the key is missing. Invalid: never allowed (other tags, simple values,
// dates, URLs and the like).
enum class Class { Absent, Invalid, Kinded };

// The default, Invalid with no kind, is what classify gives through `return {}` for every value
// that is refused.
struct Classified {
    Class cls = Class::Invalid;
    Kind kind = KindNone;
};

Classified classify(const QCborValue& value)
{
    switch (value.type()) {
    // Undefined is how encode writes an absent field, and map lookups return it for a missing key,
    // so the two read alike.
    case QCborValue::Undefined:
        return {Class::Absent, KindNone};
    case QCborValue::ByteArray:
        return {Class::Kinded, KindData};
    case QCborValue::String:
        return {Class::Kinded, KindString};
    case QCborValue::Integer:
    case QCborValue::Double:
    // True and False count as numbers, which is how booleans inside a JSON tree pass a check that
    // allows KindNumber.
    case QCborValue::True:
    case QCborValue::False:
        return {Class::Kinded, KindNumber};
    case QCborValue::Null:
        return {Class::Kinded, KindNull};
    case QCborValue::Array:
        return {Class::Kinded, KindArray};
    case QCborValue::Map:
        return {Class::Kinded, KindDictionary};
    case QCborValue::Tag: {
        // A record tag around anything but a map is Invalid, which check refuses under every key.
        if (!value.taggedValue().isMap())
            return {};
        const QCborTag tag = value.tag();
        if (tag == ZVDecodedArchive::kBodyTag)
            return {Class::Kinded, KindBody};
        if (tag == ZVDecodedArchive::kImageTag)
            return {Class::Kinded, KindImage};
        if (tag == ZVDecodedArchive::kPartTag)
            return {Class::Kinded, KindPart};
        return {};
    }
    default:
        return {};
    }
}

// Thrown by every failed rule; only guarded catches it, so one refusal abandons the whole walk.
struct Refused {};

// The text of a CBOR text string exactly as archived. QCborValue::toString() goes through Qt's
// UTF-8 conversion, which drops a leading byte-order mark, so "\uFEFFname" would read as "name"
// and two dictionary keys could become one. The value's own encoding still holds its bytes.
QString exactString(const QCborValue& value)
{
    // Re-encodes the single string to reach its UTF-8 bytes as they follow the CBOR header.
    const QByteArray encoded = value.toCbor();
    // The top three bits of the first byte are the major type.
    if (encoded.isEmpty() || (uchar(encoded[0]) >> 5) != 3) // major type 3: text string
        throw Refused{};
    const uchar info = uchar(encoded[0]) & 0x1f;
    // The header length follows from the low five bits. Below 24 the length sits in the byte
    // itself, while 24, 25 and 26 add 1, 2 or 4 length bytes and any other value is taken as 8.
    // For example, a 300-byte string has info 25 and a 3-byte header.
    const qsizetype header = info < 24 ? 1 : info == 24 ? 2 : info == 25 ? 3 : info == 26 ? 5 : 9;
    if (encoded.size() < header)
        throw Refused{};
    // When the bytes after the header give no text, the whole archive is refused rather than read
    // with altered characters.
    std::optional<QString> text = zd::strictTextOfUtf8(QByteArrayView(encoded).sliced(header));
    if (!text)
        throw Refused{};
    return *text;
}

// The JSON form of a tree already checked to hold only dictionaries with string keys, arrays,
// strings, numbers and nulls; strings and keys come back exactly as archived.
QJsonValue exactJson(const QCborValue& value)
{
    switch (value.type()) {
    case QCborValue::String:
        return exactString(value);
    case QCborValue::Array: {
        QJsonArray array;
        for (const QCborValue& element : value.toArray())
            array.append(exactJson(element));
        return array;
    }
    case QCborValue::Map: {
        QJsonObject object;
        const QCborMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            object.insert(exactString(it.key()), exactJson(it.value()));
        return object;
    }
    // Numbers, booleans and nulls go through Qt's own conversion; only strings and keys need their
    // exact bytes.
    default:
        return value.toJsonValue();
    }
}

// One walk over an archive; throws Refused on the first value it must not accept.
class Reader {
public:
    // Each reader either returns a filled value or throws Refused; check also calls them just to
    // validate nested records and drops the result.
    std::optional<ZVDecodedBody> body(const QCborValue& value, int depth);
    std::optional<ZVDecodedImage> image(const QCborValue& value, int depth);
    std::optional<ZVDecodedPart> part(const QCborValue& value, int depth);

private:
    // The record map under a tag, with the rule that every key is text.
    static QCborMap recordMap(const QCborValue& value)
    {
        // The record readers look fields up by text key, so a record with any other key is refused
        // outright.
        const QCborMap map = value.taggedValue().toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            if (!it.key().isString())
                throw Refused{};
        return map;
    }

    static void checkDepth(int depth)
    {
        // Depth counts from the top body at 0, one step per container or record, e.g. a part
        // inside the top body's parts array is read at depth 2.
        if (depth > ZVDecodedArchive::kMaximumDepth)
            throw Refused{};
    }

    // Checks that the value and everything inside it is of an allowed kind; records inside are
    // read by their own rules. Absent counts as allowed (it reads as nothing).
    void check(const QCborValue& value, unsigned allowed, int depth);

    static bool boolean(const QCborMap& map, QLatin1StringView key)
    {
        // A missing key reads as false; any other type, such as the integer 1, refuses the whole
        // archive.
        const QCborValue v = map.value(key);
        if (v.isUndefined())
            return false;
        if (!v.isBool())
            throw Refused{};
        return v.isTrue();
    }

    static qint64 integer(const QCborMap& map, QLatin1StringView key)
    {
        // A missing key reads as 0; a double such as 2.0 is refused, as is a boolean.
        const QCborValue v = map.value(key);
        if (v.isUndefined())
            return 0;
        if (!v.isInteger())
            throw Refused{};
        return v.toInteger();
    }

    // An object read allowing only strings: a string or absent.
    std::optional<QString> string(const QCborMap& map, QLatin1StringView key, int depth)
    {
        const QCborValue v = map.value(key);
        // A value of another type throws here; undefined passes and reads as absent.
        check(v, KindString, depth);
        if (v.isString())
            return exactString(v);
        return std::nullopt;
    }

    QByteArray data(const QCborMap& map, QLatin1StringView key, int depth)
    {
        const QCborValue v = map.value(key);
        check(v, KindData, depth);
        // Absent data reads as an empty array, so a missing body and an empty one come out the
        // same.
        return v.isByteArray() ? v.toByteArray() : QByteArray();
    }

    // Values seen in the current JSON tree, counted only while m_countingTree is set, so records
    // and other keys never use up the tree's budget.
    qint64 m_treeValues = 0;
    bool m_countingTree = false;
};

void Reader::check(const QCborValue& value, unsigned allowed, int depth)
{
    checkDepth(depth);
    const Classified c = classify(value);
    // Absent passes only at the level of a key; the container loops below refuse it before
    // recursing.
    if (c.cls == Class::Absent)
        return;
    if (c.cls == Class::Invalid || !(allowed & c.kind))
        throw Refused{};
    // Every value of the tree counts, containers included, e.g. [1,2] uses three.
    if (m_countingTree && ++m_treeValues > ZVDecodedArchive::kMaximumTreeValues)
        throw Refused{};
    switch (c.kind) {
    case KindArray: {
        const QCborArray array = value.toArray();
        for (const QCborValue& element : array) {
            if (element.isUndefined()) // no absent values inside a container
                throw Refused{};
            // Elements get the same allowed set as their container, so under tree a nested array
            // may hold dictionaries but never data or a record.
            check(element, allowed, depth + 1);
        }
        break;
    }
    case KindDictionary: {
        const QCborMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!it.key().isString() || it.value().isUndefined())
                throw Refused{};
            check(it.value(), allowed, depth + 1);
        }
        break;
    }
    // A nested record is read in full by its own rules at this same depth; its result is
    // discarded.
    case KindBody:
        body(value, depth);
        break;
    case KindImage:
        image(value, depth);
        break;
    case KindPart:
        part(value, depth);
        break;
    default:
        break;
    }
}

std::optional<ZVDecodedBody> Reader::body(const QCborValue& value, int depth)
{
    checkDepth(depth);
    // decodeBody calls this directly, so the tag is checked here as well as in check.
    if (classify(value).kind != KindBody)
        throw Refused{};
    const QCborMap map = recordMap(value);
    const int inner = depth + 1;

    ZVDecodedBody body;
    body.setIsHTTPMessage(boolean(map, QLatin1StringView("http")));
    body.setBody(data(map, QLatin1StringView("body"), inner));
    body.setKind(ZVDecodedBodyKindFromArchive(integer(map, QLatin1StringView("kind"))));
    body.setText(string(map, QLatin1StringView("text"), inner));
    body.setPrettyJSON(string(map, QLatin1StringView("pretty"), inner));

    const QCborValue tree = map.value(QLatin1StringView("tree"));
    m_countingTree = true;
    m_treeValues = 0;
    // The count restarts for each tree and stops before image, form and parts are read, so those
    // never count against the tree limit.
    check(tree, KindDictionary | KindArray | KindString | KindNumber | KindNull, inner);
    m_countingTree = false;
    // The tree is converted only after it has passed, so exactJson never meets an unchecked value
    // or unbounded depth.
    if (!tree.isUndefined())
        body.setJsonTree(exactJson(tree));

    body.setJsonTruncated(boolean(map, QLatin1StringView("treeCut")));

    const QCborValue imageValue = map.value(QLatin1StringView("image"));
    // For an image, check already reads the record once; image() below reads it again to keep the
    // result.
    check(imageValue, KindImage, inner);
    if (!imageValue.isUndefined())
        body.setImage(image(imageValue, inner));

    const QCborValue form = map.value(QLatin1StringView("form"));
    // Allows arrays nested to any depth with strings at the leaves, or a bare string; only the
    // array form is used below.
    check(form, KindArray | KindString, inner);
    if (form.isArray()) {
        QList<ZVDecodedBody::FormField> fields;
        for (const QCborValue& entry : form.toArray()) {
            if (!entry.isArray())
                continue;
            const QCborArray pair = entry.toArray();
            // Entries that are strings or pairs of the wrong size are skipped, not refused; e.g.
            // [["a","b"],["c"]] yields one field.
            if (pair.size() == 2 && pair.at(0).isString() && pair.at(1).isString())
                fields.append({exactString(pair.at(0)), exactString(pair.at(1))});
        }
        body.setFormFields(fields);
    }

    const QCborValue parts = map.value(QLatin1StringView("parts"));
    check(parts, KindArray | KindPart, inner);
    if (parts.isArray()) {
        QList<ZVDecodedPart> list;
        // Nested arrays inside parts pass the check but are dropped here; only direct part records
        // become parts, and part() repeats a read that check already passed.
        for (const QCborValue& entry : parts.toArray())
            if (classify(entry).kind == KindPart)
                list.append(*part(entry, inner + 1));
        body.setParts(list);
    }
    return body;
}

std::optional<ZVDecodedImage> Reader::image(const QCborValue& value, int depth)
{
    checkDepth(depth);
    if (classify(value).kind != KindImage)
        throw Refused{};
    const QCborMap map = recordMap(value);
    ZVDecodedImage image;
    // Only types are checked here: the pixel data and the integers are stored as archived, with no
    // comparison between them.
    image.setPixels(data(map, QLatin1StringView("p"), depth + 1));
    image.setWidth(integer(map, QLatin1StringView("w")));
    image.setHeight(integer(map, QLatin1StringView("h")));
    image.setBytesPerRow(integer(map, QLatin1StringView("r")));
    image.setSourceWidth(integer(map, QLatin1StringView("sw")));
    image.setSourceHeight(integer(map, QLatin1StringView("sh")));
    return image;
}

std::optional<ZVDecodedPart> Reader::part(const QCborValue& value, int depth)
{
    checkDepth(depth);
    if (classify(value).kind != KindPart)
        throw Refused{};
    const QCborMap map = recordMap(value);
    const int inner = depth + 1;
    ZVDecodedPart part;
    // Name, filename and content type are set only when present, so a missing one keeps the part's
    // default; text is set even when absent.
    if (auto name = string(map, QLatin1StringView("n"), inner))
        part.setName(*name);
    if (auto filename = string(map, QLatin1StringView("f"), inner))
        part.setFilename(*filename);
    if (auto type = string(map, QLatin1StringView("t"), inner))
        part.setContentType(*type);
    part.setSize(integer(map, QLatin1StringView("s")));
    part.setText(string(map, QLatin1StringView("x"), inner));
    part.setImageWidth(integer(map, QLatin1StringView("iw")));
    part.setImageHeight(integer(map, QLatin1StringView("ih")));
    return part;
}

// Absent becomes undefined, which the reader treats like a missing key.
QCborValue optionalString(const std::optional<QString>& s)
{
    return s ? QCborValue(*s) : QCborValue(QCborValue::Undefined);
}

// Catches only Refused; any other exception still reaches the caller.
template <typename F>
std::optional<std::invoke_result_t<F>> guarded(F&& f)
{
    try {
        return f();
    } catch (const Refused&) {
        return std::nullopt;
    }
}

} // namespace

// Every key is written, absent ones as undefined, so the key order never changes; the reader
// accepts undefined wherever a field may be missing.
QCborValue ZVDecodedArchive::encode(const ZVDecodedBody& body)
{
    // Keys in their agreed order; QCborMap keeps insertion order.
    QCborMap map;
    map.insert(QLatin1StringView("http"), body.isHTTPMessage());
    map.insert(QLatin1StringView("body"), body.body());
    map.insert(QLatin1StringView("kind"), qint64(body.kind()));
    map.insert(QLatin1StringView("text"), optionalString(body.text()));
    map.insert(QLatin1StringView("pretty"), optionalString(body.prettyJSON()));
    // JSON booleans become CBOR true or false here, which the reader's tree check accepts as
    // numbers.
    map.insert(QLatin1StringView("tree"), body.jsonTree() ? QCborValue::fromJsonValue(*body.jsonTree())
                                                          : QCborValue(QCborValue::Undefined));
    map.insert(QLatin1StringView("treeCut"), body.jsonTruncated());
    map.insert(QLatin1StringView("image"),
               body.image() ? encode(*body.image()) : QCborValue(QCborValue::Undefined));
    if (body.formFields()) {
        QCborArray form;
        // Each field becomes a two-string array, the exact shape the reader keeps.
        for (const auto& [name, value] : *body.formFields())
            form.append(QCborArray{name, value});
        map.insert(QLatin1StringView("form"), form);
    } else {
        map.insert(QLatin1StringView("form"), QCborValue(QCborValue::Undefined));
    }
    if (body.parts()) {
        QCborArray parts;
        for (const ZVDecodedPart& part : *body.parts())
            parts.append(encode(part));
        map.insert(QLatin1StringView("parts"), parts);
    } else {
        map.insert(QLatin1StringView("parts"), QCborValue(QCborValue::Undefined));
    }
    return QCborValue(kBodyTag, map);
}

QCborValue ZVDecodedArchive::encode(const ZVDecodedImage& image)
{
    QCborMap map;
    map.insert(QLatin1StringView("p"), image.pixels());
    map.insert(QLatin1StringView("w"), image.width());
    map.insert(QLatin1StringView("h"), image.height());
    map.insert(QLatin1StringView("r"), image.bytesPerRow());
    map.insert(QLatin1StringView("sw"), image.sourceWidth());
    map.insert(QLatin1StringView("sh"), image.sourceHeight());
    return QCborValue(kImageTag, map);
}

QCborValue ZVDecodedArchive::encode(const ZVDecodedPart& part)
{
    QCborMap map;
    map.insert(QLatin1StringView("n"), part.name());
    map.insert(QLatin1StringView("f"), part.filename());
    map.insert(QLatin1StringView("t"), part.contentType());
    map.insert(QLatin1StringView("s"), part.size());
    // Only the text may be undefined, which the reader keeps as absent rather than empty.
    map.insert(QLatin1StringView("x"), optionalString(part.text()));
    map.insert(QLatin1StringView("iw"), part.imageWidth());
    map.insert(QLatin1StringView("ih"), part.imageHeight());
    return QCborValue(kPartTag, map);
}

std::optional<ZVDecodedBody> ZVDecodedArchive::decodeBody(const QCborValue& value)
{
    // A fresh Reader per call, so tree counting starts over; the dereference never meets an empty
    // optional, because body() either fills it or throws.
    return guarded([&] { return *Reader().body(value, 0); });
}

std::optional<ZVDecodedImage> ZVDecodedArchive::decodeImage(const QCborValue& value)
{
    return guarded([&] { return *Reader().image(value, 0); });
}

std::optional<ZVDecodedPart> ZVDecodedArchive::decodePart(const QCborValue& value)
{
    return guarded([&] { return *Reader().part(value, 0); });
}

QByteArray ZVDecodedArchive::archive(const ZVDecodedBody& body)
{
    // The tag and map are written as one CBOR item, which unarchive reads back whole.
    return encode(body).toCbor();
}

std::optional<ZVDecodedBody> ZVDecodedArchive::unarchive(const QByteArray& bytes)
{
    // Qt's reader bounds its own recursion and checks declared lengths against the bytes present,
    // so a hostile length or nesting fails here instead of allocating or recursing.
    QCborStreamReader reader(bytes);
    const QCborValue value = QCborValue::fromCbor(reader);
    // Bytes left after the one item refuse the archive, e.g. two bodies written back to back.
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != bytes.size())
        return std::nullopt;
    return decodeBody(value);
}

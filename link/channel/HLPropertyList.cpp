#include "HLPropertyList.h"

#include <QDateTime>
#include <QVariantList>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace hlplist {

namespace {

// Dates in a property list count seconds from 1 January 2001.
constexpr qint64 kReferenceDateUnixSeconds = 978307200;
// Deeper nesting than any reply needs. The parser underneath recurses once per level and runs
// out of stack some hundred thousand levels down, which a 16 MiB packet can easily hold, so lists
// are measured before they are handed to it.
constexpr int kMaxDepth = 64;
// Binary lists may share an object between many containers; the parser copies each use, so a
// small list can stand for an enormous tree. Counting uses bounds what the parser may build.
constexpr quint64 kMaxBinaryNodes = 262144;

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

std::optional<QVariant> fromNode(plist_t node, int depth)
{
    if (!node || depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                std::free(key);
                break;
            }
            auto value = fromNode(item, depth + 1);
            const QString name = QString::fromUtf8(key ? key : "");
            std::free(key);
            if (!value) {
                std::free(it);
                return std::nullopt;
            }
            map.insert(name, *value);
        }
        std::free(it);
        return QVariant(map);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            auto value = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        return QVariant(list);
    }
    case PLIST_STRING: {
        // By its length: the copying accessor asserts that the text holds no NUL.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text || length > uint64_t(std::numeric_limits<qsizetype>::max()))
            return std::nullopt;
        return QVariant(QString::fromUtf8(text, qsizetype(length)));
    }
    case PLIST_KEY: {
        char* text = nullptr;
        plist_get_key_val(node, &text);
        QString value = QString::fromUtf8(text ? text : "");
        std::free(text);
        return QVariant(value);
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return QVariant(qint64(value));
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return QVariant(qint64(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray value(bytes, qsizetype(length));
        std::free(bytes);
        return QVariant(value);
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const qint64 ms = (kReferenceDateUnixSeconds + sec) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    default:
        return std::nullopt;
    }
}

plist_t toNode(const QVariant& value, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t item = toNode(it.value(), depth + 1);
            if (!item)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item);
        }
        return dict.release();
    }
    case QMetaType::QVariantList: {
        PlistPtr array(plist_new_array());
        for (const QVariant& element : value.toList()) {
            plist_t item = toNode(element, depth + 1);
            if (!item)
                return nullptr;
            plist_array_append_item(array.get(), item);
        }
        return array.release();
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kReferenceDateUnixSeconds * 1000;
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        if (sec < INT32_MIN || sec > INT32_MAX)
            return nullptr;
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    default:
        return nullptr;
    }
}

bool matchesAt(const char* data, size_t length, size_t at, const char* word)
{
    const size_t n = std::strlen(word);
    return at + n <= length && std::memcmp(data + at, word, n) == 0;
}

// Containers of an XML list nest at most kMaxDepth deep. Counts conservatively: a container tag
// in a comment or CDATA section counts too, which can only refuse, never let a deep list pass.
// XML has no NUL character; a string holding one would abort the parser's text accessors.
bool xmlWithinLimits(const char* data, size_t length)
{
    if (std::memchr(data, 0, length))
        return false;
    int depth = 0;
    for (size_t i = 0; i < length; ++i) {
        if (data[i] != '<')
            continue;
        if (matchesAt(data, length, i + 1, "/array") || matchesAt(data, length, i + 1, "/dict")) {
            --depth;
            continue;
        }
        const size_t nameEnd = matchesAt(data, length, i + 1, "array") ? i + 6
            : matchesAt(data, length, i + 1, "dict")                  ? i + 5
                                                                       : 0;
        if (nameEnd == 0 || nameEnd >= length)
            continue;
        const char next = data[nameEnd];
        if (next != '>' && next != '/' && next != ' ' && next != '\t' && next != '\n' && next != '\r')
            continue;
        const void* close = std::memchr(data + nameEnd, '>', length - nameEnd);
        if (!close)
            return false;
        const size_t closeAt = size_t(static_cast<const char*>(close) - data);
        if (data[closeAt - 1] == '/')
            continue; // an empty container: <array/>
        if (++depth > kMaxDepth)
            return false;
        i = closeAt;
    }
    return true;
}

quint64 readBigEndian(const unsigned char* p, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | p[i];
    return value;
}

// The element count of the object whose marker is at `offset` (the low nibble, or the integer
// that follows when the nibble is 15) and where its contents start; false when the count runs
// past `limit`.
bool readCount(const unsigned char* data, quint64 offset, quint64 limit, quint64& count, quint64& at)
{
    count = data[offset] & 0xF;
    at = offset + 1;
    if (count != 0xF)
        return true;
    if (at >= limit || (data[at] >> 4) != 0x1)
        return false;
    const int countSize = 1 << (data[at] & 0xF);
    if (countSize > 8 || at + 1 + quint64(countSize) > limit)
        return false;
    count = readBigEndian(data + at + 1, countSize);
    at += 1 + quint64(countSize);
    return true;
}

// A UTF-16 string (a dictionary key or a value) holding a 0x0000 unit aborts the parser's text
// accessors, whose assertions check the text against its C length.
bool utf16WithoutNul(const unsigned char* data, quint64 offset, quint64 limit)
{
    quint64 units = 0;
    quint64 at = 0;
    if (!readCount(data, offset, limit, units, at) || units > (limit - at) / 2)
        return false;
    for (quint64 u = 0; u < units; ++u) {
        if (data[at + 2 * u] == 0 && data[at + 2 * u + 1] == 0)
            return false;
    }
    return true;
}

// Walks the object graph of a binary list the way the parser will expand it, without recursion:
// every container within kMaxDepth levels, at most kMaxBinaryNodes uses of objects in all, every
// reference and offset inside the data, no UTF-16 string holding a NUL. Anything else is refused.
bool binaryWithinLimits(const char* bytes, size_t length)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    constexpr size_t kTrailer = 32;
    if (length < 8 + kTrailer)
        return false;
    const unsigned char* trailer = data + length - kTrailer;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const quint64 objects = readBigEndian(trailer + 8, 8);
    const quint64 root = readBigEndian(trailer + 16, 8);
    const quint64 tableAt = readBigEndian(trailer + 24, 8);
    const quint64 end = length - kTrailer;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objects == 0
        || root >= objects || tableAt < 8 || tableAt > end
        || objects > (end - tableAt) / quint64(offsetSize))
        return false;

    struct Visit {
        quint64 object;
        int depth;
    };
    std::vector<Visit> stack{{root, 0}};
    // A string shared by many containers is read once, however often it is used.
    std::vector<bool> stringChecked(objects, false);
    quint64 uses = 0;
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        if (++uses > kMaxBinaryNodes)
            return false;
        const quint64 offset = readBigEndian(data + tableAt + visit.object * quint64(offsetSize), offsetSize);
        if (offset < 8 || offset >= tableAt)
            return false;
        const int type = data[offset] >> 4;
        if (type == 0x6) {
            if (!stringChecked[visit.object] && !utf16WithoutNul(data, offset, tableAt))
                return false;
            stringChecked[visit.object] = true;
            continue;
        }
        if (type != 0xA && type != 0xC && type != 0xD)
            continue; // neither a container nor a UTF-16 string
        if (visit.depth + 1 > kMaxDepth)
            return false;
        quint64 count = 0;
        quint64 at = 0;
        if (!readCount(data, offset, tableAt, count, at))
            return false;
        const quint64 refs = type == 0xD ? count * 2 : count;
        if (count > end || refs > (tableAt - at) / quint64(refSize)
            || stack.size() + refs > kMaxBinaryNodes)
            return false;
        for (quint64 r = 0; r < refs; ++r) {
            const quint64 child = readBigEndian(data + at + r * quint64(refSize), refSize);
            if (child >= objects)
                return false;
            stack.push_back({child, visit.depth + 1});
        }
    }
    return true;
}

template <typename Writer, typename Free>
std::optional<QByteArray> write(const QVariant& value, Writer writer, Free release)
{
    PlistPtr root(toNode(value, 0));
    if (!root)
        return std::nullopt;
    char* bytes = nullptr;
    uint32_t length = 0;
    writer(static_cast<plist_t>(root.get()), &bytes, &length);
    if (!bytes)
        return std::nullopt;
    QByteArray out(bytes, qsizetype(length));
    release(bytes);
    return out;
}

} // namespace

std::optional<QVariant> parse(const char* data, size_t length, zd::Error* error)
{
    auto fail = [error]() -> std::optional<QVariant> {
        if (error)
            *error = zd::Error(kErrorDomain, kReadCorruptError,
                               QStringLiteral("The data is not a property list."));
        return std::nullopt;
    };
    if (!data || length == 0 || length > UINT32_MAX)
        return fail();
    const bool binary = length >= 8 && std::memcmp(data, "bplist00", 8) == 0;
    if (binary ? !binaryWithinLimits(data, length) : !xmlWithinLimits(data, length))
        return fail();
    plist_t root = nullptr;
    plist_from_memory(data, uint32_t(length), &root);
    PlistPtr owner(root);
    auto value = fromNode(root, 0);
    if (!value)
        return fail();
    return value;
}

std::optional<QByteArray> toXml(const QVariant& value)
{
    return write(value, plist_to_xml, plist_to_xml_free);
}

std::optional<QByteArray> toBinary(const QVariant& value)
{
    return write(value, plist_to_bin, plist_to_bin_free);
}

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool sameNumber(const QVariant& a, const QVariant& b)
{
    if (!isNumber(a) || !isNumber(b))
        return false;
    const bool aReal = a.typeId() == QMetaType::Double || a.typeId() == QMetaType::Float;
    const bool bReal = b.typeId() == QMetaType::Double || b.typeId() == QMetaType::Float;
    if (aReal || bReal)
        return a.toDouble() == b.toDouble();
    const bool aUnsigned = a.typeId() == QMetaType::ULongLong || a.typeId() == QMetaType::ULong;
    const bool bUnsigned = b.typeId() == QMetaType::ULongLong || b.typeId() == QMetaType::ULong;
    if (aUnsigned && bUnsigned)
        return a.toULongLong() == b.toULongLong();
    if (aUnsigned)
        return b.toLongLong() >= 0 && a.toULongLong() == quint64(b.toLongLong());
    if (bUnsigned)
        return a.toLongLong() >= 0 && b.toULongLong() == quint64(a.toLongLong());
    return a.toLongLong() == b.toLongLong();
}

quint32 low32Bits(const QVariant& number)
{
    if (number.typeId() == QMetaType::Double || number.typeId() == QMetaType::Float) {
        const double value = std::trunc(number.toDouble());
        // Outside the 64-bit range the conversion is undefined; such a code is no code at all.
        if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
            return 0;
        return quint32(quint64(qint64(value)));
    }
    if (number.typeId() == QMetaType::ULongLong || number.typeId() == QMetaType::ULong)
        return quint32(number.toULongLong());
    return quint32(quint64(number.toLongLong()));
}

} // namespace hlplist

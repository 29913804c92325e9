#include "HLPropertyList.h"

#include <QDateTime>
#include <QVariantList>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace hlplist {

namespace {

// Dates in a property list count seconds from 1 January 2001.
constexpr qint64 kReferenceDateUnixSeconds = 978307200;
// Deeper nesting than any reply needs; keeps a hostile list from exhausting the stack.
constexpr int kMaxDepth = 64;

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
    case PLIST_STRING:
    case PLIST_KEY: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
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

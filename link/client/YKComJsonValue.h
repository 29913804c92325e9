#pragma once

#include "platform/Utf8Text.h"

#include <simdjson.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <string_view>

// Values simdjson read, as Qt's JSON reader makes them, for the readers that take the engine's
// text without a tree and must give what the tree gives.
namespace YKComJson {

// Integers that fit 64 bits exactly, larger ones and fractions as doubles; texts and keys with
// every character, a leading U+FEFF too; arrays and objects whole, a key given twice with its last
// value.
inline QJsonValue valueOf(simdjson::dom::element value)
{
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        return QJsonValue(qint64(int64_t(value)));
    case simdjson::dom::element_type::UINT64:
        return QJsonValue(double(uint64_t(value)));
    case simdjson::dom::element_type::DOUBLE:
        return QJsonValue(double(value));
    case simdjson::dom::element_type::STRING: {
        const std::string_view text(value);
        return QJsonValue(zd::textOfUtf8(QByteArrayView(text.data(), qsizetype(text.size()))));
    }
    case simdjson::dom::element_type::BOOL:
        return QJsonValue(bool(value));
    case simdjson::dom::element_type::NULL_VALUE:
        return QJsonValue(QJsonValue::Null);
    case simdjson::dom::element_type::ARRAY: {
        QJsonArray array;
        for (simdjson::dom::element item : simdjson::dom::array(value))
            array.append(valueOf(item));
        return array;
    }
    case simdjson::dom::element_type::OBJECT: {
        QJsonObject object;
        for (const simdjson::dom::key_value_pair member : simdjson::dom::object(value))
            object.insert(zd::textOfUtf8(QByteArrayView(member.key.data(), qsizetype(member.key.size()))),
                          valueOf(member.value));
        return object;
    }
    }
    return QJsonValue();
}

} // namespace YKComJson

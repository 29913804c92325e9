#include "link/client/YKComPacketText.h"

#include "link/client/YKComJsonValue.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

static_assert(YKComPacketText::kPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

namespace YKComPacketText {
namespace {

// The reusable parsers and buffer of a thread keep their memory between packets, sized to the
// largest text they have read. A body reply can be megabytes, and a parser holds several times
// its text; such a text gets memory of its own that goes when it has been read, so that one large
// body does not keep tens of megabytes for the rest of the run.
constexpr qsizetype kKeptLength = 1 << 20;

// Qt's reader refuses a number that underflows to zero ("1e-400"), which simdjson reads as 0. A
// document holding any fractional zero at all is left to the complete reader, which tells the two
// apart; engines write a zero as "0", an integer, so this costs nothing in practice.
bool hasFractionalZero(const simdjson::dom::document& document)
{
    const uint64_t* tape = document.tape.get();
    const uint64_t end = tape[0] & simdjson::internal::JSON_VALUE_MASK;
    for (uint64_t i = 1; i < end; ++i) {
        const char type = char(tape[i] >> 56);
        if (type == 'd') {
            double value;
            std::memcpy(&value, &tape[i + 1], sizeof value);
            if (value == 0.0)
                return true;
        }
        if (type == 'd' || type == 'l' || type == 'u')
            ++i;
    }
    return false;
}

// A plain value as Qt's reader makes it; nothing for an array or object.
std::optional<QJsonValue> plainValue(simdjson::dom::element value)
{
    if (value.is_array() || value.is_object())
        return std::nullopt;
    return YKComJson::valueOf(value);
}

// Where the object under "d" lies in the text, found without building it.
std::optional<QByteArrayView> dataRange(const QByteArray& text)
{
    thread_local simdjson::ondemand::parser reused;
    std::optional<simdjson::ondemand::parser> own;
    simdjson::ondemand::parser& parser = text.size() > kKeptLength ? own.emplace() : reused;
    simdjson::ondemand::document document;
    if (parser.iterate(text.constData(), size_t(text.size()), size_t(text.size() + kPadding)).get(document))
        return std::nullopt;
    simdjson::ondemand::object root;
    if (document.get_object().get(root))
        return std::nullopt;
    for (auto field : root) {
        std::string_view key;
        if (field.unescaped_key().get(key))
            return std::nullopt;
        if (key != "d")
            continue;
        simdjson::ondemand::object data;
        std::string_view raw;
        if (field.value().get_object().get(data) || data.raw_json().get(raw))
            return std::nullopt;
        return QByteArrayView(raw.data(), qsizetype(raw.size()));
    }
    return std::nullopt;
}

} // namespace

QByteArray& buffer(qsizetype length)
{
    thread_local QByteArray reused;
    const bool oversized = reused.capacity() > std::max(kKeptLength, length) + kPadding;
    if (!reused.isDetached() || reused.capacity() < length + kPadding || oversized) {
        reused = QByteArray();
        reused.reserve(length + kPadding);
    }
    reused.resize(length);
    return reused;
}

std::optional<Envelope> readCommon(const QByteArray& text)
{
    if (text.capacity() < text.size() + kPadding)
        return std::nullopt;
    thread_local simdjson::dom::parser reused;
    std::optional<simdjson::dom::parser> own;
    simdjson::dom::parser& parser = text.size() > kKeptLength ? own.emplace() : reused;
    simdjson::dom::element root;
    if (parser.parse(text.constData(), size_t(text.size()), false).get(root))
        return std::nullopt;
    simdjson::dom::object members;
    if (root.get_object().get(members) || hasFractionalZero(parser.doc))
        return std::nullopt;
    Envelope envelope;
    bool hasData = false;
    for (const simdjson::dom::key_value_pair member : members) {
        if (member.key.size() != 1 || std::string_view("vcitmud").find(member.key[0]) == std::string_view::npos)
            return std::nullopt;
        const QString key(QLatin1Char(member.key[0]));
        if (member.key[0] == 'd') {
            if (hasData || !member.value.is_object())
                return std::nullopt;
            hasData = true;
            continue;
        }
        if (envelope.dic.contains(key))
            return std::nullopt;
        const std::optional<QJsonValue> value = plainValue(member.value);
        if (!value)
            return std::nullopt;
        envelope.dic.insert(key, *value);
    }
    if (hasData) {
        const std::optional<QByteArrayView> range = dataRange(text);
        if (!range)
            return std::nullopt;
        envelope.dataFrom = range->data() - text.constData();
        envelope.dataLength = range->size();
    }
    return envelope;
}

} // namespace YKComPacketText

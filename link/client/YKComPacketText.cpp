#include "link/client/YKComPacketText.h"

#include "link/client/YKComHighWater.h"
#include "link/client/YKComJsonValue.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

static_assert(YKComPacketText::kPadding >= qsizetype(simdjson::SIMDJSON_PADDING));

namespace YKComPacketText {
namespace {

// What a thread reads frames with: the buffer their text is decoded into and the parser, both
// holding on to their memory from frame to frame.
struct Reading {
    QByteArray buffer;
    simdjson::dom::parser parser;
    YKComHighWater water;
};

Reading& reading()
{
    thread_local Reading r;
    return r;
}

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

// A parsed document's tokens as simdjson's first stage found them: where each structural
// character and the first byte of each plain value lie, in order. The document is valid, so the
// walk can trust its shape; each step still checks its bounds and gives up rather than read past
// them.
class Tokens {
public:
    Tokens(const QByteArray& text, const simdjson::dom::parser& parser)
        : m_text(text.constData()),
          m_at(parser.implementation->structural_indexes.get()),
          m_count(parser.implementation->n_structural_indexes)
    {
    }

    bool has(uint32_t i) const { return i < m_count; }
    char at(uint32_t i) const { return m_text[m_at[i]]; }
    bool opens(uint32_t i) const { return at(i) == '{' || at(i) == '['; }

    // The token after the value that starts at token `i`.
    uint32_t after(uint32_t i) const
    {
        if (!opens(i))
            return i + 1;
        int depth = 0;
        for (; i < m_count; ++i) {
            const char c = at(i);
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
        }
        return m_count;
    }

    // The text of the value from token `first` up to token `end` (which follows it).
    QByteArrayView text(uint32_t first, uint32_t end) const
    {
        const char* from = m_text + m_at[first];
        const char* to = m_text + m_at[end];
        if (opens(first)) {
            to = m_text + m_at[end - 1] + 1;
        } else {
            while (to > from && (to[-1] == ' ' || to[-1] == '\n' || to[-1] == '\r' || to[-1] == '\t'))
                --to;
        }
        return QByteArrayView(from, to - from);
    }

    // Where the value of each member of the object opening at token `open` lies; `object` is
    // that object's tree, whose members come in the same order.
    std::optional<QList<Member>> members(uint32_t open, simdjson::dom::object object) const
    {
        QList<Member> list;
        list.reserve(qsizetype(object.size()));
        uint32_t key = open + 1;
        for (const simdjson::dom::key_value_pair member : object) {
            const uint32_t value = key + 2;
            if (!has(value) || at(key) != '"' || at(key + 1) != ':')
                return std::nullopt;
            const uint32_t end = after(value);
            if (!has(end))
                return std::nullopt;
            Member m{QByteArray(member.key.data(), qsizetype(member.key.size())), text(value, end), std::nullopt};
            if (member.value.is_array())
                m.elements = elements(value, end, simdjson::dom::array(member.value));
            list.append(std::move(m));
            key = end + 1;
        }
        return list;
    }

    // The texts of the elements of the array from token `open` up to token `end`.
    QList<QByteArrayView> elements(uint32_t open, uint32_t end, simdjson::dom::array array) const
    {
        QList<QByteArrayView> list;
        list.reserve(qsizetype(array.size()));
        if (at(open + 1) == ']')
            return list;
        for (uint32_t i = open + 1; i < end;) {
            const uint32_t next = after(i);
            list.append(text(i, next));
            i = next + 1;
        }
        return list;
    }

    // The token where the value of the root object's member `wanted` starts, given the root's
    // tree; nothing when the walk does not agree with it.
    std::optional<uint32_t> rootMember(simdjson::dom::object root, std::string_view wanted) const
    {
        if (!has(0) || at(0) != '{')
            return std::nullopt;
        uint32_t key = 1;
        for (const simdjson::dom::key_value_pair member : root) {
            const uint32_t value = key + 2;
            if (!has(value) || at(key) != '"' || at(key + 1) != ':')
                return std::nullopt;
            if (member.key == wanted)
                return value;
            key = after(value) + 1;
        }
        return std::nullopt;
    }

private:
    const char* m_text;
    const uint32_t* m_at;
    uint32_t m_count;
};

// Makes room in `parser` for a text of `length` bytes, with some to spare.
bool makeRoom(simdjson::dom::parser& parser, qsizetype length)
{
    if (parser.capacity() >= size_t(length) && parser.doc.capacity() >= size_t(length))
        return true;
    const size_t capacity = size_t(YKComHighWater::capacityFor(length));
    return !parser.allocate(capacity) && !parser.doc.allocate(capacity);
}

} // namespace

QByteArray& buffer(qsizetype length)
{
    Reading& r = reading();
    if (r.water.noteFrame(length)) {
        // Frames have stayed small for a while: the memory made for large ones goes.
        if (r.buffer.capacity() > YKComHighWater::kSmallLength + kPadding)
            r.buffer = QByteArray();
        if (r.parser.capacity() > size_t(YKComHighWater::kSmallLength))
            r.parser = simdjson::dom::parser();
    }
    if (!r.buffer.isDetached() || r.buffer.capacity() < length + kPadding) {
        r.buffer = QByteArray();
        r.buffer.reserve(YKComHighWater::capacityFor(length) + kPadding);
    }
    r.buffer.resize(length);
    return r.buffer;
}

std::optional<Envelope> readCommon(const QByteArray& text)
{
    if (text.capacity() < text.size() + kPadding)
        return std::nullopt;
    simdjson::dom::parser& parser = reading().parser;
    if (!makeRoom(parser, text.size()))
        return std::nullopt;
    simdjson::dom::element root;
    if (parser.parse(text.constData(), size_t(text.size()), false).get(root))
        return std::nullopt;
    simdjson::dom::object members;
    if (root.get_object().get(members) || hasFractionalZero(parser.doc))
        return std::nullopt;
    Envelope envelope;
    std::optional<simdjson::dom::object> data;
    for (const simdjson::dom::key_value_pair member : members) {
        if (member.key.size() != 1 || std::string_view("vcitmud").find(member.key[0]) == std::string_view::npos)
            return std::nullopt;
        const QString key(QLatin1Char(member.key[0]));
        if (member.key[0] == 'd') {
            if (data || !member.value.is_object())
                return std::nullopt;
            data = simdjson::dom::object(member.value);
            continue;
        }
        if (envelope.dic.contains(key))
            return std::nullopt;
        const std::optional<QJsonValue> value = plainValue(member.value);
        if (!value)
            return std::nullopt;
        envelope.dic.insert(key, *value);
    }
    if (data) {
        // The texts of "d" and its members come from the tokens this reading found, not from
        // reading the text again.
        const Tokens tokens(text, parser);
        const std::optional<uint32_t> open = tokens.rootMember(members, "d");
        if (!open)
            return std::nullopt;
        const uint32_t end = tokens.after(*open);
        std::optional<QList<Member>> dataMembers = tokens.has(end) ? tokens.members(*open, *data) : std::nullopt;
        if (!dataMembers)
            return std::nullopt;
        const QByteArrayView range = tokens.text(*open, end);
        envelope.dataFrom = range.data() - text.constData();
        envelope.dataLength = range.size();
        envelope.dataMembers = std::move(*dataMembers);
    }
    return envelope;
}

} // namespace YKComPacketText

#include "bodydecoder/ZVJSONReader.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace dom = simdjson::dom;

namespace {

QByteArrayView viewOf(std::string_view text)
{
    return QByteArrayView(text.data(), qsizetype(text.size()));
}

simdjson::error_code parse(dom::parser& parser, QByteArrayView text, dom::element* root)
{
    const size_t size = size_t(text.size());
    // Every level of nesting takes at least two bytes, so this depth is never reached: the
    // parser follows any nesting the text holds (the reader's default stops at 1,024). Its
    // depth tables are allocated but only touched as deep as the text goes.
    const size_t depth = size / 2 + 2;
    if (const auto error = parser.allocate(std::max<size_t>(size, 64), depth))
        return error;
    // The parser copies the text into a buffer with the padding its vector loads need.
    return parser.parse(text.constData(), size, true).get(*root);
}

void setNumber(ZVJSONReader::Scalar& scalar, double value)
{
    // A number whose value is a 64-bit integer is read as that integer ("1.0", "1e2", "-0.0").
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (value >= -kTwoTo63 && value < kTwoTo63 && std::trunc(value) == value) {
        scalar.type = ZVJSONReader::Scalar::Integer;
        scalar.integer = qint64(value);
    } else {
        scalar.type = ZVJSONReader::Scalar::Double;
        scalar.number = value;
    }
}

ZVJSONReader::Scalar scalarOf(const dom::element& element)
{
    ZVJSONReader::Scalar scalar;
    switch (element.type()) {
    case dom::element_type::INT64:
        scalar.type = ZVJSONReader::Scalar::Integer;
        scalar.integer = element.get_int64().value_unsafe();
        break;
    case dom::element_type::UINT64:
        setNumber(scalar, double(element.get_uint64().value_unsafe()));
        break;
    case dom::element_type::DOUBLE:
        setNumber(scalar, element.get_double().value_unsafe());
        break;
    case dom::element_type::STRING:
        scalar.type = ZVJSONReader::Scalar::String;
        scalar.string = viewOf(element.get_string().value_unsafe());
        break;
    case dom::element_type::BOOL:
        scalar.type = ZVJSONReader::Scalar::Bool;
        scalar.boolean = element.get_bool().value_unsafe();
        break;
    default:
        break;
    }
    return scalar;
}

// The depth-first walk with an explicit stack, so that nesting as deep as the text allows costs
// heap, not call stack. The sorted members of every open object share one vector, each object
// owning the range from its base to the end.
class Walk {
public:
    explicit Walk(ZVJSONReader::Visitor& visitor) : m_visitor(visitor) {}

    void run(const dom::element& root)
    {
        enter(root);
        while (!m_frames.empty() && m_visitor.wantsMore())
            step();
    }

private:
    struct Member {
        std::string_view key;
        quint32 order; // position in the text, for "last one wins"
        dom::element value;
    };

    struct Frame {
        bool object = false;
        dom::array::iterator next;
        dom::array::iterator end;
        size_t base = 0;
        size_t nextMember = 0;
    };

    void enter(const dom::element& element)
    {
        switch (element.type()) {
        case dom::element_type::ARRAY: {
            const dom::array array = element.get_array().value_unsafe();
            m_visitor.beginContainer(false);
            Frame frame;
            frame.next = array.begin();
            frame.end = array.end();
            m_frames.push_back(frame);
            break;
        }
        case dom::element_type::OBJECT: {
            m_visitor.beginContainer(true);
            Frame frame;
            frame.object = true;
            frame.base = frame.nextMember = m_members.size();
            collectSorted(element.get_object().value_unsafe());
            m_frames.push_back(frame);
            break;
        }
        default:
            m_visitor.scalar(scalarOf(element));
            break;
        }
    }

    void step()
    {
        Frame& frame = m_frames.back();
        if (frame.object) {
            if (frame.nextMember == m_members.size()) {
                m_members.resize(frame.base);
                m_frames.pop_back();
                m_visitor.endContainer();
                return;
            }
            const Member member = m_members[frame.nextMember++];
            m_visitor.key(viewOf(member.key));
            enter(member.value); // may grow both vectors: frame is not used past here
            return;
        }
        if (frame.next == frame.end) {
            m_frames.pop_back();
            m_visitor.endContainer();
            return;
        }
        const dom::element element = *frame.next;
        ++frame.next;
        enter(element);
    }

    void collectSorted(const dom::object& object)
    {
        const size_t base = m_members.size();
        quint32 order = 0;
        for (const dom::key_value_pair member : object)
            m_members.push_back({member.key, order++, member.value});
        const auto first = m_members.begin() + qsizetype(base);
        const auto last = m_members.end();
        // Most objects arrive with distinct keys in order already.
        const bool ordered = std::adjacent_find(first, last, [](const Member& a, const Member& b) {
                                 return !(a.key < b.key);
                             }) == last;
        if (ordered)
            return;
        std::sort(first, last, [](const Member& a, const Member& b) {
            return a.key < b.key || (a.key == b.key && a.order < b.order);
        });
        auto kept = first;
        for (auto it = first; it != last; ++it) {
            if (it + 1 != last && (it + 1)->key == it->key)
                continue; // a later member has the same key
            *kept++ = *it;
        }
        m_members.erase(kept, last);
    }

    ZVJSONReader::Visitor& m_visitor;
    std::vector<Member> m_members;
    std::vector<Frame> m_frames;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the digits (no sign, no leading zero) name an integer beyond what the parser holds:
// int64 for negative numbers, uint64 for the others.
bool beyond64Bits(QByteArrayView digits, bool negative)
{
    const QByteArrayView largest = negative ? QByteArrayView("9223372036854775808")
                                            : QByteArrayView("18446744073709551615");
    if (digits.size() != largest.size())
        return digits.size() > largest.size();
    return digits.compare(largest) > 0;
}

} // namespace

QByteArray ZVJSONReader::widenedIntegers(QByteArrayView text)
{
    QByteArray out;
    const qsizetype size = text.size();
    const char* data = text.constData();
    qsizetype copied = 0;
    bool inString = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (!isDigit(c) && c != '-')
            continue;
        // A number starts here only after a structural character or a blank; digits after a
        // letter, a point, a sign or an exponent mark belong to something else.
        const char before = i > 0 ? data[i - 1] : ' ';
        const bool starts = !(isDigit(before) || (before >= 'a' && before <= 'z')
                              || (before >= 'A' && before <= 'Z') || before == '.'
                              || before == '+' || before == '-');
        const qsizetype first = c == '-' ? i + 1 : i;
        qsizetype end = first;
        while (end < size && isDigit(data[end]))
            ++end;
        const char after = end < size ? data[end] : ' ';
        if (starts && end > first && data[first] != '0' && after != '.' && after != 'e'
            && after != 'E'
            && beyond64Bits(QByteArrayView(data + first, end - first), c == '-')) {
            out.append(data + copied, end - copied);
            out.append(".0");
            copied = end;
        }
        i = std::max(i, end - 1);
    }
    if (copied == 0)
        return text.toByteArray();
    out.append(data + copied, size - copied);
    return out;
}

bool ZVJSONReader::read(const QByteArray& text, Visitor& visitor)
{
    // A byte order mark in front is allowed to be ignored, and has always been.
    QByteArrayView json(text);
    if (json.startsWith("\xef\xbb\xbf"))
        json = json.sliced(3);
    dom::parser parser;
    dom::element root;
    auto error = parse(parser, json, &root);
    // This parser refuses integers beyond 64 bits; written as fractions they read as doubles,
    // as they always have here. Nothing else about the text changes, so it stays as valid or
    // as invalid as it was.
    if (error == simdjson::NUMBER_ERROR) {
        const QByteArray widened = widenedIntegers(json);
        if (widened.size() != json.size())
            error = parse(parser, widened, &root);
    }
    if (error || (!root.is_array() && !root.is_object()))
        return false;
    Walk(visitor).run(root);
    return true;
}

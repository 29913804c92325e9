/*
 * Builds indented JSON text from a walk's events as they arrive, in one byte buffer bounded by a
 * maximum length. Each value first goes through beginValue, which writes the comma, newline and
 * indentation its open container needs, unless a key was just written. A stack of open containers
 * records whether each holds anything yet, which decides the separator and whether the closing
 * bracket gets a line of its own. After every event checkLength may drop the whole text, and
 * text() yields a result only once the top value is complete.
 */
#include "bodydecoder/ZVJSONPrettyWriter.h"

#include <QLocale>

#include <cmath>

namespace {

constexpr qsizetype kIndent = 4;

} // namespace

ZVJSONPrettyWriter::ZVJSONPrettyWriter(qsizetype maximumLength, qsizetype expectedLength)
    : m_maximumLength(maximumLength)
{
    // Capped by the maximum, so a large expected length never reserves past the limit.
    m_out.reserve(std::min(expectedLength, maximumLength));
}

void ZVJSONPrettyWriter::key(QByteArrayView name)
{
    if (m_failed)
        return;
    beginValue();
    writeString(name);
    m_out.append(": ");
    // The value that follows continues this line after ": ", with no comma or indentation.
    m_keyWritten = true;
    checkLength();
}

void ZVJSONPrettyWriter::scalar(const ZVJSONReader::Scalar& value)
{
    if (m_failed)
        return;
    beginValue();
    switch (value.type) {
    case ZVJSONReader::Scalar::Null:
        m_out.append("null");
        break;
    case ZVJSONReader::Scalar::Bool:
        m_out.append(value.boolean ? "true" : "false");
        break;
    case ZVJSONReader::Scalar::Integer:
        m_out.append(QByteArray::number(value.integer));
        break;
    case ZVJSONReader::Scalar::Double:
        // The shortest text that reads back as the same double, as the program always wrote it.
        if (std::isfinite(value.number))
            m_out.append(QByteArray::number(value.number, 'g', QLocale::FloatingPointShortest));
        else
            m_out.append("null");
        break;
    case ZVJSONReader::Scalar::String:
        writeString(value.string);
        break;
    }
    if (m_open.empty())
        m_done = true;
    checkLength();
}

void ZVJSONPrettyWriter::beginContainer(bool object)
{
    if (m_failed)
        return;
    beginValue();
    m_out.append(object ? "{\n" : "[\n");
    m_open.push_back({object, false});
    checkLength();
}

void ZVJSONPrettyWriter::endContainer()
{
    if (m_failed)
        return;
    const Open closed = m_open.back();
    m_open.pop_back();
    if (closed.filled)
        m_out.append('\n');
    // The closing bracket is indented to the depth that remains once it is closed.
    m_out.append(qsizetype(m_open.size()) * kIndent, ' ');
    m_out.append(closed.object ? '}' : ']');
    if (m_open.empty()) {
        m_out.append('\n');
        m_done = true;
    }
    checkLength();
}

std::optional<QString> ZVJSONPrettyWriter::text() const
{
    if (m_failed || !m_done)
        return std::nullopt;
    return QString::fromUtf8(m_out);
}

// Trace for {"a":1,"b":[]}: "{\n", then "    \"a\": 1", then ",\n    \"b\": [\n", an empty array
// closing as "    ]", then "\n}\n".
void ZVJSONPrettyWriter::beginValue()
{
    if (m_keyWritten) {
        m_keyWritten = false;
        return;
    }
    if (m_open.empty())
        return;
    if (m_open.back().filled)
        m_out.append(",\n");
    m_open.back().filled = true;
    m_out.append(qsizetype(m_open.size()) * kIndent, ' ');
}

void ZVJSONPrettyWriter::writeString(QByteArrayView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    m_out.append('"');
    const char* data = text.data();
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        // Bytes from 0x20 up, UTF-8 sequences included, gather into a run copied with one append.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        m_out.append(data + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': m_out.append("\\\""); break;
        case '\\': m_out.append("\\\\"); break;
        case '\b': m_out.append("\\b"); break;
        case '\f': m_out.append("\\f"); break;
        case '\n': m_out.append("\\n"); break;
        case '\r': m_out.append("\\r"); break;
        case '\t': m_out.append("\\t"); break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
            m_out.append(escape, sizeof escape);
            break;
        }
        }
    }
    m_out.append(data + run, text.size() - run);
    m_out.append('"');
}

void ZVJSONPrettyWriter::checkLength()
{
    if (m_out.size() <= m_maximumLength)
        return;
    m_failed = true;
    // Frees the buffer; wantsMore is now false and every later event returns at once.
    m_out = QByteArray();
}

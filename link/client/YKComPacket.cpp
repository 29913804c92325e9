#include "link/client/YKComPacket.h"

#include "link/client/YKComPacketText.h"
#include "link/client/YKStrictBase64.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kFloatMax = 3.4028234663852886e38;

const QString kKeyVersion = QStringLiteral("v");
const QString kKeyCode = QStringLiteral("c");
const QString kKeyId = QStringLiteral("i");
const QString kKeyCmd = QStringLiteral("t");
const QString kKeyMessage = QStringLiteral("m");
const QString kKeyData = QStringLiteral("d");
const QString kKeyHex = QStringLiteral("u");

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, then one or more digits, then nothing; returns the index after the sign.
bool isIntegerText(std::string_view s, size_t& digitsFrom)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    digitsFrom = i;
    if (i == s.size())
        return false;
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i]))
            return false;
    }
    return true;
}

std::optional<qint64> integerFromText(const QString& text)
{
    const QByteArray latin = text.toLatin1();  // anything outside Latin-1 fails the grammar anyway
    std::string_view s(latin.constData(), size_t(latin.size()));
    size_t digitsFrom = 0;
    if (!isIntegerText(s, digitsFrom))
        return std::nullopt;
    // from_chars takes a leading "-" but not "+".
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Optional sign, digits, optional "." and digits, optional exponent with optional sign and digits.
bool isDecimalText(std::string_view s)
{
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        return i > from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    if (!digits())
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == s.size();
}

bool isAcceptableVersionValue(double v)
{
    if (!std::isfinite(v) || std::fabs(v) > kFloatMax)
        return false;
    return v == 0.0 || static_cast<float>(v) != 0.0f;
}

bool isValidVersion(const QJsonValue& value)
{
    if (value.isDouble())
        return isAcceptableVersionValue(value.toDouble());
    if (!value.isString())
        return false;
    const QByteArray latin = value.toString().toLatin1();
    std::string_view s(latin.constData(), size_t(latin.size()));
    if (!isDecimalText(s))
        return false;
    // from_chars is locale-independent (strtod follows LC_NUMERIC, which the application sets) and
    // reports overflow and underflow as a range error.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double d = 0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), d);
    if (ec != std::errc() || end != s.data() + s.size())
        return false;
    return isAcceptableVersionValue(d);
}

// The signed 64-bit value of a number or a string in integer form; nothing for any other value,
// a fraction or a value out of range.
std::optional<qint64> integerOf(const QJsonValue& value)
{
    if (value.isString())
        return integerFromText(value.toString());
    if (!value.isDouble())
        return std::nullopt;
    // toInteger answers its default for a fraction or a value outside the 64-bit range; asking
    // with two defaults tells that apart from a value equal to the default.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

// The raw text of the value of the last top-level member named `key` in a JSON object text that
// already parsed (duplicate keys: the last one wins, as in QJsonDocument).
QByteArrayView rawMemberValue(QByteArrayView json, QByteArrayView key)
{
    const char* p = json.data();
    const char* const end = p + json.size();
    const auto skipSpace = [&] {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    };
    const auto skipString = [&] {  // p at the opening quote
        ++p;
        while (p < end && *p != '"')
            p += (*p == '\\') ? 2 : 1;
        ++p;
    };
    QByteArrayView found;
    // The parser passes over a UTF-8 byte-order mark in front of the text.
    if (json.startsWith("\xEF\xBB\xBF"))
        p += 3;
    skipSpace();
    if (p >= end || *p != '{')
        return found;
    ++p;
    while (p < end) {
        skipSpace();
        if (p >= end || *p != '"')
            break;
        const char* keyStart = p;
        skipString();
        const QByteArrayView keyToken(keyStart, p - keyStart);
        skipSpace();
        ++p;  // ':'
        skipSpace();
        const char* valueStart = p;
        int depth = 0;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                skipString();
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
            ++p;
        }
        QByteArrayView valueToken(valueStart, p - valueStart);
        while (!valueToken.isEmpty() && QChar::isSpace(uchar(valueToken.back())))
            valueToken.chop(1);
        bool keyMatches = keyToken.size() == key.size() + 2 && keyToken.sliced(1, key.size()) == key;
        if (!keyMatches && keyToken.contains('\\')) {
            // An escaped key ("\u0063") is rare enough to let the JSON parser spell it out.
            const QJsonDocument doc = QJsonDocument::fromJson("[" + keyToken.toByteArray() + "]");
            keyMatches = doc.array().at(0).toString() == QLatin1StringView(key);
        }
        if (keyMatches)
            found = valueToken;
        if (p < end && *p == ',')
            ++p;
    }
    return found;
}

// QJsonDocument keeps an integer literal below the 64-bit range as the nearest double, which is
// exactly the lowest 64-bit integer; only the literal itself tells whether it was in range.
bool lowestIntegerIsGenuine(QByteArrayView json, QByteArrayView key)
{
    const QByteArrayView token = rawMemberValue(json, key);
    if (token.isEmpty())
        return false;
    if (token.contains('.') || token.contains('e') || token.contains('E'))
        return true;  // a non-literal that rounds to the lowest value is that value
    qint64 v = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    return ec == std::errc() && end == token.data() + token.size();
}

// The packet's field rules, applied before encoding and after decoding. `json` is the text the
// object was parsed from, if any.
bool isValidObject(const QJsonObject& dic, QByteArrayView json = {})
{
    const auto end = dic.constEnd();
    if (const auto v = dic.constFind(kKeyVersion); v != end && !isValidVersion(*v))
        return false;
    struct IntegerKey {
        const QString& key;
        QByteArrayView name;
        bool unsignedOnly;
    };
    for (const IntegerKey& k : {IntegerKey{kKeyCode, "c", false}, IntegerKey{kKeyId, "i", false},
                                IntegerKey{kKeyCmd, "t", true}}) {
        const auto it = dic.constFind(k.key);
        if (it == end)
            continue;
        const QJsonValue value = *it;
        const std::optional<qint64> n = integerOf(value);
        if (!n || (k.unsignedOnly && *n < 0))
            return false;
        if (*n == std::numeric_limits<qint64>::min() && value.isDouble() && !json.isEmpty()
            && !lowestIntegerIsGenuine(json, k.name))
            return false;
    }
    return true;
}

// The field rules of a received packet, "d" aside.
bool hasValidMembers(const QJsonObject& dic, QByteArrayView json)
{
    if (!isValidObject(dic, json))
        return false;
    for (const QString* key : {&kKeyMessage, &kKeyHex}) {
        if (const auto it = dic.constFind(*key); it != dic.constEnd() && !it->isString())
            return false;
    }
    return true;
}

bool isJsonCarriable(const QJsonValue& value);

bool isJsonCarriable(const QJsonObject& object)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!isJsonCarriable(it.value()))
            return false;
    }
    return true;
}

bool isJsonCarriable(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (!isJsonCarriable(element))
                return false;
        }
        return true;
    }
    case QJsonValue::Object:
        return isJsonCarriable(value.toObject());
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Null:
    case QJsonValue::Bool:
    case QJsonValue::String:
        return true;
    }
    return false;
}

// Qt's JSON reader drops a raw UTF-8 byte-order mark that begins a string or a key (a key then
// even goes missing on lookup), yet keeps one written as the escape \ufeff; its writer emits the
// mark raw. Spelling every raw mark inside a string as the escape makes both spellings read alike
// and keeps every text exactly as sent, so a packet written out reads back the same. Marks outside
// strings (a leading one before the object) are left to the reader.
QByteArray escapeMarksInStrings(const QByteArray& json)
{
    QByteArray out;
    out.reserve(json.size() + 16);
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString && c == '\\' && i + 1 < json.size()) {
            out.append(c);
            out.append(json[++i]);
            continue;
        }
        if (c == '"')
            inString = !inString;
        if (inString && c == '\xEF' && i + 2 < json.size() && json[i + 1] == '\xBB' && json[i + 2] == '\xBF') {
            out.append("\\ufeff");
            i += 2;
            continue;
        }
        out.append(c);
    }
    return out;
}

// Whether `text` holds a UTF-8 byte-order mark anywhere. Its first byte is looked for with
// memchr, many bytes a step: Qt's search for a needle this short hashes its way through every
// byte, milliseconds for a list reply of megabytes.
bool hasByteOrderMark(QByteArrayView text)
{
    const char* const end = text.data() + text.size();
    for (const char* p = text.data(); p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, 0xEF, size_t(end - p)));
        if (!p)
            return false;
        if (end - p >= 3 && p[1] == '\xBB' && p[2] == '\xBF')
            return true;
    }
    return false;
}

} // namespace

YKComPacket YKComPacket::initWithId(qint64 identifier)
{
    YKComPacket packet;
    packet.m_dic.insert(kKeyVersion, 1.0);
    packet.m_dic.insert(kKeyCode, kCodeSuccess);
    packet.m_dic.insert(kKeyId, identifier);
    return packet;
}

YKComPacket YKComPacket::ping(qint64 identifier)
{
    YKComPacket packet = initWithId(identifier);
    packet.setCode(kCodePing);
    return packet;
}

void YKComPacket::setCmd(quint64 cmd)
{
    // A command beyond the signed range cannot be sent; keeping its magnitude (rather than a
    // wrapped negative value) lets encoding refuse it for what it is.
    if (cmd > quint64(std::numeric_limits<qint64>::max()))
        m_dic.insert(kKeyCmd, double(cmd));
    else
        m_dic.insert(kKeyCmd, qint64(cmd));
}

void YKComPacket::setCode(qint64 code)
{
    m_dic.insert(kKeyCode, code);
}

void YKComPacket::setData(const std::optional<QJsonObject>& data)
{
    m_dataFrom = -1;
    m_text = QByteArray();
    m_dataMembers.clear();
    if (data)
        m_dic.insert(kKeyData, *data);
    else
        m_dic.remove(kKeyData);
}

std::optional<QByteArray> YKComPacket::toData() const
{
    parseData();
    if (!isValidObject(m_dic))
        return std::nullopt;
    // QJsonDocument writes a non-finite number as null instead of failing.
    if (!isJsonCarriable(m_dic))
        return std::nullopt;
    const QByteArray json = QJsonDocument(m_dic).toJson(QJsonDocument::Compact);
    if (json.size() > kMaxJsonLength)
        return std::nullopt;
    const qsizetype base64Length = YKStrictBase64::encodedLength(json.size());
    if (base64Length > kMaxBase64Length)
        return std::nullopt;
    QByteArray frame(base64Length + 2, Qt::Uninitialized);
    YKStrictBase64::encodeInto(json, frame.data());
    frame[base64Length] = kDelimiter0;
    frame[base64Length + 1] = kDelimiter1;
    return frame;
}

std::optional<YKComPacket> YKComPacket::initWithData(const QByteArray& frame)
{
    const qsizetype n = frame.size();
    if (n < 2 || n > kMaxFrameLength || frame[n - 2] != kDelimiter0 || frame[n - 1] != kDelimiter1)
        return std::nullopt;
    // Base64 text is ASCII, so strict decoding also settles that the text is valid UTF-8.
    const QByteArrayView body = QByteArrayView(frame).first(n - 2);
    const qsizetype length = YKStrictBase64::decodedLength(body);
    if (length < 0)
        return std::nullopt;
    QByteArray& buffer = YKComPacketText::buffer(length);
    if (!YKStrictBase64::decodeInto(body, buffer.data()))
        return std::nullopt;
    // Most frames carry no mark at all and are read as they came.
    const bool marked = hasByteOrderMark(buffer);
    if (!marked) {
        if (std::optional<YKComPacketText::Envelope> envelope = YKComPacketText::readCommon(buffer))
            return fromEnvelope(std::move(*envelope), buffer);
    }
    const QByteArray text = marked ? escapeMarksInStrings(buffer) : QByteArray(buffer);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;

    YKComPacket packet;
    packet.m_dic = doc.object();
    if (const auto d = packet.m_dic.constFind(kKeyData); d != packet.m_dic.constEnd() && !d->isObject())
        return std::nullopt;
    if (!hasValidMembers(packet.m_dic, text))
        return std::nullopt;
    return packet;
}

std::optional<YKComPacket> YKComPacket::fromEnvelope(YKComPacketText::Envelope envelope,
                                                   const QByteArray& text)
{
    YKComPacket packet;
    packet.m_dic = std::move(envelope.dic);
    if (!hasValidMembers(packet.m_dic, text))
        return std::nullopt;
    if (envelope.dataFrom >= 0) {
        packet.m_text = text;
        packet.m_dataFrom = envelope.dataFrom;
        packet.m_dataLength = envelope.dataLength;
        packet.m_dataMembers = std::move(envelope.dataMembers);
    }
    return packet;
}

QJsonObject YKComPacket::parsedData() const
{
    // The text was read whole already, so this cannot fail.
    const QByteArray text = QByteArray::fromRawData(m_text.constData() + m_dataFrom, m_dataLength);
    return QJsonDocument::fromJson(text).object();
}

void YKComPacket::parseData() const
{
    if (m_dataFrom < 0)
        return;
    m_dic.insert(kKeyData, parsedData());
    m_dataFrom = -1;
}

const QJsonObject& YKComPacket::dic() const
{
    parseData();
    return m_dic;
}

QJsonObject& YKComPacket::dic()
{
    parseData();
    m_text = QByteArray();
    m_dataMembers.clear();
    return m_dic;
}

std::optional<YKComDataJson> YKComPacket::dataJson() const
{
    if (m_dataFrom < 0)
        return std::nullopt;
    return YKComDataJson{m_text, QByteArrayView(m_text).sliced(m_dataFrom, m_dataLength), m_dataMembers};
}

qint64 YKComPacket::id_() const
{
    return integerOf(m_dic.value(kKeyId)).value_or(0);
}

qint64 YKComPacket::code() const
{
    return integerOf(m_dic.value(kKeyCode)).value_or(0);
}

quint64 YKComPacket::cmd() const
{
    const QJsonValue value = m_dic.value(kKeyCmd);
    if (const std::optional<qint64> n = integerOf(value))
        return quint64(*n);
    // Only a command set beyond the signed range gets here; such a packet never encodes.
    const double d = value.toDouble(-1);
    if (d >= kTwoTo63 && d < 2 * kTwoTo63)
        return quint64(d);
    return 0;
}

std::optional<QString> YKComPacket::message() const
{
    const QJsonValue value = m_dic.value(kKeyMessage);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QJsonObject> YKComPacket::data() const
{
    if (m_dataFrom >= 0)
        return parsedData();
    const QJsonValue value = m_dic.value(kKeyData);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

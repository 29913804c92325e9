#include "bodydecoder/ZVStrictText.h"

#include "platform/Utf8Text.h"

#include <cstring>

namespace ZVStrictText {

bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int trailing = 0;
        unsigned char low = 0x80; // bounds of the first trailing byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= trailing)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= trailing; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += trailing + 1;
    }
    return true;
}

std::optional<QString> utf8(QByteArrayView bytes)
{
    // Validated first so a binary body is given up at its first bad byte, not converted whole.
    if (!isValidUtf8(bytes))
        return std::nullopt;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    return zd::textOfUtf8(bytes);
}

std::optional<QString> ascii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7F)
            return std::nullopt;
    return QString::fromLatin1(bytes);
}

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> removingPercentEncoding(QStringView text)
{
    if (!text.contains(u'%'))
        return text.toString();
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += text.sliced(plainFrom, i - plainFrom).toUtf8();
        bytes += char(high * 16 + low);
        i += 2;
        plainFrom = i + 1;
    }
    bytes += text.sliced(plainFrom).toUtf8();
    // Every escaped byte is kept: an escaped byte-order mark is a character of the value, not a
    // marker to drop as at the start of a body.
    if (!isValidUtf8(bytes))
        return std::nullopt;
    return zd::textOfUtf8(bytes);
}

QString mediaType(const std::optional<QString>& contentType)
{
    if (!contentType)
        return QString();
    const qsizetype semicolon = contentType->indexOf(u';');
    const QStringView head = semicolon < 0 ? QStringView(*contentType)
                                           : QStringView(*contentType).first(semicolon);
    return head.trimmed().toString().toLower();
}

} // namespace ZVStrictText

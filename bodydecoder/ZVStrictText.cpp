#include "bodydecoder/ZVStrictText.h"

#include <QStringDecoder>

namespace ZVStrictText {

std::optional<QString> utf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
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
    return utf8(bytes);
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

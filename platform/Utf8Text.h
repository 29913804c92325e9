#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace zd {

// UTF-8 bytes as text with every character kept, malformed sequences as U+FFFD. Qt 6.4's
// QString::fromUtf8 takes a U+FEFF at the start for a byte-order mark and drops it, so a value
// that merely begins with one would read as another value ("\uFEFF7" as "7"); the decoder told to
// convert the mark keeps it. Most texts do not begin with one and take the faster conversion.
inline QString textOfUtf8(QByteArrayView utf8)
{
    if (!utf8.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8);
    // Stateless, so that a sequence cut at the end becomes U+FFFD here too.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder.decode(utf8);
}

// The same, but nothing for bytes that are not well-formed UTF-8 (a sequence cut at the end
// included).
inline std::optional<QString> strictTextOfUtf8(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace zd

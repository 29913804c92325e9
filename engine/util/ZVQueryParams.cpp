#include "engine/util/ZVQueryParams.h"

#include "platform/Utf8Text.h"

#include <QUrl>

namespace {

// Percent-escapes decoded as UTF-8, a U+FEFF or U+FFFF they spell kept as it is.
QString decoded(QStringView encoded)
{
    return zd::textOfUtf8(QByteArray::fromPercentEncoding(encoded.toUtf8()));
}

} // namespace

std::optional<QList<ZVQueryParam>> ZVQueryParams::ofURL(const QString& urlString)
{
    if (urlString.isEmpty())
        return std::nullopt;
    const QUrl url(urlString, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    QList<ZVQueryParam> items;
    // Split on the encoded query, so that an escaped "&" or "=" stays where it was written.
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return items;
    for (const QStringView item : QStringView(query).split(u'&')) {
        const qsizetype eq = item.indexOf(u'=');
        items.append({decoded(eq < 0 ? item : item.left(eq)), eq < 0 ? QString() : decoded(item.mid(eq + 1))});
    }
    return items;
}

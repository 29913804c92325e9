#include "shell/ZQURLRequest.h"

QString ZQURLRequest::literalHost(const QString& url)
{
    if (url.size() > kMaximumLength)
        return {};
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // Schemes compare without letter case; hosts here do not.
    if (colon <= 0 || url.left(colon).compare(scheme(), Qt::CaseInsensitive) != 0)
        return {};
    if (url.mid(colon + 1, 2) != QLatin1String("//"))
        return {};
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != QLatin1Char('/') && url[end] != QLatin1Char('?') &&
           url[end] != QLatin1Char('#'))
        ++end;
    QString authority = url.mid(start, end - start);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    // A port follows the last colon, unless the host is a bracketed IPv6 literal.
    const qsizetype portColon = authority.lastIndexOf(QLatin1Char(':'));
    if (portColon >= 0 && authority.lastIndexOf(QLatin1Char(']')) < portColon)
        authority.truncate(portColon);
    return authority;
}

bool ZQURLRequest::opensLocalBoard(const QStringList& urls)
{
    return !urls.isEmpty() && literalHost(urls.first()) == QLatin1String("local");
}

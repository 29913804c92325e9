/*
 * Decides which connection rows a list keeps. Host search folds away case and diacritics and
 * caches the folded non-ASCII hosts. apply() combines a filter-bar criterion or the search text
 * with a client key and keeps the input order.
 */
#include "inspector/list/ZVTunnelListFilter.h"

#include "engine/model/ZVTunnelFilter.h"

QString ZVHostMatcher::fold(const QString& text)
{
    // Decomposition splits "é" into "e" plus a combining acute, which is a non-spacing mark the
    // loop drops, so "Café" folds to "cafe".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            bare.append(c);
    return bare.toCaseFolded();
}

bool ZVHostMatcher::isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

void ZVHostMatcher::setNeedle(const QString& needle)
{
    m_needle = fold(needle);
    m_needleAscii = isAscii(m_needle);
}

bool ZVHostMatcher::matches(const QString& host)
{
    if (m_needle.isEmpty())
        return true;
    if (isAscii(host)) {
        // An ASCII host folds to ASCII, so it cannot hold a needle that stays non-ASCII folded.
        return m_needleAscii && host.contains(m_needle, Qt::CaseInsensitive);
    }
    auto it = m_folded.constFind(host);
    if (it == m_folded.cend()) {
        // Emptying the whole cache at the limit bounds its memory; hosts seen afterwards are
        // folded again on demand.
        if (m_folded.size() >= kCacheLimit)
            m_folded.clear();
        it = m_folded.insert(host, fold(host));
    }
    return it->contains(m_needle);
}

QList<ZVTunnelInfoPtr> ZVTunnelListFilter::apply(const QList<ZVTunnelInfoPtr>& rows, const ZVTunnelFilter* filter,
                                                 const QString& filterString, const QString& clientKey)
{
    const bool byFilter = filter && !filter->isDefault();
    const bool byText = !byFilter && !filterString.isEmpty();
    const bool byClient = clientKey != QLatin1String("-1");
    // The needle changes only for a text search; otherwise the old needle stays but matches() is
    // not called.
    if (byText)
        m_matcher.setNeedle(filterString);
    QList<ZVTunnelInfoPtr> kept;
    kept.reserve(rows.size());
    for (const ZVTunnelInfoPtr& t : rows) {
        // Null records are dropped, so the result can be shorter than the input even when no
        // criterion applies.
        if (!t)
            continue;
        if (byFilter && !filter->matchesTunnel(*t))
            continue;
        if (byText && !m_matcher.matches(t->host()))
            continue;
        if (byClient && t->filterKey() != clientKey)
            continue;
        kept.append(t);
    }
    return kept;
}

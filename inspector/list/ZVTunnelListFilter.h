#pragma once

#include "engine/model/ZVTunnelInfo.h"

#include <QHash>
#include <QList>
#include <QString>

class ZVTunnelFilter;

// Host text matching that ignores case and diacritics ("Café" finds "cafe.example" and the
// reverse). Lists re-filter up to 5000 hosts per keystroke, so the search text is folded once,
// an ASCII host is searched as it is, and any other host is folded once and the result kept for
// the next searches.
class ZVHostMatcher {
public:
    // Canonical decomposition with the combining marks dropped, then case folding.
    static QString fold(const QString& text);
    static bool isAscii(const QString& text);

    // The text the next matches() calls search for.
    void setNeedle(const QString& needle);
    // Whether `host` contains the needle, ignoring case and diacritics; an empty needle matches.
    bool matches(const QString& host);

    // Folded hosts kept so far; the cache starts over when it outgrows the largest list.
    qsizetype cachedFolds() const { return m_folded.size(); }
    static constexpr qsizetype kCacheLimit = 20000;

private:
    QString m_needle;
    bool m_needleAscii = true;
    QHash<QString, QString> m_folded;
};

// Which connections a list shows: with no filter-bar criterion, those whose host contains the
// filter string (all when it is empty); with one, those the filter accepts (its own host pattern
// replaces the filter string). A client key other than "-1" then keeps only the connections
// filed under it. Order is kept.
class ZVTunnelListFilter {
public:
    QList<ZVTunnelInfoPtr> apply(const QList<ZVTunnelInfoPtr>& rows, const ZVTunnelFilter* filter,
                                 const QString& filterString, const QString& clientKey);

    const ZVHostMatcher& matcher() const { return m_matcher; }

private:
    ZVHostMatcher m_matcher;
};

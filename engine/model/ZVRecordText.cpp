#include "engine/model/ZVRecordText.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"

#include <QSet>

#include <charconv>
#include <cmath>

namespace zd::model {

QString hostPortText(const QString& host, qint64 port) {
    // Every record makes two of these: one allocation each, and the address check only for a
    // host that can be an IPv6 address at all.
    const QString shown = host.contains(QLatin1Char(':')) ? ZVUtils::ipFormat(host) : host;
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, port).ptr;
    QString text;
    text.reserve(shown.size() + 1 + (end - digits));
    text.append(shown).append(QLatin1Char(':')).append(QLatin1StringView(digits, end - digits));
    return text;
}

QString sharedText(const QString& text) {
    if (text.isEmpty() || text.size() > kSharedTextLongest)
        return text;
    thread_local QSet<QString> shared;
    const auto found = shared.constFind(text);
    if (found != shared.constEnd())
        return *found;
    if (shared.size() >= kSharedTextsKept)
        shared.clear();
    shared.insert(text);
    return text;
}

QDateTime engineDate(double initTime, double seconds) {
    constexpr double kLimitMSecs = 8.64e15;
    const double msecs = std::round((initTime + seconds) * 1000.0);
    // Also false for NaN, so only values a 64-bit count of milliseconds holds get converted.
    if (!(std::fabs(msecs) <= kLimitMSecs))
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs));
}

QString localizedText(const char* key, const char* english) {
    return ZVLocalization::text(key, english);
}

} // namespace zd::model

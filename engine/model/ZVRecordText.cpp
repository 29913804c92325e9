#include "engine/model/ZVRecordText.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"

#include <cmath>

namespace zd::model {

QString hostPortText(const QString& host, qint64 port) {
    return ZVUtils::ipFormat(host) + QLatin1Char(':') + QString::number(port);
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

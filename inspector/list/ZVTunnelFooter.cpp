/*
 * Builds the table's footer line by filling a localized template with the row count, grouped by
 * the default locale's rules, and the pass time from a formatter built once. A non-empty notice
 * follows after an em dash.
 */
#include "inspector/list/ZVTunnelFooter.h"

#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVDateFormatter.h"

#include <QLocale>

ZVDateFormatter& ZVTunnelFooter::refreshTimeFormatter()
{
    // The lambda runs only on the first call, so every later footer reuses the same configured
    // formatter.
    static ZVDateFormatter* formatter = [] {
        auto* f = new ZVDateFormatter;
        f->setLocalizedDateFormatFromTemplate(QStringLiteral("HHmmss"));
        return f;
    }();
    return *formatter;
}

QString ZVTunnelFooter::footerText(qint64 count, const QDateTime& now, const QString& notice)
{
    const QString format = ZVLocalization::stringForKey(QStringLiteral("board.items_last_refresh"),
                                                        QStringLiteral("%1$ld items, last refresh: %2$@"));
    QString line = ZVFormat::fill(format, {QLocale().toString(count), refreshTimeFormatter().stringFromDate(now)});
    if (!notice.isEmpty())
        line += QStringLiteral(" \u2014 ") + notice;
    return line;
}

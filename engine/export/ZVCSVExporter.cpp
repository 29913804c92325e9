/*
 * Turns a list of connections into CSV text, one row per non-null entry under a fixed header row,
 * and writes it as UTF-8 through an export file whose commit result is returned. Method and URL
 * come from the HAR exporter's reading of the request, so both exports name a request alike;
 * fields that can hold free text pass through escapeCSVField, while numeric fields are written as
 * they are.
 */
#include "engine/export/ZVCSVExporter.h"

#include "engine/export/ZVExportFile.h"
#include "engine/export/ZVHARExporter.h"
#include "engine/util/ZVUtils.h"

ZVDateFormatter ZVCSVExporter::startTimeFormatter() {
    ZVDateFormatter formatter;
    // The copy takes the shared formatter's locale and time zone at this moment, which is why it
    // is taken on the main thread.
    formatter.setLocale(ZVUtils::dateFormatter().locale());
    formatter.setTimeZone(ZVUtils::dateFormatter().timeZone());
    formatter.setLocalizedDateFormatFromTemplate(QStringLiteral("HHmm"));
    return formatter;
}

QString ZVCSVExporter::escapeCSVField(const QString& field) {
    // A lone CR is quoted as well: RFC 4180 readers end a record at it otherwise.
    const bool quote = field.contains(u',') || field.contains(u'"') || field.contains(u'\n')
        || field.contains(u'\r');
    if (!quote)
        return field;
    QString escaped = field;
    // Quotes are doubled before the field is wrapped: a field a,"b" becomes "a,""b""".
    escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QString ZVCSVExporter::csvText(const QList<ZVTunnelInfoPtr>& tunnels, const ZVDateFormatter& startTimes) {
    QString text = QStringLiteral("ID,Method,URL,Status Code,Status,Duration,Upload,Download,Process,Start Time\n");
    for (const ZVTunnelInfoPtr& info : tunnels) {
        if (!info)
            continue;
        QString method = info->method();
        QString url = info->host();
        // method and host are only starting values: requestMethod receives both by pointer and may
        // overwrite them from the captured request.
        ZVHARExporter::requestMethod(&method, &url, *info);
        const QStringList fields{
            QString::number(info->id_()),
            escapeCSVField(method),
            escapeCSVField(url),
            QString::number(info->code()),
            escapeCSVField(info->statusString()),
            escapeCSVField(ZVUtils::formatDuration(info->duration())),
            QString::number(info->tx()),
            QString::number(info->rx()),
            escapeCSVField(info->processName()),
            escapeCSVField(startTimes.stringFromDate(info->startTime())),
        };
        text += fields.join(u',');
        text += u'\n';
    }
    return text;
}

zd::Error ZVCSVExporter::exportTunnels(const QList<ZVTunnelInfoPtr>& tunnels, const QString& path,
                                       const ZVDateFormatter& startTimes) {
    ZVExportFile file(path);
    // The whole text is built in memory first and handed to the file as one UTF-8 write.
    file.write(csvText(tunnels, startTimes).toUtf8());
    return file.commit();
}

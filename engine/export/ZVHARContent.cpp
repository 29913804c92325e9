// The parts of a HAR entry that depend on one value only: dates, body sizes and contents, query
// parameters and status texts.

#include "engine/export/ZVHARExporter.h"

#include "engine/util/ZVQueryParams.h"
#include "platform/Utf8Text.h"

#include <QTimeZone>

// The error domain of every export failure that ZVExportFile reports.
const QString ZVHARExporter::kErrorDomain = QStringLiteral("ZVExportErrorDomain");

std::optional<QString> ZVHARExporter::utf8Text(const QByteArray& bytes) {
    // A sequence cut at the end counts as an error, and a leading U+FEFF is kept, or the text
    // would no longer give back the very bytes.
    return zd::strictTextOfUtf8(bytes);
}

QString ZVHARExporter::iso8601StringFromDate(const QDateTime& date) {
    if (!date.isValid())
        return QStringLiteral("");
    // Converting to UTC first lets the literal 'Z' hold: 23:13:20.5 at +01:00 becomes
    // "…T22:13:20.500Z".
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

qint64 ZVHARExporter::bodySizeForBody(const std::optional<ZVCapturedBody>& body) {
    // An absent body is -1. A left-out body still reports its full captured length, because
    // length() is used rather than the stored bytes.
    if (!body)
        return -1;
    return qint64(body->length());
}

QJsonObject ZVHARExporter::contentForBody(const std::optional<ZVCapturedBody>& body,
                                          const std::optional<QString>& mimeType, QString* comment) {
    const QString mime = mimeType.value_or(QStringLiteral(""));
    if (body) {
        // A left-out body keeps its real size but gets no text. The note blames the per-entry
        // limit only when the body alone exceeds it: 600000 bytes is over 524288, while a left-out
        // 100000-byte body must have been dropped for the total limit.
        if (body->isLeftOut()) {
            const quint64 length = body->length();
            if (comment) {
                *comment = length > maximumBodyLength()
                    ? QStringLiteral("body omitted: %1 bytes exceeds the %2 byte per-entry limit")
                          .arg(length).arg(maximumBodyLength())
                    : QStringLiteral("body omitted: the export carries at most %1 bytes of bodies")
                          .arg(maximumTotalBodyLength());
            }
            return {{QStringLiteral("size"), double(length)}, {QStringLiteral("mimeType"), mime}};
        }
        const QByteArray& bytes = body->bytes();
        if (!bytes.isEmpty()) {
            QJsonObject content{{QStringLiteral("size"), double(bytes.size())},
                                {QStringLiteral("mimeType"), mime}};
            // Bytes that are valid UTF-8 go in as plain text. Anything else is base64, marked by
            // "encoding" so readers decode it.
            if (std::optional<QString> text = utf8Text(bytes)) {
                content.insert(QStringLiteral("text"), *text);
            } else {
                content.insert(QStringLiteral("encoding"), QStringLiteral("base64"));
                content.insert(QStringLiteral("text"), QString::fromLatin1(bytes.toBase64()));
            }
            return content;
        }
    }
    // Reached for an absent body and for an empty one, so both show size 0 here even though
    // bodySize gives -1 for absent.
    return {{QStringLiteral("size"), 0}, {QStringLiteral("mimeType"), mime}};
}

QJsonArray ZVHARExporter::queryParamsFromURL(const std::optional<QString>& url) {
    QJsonArray params;
    if (!url)
        return params;
    // A URL whose query cannot be read gives no parameters rather than failing.
    for (const ZVQueryParam& item : ZVQueryParams::ofURL(*url).value_or(QList<ZVQueryParam>()))
        params.append(QJsonObject{{QStringLiteral("name"), item.key}, {QStringLiteral("value"), item.value}});
    return params;
}

QString ZVHARExporter::statusTextForCode(qint64 code) {
    if (code >= 200 && code <= 299)
        return QStringLiteral("OK");
    if (code >= 300 && code <= 399)
        return QStringLiteral("Redirect");
    // 404 is tested before the 4xx range so it gets its own text. Codes below 200, such as 101,
    // get "".
    if (code == 404)
        return QStringLiteral("Not Found");
    if (code >= 400 && code <= 499)
        return QStringLiteral("Client Error");
    if (code >= 500)
        return QStringLiteral("Server Error");
    return QStringLiteral("");
}

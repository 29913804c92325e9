// The parts of a HAR entry that depend on one value only: dates, body sizes and contents, query
// parameters and status texts.

#include "engine/export/ZVHARExporter.h"

#include <QStringDecoder>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

const QString ZVHARExporter::kErrorDomain = QStringLiteral("ZVExportErrorDomain");

std::optional<QString> ZVHARExporter::utf8Text(const QByteArray& bytes) {
    // Stateless so that a truncated sequence at the end counts as an error; the byte-order mark
    // is kept, or the text would no longer give back the very bytes.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString ZVHARExporter::iso8601StringFromDate(const QDateTime& date) {
    if (!date.isValid())
        return QStringLiteral("");
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

qint64 ZVHARExporter::bodySizeForBody(const std::optional<ZVCapturedBody>& body) {
    if (!body)
        return -1;
    return qint64(body->length());
}

QJsonObject ZVHARExporter::contentForBody(const std::optional<ZVCapturedBody>& body,
                                          const std::optional<QString>& mimeType, QString* comment) {
    const QString mime = mimeType.value_or(QStringLiteral(""));
    if (body) {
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
            if (std::optional<QString> text = utf8Text(bytes)) {
                content.insert(QStringLiteral("text"), *text);
            } else {
                content.insert(QStringLiteral("encoding"), QStringLiteral("base64"));
                content.insert(QStringLiteral("text"), QString::fromLatin1(bytes.toBase64()));
            }
            return content;
        }
    }
    return {{QStringLiteral("size"), 0}, {QStringLiteral("mimeType"), mime}};
}

QJsonArray ZVHARExporter::queryParamsFromURL(const std::optional<QString>& url) {
    QJsonArray params;
    if (!url)
        return params;
    const QUrl parsed(*url);
    if (!parsed.isValid() || !parsed.hasQuery())
        return params;
    const QUrlQuery query(parsed.query(QUrl::FullyEncoded));
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (const auto& [name, value] : items)
        params.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}});
    return params;
}

QString ZVHARExporter::statusTextForCode(qint64 code) {
    if (code >= 200 && code <= 299)
        return QStringLiteral("OK");
    if (code >= 300 && code <= 399)
        return QStringLiteral("Redirect");
    if (code == 404)
        return QStringLiteral("Not Found");
    if (code >= 400 && code <= 499)
        return QStringLiteral("Client Error");
    if (code >= 500)
        return QStringLiteral("Server Error");
    return QStringLiteral("");
}

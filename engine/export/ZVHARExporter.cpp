#include "engine/export/ZVHARExporter.h"

#include "engine/export/ZVExportFile.h"
#include "engine/model/LenientJson.h"
#include "engine/util/ZVUtils.h"

#include <QJsonDocument>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>

#include <cmath>

namespace {

const ZVCapturedBodyPair* bodiesOf(const ZVCapturedBodies& bodies, qint64 id) {
    const auto it = bodies.constFind(id);
    return it == bodies.constEnd() ? nullptr : &*it;
}

std::optional<ZVCapturedBody> member(const ZVCapturedBodyPair* bodies, bool request) {
    return bodies ? bodies->member(request) : std::nullopt;
}

// HAR readers insist on a date-time they can parse: a start beyond the four-digit years, or not a
// number at all, is written as the nearest date that is one (the engine's start when the
// connection's own offset is not a number).
QString startedDateTime(const ZVTunnelInfo& info) {
    constexpr double kFirst = -62135596800000.0;  // 0001-01-01T00:00:00.000Z
    constexpr double kLast = 253402300799999.0;   // 9999-12-31T23:59:59.999Z
    double seconds = info.initTime() + info.t_start();
    if (std::isnan(seconds))
        seconds = info.initTime();
    if (std::isnan(seconds))
        seconds = 0;
    const double msecs = std::clamp(std::round(seconds * 1000.0), kFirst, kLast);
    return ZVHARExporter::iso8601StringFromDate(QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC));
}

// Milliseconds, truncated; a duration that is not a finite number or is out of range must not
// reach the integer conversion.
qint64 milliseconds(double seconds) {
    const double msecs = std::trunc(seconds * 1000.0);
    if (!(msecs >= 0))
        return 0;
    return qint64(std::min(msecs, 9007199254740992.0));
}

// HAR readers want send, wait and receive as durations (never -1) that add up to the entry's
// time. The engine times a connection as a whole, not its phases, so all of it counts as waiting.
QJsonObject timings(qint64 time) {
    return {{QStringLiteral("send"), 0}, {QStringLiteral("wait"), double(time)}, {QStringLiteral("receive"), 0}};
}

bool isAbsoluteURL(const QString& url) {
    const QUrl parsed(url);
    return parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty();
}

// Characters a URI never holds as they are (RFC 3986): blanks, controls, non-ASCII and a few marks.
bool needsEncoding(const QString& url) {
    for (QChar c : url) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7f || QStringView(u"\"<>\\^`{|}").contains(c))
            return true;
    }
    return false;
}

// A request known only by its start line (no host in the record): HAR wants an absolute URL, so
// the target is joined to the Host header, or to the server address, or to the reserved name
// "invalid" when the capture names no host at all.
QString absoluteURL(const ZVTunnelInfo& info, const QString& given, const QList<ZVHeaderEntry>& headers) {
    // The record's URL holds the request target as the client sent it, which may carry
    // characters a URI never holds as they are (non-ASCII text, pipes, braces); HAR readers want
    // a URI, which the same URL percent-encoded is.
    const QString url = needsEncoding(given) ? QUrl(given).toString(QUrl::FullyEncoded) : given;
    if (isAbsoluteURL(url))
        return url;
    const bool https = info.type() == ZVTunnelType::HTTPS || info.isMitMIntercepted();
    const QString scheme = https ? QStringLiteral("https://") : QStringLiteral("http://");
    const QString target = url.startsWith(u'/') ? url : QStringLiteral("/");
    QStringList authorities;
    if (std::optional<QString> host = ZVHeaderBlock::value(headers, u"Host"))
        authorities.append(*host);
    if (!info.toHost().isEmpty())
        authorities.append(ZVUtils::ipFormat(info.toHost()));
    for (const QString& authority : authorities) {
        const QString candidate = scheme + authority + target;
        if (!authority.isEmpty() && !needsEncoding(authority) && isAbsoluteURL(candidate))
            return candidate;
    }
    return scheme + QStringLiteral("invalid") + target;
}

QString joinComments(const QString& request, const QString& response) {
    QStringList parts;
    if (!request.isEmpty())
        parts.append(QStringLiteral("request: ") + request);
    if (!response.isEmpty())
        parts.append(QStringLiteral("response: ") + response);
    return parts.join(QStringLiteral("; "));
}

QString omittedComment(quint64 omitted) {
    return QStringLiteral("%1 connection(s) omitted: no HTTP request was captured for them").arg(omitted);
}

QJsonObject creator() {
    return {{QStringLiteral("name"), QStringLiteral("ZeltoDashboard")},
            {QStringLiteral("version"), QStringLiteral("1.0")}};
}

// The entry's indented text shifted right by `indent` blanks; JSON strings hold no raw line
// breaks, so every line break starts a new line of the document.
void appendIndented(QByteArray& out, const QByteArray& json, int indent) {
    const QByteArray pad(indent, ' ');
    qsizetype start = 0;
    qsizetype end = json.size();
    while (end > 0 && json.at(end - 1) == '\n')
        --end;
    while (start < end) {
        qsizetype newline = json.indexOf('\n', start);
        if (newline < 0 || newline > end)
            newline = end;
        out.append(pad);
        out.append(QByteArrayView(json).sliced(start, newline - start));
        if (newline < end)
            out.append('\n');
        start = newline + 1;
    }
}

} // namespace

bool ZVHARExporter::requestMethod(QString* method, QString* url, const ZVTunnelInfo& info) {
    const std::optional<ZVHeaderBlock::RequestLine> line = ZVHeaderBlock::requestLine(info);
    if (!line)
        return false;
    if (method)
        *method = line->method;
    if (url)
        *url = line->url;
    return true;
}

QList<ZVHeaderEntry> ZVHARExporter::headersFromBlock(const QString& block, std::optional<QString>* startLine) {
    return ZVHeaderBlock::headersFromBlock(block, startLine);
}

QJsonArray ZVHARExporter::headerArray(const QList<ZVHeaderEntry>& headers) {
    QJsonArray array;
    for (const ZVHeaderEntry& header : headers)
        array.append(QJsonObject{{QStringLiteral("name"), header.name}, {QStringLiteral("value"), header.value}});
    return array;
}

QJsonObject ZVHARExporter::requestObject(const ZVTunnelInfo& info, const ZVCapturedBodyPair* bodies,
                                         QString* comment) {
    std::optional<QString> startLine;
    const QList<ZVHeaderEntry> headers = headersFromBlock(info.requestHeaderBlock(), &startLine);
    QString method, url;
    requestMethod(&method, &url, info);
    url = absoluteURL(info, url, headers);
    const QStringList words = startLine ? ZVHeaderBlock::words(*startLine) : QStringList();
    const std::optional<ZVCapturedBody> body = member(bodies, true);

    QJsonObject request{
        {QStringLiteral("method"), method},
        {QStringLiteral("url"), url},
        {QStringLiteral("httpVersion"), words.size() >= 3 ? words.at(2) : QStringLiteral("HTTP/1.1")},
        {QStringLiteral("headersSize"), -1},
        {QStringLiteral("headers"), headerArray(headers)},
        {QStringLiteral("cookies"), cookiesFromHeaders(headers)},
        {QStringLiteral("queryString"), queryParamsFromURL(url)},
        {QStringLiteral("bodySize"), double(bodySizeForBody(body))},
    };
    const QJsonObject content = contentForBody(body, ZVHeaderBlock::value(headers, u"Content-Type"), comment);
    if (content.contains(QStringLiteral("text"))) {
        QJsonObject postData{{QStringLiteral("mimeType"), content.value(QStringLiteral("mimeType"))},
                             {QStringLiteral("text"), content.value(QStringLiteral("text"))}};
        if (content.contains(QStringLiteral("encoding")))
            postData.insert(QStringLiteral("comment"), QStringLiteral("text is base64-encoded"));
        request.insert(QStringLiteral("postData"), postData);
    }
    return request;
}

QJsonObject ZVHARExporter::responseObject(const ZVTunnelInfo& info, const ZVCapturedBodyPair* bodies,
                                          QString* comment) {
    std::optional<QString> startLine;
    const QList<ZVHeaderEntry> headers = info.responseHeaderBlock().isNull()
        ? QList<ZVHeaderEntry>()
        : headersFromBlock(info.responseHeaderBlock(), &startLine);
    const QStringList words = startLine ? ZVHeaderBlock::words(*startLine) : QStringList();
    QString version = QStringLiteral("");
    qint64 code = 0;
    QString statusText = QStringLiteral("");
    if (words.size() >= 2 && words.first().startsWith(QLatin1String("HTTP/"))) {
        version = words.first();
        code = zd::json::leadingInt64(words.at(1));
        statusText = words.mid(2).join(u' ');
    }
    if (code <= 0 && info.code() > 0) {
        code = info.code();
        statusText = statusTextForCode(code);
    }
    const std::optional<ZVCapturedBody> body = member(bodies, false);
    return {
        {QStringLiteral("status"), double(code)},
        {QStringLiteral("statusText"), statusText},
        {QStringLiteral("httpVersion"), version},
        {QStringLiteral("headersSize"), -1},
        {QStringLiteral("bodySize"), double(bodySizeForBody(body))},
        {QStringLiteral("headers"), headerArray(headers)},
        {QStringLiteral("cookies"), cookiesFromHeaders(headers)},
        {QStringLiteral("redirectURL"), QStringLiteral("")},
        {QStringLiteral("content"),
         contentForBody(body, ZVHeaderBlock::value(headers, u"Content-Type"), comment)},
    };
}

std::optional<QJsonObject> ZVHARExporter::harEntryFromTunnelInfo(const ZVTunnelInfo& info,
                                                                 const ZVCapturedBodyPair* bodies) {
    if (info.requestHeaderBlock().isNull())
        return std::nullopt;
    QString requestComment, responseComment;
    const qint64 time = milliseconds(info.duration());
    QJsonObject entry{
        {QStringLiteral("startedDateTime"), startedDateTime(info)},
        {QStringLiteral("time"), double(time)},
        {QStringLiteral("connection"), QString::number(info.id_())},
        {QStringLiteral("request"), requestObject(info, bodies, &requestComment)},
        {QStringLiteral("response"), responseObject(info, bodies, &responseComment)},
        {QStringLiteral("cache"), QJsonObject()},
        {QStringLiteral("timings"), timings(time)},
    };
    const QString comment = joinComments(requestComment, responseComment);
    if (!comment.isEmpty())
        entry.insert(QStringLiteral("comment"), comment);
    return entry;
}

QJsonObject ZVHARExporter::harFromTunnelInfos(const QList<ZVTunnelInfoPtr>& tunnels,
                                              const ZVCapturedBodies& bodies) {
    QJsonArray entries;
    quint64 omitted = 0;
    for (const ZVTunnelInfoPtr& info : tunnels) {
        std::optional<QJsonObject> entry =
            info ? harEntryFromTunnelInfo(*info, bodiesOf(bodies, info->id_())) : std::nullopt;
        if (entry)
            entries.append(*entry);
        else
            ++omitted;
    }
    QJsonObject log{{QStringLiteral("version"), QStringLiteral("1.2")},
                    {QStringLiteral("creator"), creator()},
                    {QStringLiteral("entries"), entries}};
    if (omitted > 0)
        log.insert(QStringLiteral("comment"), omittedComment(omitted));
    return {{QStringLiteral("log"), log}};
}

zd::Error ZVHARExporter::exportTunnels(const QList<ZVTunnelInfoPtr>& tunnels,
                                       const ZVCapturedBodies& bodies, const QString& path) {
    // The document is written one entry at a time: a whole export held as one JSON tree would
    // need several times the size of the file in memory. The text is the same document that
    // harFromTunnelInfos builds.
    ZVExportFile file(path);
    file.write("{\n    \"log\": {\n        \"version\": \"1.2\",\n        \"creator\": ");
    QByteArray chunk;
    appendIndented(chunk, QJsonDocument(creator()).toJson(QJsonDocument::Indented), 8);
    file.write(QByteArrayView(chunk).sliced(8));
    file.write(",\n        \"entries\": [");
    quint64 omitted = 0;
    bool first = true;
    for (const ZVTunnelInfoPtr& info : tunnels) {
        const std::optional<QJsonObject> entry =
            info ? harEntryFromTunnelInfo(*info, bodiesOf(bodies, info->id_())) : std::nullopt;
        if (!entry) {
            ++omitted;
            continue;
        }
        chunk.clear();
        chunk.append(first ? "\n" : ",\n");
        appendIndented(chunk, QJsonDocument(*entry).toJson(QJsonDocument::Indented), 12);
        file.write(chunk);
        first = false;
    }
    file.write(first ? "]" : "\n        ]");
    if (omitted > 0) {
        const QByteArray comment = QJsonDocument(QJsonArray{omittedComment(omitted)}).toJson(QJsonDocument::Compact);
        file.write(",\n        \"comment\": ");
        file.write(QByteArrayView(comment).sliced(1, comment.size() - 2));
    }
    file.write("\n    }\n}\n");
    return file.commit();
}

// The curl command of one captured request. Every argument taken from captured traffic is one
// single-quoted shell word, so that the pasted command runs curl and nothing else, and curl sees
// each argument byte for byte as captured.

#include "engine/export/ZVHARExporter.h"

#include "engine/model/LenientJson.h"

namespace {

const QString kContinuation = QStringLiteral(" \\\n  ");

// Linux refuses to start a program with any one argument over 128 KiB (MAX_ARG_STRLEN), so a
// larger text is never a word of curl's: the shell's printf builtin, which that limit does not
// reach, writes it to curl's standard input.
constexpr qsizetype kLargestArgumentBody = 64 * 1024;

QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// A URL is the last argument; one that begins with "-" would be read as an option, so it is
// handed over as the value of --url instead.
QString urlArgument(const QString& url) {
    return (url.startsWith(u'-') ? QStringLiteral("--url ") : QString()) + shellQuoted(url);
}

// "curl", with globbing off when the URL holds brackets or braces: curl would otherwise read
// "?filter[name]=x" as a range it refuses, or "/x{a,b}" as two requests.
QString curlProgram(const QString& url) {
    for (QChar c : url) {
        if (c == u'[' || c == u']' || c == u'{' || c == u'}')
            return QStringLiteral("curl -g");
    }
    return QStringLiteral("curl");
}

// curl leaves out a header given as "Name:" with nothing after it (that is how it removes one of
// its own); "Name;" is how it is told to send the header with an empty value.
QString headerArgument(const ZVHeaderEntry& header) {
    if (header.value.isEmpty())
        return shellQuoted(header.name + u';');
    return shellQuoted(header.name + QStringLiteral(": ") + header.value);
}

struct ParsedRequest {
    QList<ZVHeaderEntry> headers;
    QString method;  // empty when the block has no start line
    QString url;
};

ParsedRequest parse(const ZVTunnelInfo& info) {
    ParsedRequest request;
    std::optional<QString> startLine;
    if (!info.requestHeaderBlock().isNull())
        request.headers = ZVHeaderBlock::headersFromBlock(info.requestHeaderBlock(), &startLine);
    const QStringList words = startLine ? ZVHeaderBlock::words(*startLine) : QStringList();
    if (!words.isEmpty())
        request.method = words.first();
    request.url = info.urlString();
    if (request.url.isEmpty())
        request.url = words.size() > 1 ? words.at(1) : QStringLiteral("");
    return request;
}

bool isConnect(const QString& method) {
    return method.compare(QLatin1String("CONNECT"), Qt::CaseInsensitive) == 0;
}

bool isDropped(const QString& name) {
    return name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("Transfer-Encoding"), Qt::CaseInsensitive) == 0
        || name.toLower().startsWith(QLatin1String("proxy-"));
}

// The body as one quoted word, or absent when it must go through the Base64 pipe: bytes that are
// not UTF-8 or hold a NUL cannot be a shell argument, and a text beginning with "@" would make
// curl read the local file of that name instead of sending the text.
std::optional<QString> inlineBody(const QByteArray& body) {
    if (body.contains('\0') || body.startsWith('@'))
        return std::nullopt;
    return ZVHARExporter::utf8Text(body);
}

// Whether the URL's path holds a "." or ".." segment, which curl would resolve away unless told
// to send the path as it is. The query and fragment are not the path.
bool hasDotSegment(const QString& url) {
    qsizetype start = 0;
    if (const qsizetype scheme = url.indexOf(QLatin1String("://")); scheme >= 0) {
        start = url.indexOf(u'/', scheme + 3);
        if (start < 0)
            return false;
    }
    qsizetype end = url.size();
    for (const QChar stop : {u'?', u'#'}) {
        const qsizetype at = url.indexOf(stop, start);
        if (at >= 0 && at < end)
            end = at;
    }
    const QStringList segments = url.mid(start, end - start).split(u'/');
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

} // namespace

bool ZVHARExporter::curlCommandNeedsBodyOfTunnelInfo(const ZVTunnelInfo& info) {
    if (info.requestHeaderBlock().isNull() || !info.hasSend())
        return false;
    const ParsedRequest request = parse(info);
    if (request.method.isEmpty() || isConnect(request.method))
        return false;
    if (!ZVHeaderBlock::value(request.headers, u"Transfer-Encoding").value_or(QString()).isEmpty())
        return true;
    const std::optional<QString> length = ZVHeaderBlock::value(request.headers, u"Content-Length");
    return length && zd::json::leadingInt64(*length) > 0;
}

QString ZVHARExporter::curlCommandForTunnelInfo(const ZVTunnelInfo& info,
                                                const std::optional<QByteArray>& body) {
    const ParsedRequest request = parse(info);
    if (!ZVHeaderBlock::isToken(request.method) || isConnect(request.method))
        return curlProgram(request.url) + u' ' + urlArgument(request.url);

    const bool hasBody = body && !body->isEmpty();
    QString command = curlProgram(request.url);
    if (request.method == QLatin1String("HEAD"))
        command += QStringLiteral(" --head");
    else if (request.method != (hasBody ? QLatin1String("POST") : QLatin1String("GET")))
        command += QStringLiteral(" -X ") + shellQuoted(request.method);

    bool compressed = false;
    for (const ZVHeaderEntry& header : request.headers) {
        if (isDropped(header.name))
            continue;
        if (header.name.compare(QLatin1String("Accept-Encoding"), Qt::CaseInsensitive) == 0)
            compressed = true;
        command += kContinuation + QStringLiteral("-H ") + headerArgument(header);
    }

    QString prefix;
    if (hasBody) {
        const std::optional<QString> text = inlineBody(*body);
        if (text && body->size() <= kLargestArgumentBody) {
            command += kContinuation + QStringLiteral("--data-binary ") + shellQuoted(*text);
        } else if (text) {
            prefix = QStringLiteral("printf '%s' ") + shellQuoted(*text) + QStringLiteral(" | ");
            command += kContinuation + QStringLiteral("--data-binary @-");
        } else {
            prefix = QStringLiteral("printf '%s' ") + shellQuoted(QString::fromLatin1(body->toBase64()))
                + QStringLiteral(" | base64 --decode | ");
            command += kContinuation + QStringLiteral("--data-binary @-");
        }
    }
    if (compressed)
        command += kContinuation + QStringLiteral("--compressed");
    if (hasDotSegment(request.url))
        command += kContinuation + QStringLiteral("--path-as-is");
    command += kContinuation + urlArgument(request.url);
    return prefix + command;
}

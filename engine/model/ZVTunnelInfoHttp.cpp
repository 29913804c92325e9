// The HTTP views of a connection record (header blocks, request line, method, path, URL, header
// texts) and its phase timing.

#include "engine/model/ZVTunnelInfo.h"

#include "engine/model/ZVRecordText.h"
#include "engine/util/ZVUtils.h"

#include <QSet>
#include <QUrl>

#include <optional>

namespace {

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Over a QStringView or a QLatin1StringView, as a record keeps its header texts in either.
template <typename View>
View trimmed(View text, bool (*strip)(QChar)) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool isBlankOrBreak(QChar c) { return isSpaceOrTab(c) || isLineBreak(c); }

const QSet<QString>& knownMethods() {
    static const QSet<QString> methods = {
        QStringLiteral("GET"),    QStringLiteral("POST"),    QStringLiteral("PUT"),
        QStringLiteral("DELETE"), QStringLiteral("PATCH"),   QStringLiteral("HEAD"),
        QStringLiteral("OPTIONS"), QStringLiteral("CONNECT"), QStringLiteral("TRACE"),
    };
    return methods;
}

// DNS sources for which the engine timed no lookup.
bool dnsSourceSkipsLookup(const QString& source) {
    static const QSet<QString> sources = {QStringLiteral("skipped"), QStringLiteral("fake"),
                                          QStringLiteral("origin-ip"),
                                          QStringLiteral("pre-resolved")};
    return sources.contains(source);
}

template <typename View>
View firstLineOf(View header) {
    qsizetype end = 0;
    while (end < header.size() && !isLineBreak(header[end]))
        ++end;
    return trimmed(header.first(end), isSpaceOrTab);
}

// The request target as a path with query: absolute-form targets through the URL parser (escapes
// of unreserved characters decoded, trailing slash dropped, "/" when empty or unreadable; query as
// sent), origin-form as sent; null for authority and asterisk forms.
QString pathOfTarget(const QString& target) {
    if (target.startsWith(QLatin1Char('/')))
        return target;
    if (!target.startsWith(QLatin1String("http://")) && !target.startsWith(QLatin1String("https://")))
        return QString();
    // Tolerant: real requests carry characters such as braces and pipes that a strict reading
    // refuses, and refusing them would lose the whole path.
    const QUrl url(target, QUrl::TolerantMode);
    // A URL the parser cannot read has no path of its own: it stands for the root.
    if (!url.isValid())
        return QStringLiteral("/");
    // Only what a URL carries unchanged is decoded: a blank, a control, a non-ASCII byte or a
    // delimiter stays percent-encoded, so the URL made from this path is still one (a decoded
    // blank is refused by clients, a decoded "%3F" would start a query) and asks for the same
    // resource.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        path = QStringLiteral("/");
    // The query exactly as sent (the URL parser would re-encode it): from the first "?" before
    // the fragment up to the fragment.
    qsizetype end = target.indexOf(QLatin1Char('#'));
    if (end < 0)
        end = target.size();
    const qsizetype mark = QStringView(target).first(end).indexOf(QLatin1Char('?'));
    if (mark >= 0 && mark + 1 < end)
        return path + QLatin1Char('?') + QStringView(target).sliced(mark + 1, end - mark - 1).toString();
    return path;
}

// The value of the first "Content-Type:" line of a header text, lower-cased; nothing when the
// text has no such line.
template <typename View>
std::optional<QString> contentTypeOf(View block) {
    static const QLatin1String prefix("content-type:");
    qsizetype from = 0;
    while (from <= block.size()) {
        qsizetype end = block.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = block.size();
        const View line = trimmed(block.sliced(from, end - from), isBlankOrBreak);
        from = end + 1;
        if (line.size() < prefix.size() || !line.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // Thousands of records name the same few types.
        return zd::model::sharedText(trimmed(line.sliced(prefix.size()), isSpaceOrTab).toString().toLower());
    }
    return std::nullopt;
}

void appendTitled(QString& text, const QString& block, const char* key, const char* english) {
    if (block.isEmpty())
        return;
    text += zd::model::localizedText(key, english);
    text += QLatin1String("\n\n");
    text += block;
    text += QLatin1String("\n\n\n");
}

double lead(double x, double y) { return y > 0 && y <= x ? x - y : -1; }

} // namespace

QString ZVTunnelInfo::_firstLineOfHeader(QStringView header) {
    return firstLineOf(header).toString();
}

QString ZVTunnelInfo::_requestLine() const {
    if (m_requestSlot == NoHeader)
        return QString();
    // Only the line is made, not the whole block.
    return headers().visit(m_requestSlot, [](auto block) { return firstLineOf(block).toString(); });
}

void ZVTunnelInfo::refreshHttpViews() {
    const HeaderTexts texts = headers();
    const auto hasHeaderLine = [&texts](HeaderSlot slot) {
        return texts.visit(slot, [](auto block) { return !firstLineOf(block).isEmpty(); });
    };
    m_requestSlot = NoHeader;
    for (const HeaderSlot candidate : {SlotSSLModifiedHeaderString, SlotSSLHeaderString,
                                       SlotModifiedHeaderString, SlotHeaderString}) {
        if (hasHeaderLine(candidate)) {
            m_requestSlot = candidate;
            break;
        }
    }
    // A decrypted connection answers on its decrypted side only.
    const bool decrypted = !texts.isEmpty(SlotSSLModifiedHeaderString) ||
                           !texts.isEmpty(SlotSSLHeaderString);
    const HeaderSlot response = decrypted ? SlotSSLResponseHeader : SlotResponseHeader;
    m_responseSlot = hasHeaderLine(response) ? response : NoHeader;

    const QString requestLine = m_requestSlot == NoHeader
        ? QString()
        : texts.visit(m_requestSlot, [](auto block) { return firstLineOf(block).toString(); });
    m_httpMethod = QString();
    m_path = QString();
    // The request line split at each single blank: method, target, version.
    const qsizetype firstBlank = requestLine.indexOf(QLatin1Char(' '));
    if (firstBlank >= 0) {
        const QString method = requestLine.first(firstBlank).toUpper();
        // The set's own text: static data that every record shares.
        if (const auto known = knownMethods().constFind(method); known != knownMethods().cend())
            m_httpMethod = *known;
        const qsizetype secondBlank = requestLine.indexOf(QLatin1Char(' '), firstBlank + 1);
        const qsizetype end = secondBlank < 0 ? requestLine.size() : secondBlank;
        m_path = zd::model::sharedText(pathOfTarget(requestLine.sliced(firstBlank + 1, end - firstBlank - 1)));
    }

    // The plain response is read before the decrypted one, as in responseHeaderString().
    const auto contentType = [](auto block) { return contentTypeOf(block); };
    std::optional<QString> type = texts.visit(SlotResponseHeader, contentType);
    if (!type)
        type = texts.visit(SlotSSLResponseHeader, contentType);
    m_contentType = type.value_or(QStringLiteral(""));
}

QString ZVTunnelInfo::urlString() const {
    if (m_host.isEmpty())
        return QStringLiteral("");
    const bool https = isMitMIntercepted() || m_type == ZVTunnelType::HTTPS;
    const QString scheme = https ? QStringLiteral("https") : QStringLiteral("http");
    QString authority = ZVUtils::ipFormat(m_host);
    // A port of 0 or below means the engine did not know it; writing it would give URLs such as
    // "http://host:0/" that no client can open.
    const bool defaultPort = (!https && m_port == 80) || (https && m_port == 443);
    if (m_port > 0 && !defaultPort)
        authority += QStringLiteral(":%1").arg(m_port);
    return QStringLiteral("%1://%2%3").arg(scheme, authority, m_path);
}

QString ZVTunnelInfo::requestHeaderString() const {
    QString text = QStringLiteral("");
    appendTitled(text, headerString(), "board.request_header", "Request Header:");
    appendTitled(text, modifiedHeaderString(), "board.modified_header", "Modified Header:");
    appendTitled(text, SSLHeaderString(), "board.ssl_header", "SSL Header:");
    appendTitled(text, SSLModifiedHeaderString(), "board.ssl_modified_header",
                 "SSL Modified Header:");
    return text;
}

QString ZVTunnelInfo::responseHeaderString() const {
    QString text = QStringLiteral("");
    appendTitled(text, responseHeader(), "board.response_header", "Response Header:");
    appendTitled(text, SSLResponseHeader(), "board.ssl_response_header", "SSL Response Header:");
    return text;
}

ZVTunnelPhases ZVTunnelInfo::phases() const {
    const double S = m_t_server_ready, D = m_t_dns_resolved, R = m_t_rule_found;
    const double P = m_t_proxy_ready, T = m_t_start, E = m_t_end;
    ZVTunnelPhases p;
    double anchor = -1;
    if (D > 0 && R > 0 && R >= D) {
        p.dnsResolveCost = lead(D, S);
        p.ruleCost = R - D;
        anchor = R;
    } else if (D > 0 && R > 0) {
        p.ruleBeforeDNS = true;
        p.ruleCost = lead(R, S);
        p.dnsResolveCost = D - R;
        anchor = D;
    } else if (R > 0) {
        p.ruleBeforeDNS = true;
        p.ruleCost = lead(R, S);
        anchor = R;
    } else if (D > 0) {
        p.dnsResolveCost = lead(D, S);
    }
    if (dnsSourceSkipsLookup(m_dnsSource))
        p.dnsResolveCost = -1;
    p.proxyReadyCost = T > 0 && S > 0 && S >= T ? S - T : -1;
    p.remoteReadyCost = anchor > 0 && P > 0 && anchor <= P ? P - anchor : -1;
    p.activeDuration = T > 0 && E > 0 && T <= E ? E - T : -1;
    return p;
}

QList<ZVStyledRun> ZVTunnelInfo::timeAttributedString() const {
    constexpr double kPointSize = 12.0;
    QList<ZVStyledRun> runs;
    auto line = [&runs](const char* key, const char* english, const QString& value) {
        runs.append({zd::model::localizedText(key, english),
                     true, kPointSize});
        runs.append({QStringLiteral(" - %1\n").arg(value), false, kPointSize});
    };
    const ZVTunnelPhases p = phases();
    line("board.proxy_ready_cost", "Proxy Ready Cost",
         p.proxyReadyCost >= 0 ? ZVUtils::formatDuration(p.proxyReadyCost) : QStringLiteral("--"));
    auto dnsLine = [&] {
        if (p.dnsResolveCost > 0)
            line("board.dns_resolve", "DNS Resolve", ZVUtils::formatDuration(p.dnsResolveCost));
    };
    auto ruleLine = [&] {
        if (p.ruleCost > 0)
            line("board.rule_cost", "Rule Cost", ZVUtils::formatDuration(p.ruleCost));
    };
    if (p.ruleBeforeDNS) {
        ruleLine();
        dnsLine();
    } else {
        dnsLine();
        ruleLine();
    }
    if (p.remoteReadyCost > 0)
        line("board.remote_ready_cost", "Remote Ready Cost", ZVUtils::formatDuration(p.remoteReadyCost));
    if (p.activeDuration > 0) {
        line("board.active", "Active", ZVUtils::formatDuration(p.activeDuration));
        runs.append({localizedCloseReasonString() + QLatin1Char('\n'), true, kPointSize});
    }
    return runs;
}

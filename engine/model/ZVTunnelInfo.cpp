/*
 * Builds connection records from the engine's JSON and answers the status, close reason, timing,
 * process and rewrite-hit questions the lists and tables ask. The text makers and the object maker
 * here go through fromObject(), which calls make() to stamp the engine's start time and then
 * readObject() to copy each member. readObject() then has readDependentMembers() settle the
 * rewrite hits and chain path, and ends in refreshDerived(), which computes the server text, the
 * HTTP code and the HTTP views. The text makers keep the parsed text as rawData; the object maker
 * keeps the object instead. Status and close-reason texts both come from one table indexed by
 * close reason.
 */
#include "engine/model/ZVTunnelInfo.h"

#include "engine/model/LenientJson.h"
#include "engine/model/ZVProcessInfo.h"
#include "engine/model/ZVRecordText.h"
#include "engine/util/ZVUtils.h"
#include "platform/Utf8Text.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

using zd::json::toBool;
using zd::json::toDouble;
using zd::json::toInt64;
using zd::json::toText;
using zd::model::localizedText;

namespace {

// One close reason's English text for export, its localization key, and the status a finished
// connection with that reason reports.
struct CloseReasonText {
    const char* english;
    const char* key;
    ZVTunnelStatus status;
};

// Indexed by close reason 1 to 10; anything else reads as a plain completion.
constexpr CloseReasonText kCloseReasons[] = {
    {"Complete", "board.complete", ZVTunnelStatus::Completed},
    {"Manual Close", "board.manual_close", ZVTunnelStatus::Suspend},
    {"Complete", "board.complete", ZVTunnelStatus::Completed},
    {"Complete", "board.complete", ZVTunnelStatus::Completed},
    {"Timeout", "board.timeout", ZVTunnelStatus::Suspend},
    {"Memory Warning", "board.memory_warning", ZVTunnelStatus::Suspend},
    {"Reject", "board.reject", ZVTunnelStatus::Suspend},
    {"DNS Failure", "board.dns_failure", ZVTunnelStatus::Suspend},
    {"IPv6 Disabled", "board.ipv6_disabled", ZVTunnelStatus::Suspend},
    {"Proxy Failure", "board.proxy_failure", ZVTunnelStatus::Suspend},
    {"Network Changed", "board.network_changed", ZVTunnelStatus::Suspend},
};

// Entry 0 doubles as the fallback, so reason 0, 11 or above, or any value that converts to a
// larger unsigned number reads as "Complete" and Completed. For example, reason 5 picks "Memory
// Warning" with Suspend, and reason 2 picks "Complete".
const CloseReasonText& closeReasonText(ZVTunnelCloseReason reason) {
    const quint64 value = static_cast<quint64>(reason);
    return value >= 1 && value <= 10 ? kCloseReasons[value] : kCloseReasons[0];
}

} // namespace

// The private Made tag keeps construction to these makers; make_shared puts the record and its
// count in one allocation. The engine start time is set before any reading, since startTime() and
// duration() add it to the record's offsets.
std::shared_ptr<ZVTunnelInfo> ZVTunnelInfo::make(double initTime) {
    auto info = std::make_shared<ZVTunnelInfo>(Made{});
    info->m_initTime = initTime;
    return info;
}

// Leaves m_rawData null, so rawData() falls back to m_sourceJson or m_source; callers that keep
// the text set it afterwards.
std::shared_ptr<ZVTunnelInfo> ZVTunnelInfo::fromObject(const QJsonObject& object,
                                                       double initTime) {
    auto info = make(initTime);
    info->readObject(object);
    return info;
}

// Returns null, with no record made, when the text does not parse to one JSON object; otherwise
// rawData() later returns this text exactly as given.
std::shared_ptr<ZVTunnelInfo> ZVTunnelInfo::initWithJSONString(const QString& json,
                                                               double initTime) {
    const auto object = zd::json::parseObject(json);
    if (!object)
        return nullptr;
    auto info = fromObject(*object, initTime);
    info->m_rawData = json;
    return info;
}

// Same as the text form, but the kept raw text is decoded from the UTF-8 bytes.
std::shared_ptr<ZVTunnelInfo> ZVTunnelInfo::initWithJSONString(const QByteArray& utf8,
                                                               double initTime) {
    const auto object = zd::json::parseObject(utf8);
    if (!object)
        return nullptr;
    auto info = fromObject(*object, initTime);
    info->m_rawData = zd::textOfUtf8(utf8);
    return info;
}

// Keeps the object so rawData() can serialize it; nothing caches that text, so each rawData() call
// builds it again.
std::shared_ptr<ZVTunnelInfo> ZVTunnelInfo::initWithJSONObject(const QJsonObject& object,
                                                               double initTime) {
    auto info = fromObject(object, initTime);
    info->m_source = object;
    return info;
}

QString ZVTunnelInfo::rawData() const {
    // Only a record made from an object lacks the text; an empty object still has one ("{}").
    if (!m_rawData.isNull())
        return m_rawData;
    // A record read from an element text reparses it and gives it back in compact form, not
    // verbatim.
    if (!m_sourceJson.isEmpty())
        return QString::fromUtf8(QJsonDocument::fromJson(m_sourceJson).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(m_source).toJson(QJsonDocument::Compact));
}

// Reads every member through the lenient converters, so a missing or mistyped key yields the
// converter's result rather than failing the record. Two keys differ from their members:
// "processIdentifier" fills processId and "ipAddr" fills toHost.
void ZVTunnelInfo::readObject(const QJsonObject& o) {
    m_id_ = toInt64(o.value(QLatin1String("id")));
    m_endId_ = toInt64(o.value(QLatin1String("endId")));
    m_type = ZVTunnelType(toInt64(o.value(QLatin1String("type"))));
    m_closeReason = ZVTunnelCloseReason(quint64(toInt64(o.value(QLatin1String("closeReason")))));
    m_t_start = toDouble(o.value(QLatin1String("t_start")));
    m_t_server_ready = toDouble(o.value(QLatin1String("t_server_ready")));
    m_t_dns_resolved = toDouble(o.value(QLatin1String("t_dns_resolved")));
    m_t_rule_found = toDouble(o.value(QLatin1String("t_rule_found")));
    m_t_proxy_ready = toDouble(o.value(QLatin1String("t_proxy_ready")));
    m_t_close = toDouble(o.value(QLatin1String("t_close")));
    m_t_end = toDouble(o.value(QLatin1String("t_end")));
    // The six header texts are gathered in a builder and packed once into m_headers;
    // m_headersInSource is left as it was, false for these makers.
    HeaderTexts::Builder headers;
    headers.setText(SlotHeaderString, toText(o.value(QLatin1String("headerString"))));
    headers.setText(SlotModifiedHeaderString, toText(o.value(QLatin1String("modifiedHeaderString"))));
    headers.setText(SlotResponseHeader, toText(o.value(QLatin1String("responseHeader"))));
    headers.setText(SlotSSLHeaderString, toText(o.value(QLatin1String("SSLHeaderString"))));
    headers.setText(SlotSSLModifiedHeaderString, toText(o.value(QLatin1String("SSLModifiedHeaderString"))));
    headers.setText(SlotSSLResponseHeader, toText(o.value(QLatin1String("SSLResponseHeader"))));
    m_headers = headers.pack();
    m_headerModified = toBool(o.value(QLatin1String("headerModified")));
    m_responseCode = toText(o.value(QLatin1String("responseCode")));
    m_responseModified = toBool(o.value(QLatin1String("responseModified")));
    m_SSLHost = toText(o.value(QLatin1String("SSLHost")));
    m_SSLHeaderModified = toBool(o.value(QLatin1String("SSLHeaderModified")));
    m_SSLResponseCode = toText(o.value(QLatin1String("SSLResponseCode")));
    m_SSLResponseModified = toBool(o.value(QLatin1String("SSLResponseModified")));
    m_hasReceive = toBool(o.value(QLatin1String("hasReceive")));
    m_hasSend = toBool(o.value(QLatin1String("hasSend")));
    m_bodyModified = toBool(o.value(QLatin1String("bodyModified")));

    m_processName = toText(o.value(QLatin1String("processName")));
    m_processId = toInt64(o.value(QLatin1String("processIdentifier")));
    m_bundleIdentifier = toText(o.value(QLatin1String("bundleIdentifier")));
    m_processPath = toText(o.value(QLatin1String("processPath")));
    m_fromHost = toText(o.value(QLatin1String("fromHost")));
    m_fromPort = toInt64(o.value(QLatin1String("fromPort")));
    m_toHost = toText(o.value(QLatin1String("ipAddr")));
    m_outboundMode = toText(o.value(QLatin1String("outboundMode")));
    m_ruleInfo = toText(o.value(QLatin1String("ruleInfo")));
    m_policyName = toText(o.value(QLatin1String("policyName")));
    m_selectedPolicyName = toText(o.value(QLatin1String("selectedPolicyName")));
    m_dnsSource = toText(o.value(QLatin1String("dnsSource")));
    m_rx = toInt64(o.value(QLatin1String("rx")));
    m_tx = toInt64(o.value(QLatin1String("tx")));
    m_rx_speed = toInt64(o.value(QLatin1String("rx_speed")));
    m_tx_speed = toInt64(o.value(QLatin1String("tx_speed")));
    m_rx_max_speed = toInt64(o.value(QLatin1String("rx_max_speed")));
    m_tx_max_speed = toInt64(o.value(QLatin1String("tx_max_speed")));
    m_host = toText(o.value(QLatin1String("host")));
    m_port = toInt64(o.value(QLatin1String("port")));
    readDependentMembers(o.value(QLatin1String("rewriteHits")), o.value(QLatin1String("rewriteHitCount")),
                         toText(o.value(QLatin1String("chainPath"))));
    // Must stay last: the derived values read type, response codes, host, port and headers set
    // above.
    refreshDerived();
}

// Rewrite hits that are not objects are dropped; hits that are not an array give an empty list.
void ZVTunnelInfo::readDependentMembers(const QJsonValue& hits, const QJsonValue& hitCount,
                                        const QString& chainText) {
    m_rewriteHits.clear();
    if (hits.isArray()) {
        const QJsonArray array = hits.toArray();
        for (const QJsonValue& hit : array) {
            if (hit.isObject())
                m_rewriteHits.append(hit.toObject());
        }
    }
    // The count never drops below the kept hits. For example, hitCount 1 with 3 hits gives 3, and
    // a hitCount that is not a number counts as 0, so the list size wins.
    m_rewriteHitCount = std::max<qint64>(hitCount.isDouble() ? toInt64(hitCount) : 0,
                                         m_rewriteHits.size());
    // An empty chain text is stored as a null QString, so missing and empty chains read alike.
    m_chainPath = chainText.isEmpty() ? QString() : chainText;
}

ZVTunnelInfo::HeaderTexts ZVTunnelInfo::headers() const {
    // Element records read their headers again from the source text; others use the packed copy.
    return m_headersInSource ? headersOfSource() : m_headers;
}

// Copies all six current texts, replaces one slot and repacks. It then clears m_headersInSource so
// later reads use the packed copy, and refreshes the derived views, since the chosen request or
// response slot may change.
void ZVTunnelInfo::setHeader(HeaderSlot slot, const QString& value) {
    const HeaderTexts current = headers();
    HeaderTexts::Builder headers;
    for (int i = 0; i < SlotCount; ++i)
        headers.setText(i, i == slot ? value : current.text(i));
    m_headers = headers.pack();
    m_headersInSource = false;
    refreshDerived();
}

ZVTunnelStatus ZVTunnelInfo::status() const {
    // A connection is Active unless t_end is strictly after t_start. Equal times, an unset end or
    // NaN all count as open; for example, t_start 3 with t_end 3 is Active.
    if (!(m_t_end > m_t_start))
        return ZVTunnelStatus::Active;
    return closeReasonText(m_closeReason).status;
}

QString ZVTunnelInfo::statusString() const {
    switch (status()) {
    case ZVTunnelStatus::Active: return QStringLiteral("Active");
    case ZVTunnelStatus::Completed: return QStringLiteral("Completed");
    case ZVTunnelStatus::Suspend: return QStringLiteral("Suspend");
    }
    // Reached only for a value outside the three enumerators.
    return QStringLiteral("Unknown");
}

namespace {

QString localizedStatusText(std::optional<ZVTunnelStatus> status) {
    // An empty optional becomes the value -1, which matches no case and falls through to the
    // Unknown text.
    switch (status.value_or(ZVTunnelStatus(-1))) {
    case ZVTunnelStatus::Active: return localizedText("board.active", "Active");
    case ZVTunnelStatus::Completed: return localizedText("board.completed", "Completed");
    case ZVTunnelStatus::Suspend: return localizedText("board.suspend", "Suspend");
    }
    return localizedText("board.unknown", "Unknown");
}

} // namespace

QString ZVTunnelInfo::localizedStatusString() const {
    return localizedStatusText(status());
}

QStringList ZVTunnelInfo::allLocalizedStatusStrings() {
    // Four texts: the three statuses plus Unknown, produced through the empty optional.
    return {localizedStatusText(ZVTunnelStatus::Active), localizedStatusText(ZVTunnelStatus::Completed),
            localizedStatusText(ZVTunnelStatus::Suspend), localizedStatusText(std::nullopt)};
}

QString ZVTunnelInfo::closeReasonString() const {
    return QLatin1String(closeReasonText(m_closeReason).english);
}

QString ZVTunnelInfo::localizedCloseReasonString() const {
    const CloseReasonText& text = closeReasonText(m_closeReason);
    // Passes the table's key together with its English text.
    return localizedText(text.key, text.english);
}

QDateTime ZVTunnelInfo::startTime() const {
    return zd::model::engineDate(m_initTime, m_t_start);
}

double ZVTunnelInfo::duration() const {
    // For a closed connection, t_start 2 and t_end 7.5 give 5.5. For an open one, a clock at 1000,
    // initTime 990 and t_start 4 give 6. A negative result from clocks that disagree is clamped to
    // 0.
    double seconds;
    if (m_t_end > m_t_start) {
        seconds = m_t_end - m_t_start;
    } else {
        // Still open: measured against this computer's clock, which is taken to agree with the
        // engine's.
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        seconds = now - m_initTime - m_t_start;
    }
    return seconds < 0 ? 0 : seconds;
}

QString ZVTunnelInfo::method() const {
    // A type outside the five enumerators reads as "UNKNOWN".
    switch (m_type) {
    case ZVTunnelType::HTTP: return QStringLiteral("HTTP");
    case ZVTunnelType::HTTPS: return QStringLiteral("HTTPS");
    case ZVTunnelType::SOCK: return QStringLiteral("SOCK");
    case ZVTunnelType::TCP: return QStringLiteral("TCP");
    case ZVTunnelType::UDP: return QStringLiteral("UDP");
    }
    return QStringLiteral("UNKNOWN");
}

bool ZVTunnelInfo::isMocked() const {
    return std::any_of(m_rewriteHits.cbegin(), m_rewriteHits.cend(), [](const QJsonObject& hit) {
        const QJsonValue kind = hit.value(QLatin1String("kind"));
        return kind.isString() && kind.toString() == QLatin1String("mock");
    });
}

// A hit without a string "kind" counts as non-mock, so a record can be both mocked and have
// non-mock hits.
bool ZVTunnelInfo::hasNonMockRewriteHits() const {
    return std::any_of(m_rewriteHits.cbegin(), m_rewriteHits.cend(), [](const QJsonObject& hit) {
        const QJsonValue kind = hit.value(QLatin1String("kind"));
        return !(kind.isString() && kind.toString() == QLatin1String("mock"));
    });
}

// For example, kind "header", empty rule, action "replace" and direction "request" give "header
// (request, replace): (unnamed rule)". Kind "mock" with action "mock" gives "mock: name", because
// an action equal to the title is left out.
QStringList ZVTunnelInfo::rewriteHitDescriptions() const {
    QStringList lines;
    for (const QJsonObject& hit : m_rewriteHits) {
        const QString kind = toText(hit.value(QLatin1String("kind")));
        const QString rule = toText(hit.value(QLatin1String("rule")));
        const QString action = toText(hit.value(QLatin1String("action")));
        const QString direction = toText(hit.value(QLatin1String("direction")));
        const QString title = kind.isEmpty() ? QStringLiteral("rule") : kind;
        const QString name = rule.isEmpty() ? localizedText("board.unnamed_rule", "(unnamed rule)") : rule;
        QStringList details;
        if (!direction.isEmpty())
            details.append(direction);
        if (!action.isEmpty() && action != title)
            details.append(action);
        QString line = title;
        if (!details.isEmpty())
            line += QStringLiteral(" (%1)").arg(details.join(QStringLiteral(", ")));
        line += QStringLiteral(": %1").arg(name);
        lines.append(line);
    }
    return lines;
}

std::optional<QString> ZVTunnelInfo::iconKey() const {
    return ZVUtils::processIconKeyForBundleIdentifier(m_bundleIdentifier, m_processName);
}

// Without a process name this falls back to the client's host and port. A process id of 0 shows
// the name alone; name "app" with id 42 gives "app(42)".
QString ZVTunnelInfo::processTitle() const {
    if (m_processName.isEmpty())
        return fromString();
    if (m_processId != 0)
        return m_processName + QLatin1Char('(') + QString::number(m_processId) + QLatin1Char(')');
    return m_processName;
}

QString ZVTunnelInfo::fromString() const {
    return zd::model::hostPortText(m_fromHost, m_fromPort);
}

// Unlike fromString(), this joins host and port directly with a colon.
QString ZVTunnelInfo::processDetailTitle() const {
    if (!m_processName.isEmpty())
        return m_processName;
    return m_fromHost + QLatin1Char(':') + QString::number(m_fromPort);
}

// Each call builds a new row with copies of the record's process and client fields.
std::shared_ptr<ZVProcessInfo> ZVTunnelInfo::processInfo() const {
    auto row = std::make_shared<ZVProcessInfo>();
    row->setProcessIconPath(m_processIconPath);
    row->setBundleIdentifier(m_bundleIdentifier);
    row->setProcessName(m_processName);
    row->setProcessId(m_processId);
    row->setProcessPath(m_processPath);
    row->setFromHost(m_fromHost);
    row->setFromPort(m_fromPort);
    return row;
}

void ZVTunnelInfo::refreshDerived() {
    // Without a host the server text is "--"; otherwise the host and port text goes through
    // sharedText so that equal texts can be shared across records.
    m_serverString = m_host.isEmpty() ? QStringLiteral("--")
                                      : zd::model::sharedText(zd::model::hostPortText(m_host, m_port));

    // The code stays -1 for types other than HTTP and HTTPS. The decrypted response code wins over
    // the plain one, and only its leading integer is read.
    m_code = -1;
    if (m_type == ZVTunnelType::HTTP || m_type == ZVTunnelType::HTTPS) {
        if (!m_SSLResponseCode.isEmpty())
            m_code = zd::json::leadingInt64(m_SSLResponseCode);
        else if (!m_responseCode.isEmpty())
            m_code = zd::json::leadingInt64(m_responseCode);
    }
    // Runs last because it reads the header texts that setters and the makers have just changed.
    refreshHttpViews();
}

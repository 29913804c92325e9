// A connection record read in one pass from the JSON text of one element of a list reply: each
// member goes straight to its field, through the same lenient readers as the object path.

#include "engine/model/ZVTunnelInfo.h"

#include "engine/model/LenientJson.h"
#include "engine/model/ZVRecordText.h"
#include "link/client/YKComJsonValue.h"
#include "platform/Utf8Text.h"

#include <simdjson.h>

#include <QHash>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>

using zd::json::toBool;
using zd::json::toDouble;
using zd::json::toInt64;

namespace {

using YKComJson::valueOf;

enum class Key {
    Id, EndId, Type, CloseReason, TStart, TServerReady, TDnsResolved, TRuleFound, TProxyReady,
    TClose, TEnd, HeaderString, HeaderModified, ModifiedHeaderString, ResponseHeader, ResponseCode,
    ResponseModified, SSLHost, SSLHeaderString, SSLHeaderModified, SSLModifiedHeaderString,
    SSLResponseHeader, SSLResponseCode, SSLResponseModified, HasReceive, HasSend, BodyModified,
    RewriteHits, RewriteHitCount, ProcessName, ProcessIdentifier, BundleIdentifier, ProcessPath,
    FromHost, FromPort, IpAddr, OutboundMode, RuleInfo, PolicyName, SelectedPolicyName, ChainPath,
    DnsSource, Rx, Tx, RxSpeed, TxSpeed, RxMaxSpeed, TxMaxSpeed, Host, Port,
};

const std::unordered_map<std::string_view, Key>& keys() {
    static const std::unordered_map<std::string_view, Key> table = {
        {"id", Key::Id}, {"endId", Key::EndId}, {"type", Key::Type}, {"closeReason", Key::CloseReason},
        {"t_start", Key::TStart}, {"t_server_ready", Key::TServerReady},
        {"t_dns_resolved", Key::TDnsResolved}, {"t_rule_found", Key::TRuleFound},
        {"t_proxy_ready", Key::TProxyReady}, {"t_close", Key::TClose}, {"t_end", Key::TEnd},
        {"headerString", Key::HeaderString}, {"headerModified", Key::HeaderModified},
        {"modifiedHeaderString", Key::ModifiedHeaderString}, {"responseHeader", Key::ResponseHeader},
        {"responseCode", Key::ResponseCode}, {"responseModified", Key::ResponseModified},
        {"SSLHost", Key::SSLHost}, {"SSLHeaderString", Key::SSLHeaderString},
        {"SSLHeaderModified", Key::SSLHeaderModified},
        {"SSLModifiedHeaderString", Key::SSLModifiedHeaderString},
        {"SSLResponseHeader", Key::SSLResponseHeader}, {"SSLResponseCode", Key::SSLResponseCode},
        {"SSLResponseModified", Key::SSLResponseModified}, {"hasReceive", Key::HasReceive},
        {"hasSend", Key::HasSend}, {"bodyModified", Key::BodyModified},
        {"rewriteHits", Key::RewriteHits}, {"rewriteHitCount", Key::RewriteHitCount},
        {"processName", Key::ProcessName}, {"processIdentifier", Key::ProcessIdentifier},
        {"bundleIdentifier", Key::BundleIdentifier}, {"processPath", Key::ProcessPath},
        {"fromHost", Key::FromHost}, {"fromPort", Key::FromPort}, {"ipAddr", Key::IpAddr},
        {"outboundMode", Key::OutboundMode}, {"ruleInfo", Key::RuleInfo},
        {"policyName", Key::PolicyName}, {"selectedPolicyName", Key::SelectedPolicyName},
        {"chainPath", Key::ChainPath}, {"dnsSource", Key::DnsSource}, {"rx", Key::Rx},
        {"tx", Key::Tx}, {"rx_speed", Key::RxSpeed}, {"tx_speed", Key::TxSpeed},
        {"rx_max_speed", Key::RxMaxSpeed}, {"tx_max_speed", Key::TxMaxSpeed}, {"host", Key::Host},
        {"port", Key::Port},
    };
    return table;
}

// The common types read directly; every other one through its value, by the same lenient rules.
qint64 int64Of(simdjson::dom::element value) {
    if (value.type() == simdjson::dom::element_type::INT64)
        return qint64(int64_t(value));
    return toInt64(valueOf(value));
}

double doubleOf(simdjson::dom::element value) {
    if (value.type() == simdjson::dom::element_type::DOUBLE)
        return double(value);
    if (value.type() == simdjson::dom::element_type::INT64)
        return double(int64_t(value));
    return toDouble(valueOf(value));
}

bool boolOf(simdjson::dom::element value) {
    if (value.type() == simdjson::dom::element_type::BOOL)
        return bool(value);
    return toBool(valueOf(value));
}

// A text as toText() gives it: absent (null) for any other type, an empty text present.
QString textOf(simdjson::dom::element value) {
    if (value.type() != simdjson::dom::element_type::STRING)
        return QString();
    const std::string_view text(value);
    if (text.empty())
        return QStringLiteral("");
    return zd::textOfUtf8(QByteArrayView(text.data(), qsizetype(text.size())));
}

// The short texts that thousands of records repeat (client names and paths, addresses, policies,
// status codes) share one copy per thread while it lasts. Equal texts either way; a list of
// Recent records is then mostly its header texts.
QString sharedTextOf(simdjson::dom::element value) {
    if (value.type() != simdjson::dom::element_type::STRING)
        return QString();
    const std::string_view text(value);
    if (text.empty() || text.size() > size_t(zd::model::kSharedTextLongest))
        return textOf(value);
    thread_local QHash<QByteArray, QString> shared;
    const QByteArray key = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    const auto found = shared.constFind(key);
    if (found != shared.constEnd())
        return *found;
    if (shared.size() >= zd::model::kSharedTextsKept)
        shared.clear();
    const QString copy = zd::textOfUtf8(key);
    shared.insert(QByteArray(text.data(), qsizetype(text.size())), copy);
    return copy;
}

// The keys of the header texts, in the order of the record's header slots.
constexpr std::array kHeaderKeys = {Key::HeaderString,    Key::ModifiedHeaderString,
                                    Key::ResponseHeader,  Key::SSLHeaderString,
                                    Key::SSLModifiedHeaderString, Key::SSLResponseHeader};

// The slot of a header text's key; kHeaderKeys.size() for any other key.
size_t headerIndexOf(Key key) {
    return size_t(std::find(kHeaderKeys.begin(), kHeaderKeys.end(), key) - kHeaderKeys.begin());
}

// The last value given for each header text.
using HeaderElements = std::array<std::optional<simdjson::dom::element>, kHeaderKeys.size()>;

// The header texts as toText() reads them: absent for any other type.
template <typename Texts>
Texts packedHeaders(const HeaderElements& headers) {
    typename Texts::Builder texts;
    for (size_t i = 0; i < headers.size(); ++i) {
        if (headers[i] && headers[i]->type() == simdjson::dom::element_type::STRING) {
            const std::string_view text(*headers[i]);
            texts.setUtf8(int(i), QByteArrayView(text.data(), qsizetype(text.size())));
        }
    }
    return texts.pack();
}

} // namespace

std::shared_ptr<ZVTunnelInfo> ZVTunnelInfo::initWithJSONElement(QByteArrayView json, double initTime) {
    thread_local simdjson::dom::parser parser;
    simdjson::dom::object members;
    if (parser.parse(json.data(), size_t(json.size())).get(members))
        return nullptr;
    auto info = make(initTime);
    info->m_sourceJson = json.toByteArray();
    info->readMembers(&members);
    return info;
}

void ZVTunnelInfo::readMembers(const void* source) {
    const auto& members = *static_cast<const simdjson::dom::object*>(source);
    // A key given twice counts with its last value, as in the object path; the members whose
    // reading depends on others are read once all are known.
    QJsonValue hits, hitCount;
    QString chain;
    // The last value of each header text, packed once all are known.
    HeaderElements headers;
    for (const simdjson::dom::key_value_pair member : members) {
        const auto found = keys().find(member.key);
        if (found == keys().end())
            continue;
        const simdjson::dom::element v = member.value;
        switch (found->second) {
        case Key::Id: m_id_ = int64Of(v); break;
        case Key::EndId: m_endId_ = int64Of(v); break;
        case Key::Type: m_type = ZVTunnelType(int64Of(v)); break;
        case Key::CloseReason: m_closeReason = ZVTunnelCloseReason(quint64(int64Of(v))); break;
        case Key::TStart: m_t_start = doubleOf(v); break;
        case Key::TServerReady: m_t_server_ready = doubleOf(v); break;
        case Key::TDnsResolved: m_t_dns_resolved = doubleOf(v); break;
        case Key::TRuleFound: m_t_rule_found = doubleOf(v); break;
        case Key::TProxyReady: m_t_proxy_ready = doubleOf(v); break;
        case Key::TClose: m_t_close = doubleOf(v); break;
        case Key::TEnd: m_t_end = doubleOf(v); break;
        case Key::HeaderString:
        case Key::ModifiedHeaderString:
        case Key::ResponseHeader:
        case Key::SSLHeaderString:
        case Key::SSLModifiedHeaderString:
        case Key::SSLResponseHeader: headers[headerIndexOf(found->second)] = v; break;
        case Key::HeaderModified: m_headerModified = boolOf(v); break;
        case Key::ResponseCode: m_responseCode = sharedTextOf(v); break;
        case Key::ResponseModified: m_responseModified = boolOf(v); break;
        case Key::SSLHost: m_SSLHost = sharedTextOf(v); break;
        case Key::SSLHeaderModified: m_SSLHeaderModified = boolOf(v); break;
        case Key::SSLResponseCode: m_SSLResponseCode = sharedTextOf(v); break;
        case Key::SSLResponseModified: m_SSLResponseModified = boolOf(v); break;
        case Key::HasReceive: m_hasReceive = boolOf(v); break;
        case Key::HasSend: m_hasSend = boolOf(v); break;
        case Key::BodyModified: m_bodyModified = boolOf(v); break;
        case Key::RewriteHits: hits = valueOf(v); break;
        case Key::RewriteHitCount: hitCount = valueOf(v); break;
        case Key::ProcessName: m_processName = sharedTextOf(v); break;
        case Key::ProcessIdentifier: m_processId = int64Of(v); break;
        case Key::BundleIdentifier: m_bundleIdentifier = sharedTextOf(v); break;
        case Key::ProcessPath: m_processPath = sharedTextOf(v); break;
        case Key::FromHost: m_fromHost = sharedTextOf(v); break;
        case Key::FromPort: m_fromPort = int64Of(v); break;
        case Key::IpAddr: m_toHost = sharedTextOf(v); break;
        case Key::OutboundMode: m_outboundMode = sharedTextOf(v); break;
        case Key::RuleInfo: m_ruleInfo = sharedTextOf(v); break;
        case Key::PolicyName: m_policyName = sharedTextOf(v); break;
        case Key::SelectedPolicyName: m_selectedPolicyName = sharedTextOf(v); break;
        case Key::ChainPath: chain = sharedTextOf(v); break;
        case Key::DnsSource: m_dnsSource = sharedTextOf(v); break;
        case Key::Rx: m_rx = int64Of(v); break;
        case Key::Tx: m_tx = int64Of(v); break;
        case Key::RxSpeed: m_rx_speed = int64Of(v); break;
        case Key::TxSpeed: m_tx_speed = int64Of(v); break;
        case Key::RxMaxSpeed: m_rx_max_speed = int64Of(v); break;
        case Key::TxMaxSpeed: m_tx_max_speed = int64Of(v); break;
        case Key::Host: m_host = sharedTextOf(v); break;
        case Key::Port: m_port = int64Of(v); break;
        }
    }
    m_headers = packedHeaders<HeaderTexts>(headers);
    readDependentMembers(hits, hitCount, chain);
    refreshDerived();
    // What the header texts give is derived now; the texts themselves are in the element's text.
    m_headers = HeaderTexts();
    m_headersInSource = true;
}

ZVTunnelInfo::HeaderTexts ZVTunnelInfo::headersOfSource() const {
    static_assert(SlotHeaderString == 0 && SlotModifiedHeaderString == 1 && SlotResponseHeader == 2 &&
                      SlotSSLHeaderString == 3 && SlotSSLModifiedHeaderString == 4 &&
                      SlotSSLResponseHeader == 5 && SlotCount == kHeaderKeys.size(),
                  "the header slots follow kHeaderKeys");
    // A parser of its own: the thread's reading one may hold a document still being read, and
    // this one lets go of its buffers once done.
    simdjson::dom::parser parser;
    simdjson::dom::object members;
    if (parser.parse(m_sourceJson.constData(), size_t(m_sourceJson.size())).get(members))
        return HeaderTexts();
    HeaderElements headers;
    for (const simdjson::dom::key_value_pair member : members) {
        const auto found = keys().find(member.key);
        if (found != keys().end() && headerIndexOf(found->second) < headers.size())
            headers[headerIndexOf(found->second)] = member.value;
    }
    return packedHeaders<HeaderTexts>(headers);
}

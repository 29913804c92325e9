#pragma once

#include "engine/model/ZVModelTypes.h"
#include "engine/model/ZVPackedTexts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ZVProcessInfo;

// The phase durations of one connection, in seconds; -1 where the phase was not measured.
struct ZVTunnelPhases {
    double proxyReadyCost = -1;
    double dnsResolveCost = -1;
    double ruleCost = -1;
    double remoteReadyCost = -1;
    double activeDuration = -1;
    bool ruleBeforeDNS = false;  // the rule was found before the lookup finished, or without one
};

// Field with a read operation of its name and a write operation setName(). Every write refreshes
// the derived values kept with the record.
#define ZV_TUNNEL_FIELD(Type, name, Setter)                                                    \
public:                                                                                        \
    const Type& name() const { return m_##name; }                                              \
    void Setter(const Type& value) {                                                           \
        m_##name = value;                                                                      \
        refreshDerived();                                                                      \
    }                                                                                          \
                                                                                               \
private:                                                                                       \
    Type m_##name{};

// A header text, kept with the record's others (see headers()); read as a copy.
#define ZV_TUNNEL_HEADER(name, Setter, slot)                                                   \
public:                                                                                        \
    QString name() const { return headers().text(slot); }                                      \
    void Setter(const QString& value) { setHeader(slot, value); }

// One captured connection as the engine reports it. Records are shared (ZVTunnelInfoPtr) and
// identified by object, never compared by value; the lists merge them by id_(). A record is built
// once from the engine's JSON; the processer afterwards sets only filterKey. The values that the
// filter and the tables read on every refresh (header blocks, method, path, content type, code,
// address texts) are worked out when the record is built or written, not on each call.
class ZVTunnelInfo {
public:
    // A record from the engine's JSON text, or null when the text is not one JSON object.
    static std::shared_ptr<ZVTunnelInfo> initWithJSONString(const QString& json, double initTime);
    static std::shared_ptr<ZVTunnelInfo> initWithJSONString(const QByteArray& utf8, double initTime);
    // A record from an object the packet layer already parsed; rawData() is then its compact
    // JSON text, made when first asked for.
    static std::shared_ptr<ZVTunnelInfo> initWithJSONObject(const QJsonObject& object,
                                                             double initTime);
    // A record read in one pass from the JSON text of one list element, which keeps that text
    // (sourceJson()); rawData() is then its compact JSON text, made when first asked for. The
    // text must be valid JSON as a whole packet read already proved it; null when it is not an
    // object.
    static std::shared_ptr<ZVTunnelInfo> initWithJSONElement(QByteArrayView json, double initTime);

    ZVTunnelInfo(const ZVTunnelInfo&) = delete;
    ZVTunnelInfo& operator=(const ZVTunnelInfo&) = delete;

    ZV_TUNNEL_FIELD(qint64, id_, setId_)
    ZV_TUNNEL_FIELD(qint64, endId_, setEndId_)
    ZV_TUNNEL_FIELD(ZVTunnelType, type, setType)
    ZV_TUNNEL_FIELD(ZVTunnelCloseReason, closeReason, setCloseReason)
    ZV_TUNNEL_FIELD(double, t_start, setT_start)
    ZV_TUNNEL_FIELD(double, t_server_ready, setT_server_ready)
    ZV_TUNNEL_FIELD(double, t_dns_resolved, setT_dns_resolved)
    ZV_TUNNEL_FIELD(double, t_rule_found, setT_rule_found)
    ZV_TUNNEL_FIELD(double, t_proxy_ready, setT_proxy_ready)
    ZV_TUNNEL_FIELD(double, t_close, setT_close)
    ZV_TUNNEL_FIELD(double, t_end, setT_end)
    ZV_TUNNEL_HEADER(headerString, setHeaderString, SlotHeaderString)
    ZV_TUNNEL_FIELD(bool, headerModified, setHeaderModified)
    ZV_TUNNEL_HEADER(modifiedHeaderString, setModifiedHeaderString, SlotModifiedHeaderString)
    ZV_TUNNEL_HEADER(responseHeader, setResponseHeader, SlotResponseHeader)
    ZV_TUNNEL_FIELD(QString, responseCode, setResponseCode)
    ZV_TUNNEL_FIELD(bool, responseModified, setResponseModified)
    ZV_TUNNEL_FIELD(QString, SSLHost, setSSLHost)
    ZV_TUNNEL_HEADER(SSLHeaderString, setSSLHeaderString, SlotSSLHeaderString)
    ZV_TUNNEL_FIELD(bool, SSLHeaderModified, setSSLHeaderModified)
    ZV_TUNNEL_HEADER(SSLModifiedHeaderString, setSSLModifiedHeaderString, SlotSSLModifiedHeaderString)
    ZV_TUNNEL_HEADER(SSLResponseHeader, setSSLResponseHeader, SlotSSLResponseHeader)
    ZV_TUNNEL_FIELD(QString, SSLResponseCode, setSSLResponseCode)
    ZV_TUNNEL_FIELD(bool, SSLResponseModified, setSSLResponseModified)
    ZV_TUNNEL_FIELD(bool, hasReceive, setHasReceive)
    ZV_TUNNEL_FIELD(bool, hasSend, setHasSend)
    ZV_TUNNEL_FIELD(bool, bodyModified, setBodyModified)
    // Rules that fired on this connection, dictionaries with "kind", "rule", "action" and
    // "direction"; empty when the engine listed none.
    ZV_TUNNEL_FIELD(QList<QJsonObject>, rewriteHits, setRewriteHits)
    ZV_TUNNEL_FIELD(qint64, rewriteHitCount, setRewriteHitCount)
    ZV_TUNNEL_FIELD(QString, processName, setProcessName)
    ZV_TUNNEL_FIELD(qint64, processId, setProcessId)  // "processIdentifier"
    ZV_TUNNEL_FIELD(QString, bundleIdentifier, setBundleIdentifier)
    ZV_TUNNEL_FIELD(QString, processPath, setProcessPath)
    ZV_TUNNEL_FIELD(QString, fromHost, setFromHost)
    ZV_TUNNEL_FIELD(qint64, fromPort, setFromPort)
    ZV_TUNNEL_FIELD(QString, toHost, setToHost)  // "ipAddr"
    ZV_TUNNEL_FIELD(QString, outboundMode, setOutboundMode)
    ZV_TUNNEL_FIELD(QString, ruleInfo, setRuleInfo)
    ZV_TUNNEL_FIELD(QString, policyName, setPolicyName)
    ZV_TUNNEL_FIELD(QString, selectedPolicyName, setSelectedPolicyName)
    ZV_TUNNEL_FIELD(QString, chainPath, setChainPath)
    ZV_TUNNEL_FIELD(QString, dnsSource, setDnsSource)
    ZV_TUNNEL_FIELD(qint64, rx, setRx)
    ZV_TUNNEL_FIELD(qint64, tx, setTx)
    ZV_TUNNEL_FIELD(qint64, rx_speed, setRx_speed)
    ZV_TUNNEL_FIELD(qint64, tx_speed, setTx_speed)
    ZV_TUNNEL_FIELD(qint64, rx_max_speed, setRx_max_speed)
    ZV_TUNNEL_FIELD(qint64, tx_max_speed, setTx_max_speed)
    ZV_TUNNEL_FIELD(QString, host, setHost)
    ZV_TUNNEL_FIELD(qint64, port, setPort)
    ZV_TUNNEL_FIELD(QString, processIconPath, setProcessIconPath)  // nothing fills it yet

public:
    // The engine's start, seconds since 1970, as given to the parser.
    double initTime() const { return m_initTime; }
    // The JSON text the record was read from.
    QString rawData() const;
    void setRawData(const QString& text) { m_rawData = text; }
    // The element text a record read by initWithJSONElement() came from; empty otherwise.
    const QByteArray& sourceJson() const { return m_sourceJson; }
    // The key of the process row the record is filed under; null until the processer files it.
    const QString& filterKey() const { return m_filterKey; }
    void setFilterKey(const QString& key) { m_filterKey = key; }

    // Connection state and its texts.
    ZVTunnelStatus status() const;
    QString statusString() const;           // English, for the CSV export
    QString localizedStatusString() const;
    // Every text localizedStatusString() gives, for sizing the column that shows it.
    static QStringList allLocalizedStatusStrings();
    QString closeReasonString() const;      // English
    QString localizedCloseReasonString() const;
    // initTime + t_start to the nearest millisecond; invalid for times beyond any clock.
    QDateTime startTime() const;
    // Seconds the connection lasted, or has lasted so far by this computer's clock; never negative.
    double duration() const;
    QString method() const;  // protocol name of type()
    // The HTTP status code, -1 without one; the decrypted code wins over the plain one.
    qint64 code() const { return m_code; }

    bool isMitMIntercepted() const { return !m_SSLHost.isEmpty(); }
    bool isRequestHeaderModified() const { return m_headerModified || m_SSLHeaderModified; }
    bool isResponseHeaderModified() const { return m_responseModified || m_SSLResponseModified; }
    bool isHeaderModified() const { return isRequestHeaderModified() || isResponseHeaderModified(); }
    bool isBodyModified() const { return m_bodyModified; }

    bool hasRewriteHits() const { return !m_rewriteHits.isEmpty() || m_rewriteHitCount > 0; }
    bool isMocked() const;
    bool hasNonMockRewriteHits() const;
    QStringList rewriteHitDescriptions() const;

    std::optional<QString> iconKey() const;
    QString processTitle() const;
    QString processDetailTitle() const;
    // Made when asked for: the client's port makes it a text of its own in every record.
    QString fromString() const;
    const QString& serverString() const { return m_serverString; }
    // A new sidebar row for this record's client.
    std::shared_ptr<ZVProcessInfo> processInfo() const;
    // Bodies are fetched separately; these stay empty.
    QString requestDataString() const { return QStringLiteral(""); }
    QString responseDataString() const { return QStringLiteral(""); }

    // HTTP views.
    // The first line of a header text, blanks and tabs trimmed; any line break ends it.
    static QString _firstLineOfHeader(QStringView header);
    // The header text that stands for the request (decrypted and rewritten forms first), or null.
    QString requestHeaderBlock() const { return blockText(m_requestSlot); }
    // The response header text matching the request's side, or null.
    QString responseHeaderBlock() const { return blockText(m_responseSlot); }
    // Made when asked for: thousands of kept records need no copy of it.
    QString _requestLine() const;
    // The request method in upper case when it is a known one, else null.
    const QString& httpMethod() const { return m_httpMethod; }
    // The request target as a path with query, else null (authority and asterisk targets).
    const QString& path() const { return m_path; }
    QString urlString() const;
    // The header texts under their localized titles, for display.
    QString requestHeaderString() const;
    QString responseHeaderString() const;
    // The response content type in lower case, or empty; the plain response is read first.
    const QString& responseContentType() const { return m_contentType; }

    ZVTunnelPhases phases() const;
    QList<ZVStyledRun> timeAttributedString() const;

private:
    // Only the record's own makers construct it, in one allocation with its shared count.
    struct Made {
        explicit Made() = default;
    };

public:
    explicit ZVTunnelInfo(Made) {}

private:
    // The header texts, as the slots of m_headers.
    enum HeaderSlot : qint8 {
        NoHeader = -1,
        SlotHeaderString,
        SlotModifiedHeaderString,
        SlotResponseHeader,
        SlotSSLHeaderString,
        SlotSSLModifiedHeaderString,
        SlotSSLResponseHeader,
        SlotCount,
    };
    using HeaderTexts = zd::model::ZVPackedTexts<SlotCount>;

    static std::shared_ptr<ZVTunnelInfo> make(double initTime);
    void setHeader(HeaderSlot slot, const QString& value);
    QString blockText(HeaderSlot slot) const { return slot == NoHeader ? QString() : headers().text(slot); }
    // The header texts: those kept, or read again from the element text the record came from.
    HeaderTexts headers() const;
    HeaderTexts headersOfSource() const;
    // A record read from `object`, without its text.
    static std::shared_ptr<ZVTunnelInfo> fromObject(const QJsonObject& object, double initTime);
    void readObject(const QJsonObject& object);
    // `members` is the element's parsed object (ZVTunnelInfoReader.cpp keeps the reader's type).
    void readMembers(const void* members);
    void readDependentMembers(const QJsonValue& hits, const QJsonValue& hitCount, const QString& chainText);
    void refreshDerived();
    void refreshHttpViews();

    double m_initTime = 0;
    QString m_rawData;
    QJsonObject m_source;  // for a record made from an object: rawData() is made from it
    QByteArray m_sourceJson;  // for a record read from an element: rawData() is made from it
    QString m_filterKey;

    // Empty while m_headersInSource: a record read from an element finds its header texts in
    // that text, which it keeps anyway, and they are read only to be shown or exported.
    HeaderTexts m_headers;
    bool m_headersInSource = false;

    // Derived once per record (see refreshDerived).
    qint64 m_code = -1;
    HeaderSlot m_requestSlot = NoHeader;
    HeaderSlot m_responseSlot = NoHeader;
    QString m_serverString;
    QString m_httpMethod;
    QString m_path;
    QString m_contentType;
};

#undef ZV_TUNNEL_FIELD
#undef ZV_TUNNEL_HEADER

using ZVTunnelInfoPtr = std::shared_ptr<ZVTunnelInfo>;

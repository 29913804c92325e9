// The model records built from the engine's JSON: a connection, a UDP flow, a DNS entry and the
// traffic totals, each read from hostile text and then asked for everything the screens show.
//
// Input: one byte choosing the record (low two bits: connection, UDP flow, DNS entry, traffic
// totals; the next two bits the DNS entry's kind), then the JSON text.

#include "FuzzSupport.h"

#include "engine/model/LenientJson.h"
#include "engine/model/ZVDNSInfo.h"
#include "engine/model/ZVProcessInfo.h"
#include "engine/model/ZVTrafficInfo.h"
#include "engine/model/ZVTunnelFilter.h"
#include "engine/model/ZVTunnelInfo.h"
#include "engine/model/ZVUDPTunnelInfo.h"

#include <cstdint>

namespace {

// A fixed engine start, so that a run reads the same input the same way.
constexpr double kInitTime = 1.7e9;

void connection(const QByteArray& json)
{
    const ZVTunnelInfoPtr info = ZVTunnelInfo::initWithJSONString(json, kInitTime);
    if (!info)
        return;
    (void)info->rawData();
    (void)info->status();
    (void)info->statusString();
    (void)info->localizedStatusString();
    (void)info->closeReasonString();
    (void)info->localizedCloseReasonString();
    (void)info->startTime();
    (void)info->duration();
    (void)info->method();
    (void)info->isMocked();
    (void)info->hasNonMockRewriteHits();
    (void)info->rewriteHitDescriptions();
    (void)info->iconKey();
    (void)info->processTitle();
    (void)info->processDetailTitle();
    (void)info->urlString();
    (void)info->requestHeaderString();
    (void)info->responseHeaderString();
    (void)info->phases();
    (void)info->timeAttributedString();
    const std::shared_ptr<ZVProcessInfo> row = info->processInfo();
    zdfuzz::check(row != nullptr, "a connection gives no sidebar row");
    row->set_localIPs({QStringLiteral("127.0.0.1"), info->fromHost()});
    (void)row->title();
    (void)row->iconKey();

    ZVTunnelFilter filter;
    (void)filter.matchesTunnel(*info);
    filter.setMethods(ZVTunnelFilter::kMethodGET | ZVTunnelFilter::kMethodCONNECT);
    filter.setStatusCodes(ZVTunnelFilter::kStatus2xx | ZVTunnelFilter::kStatus5xx);
    filter.setContentTypes(ZVTunnelFilter::kContentJSON | ZVTunnelFilter::kContentBinary);
    filter.setTrafficStatuses(ZVTunnelFilter::kTrafficCompleted);
    filter.setHostPattern(info->host().left(3));
    filter.setMinDuration(0.5);
    filter.setMaxSize(1 << 20);
    filter.setOnlyModified(true);
    (void)filter.matchesTunnel(*info);
}

void udpFlow(const QString& json)
{
    const ZVUDPTunnelInfoPtr info = ZVUDPTunnelInfo::initWithJSONString(json, kInitTime);
    if (!info)
        return;
    (void)info->startTime();
    (void)info->localizedStatusString();
    (void)info->statusString();
    (void)info->fromString();
    (void)info->clientString();
    (void)info->serverString();
    (void)info->iconKey();
}

void dnsEntry(const QString& json, ZVDNSType type)
{
    const ZVDNSInfoPtr info = ZVDNSInfo::initWithJSONString(json, type);
    if (!info)
        return;
    (void)info->ipsString();
    (void)info->localizedTypeString();
    (void)info->typeString();
}

void trafficTotals(const QByteArray& json)
{
    const std::optional<QJsonObject> object = zd::json::parseObject(json);
    if (!object)
        return;
    const ZVTrafficInfoPtr info = ZVTrafficInfo::initWithDictionary(*object);
    zdfuzz::check(info != nullptr, "traffic totals from an object give no record");
    const QList<ZVTrafficPolicyInfo> policies = info->policies();
    for (qsizetype i = 1; i < policies.size(); ++i)
        zdfuzz::check(policies[i - 1].rx >= policies[i].rx, "policies are not sorted by rx");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    if (size < 1)
        return 0;
    const QByteArray json = zdfuzz::viewOf(data + 1, size - 1).toByteArray();
    switch (data[0] & 3) {
    case 0:
        connection(json);
        break;
    case 1:
        udpFlow(QString::fromUtf8(json));
        break;
    case 2: {
        const ZVDNSType types[] = {ZVDNSType::Config, ZVDNSType::System, ZVDNSType::Dynamic,
                                   ZVDNSType::Dynamic};
        dnsEntry(QString::fromUtf8(json), types[(data[0] >> 2) & 3]);
        break;
    }
    default:
        trafficTotals(json);
        break;
    }
    return 0;
}

/*
 * Turns each engine operation into one packet: every method funnels through send(), which takes an
 * identifier from id_(), sets the command number and optional JSON data, and hands the packet to
 * sendPacket(). Each operation has a fixed command number. All history queries share command 8 and
 * are told apart by the "cmd" key inside their data, and both recent-process queries share 9.
 * Operations with nothing to add send no data at all rather than an empty object.
 */
#include "link/client/ZVComTransport.h"

#include <QJsonObject>

void ZVComTransport::send(quint64 cmd, const std::optional<QJsonObject>& data)
{
    // Each call of send() takes exactly one identifier, whichever operation called it, and the
    // packet is built around it.
    YKComPacket packet = YKComPacket::initWithId(id_());
    packet.setCmd(cmd);
    // An absent optional leaves the packet's data unset; it never turns into an empty object.
    if (data)
        packet.setData(data);
    sendPacket(packet);
}

void ZVComTransport::requestInfo() { send(1); }
void ZVComTransport::requestConfiguration() { send(2); }
void ZVComTransport::requestCurrentTunnels() { send(7); }
void ZVComTransport::requestHistoryTunnels() { send(8); }

void ZVComTransport::requestHistoryTunnelLastCount(qint64 count)
{
    // Same command as requestHistoryTunnels(); the "cmd" key in the data picks the kind of history
    // query, and this overload adds only "count", the two-argument one also "before".
    send(8, QJsonObject{{"cmd", "last_count"}, {"count", count}});
}

void ZVComTransport::requestHistoryTunnelLastCount(qint64 count, qint64 beforeId)
{
    send(8, QJsonObject{{"cmd", "last_count"}, {"count", count}, {"before", beforeId}});
}

void ZVComTransport::requestHistoryTunnelStartId(qint64 from, qint64 endId)
{
    // `endId` goes out under the key "to", matching the "from_to" query name.
    send(8, QJsonObject{{"cmd", "from_to"}, {"from", from}, {"to", endId}});
}

void ZVComTransport::requestHistoryTunnelStartIdCount(qint64 from, qint64 count)
{
    send(8, QJsonObject{{"cmd", "from_count"}, {"from", from}, {"count", count}});
}

// Shares the "from_to_last" query with the three-argument overload below, which adds "before" and
// "count"; this one sends only "from".
void ZVComTransport::requestHistoryTunnelStartId(qint64 from)
{
    send(8, QJsonObject{{"cmd", "from_to_last"}, {"from", from}});
}

void ZVComTransport::requestHistoryTunnelStartId(qint64 from, qint64 beforeId, qint64 count)
{
    send(8, QJsonObject{{"cmd", "from_to_last"}, {"from", from}, {"before", beforeId}, {"count", count}});
}

void ZVComTransport::requestRecentProcesses() { send(9); }

void ZVComTransport::requestRecentProcessesAfter(const std::optional<QString>& cursor, qint64 count)
{
    // "count" is always present; "cursor" is left out entirely when absent, not sent as null or an
    // empty string.
    QJsonObject d{{"count", count}};
    if (cursor)
        d.insert("cursor", *cursor);
    send(9, d);
}

void ZVComTransport::requestTrafficInfo() { send(12); }

void ZVComTransport::requestIcon(const QString& bundleId)
{
    // Nothing to ask for: no packet, and no identifier spent on it.
    if (bundleId.isEmpty())
        return;
    send(19, QJsonObject{{"bundleId", bundleId}});
}

void ZVComTransport::changeOutboundMode(qint64 mode) { send(4, QJsonObject{{"mode", mode}}); }
// The switches share one shape, {"switch": on}, each under a command number of its own: 10, 11,
// 14, 15 and 22.
void ZVComTransport::changeTrafficRecord(bool on) { send(10, QJsonObject{{"switch", on}}); }
void ZVComTransport::changeMitMEnable(bool on) { send(11, QJsonObject{{"switch", on}}); }
void ZVComTransport::changeAutoPushTunnel(bool on) { send(14, QJsonObject{{"switch", on}}); }
void ZVComTransport::changeAutoPushDNS(bool on) { send(15, QJsonObject{{"switch", on}}); }
void ZVComTransport::changeAutoPushUDP(bool on) { send(22, QJsonObject{{"switch", on}}); }
void ZVComTransport::requestDNSRecords() { send(13); }
void ZVComTransport::purgeDNSRecords() { send(16); }

void ZVComTransport::removeDNSRecordOfDomain(const QString& domain)
{
    send(17, QJsonObject{{"domain", domain}});
}

// Tunnel commands name their key "tunnel_id", unlike the rule commands below, which use "id".
void ZVComTransport::closeTunnel(qint64 tunnelId) { send(18, QJsonObject{{"tunnel_id", tunnelId}}); }

void ZVComTransport::getTunnelRequestData(qint64 tunnelId)
{
    send(20, QJsonObject{{"tunnel_id", tunnelId}});
}

void ZVComTransport::getTunnelResponseData(qint64 tunnelId)
{
    send(21, QJsonObject{{"tunnel_id", tunnelId}});
}

// Each rule list uses four consecutive commands: list, add, remove, clear. MitM hosts use 70 to 73
// and remove by host text; header rewrites 80 to 83, body rewrites 90 to 93, mock rules 104 to 107
// and URL rewrites 108 to 111 remove by numeric id.
void ZVComTransport::requestMitMHosts() { send(70); }
void ZVComTransport::addMitMHost(const QString& host) { send(71, QJsonObject{{"host", host}}); }
void ZVComTransport::removeMitMHost(const QString& host) { send(72, QJsonObject{{"host", host}}); }
void ZVComTransport::clearMitMHosts() { send(73); }
void ZVComTransport::requestHeaderRewrites() { send(80); }
void ZVComTransport::addHeaderRewrite(const QString& rule) { send(81, QJsonObject{{"rule", rule}}); }
void ZVComTransport::removeHeaderRewriteById(qint64 ruleId) { send(82, QJsonObject{{"id", ruleId}}); }
void ZVComTransport::clearHeaderRewrites() { send(83); }
void ZVComTransport::requestBodyRewrites() { send(90); }
void ZVComTransport::addBodyRewrite(const QString& rule) { send(91, QJsonObject{{"rule", rule}}); }
void ZVComTransport::removeBodyRewriteById(qint64 ruleId) { send(92, QJsonObject{{"id", ruleId}}); }
void ZVComTransport::clearBodyRewrites() { send(93); }
void ZVComTransport::requestMockRules() { send(104); }
void ZVComTransport::addMockRule(const QString& rule) { send(105, QJsonObject{{"rule", rule}}); }
void ZVComTransport::removeMockRuleById(qint64 ruleId) { send(106, QJsonObject{{"id", ruleId}}); }
void ZVComTransport::clearMockRules() { send(107); }
void ZVComTransport::requestURLRewrites() { send(108); }
void ZVComTransport::addURLRewrite(const QString& rule) { send(109, QJsonObject{{"rule", rule}}); }
void ZVComTransport::removeURLRewriteById(qint64 ruleId) { send(110, QJsonObject{{"id", ruleId}}); }
void ZVComTransport::clearURLRewrites() { send(111); }

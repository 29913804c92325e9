#pragma once

#include "link/client/YKComPacket.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The engine's request and change commands. Each operation builds one packet with the next
// identifier, fills its command number and data, and hands it to sendPacket(), which decides
// whether it goes out (a client sends only once established). The operations are virtual so that a
// stand-in transport can intercept any of them; the defaults build the packets the engine expects.
class ZVComTransport {
public:
    virtual ~ZVComTransport() = default;

    // Takes the next packet identifier; every built packet takes one, sent or not.
    virtual qint64 id_() = 0;
    virtual void sendPacket(const YKComPacket& packet) = 0;

    virtual void requestInfo();
    virtual void requestConfiguration();
    virtual void requestCurrentTunnels();
    virtual void requestHistoryTunnels();
    virtual void requestHistoryTunnelLastCount(qint64 count);
    virtual void requestHistoryTunnelLastCount(qint64 count, qint64 beforeId);
    virtual void requestHistoryTunnelStartId(qint64 from, qint64 endId);
    virtual void requestHistoryTunnelStartIdCount(qint64 from, qint64 count);
    virtual void requestHistoryTunnelStartId(qint64 from);
    virtual void requestHistoryTunnelStartId(qint64 from, qint64 beforeId, qint64 count);
    virtual void requestRecentProcesses();
    virtual void requestRecentProcessesAfter(const std::optional<QString>& cursor, qint64 count);
    virtual void requestTrafficInfo();
    virtual void requestIcon(const QString& bundleId);
    virtual void changeOutboundMode(qint64 mode);
    virtual void changeTrafficRecord(bool on);
    virtual void changeMitMEnable(bool on);
    virtual void changeAutoPushTunnel(bool on);
    virtual void changeAutoPushDNS(bool on);
    virtual void changeAutoPushUDP(bool on);
    virtual void requestDNSRecords();
    virtual void purgeDNSRecords();
    virtual void removeDNSRecordOfDomain(const QString& domain);
    virtual void closeTunnel(qint64 tunnelId);
    virtual void getTunnelRequestData(qint64 tunnelId);
    virtual void getTunnelResponseData(qint64 tunnelId);
    virtual void requestMitMHosts();
    virtual void addMitMHost(const QString& host);
    virtual void removeMitMHost(const QString& host);
    virtual void clearMitMHosts();
    virtual void requestHeaderRewrites();
    virtual void addHeaderRewrite(const QString& rule);
    virtual void removeHeaderRewriteById(qint64 ruleId);
    virtual void clearHeaderRewrites();
    virtual void requestBodyRewrites();
    virtual void addBodyRewrite(const QString& rule);
    virtual void removeBodyRewriteById(qint64 ruleId);
    virtual void clearBodyRewrites();
    virtual void requestMockRules();
    virtual void addMockRule(const QString& rule);
    virtual void removeMockRuleById(qint64 ruleId);
    virtual void clearMockRules();
    virtual void requestURLRewrites();
    virtual void addURLRewrite(const QString& rule);
    virtual void removeURLRewriteById(qint64 ruleId);
    virtual void clearURLRewrites();

private:
    void send(quint64 cmd, const std::optional<QJsonObject>& data = std::nullopt);
};

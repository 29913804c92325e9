#pragma once

#include "engine/model/ZVTunnelInfo.h"

#include <QTest>

#include <bit>

// Every value of two connection records side by side, for the tests that read one record in two
// ways: texts with their null-ness, seconds bit for bit.
namespace zd::test {

// Empty when the records agree, else the first value in which they differ.
inline QByteArray tunnelDifference(const ZVTunnelInfo& a, const ZVTunnelInfo& b) {
#define ZD_SAME(expr)                                                                              \
    if (!((a.expr) == (b.expr)))                                                                   \
        return QByteArrayLiteral(#expr);
#define ZD_SAME_TEXT(expr)                                                                         \
    if (a.expr != b.expr || a.expr.isNull() != b.expr.isNull())                                    \
        return QByteArrayLiteral(#expr) + ": " + a.expr.toUtf8() + " / " + b.expr.toUtf8();
#define ZD_SAME_SECONDS(expr)                                                                      \
    if (std::bit_cast<quint64>(a.expr) != std::bit_cast<quint64>(b.expr))                          \
        return QByteArrayLiteral(#expr) + ": " + QByteArray::number(a.expr) + " / " +               \
               QByteArray::number(b.expr);
    ZD_SAME(id_()) ZD_SAME(endId_()) ZD_SAME(type()) ZD_SAME(closeReason())
    ZD_SAME_SECONDS(t_start()) ZD_SAME_SECONDS(t_server_ready()) ZD_SAME_SECONDS(t_dns_resolved())
    ZD_SAME_SECONDS(t_rule_found()) ZD_SAME_SECONDS(t_proxy_ready()) ZD_SAME_SECONDS(t_close())
    ZD_SAME_SECONDS(t_end()) ZD_SAME_SECONDS(initTime())
    ZD_SAME_TEXT(headerString()) ZD_SAME(headerModified()) ZD_SAME_TEXT(modifiedHeaderString())
    ZD_SAME_TEXT(responseHeader()) ZD_SAME_TEXT(responseCode()) ZD_SAME(responseModified())
    ZD_SAME_TEXT(SSLHost()) ZD_SAME_TEXT(SSLHeaderString()) ZD_SAME(SSLHeaderModified())
    ZD_SAME_TEXT(SSLModifiedHeaderString()) ZD_SAME_TEXT(SSLResponseHeader())
    ZD_SAME_TEXT(SSLResponseCode()) ZD_SAME(SSLResponseModified()) ZD_SAME(hasReceive())
    ZD_SAME(hasSend()) ZD_SAME(bodyModified()) ZD_SAME(rewriteHits()) ZD_SAME(rewriteHitCount())
    ZD_SAME_TEXT(processName()) ZD_SAME(processId()) ZD_SAME_TEXT(bundleIdentifier())
    ZD_SAME_TEXT(processPath()) ZD_SAME_TEXT(fromHost()) ZD_SAME(fromPort()) ZD_SAME_TEXT(toHost())
    ZD_SAME_TEXT(outboundMode()) ZD_SAME_TEXT(ruleInfo()) ZD_SAME_TEXT(policyName())
    ZD_SAME_TEXT(selectedPolicyName()) ZD_SAME_TEXT(chainPath()) ZD_SAME_TEXT(dnsSource())
    ZD_SAME(rx()) ZD_SAME(tx()) ZD_SAME(rx_speed()) ZD_SAME(tx_speed()) ZD_SAME(rx_max_speed())
    ZD_SAME(tx_max_speed()) ZD_SAME_TEXT(host()) ZD_SAME(port()) ZD_SAME_TEXT(processIconPath())
    ZD_SAME(code()) ZD_SAME_TEXT(fromString()) ZD_SAME_TEXT(serverString())
    ZD_SAME_TEXT(requestHeaderBlock()) ZD_SAME_TEXT(responseHeaderBlock()) ZD_SAME_TEXT(_requestLine())
    ZD_SAME_TEXT(httpMethod()) ZD_SAME_TEXT(path()) ZD_SAME_TEXT(responseContentType())
    // rawData() is left out: a record read from a string keeps that string as it was written.
#undef ZD_SAME
#undef ZD_SAME_TEXT
#undef ZD_SAME_SECONDS
    return {};
}

} // namespace zd::test

#pragma once

#include <QString>

// The model notifications of a board's data processer, posted on zd::NotificationCenter's default
// centre, always on the main thread.
//
// Sender and user info: the model notifications name no sender (nullptr) and carry no user info,
// so every board's screens reload from their own processer when any processer changes. The
// notifications that belong to one board carry its identity:
//   - kZQServerErrorReceived: sender = the board's body store (ZVBodyStore*); user info "cmd" and
//     "code" (qint64), "message" (QString), "tunnel_id" (qint64, only when the engine's reply
//     named one) and "manager" (the same body store, as a void* QVariant).
//   - kZQDumpRequestReceived / kZQDumpResponseReceived: sender = the body store; user info
//     "manager" (void*) and "id" (qint64, the record id).
//   - kZVRuntimeRulesCleared: sender = the processer (ZVDataProcesser*); user info "family"
//     (QString: "mitm", "header", "body", "mock" or "url") and "count" (quint64, the number of
//     rules this board added in this run that a fresh list no longer holds).
// Observers register for every sender and compare "manager" (or the sender) with their own
// board's store.

inline const QString kZQCurrentTunnelRefreshed = QStringLiteral("kZQCurrentTunnelRefreshed");
inline const QString kZQCurrentTunnelTruncated = QStringLiteral("kZQCurrentTunnelTruncated");
inline const QString kZQRecentTunnelRefreshed = QStringLiteral("kZQRecentTunnelRefreshed");
inline const QString kZQRecentTunnelPageLoaded = QStringLiteral("kZQRecentTunnelPageLoaded");
inline const QString kZQFilterStringChanged = QStringLiteral("kZQFilterStringChanged");
inline const QString kZQTrafficInfoUpdated = QStringLiteral("kZQTrafficInfoUpdated");
inline const QString kZQMitMStateChanged = QStringLiteral("kZQMitMStateChanged");
inline const QString kZQRecorderStateChanged = QStringLiteral("kZQRecorderStateChanged");
inline const QString kZQMitMHostsRefreshed = QStringLiteral("kZQMitMHostsRefreshed");
inline const QString kZQHeaderRewriteRefreshed = QStringLiteral("kZQHeaderRewriteRefreshed");
inline const QString kZQBodyRewriteRefreshed = QStringLiteral("kZQBodyRewriteRefreshed");
inline const QString kZQMockRulesRefreshed = QStringLiteral("kZQMockRulesRefreshed");
inline const QString kZQURLRewriteRefreshed = QStringLiteral("kZQURLRewriteRefreshed");
inline const QString kZQDNSRefreshed = QStringLiteral("kZQDNSRefreshed");
inline const QString kZQUDPRefreshed = QStringLiteral("kZQUDPRefreshed");
inline const QString kZQServerErrorReceived = QStringLiteral("kZQServerErrorReceived");
inline const QString kZQDumpRequestReceived = QStringLiteral("dump_request_receive");
inline const QString kZQDumpResponseReceived = QStringLiteral("dump_response_receive");
inline const QString kZVRuntimeRulesCleared = QStringLiteral("kZVRuntimeRulesCleared");

#pragma once

#include "engine/model/ZVDNSInfo.h"
#include "engine/model/ZVProcessInfo.h"
#include "engine/model/ZVTrafficInfo.h"
#include "engine/model/ZVTunnelFilter.h"
#include "engine/model/ZVTunnelInfo.h"
#include "engine/model/ZVUDPTunnelInfo.h"
#include "engine/processer/ZVBodyStore.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "engine/processer/ZVRuntimeRules.h"
#include "link/client/ZVComTransportReceiver.h"
#include "platform/Queue.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>
#include <memory>
#include <mutex>
#include <optional>

class ZVBoardConnection;
class ZVComMessage;
class ZVComTransport;
struct ZVListElement;

namespace zd {
class Timer;
}

// One traffic sample of the speed chart: bytes received and sent since the previous totals.
struct ZVTrafficSample {
    double timestamp = 0;
    qint64 rx_speed = 0;
    qint64 tx_speed = 0;
};

// The whole state of one board: the engine connection, the once-a-second polling, the model lists
// built from the engine's replies, the switches, the traffic samples and the recorded bodies.
// Every change is announced by a notification (ZVDataProcesserNotifications.h).
//
// Threads. The screens call every public operation on the main thread and read the lists there.
// The receiver callbacks, processPacket() and all parsing run on the connection's delivering
// queue; every list change and every model notification is a "main step", run in reply order on
// the main thread. Timer ticks, the delayed history request, history page time-outs and icon
// request pacing run on the global default queue. Nothing the processer schedules keeps it alive.
//
// Split by concern: ZVDataProcesserConnection.cpp (connection, polling, requests, icon pacing),
// ZVDataProcesserDispatch.cpp (replies to records), ZVDataProcesserLists.cpp (list changes),
// ZVDataProcesserRules.cpp (the interception rule lists and the rules this board added).
class ZVDataProcesser : public ZVComTransportReceiver,
                        public std::enable_shared_from_this<ZVDataProcesser> {
public:
    enum ConnectStatus : quint64 { StatusConnecting = 0, StatusConnected = 1, StatusEnded = 2 };

    static constexpr int kRecentLimit = 5000;
    static constexpr int kUDPLimit = 5000;
    static constexpr int kTrafficSampleLimit = 60;
    // Bounds of one chunked snapshot (replies 53 and 55) while it is gathered: twice the lists'
    // caps in records, and the JSON text of that many generous records. A snapshot that outgrows
    // either is dropped whole; the engine's next one applies as usual.
    static constexpr qsizetype kSnapshotRecordLimit = 2 * qsizetype(kUDPLimit);
    static constexpr qsizetype kSnapshotByteLimit = 64 * 1024 * 1024;
    static constexpr qint64 kHistoryPageCount = 100;
    static constexpr std::chrono::milliseconds kRefreshInterval{1000};
    static constexpr std::chrono::milliseconds kRefreshLeeway{100};
    static constexpr std::chrono::milliseconds kHistoryFollowUpDelay{500};
    static constexpr std::chrono::milliseconds kIconRequestSpacing{250};
    static constexpr std::chrono::seconds kIconRequestInterval{60};
    // A page of older history that gets no reply in this time no longer blocks paging.
    static constexpr std::chrono::seconds kHistoryPageTimeout{15};

    using ConnectCompleteBlock = std::function<void()>;
    using DisconnectBlock = std::function<void(const std::optional<QString>& message)>;
    using HandshakeFailBlock = std::function<void(const QString& text)>;
    using DumpCompletion = std::function<void(const std::optional<QByteArray>& data)>;

    static std::shared_ptr<ZVDataProcesser> create();
    ~ZVDataProcesser() override;
    ZVDataProcesser(const ZVDataProcesser&) = delete;
    ZVDataProcesser& operator=(const ZVDataProcesser&) = delete;

    // --- Connection (main thread) ---
    void setConnectCompleteBlock(ConnectCompleteBlock block);
    void setDisconnectBlock(DisconnectBlock block);
    void setHandshakeFailBlock(HandshakeFailBlock block);
    // Stops the connection held so far, keeps the new one, status 0, and starts it. A reconnect
    // is this call with the same connection; the lists stay.
    void connectWith(const std::shared_ptr<ZVBoardConnection>& connection);
    // Status 2, timer cancelled, connection stopped and released; lists and bodies stay.
    void disconnect();
    quint64 connectStatus() const { return m_connectStatus.load(); }
    std::shared_ptr<ZVBoardConnection> connection() const;
    // Where commands go; null without a connection.
    std::shared_ptr<ZVComTransport> clientManager() const;

    // --- ZVComTransportReceiver (delivering queue) ---
    void transportDidConnect() override;
    void transportDidReceiveCommand(qint64 cmd, qint64 identifier, qint64 code,
                                    const std::optional<QString>& message,
                                    const std::optional<QJsonObject>& data) override;
    // Keeps the data's text of the packet (read as text in processListText).
    void transportDidReceivePacket(const YKComPacket& packet) override;
    void transportDidDisconnectWithMessage(const std::optional<QString>& message) override;
    void transportHandshakeDidFailWithCode(qint64 code, const std::optional<QString>& message) override;

    // --- Requests and switches (main thread) ---
    void refreshCurrentRecord();
    void reloadRecentRecord();
    void loadMoreRecentRecord();
    void cleanRecentRecord();
    void requestRecentRecordFromId(qint64 from);
    void refreshDNSRecord();
    void purgeDNSRecord();
    void removeDNSRecordOfDomain(const QString& domain);
    void autoDNSRefresh(bool on);
    void autoUDPRefresh(bool on);
    void requestCloseTunnel(qint64 tunnelId);
    void getTunnelRequestData(qint64 tunnelId);
    void getTunnelResponseData(qint64 tunnelId);
    void setMitmEnabled(bool on);
    void setRecorderEnabled(bool on);
    void setFilterString(const QString& text);
    void setTunnelFilter(const ZVTunnelFilter& filter);
    void setCurrentFilterBundleId(const QString& key);
    void setRecentFilterBundleId(const QString& key);
    void setUpdatesPaused(bool paused);
    bool isUpdatesPaused() const { return m_updatesPaused.load(); }
    // A Completed connection's body comes from the store when there, else it is asked for and the
    // completion is not called (the dump notification follows the reply). Any other connection is
    // asked for again and the completion gets what is stored now. Completions run on the main
    // queue, never inline.
    void getDumpDataOfTunnel(const ZVTunnelInfo& tunnel, bool request, DumpCompletion completion);

    // --- Interception rules (main thread; ZVDataProcesserRules.cpp) ---
    // Additions, removals and clears change only the running engine. An addition that went out
    // makes its rules this board's own from the first list asked for after it (a decrypted host:
    // from the first host list after it that shows the host). A change to a rule dictionary is
    // followed by a request for its list, sent from the main thread. A removal disowns first, so
    // its disappearance is never reported. Every list reply replaces its list and posts the
    // family's refreshed notification, after kZVRuntimeRulesCleared when own rules went missing.
    void refreshMitMHosts();
    void addMitMHost(const QString& host);
    // How the engine answered one addition of a decrypted host: with its host list after taking
    // it (the list may still lack the host), with a refusal, or not at all before the connection
    // ended.
    enum class MitMHostAnswer { Listed, Refused, Lost };
    using MitMHostAnswered = std::function<void(MitMHostAnswer answer, const QJsonArray& hosts)>;
    // An addition whose own answer runs `answered` on the main thread, after that answer's list
    // is stored. The engine answers a board's additions in the order they went out, so each
    // answer is matched to its addition, whatever other additions are in flight.
    void addMitMHost(const QString& host, MitMHostAnswered answered);
    void removeMitMHost(const QString& host);
    void clearMitMHosts();
    void refreshHeaderRewrites();
    void addHeaderRewriteRule(const QString& rule);
    void removeHeaderRewriteRule(qint64 ruleId);
    void clearHeaderRewriteRules();
    void refreshBodyRewrites();
    void addBodyRewriteRule(const QString& rule);
    void removeBodyRewriteRule(qint64 ruleId);
    void clearBodyRewriteRules();
    void refreshMockRules();
    void addMockRule(const QString& rule);
    void removeMockRule(qint64 ruleId);
    void clearMockRules();
    void refreshURLRewrites();
    void addURLRewriteRule(const QString& rule);
    void removeURLRewriteRule(qint64 ruleId);
    void clearURLRewriteRules();
    // The lists as the engine sent them (the arrays themselves).
    const QJsonArray& headerRewriteRules() const { return m_headerRewriteRules; }
    const QJsonArray& bodyRewriteRules() const { return m_bodyRewriteRules; }
    const QJsonArray& mockRules() const { return m_mockRules; }
    const QJsonArray& urlRewriteRules() const { return m_urlRewriteRules; }
    const ZVRuntimeRules& runtimeRules() const { return m_runtimeRules; }

    // The hash a live element's text is filed under for the next live list; a kept record is
    // found by it and then compared byte for byte. Tests put in one under which texts collide.
    // Set before the first live list arrives.
    using LiveTextHash = size_t (*)(QByteArrayView text);
    void setLiveTextHash(LiveTextHash hash) { m_liveTextHash = hash; }

    // --- Dispatch (delivering queue) ---
    void processPacket(const ZVComMessage& message);
    void applyCurrentTunnelSnapshot(const QJsonArray& elements);
    void applyIncrementalTunnels(const QJsonArray& elements);
    void handleErrorPacket(const ZVComMessage& message);
    static QString descriptionForErrorCode(qint64 code);

    // The engine's configuration text: names of the proxy groups marked hidden.
    static QSet<QString> hiddenGroupsFromConfiguration(const QString& configuration);
    static QStringList splitOutsideQuotes(const QString& text, QChar separator);
    static QString unquoteValue(const QString& text);

    // --- State for the screens (main thread) ---
    QList<ZVTunnelInfoPtr> currentTunnelInfos() const { return m_curTuns; }
    // Counts the changes of the live list: a screen tells by it whether a notification was its
    // own board's news (every board's processer posts the same notifications).
    quint64 currentListRevision() const { return m_curTunsRevision; }
    QList<ZVTunnelInfoPtr> recentTunnelInfos() const { return m_recTuns; }
    QList<ZVDNSInfoPtr> dnsInfos() const { return m_dnsIfs; }
    // Newest first.
    QList<ZVUDPTunnelInfoPtr> udpTunnelInfos() const;
    QList<ZVProcessInfoPtr> currentLocalProcess() const { return m_curLocPros; }
    QList<ZVProcessInfoPtr> currentRemoteProcess() const { return m_curRemPros; }
    QList<ZVProcessInfoPtr> recentLocalProcess() const { return m_recLocPros; }
    QList<ZVProcessInfoPtr> recentRemoteProcess() const { return m_recRemPros; }
    QStringList localAddresses() const { return m_localIPs.value_or(QStringList()); }
    ZVTrafficInfoPtr trafficInfo() const { return m_trafficInfo; }
    QList<ZVTrafficSample> trafficSamples() const { return m_trafficHistory; }
    QSet<QString> hiddenPolicyNames() const { return m_hiddenPolicyNames; }
    bool mitmEnabled() const { return m_mitmEnabled; }
    bool recorderEnabled() const { return m_recorderEnabled; }
    bool currentListTruncated() const { return m_truncationMessage.has_value(); }
    std::optional<QString> currentListTruncationMessage() const { return m_truncationMessage; }
    bool historyHasMore() const { return m_historyHasMore; }
    // The history holds as many records as it keeps: older pages are no longer offered.
    bool historyIsFull() const { return m_recTuns.size() >= kRecentLimit; }
    bool historyPageInFlight() const { return m_historyPageInFlight.load(); }
    qint64 recLstId() const { return m_recLstId.load(); }
    const QJsonArray& mitMHosts() const { return m_mitMHosts; }
    const QString& filterString() const { return m_filterString; }
    const ZVTunnelFilter& tunnelFilter() const { return m_tunnelFilter; }
    const QString& currentFilterBundleId() const { return m_currentFilterBundleId; }
    const QString& recentFilterBundleId() const { return m_recentFilterBundleId; }
    double initTime() const { return m_initTime.load(); }
    ZVBodyStore& dumpManager() { return m_dumpManager; }
    const ZVBodyStore& dumpManager() const { return m_dumpManager; }

private:
    ZVDataProcesser();

    using Step = std::function<void(ZVDataProcesser&)>;
    // Runs the step on the main thread: at once when already there, else queued, so steps keep
    // the order in which they were made. The processer is held weakly while queued.
    void onMain(Step step);
    void postNotification(const QString& name);
    // Whether a connection took the command (its client may still drop it before it is established).
    bool sendIfConnected(const std::function<void(ZVComTransport&)>& send) const;
    void noteRefusedRuleCommand(qint64 cmd);

    // Connection and polling (ZVDataProcesserConnection.cpp).
    void startTimer();
    void cancelTimer(bool drop);
    void refreshTick();
    void markHistoryPageInFlight();
    void clearHistoryPageInFlight();
    // The id the periodic history requests start after; -1 for none.
    qint64 historyFollowFrom() const;
    bool supportsProcessIcons() const;
    bool isLocalEngine() const;
    void enqueueIconRequestForBundleId(const QString& key);
    // Asks the engine for the key's icon when the store lacks it; on the main thread the store
    // may only find that out later, off it, and the request then follows from there.
    void requestIconUnlessStored(const QString& key);
    void drainIconRequests();
    void drainOneIconRequest();

    // Dispatch (ZVDataProcesserDispatch.cpp).
    QList<ZVTunnelInfoPtr> tunnelInfosFromElements(const QJsonValue& elements) const;
    QList<ZVUDPTunnelInfoPtr> udpInfosFromElements(const QJsonValue& elements) const;
    ZVUDPTunnelInfoPtr udpInfoFromElement(const QJsonValue& element) const;
    void processInformation(const QJsonObject& data);
    void processCurrentSnapshot(const QJsonObject& data);
    void processHistoryPage(const QJsonObject& data);
    void postTruncation(const QJsonValue& hasMore, const QJsonValue& text);
    void postSnapshot(QList<ZVTunnelInfoPtr> records);
    void postHistoryPage(QList<ZVTunnelInfoPtr> records, const QJsonValue& hasMore);
    // The live list and history replies read from their text (ZVDataProcesserListText.cpp):
    // split into elements without a tree, a live element whose text is the same as in the
    // previous live list keeps that list's record, any other is read in one pass. False when the
    // message has no text or is not such a reply.
    bool processListText(const ZVComMessage& message);
    QList<ZVTunnelInfoPtr> liveRecordsReusing(const QList<ZVListElement>& elements);
    void processSwitch(const QJsonObject& data, bool mitm);
    void processDNS(const QJsonObject& data);
    void processIcon(const QJsonObject& data);
    void processBody(const QJsonObject& data, bool request);
    void processTunnelChunk(const QJsonObject& data);
    void processUDPPush(const QJsonObject& data);
    void processUDPChunk(const QJsonObject& data);
    // A rule list or rule change reply; false for any other command.
    bool processRuleReply(qint64 cmd, const QJsonObject& data);
    // A chunked snapshot being gathered. After it outgrew the bounds it is `dropped`: its
    // remaining chunks are passed over until it ends or a new one starts.
    struct PendingSnapshot {
        QJsonArray elements;
        qsizetype bytes = 0;
        bool dropped = false;
    };
    static std::optional<QJsonArray> gatherChunk(std::optional<PendingSnapshot>& pending,
                                                 const QJsonObject& data, const char* list);

    // List changes, main thread (ZVDataProcesserLists.cpp).
    struct RowIndex {
        QHash<QString, ZVProcessInfoPtr> byKey;
    };
    void applySnapshot(QList<ZVTunnelInfoPtr> tunnels);
    void applyIncrement(const QList<ZVTunnelInfoPtr>& tunnels);
    void applyHistoryPage(const QList<ZVTunnelInfoPtr>& tunnels, bool hasMore);
    void applyUDPPush(const QList<ZVUDPTunnelInfoPtr>& flows);
    void applyUDPSnapshot(QList<ZVUDPTunnelInfoPtr> flows);
    void applyTrafficInfo(const ZVTrafficInfoPtr& info);
    bool isLocalClient(const QString& fromHost);
    void classifyTunnel(ZVTunnelInfo& tunnel, QList<ZVProcessInfoPtr>& local, RowIndex& localIndex,
                        QList<ZVProcessInfoPtr>& remote, RowIndex& remoteIndex);
    void rebuildCurrentProcessLists();
    static void sortProcessRows(QList<ZVProcessInfoPtr>& rows);
    void trimRecentRecords();
    void trimUDPRecords();
    void enqueueIconRequestsForUDPRecords(const QList<ZVUDPTunnelInfoPtr>& flows);
    void cleanRecentRecordOnMain();

    // Rules (ZVDataProcesserRules.cpp).
    enum class RuleFamily { MitM, Header, Body, Mock, URL };
    QJsonArray& ruleList(RuleFamily family);
    void requestRuleList(RuleFamily family);
    // Sends a command whose answer carries the family's list, and counts that answer as owed.
    void sendListedCommand(RuleFamily family, const std::function<void(ZVComTransport&)>& send);
    // The family (as a RuleFamily value) whose whole list answers the command; -1 for none.
    static int familyListedBy(qint64 cmd);
    void processRuleList(RuleFamily family, const QJsonObject& data, bool answersAddition);
    // The oldest addition of a decrypted host in flight gets its answer (main thread).
    void answerMitMAddition(MitMHostAnswer answer, const QJsonArray& hosts);
    // Every addition in flight is lost with its connection (main thread).
    void loseMitMAdditions();
    // An answer listing the host of the oldest addition in flight makes that host own, even when
    // a list sent before the addition was taken as the one that settles it (main thread).
    //
    // The owed-answer count covers the lists this connection asked for; this covers a list it
    // cannot count. A reconnect forgets what the old connection owed, yet an answer the old
    // connection's queue was still delivering reaches the main thread afterwards, possibly behind
    // an addition on the new connection, and would settle that addition with a list made before
    // it. The addition's own answer is known by its place among the additions in flight, not by
    // the count, so it still makes the host own when it shows it. Neither covers the other: the
    // count also holds additions that are not among those in flight (sent before the board saw
    // its connection established), and keeps a host expected, not settled, while the answers
    // owed before it pass.
    void expectAnsweredMitMHost(const QJsonArray& hosts);

    // Main thread only.
    QString m_filterString;
    QList<ZVTunnelInfoPtr> m_recTuns;
    QSet<qint64> m_recTunIds;
    QList<ZVTunnelInfoPtr> m_curTuns;
    quint64 m_curTunsRevision = 0;
    QList<ZVDNSInfoPtr> m_dnsIfs;
    QList<ZVProcessInfoPtr> m_recLocPros, m_recRemPros, m_curLocPros, m_curRemPros;
    RowIndex m_recLocIndex, m_recRemIndex;
    QList<ZVUDPTunnelInfoPtr> m_udpIfs;
    std::optional<QStringList> m_localIPs;
    QHash<QString, bool> m_localityCache; // client host -> local, for the current m_localIPs
    quint64 m_historyCountBeforePage = 0;
    bool m_dnsPushWanted = false;
    bool m_udpPushWanted = false;
    bool m_mitmEnabled = false;
    bool m_recorderEnabled = false;
    bool m_historyHasMore = false;
    QString m_recentFilterBundleId = QStringLiteral("-1");
    QString m_currentFilterBundleId = QStringLiteral("-1");
    ZVTrafficInfoPtr m_trafficInfo;
    QList<ZVTrafficSample> m_trafficHistory;
    QSet<QString> m_hiddenPolicyNames;
    QJsonArray m_mitMHosts;
    struct MitMAddition {
        QString host;
        MitMHostAnswered answered; // may be empty
    };
    QList<MitMAddition> m_mitMAdditions; // in the order they went out
    QJsonArray m_headerRewriteRules, m_bodyRewriteRules, m_mockRules, m_urlRewriteRules;
    ZVRuntimeRules m_runtimeRules;
    ZVTunnelFilter m_tunnelFilter;
    std::optional<QString> m_truncationMessage; // set while the current list is truncated

    // Delivering queue only (guarded all the same: a reconnect may bring a new queue).
    std::mutex m_pendingLock;
    std::optional<PendingSnapshot> m_pendingTunSnapshot;
    std::optional<PendingSnapshot> m_pendingUDPSnapshot;
    std::atomic<double> m_initTime{0};
    std::mutex m_liveTextLock;
    // The records of the last live list read from text, in the list's order, each with the hash
    // of its text, and the engine start they were read with.
    struct LiveText {
        size_t hash = 0;
        ZVTunnelInfoPtr record;
    };
    QList<LiveText> m_liveByText;
    double m_liveByTextInitTime = 0;
    // Every element's text is hashed on every live list, megabytes a second: a hash that reads
    // eight bytes a step rather than Qt's keyed one, as the values never leave the process.
    LiveTextHash m_liveTextHash = [](QByteArrayView text) -> size_t {
        return std::hash<std::string_view>()(std::string_view(text.data(), size_t(text.size())));
    };

    // Shared between threads.
    std::atomic<quint64> m_connectStatus{StatusConnecting};
    std::atomic<qint64> m_recLstId{-1};
    // The newest history id when the history was last cleaned; -1 when none or after a connect.
    std::atomic<qint64> m_historyFollowId{-1};
    std::atomic<qint64> m_recRefreshCount{0};
    std::atomic<bool> m_historyPageInFlight{false};
    std::atomic<quint64> m_historyPageGeneration{0};
    std::atomic<bool> m_updatesPaused{false};

    mutable std::mutex m_connectionLock; // the connection and the three callbacks
    std::shared_ptr<ZVBoardConnection> m_connection;
    ConnectCompleteBlock m_connectCompleteBlock;
    DisconnectBlock m_disconnectBlock;
    HandshakeFailBlock m_handshakeFailBlock;

    std::mutex m_timerLock;
    std::shared_ptr<zd::Timer> m_timer;

    std::mutex m_iconLock; // the icon request queue, its dates and the pending mark
    QList<QString> m_iconRequestQueue;
    QSet<QString> m_iconRequestWaiting; // the keys in m_iconRequestQueue
    QHash<QString, std::chrono::steady_clock::time_point> m_iconRequestSentDates;
    bool m_iconDrainScheduled = false;

    ZVBodyStore m_dumpManager;
};

using ZVDataProcesserPtr = std::shared_ptr<ZVDataProcesser>;

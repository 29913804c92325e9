// The main-thread side of the replies: list changes, sidebar rows, caps and trims, and the
// notifications that follow each change.

#include "engine/processer/ZVDataProcesser.h"

#include "engine/model/ZVRecordRelease.h"
#include "engine/util/ZVICONImageManager.h"
#include "engine/util/ZVUtils.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

namespace {

// Icon keys as the records give them, absent or empty meaning none.
template <typename Key>
QString iconKeyText(const Key& key) {
    if constexpr (std::is_same_v<Key, QString>)
        return key;
    else
        return key.value_or(QString());
}

// Puts each incoming record in the place of the list's record with its id, or at the end when
// there is none. The first record with an id is the one replaced, so later duplicates must not
// overwrite it.
template <typename Ptr>
void replaceOrAppendById(QList<Ptr>& list, const QList<Ptr>& incoming) {
    QHash<qint64, qsizetype> positions;
    positions.reserve(list.size());
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        positions.insert(list.at(i)->id_(), i);
    for (const Ptr& record : incoming) {
        const auto found = positions.constFind(record->id_());
        if (found != positions.constEnd()) {
            list[*found] = record;
        } else {
            positions.insert(record->id_(), list.size());
            list.append(record);
        }
    }
}

} // namespace

QList<ZVUDPTunnelInfoPtr> ZVDataProcesser::udpTunnelInfos() const {
    QList<ZVUDPTunnelInfoPtr> newestFirst(m_udpIfs.crbegin(), m_udpIfs.crend());
    return newestFirst;
}

void ZVDataProcesser::sortProcessRows(QList<ZVProcessInfoPtr>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const ZVProcessInfoPtr& a, const ZVProcessInfoPtr& b) {
        const int byName = QString::compare(a->processName(), b->processName());
        if (byName != 0)
            return byName > 0;
        return a->processId() > b->processId();
    });
}

bool ZVDataProcesser::isLocalClient(const QString& fromHost) {
    if (fromHost.isEmpty() || !m_localIPs || m_localIPs->isEmpty())
        return false;
    // Clients are few and come back on every snapshot: remember each answer until the local
    // addresses change instead of comparing canonical addresses for every connection.
    const auto known = m_localityCache.constFind(fromHost);
    if (known != m_localityCache.constEnd())
        return *known;
    if (m_localityCache.size() >= 4096)
        m_localityCache.clear();
    const bool local = ZVUtils::host(fromHost, *m_localIPs);
    m_localityCache.insert(fromHost, local);
    return local;
}

void ZVDataProcesser::classifyTunnel(ZVTunnelInfo& tunnel, QList<ZVProcessInfoPtr>& local,
                                     RowIndex& localIndex, QList<ZVProcessInfoPtr>& remote,
                                     RowIndex& remoteIndex) {
    // Rows are looked up by key before one is made: a snapshot of thousands of connections from
    // a few clients builds only a few rows.
    if (isLocalClient(tunnel.fromHost())) {
        const QString& bundle = tunnel.bundleIdentifier();
        const bool addressOnly = bundle.isEmpty() ? ZVUtils::clientNameIsOnlyAddress(tunnel.processName())
                                                  : false;
        const QString key = !bundle.isEmpty() ? bundle
                            : addressOnly     ? QStringLiteral("Local")
                                              : tunnel.processName();
        if (localIndex.byKey.contains(key)) {
            tunnel.setFilterKey(key);
            return;
        }
        ZVProcessInfoPtr row = tunnel.processInfo();
        row->set_localIPs(*m_localIPs);
        if (!bundle.isEmpty() ? ZVUtils::clientNameIsOnlyAddress(row->processName()) : addressOnly)
            row->setProcessName(QStringLiteral("Local"));
        const QString iconKey = iconKeyText(row->iconKey());
        if (!iconKey.isEmpty() && supportsProcessIcons())
            requestIconUnlessStored(iconKey);
        row->setFilterKey(key);
        tunnel.setFilterKey(key);
        localIndex.byKey.insert(key, row);
        local.append(row);
        return;
    }
    const QString key = tunnel.fromHost().isNull() ? QStringLiteral("") : tunnel.fromHost();
    if (remoteIndex.byKey.contains(key)) {
        tunnel.setFilterKey(key);
        return;
    }
    ZVProcessInfoPtr row = tunnel.processInfo();
    row->set_localIPs(localAddresses());
    row->setProcessName(key);
    row->setFilterKey(key);
    tunnel.setFilterKey(key);
    remoteIndex.byKey.insert(key, row);
    remote.append(row);
}

void ZVDataProcesser::rebuildCurrentProcessLists() {
    m_curLocPros.clear();
    m_curRemPros.clear();
    RowIndex localIndex, remoteIndex;
    for (const ZVTunnelInfoPtr& tunnel : std::as_const(m_curTuns))
        classifyTunnel(*tunnel, m_curLocPros, localIndex, m_curRemPros, remoteIndex);
    sortProcessRows(m_curLocPros);
    sortProcessRows(m_curRemPros);
}

void ZVDataProcesser::applySnapshot(QList<ZVTunnelInfoPtr> tunnels) {
    QList<ZVTunnelInfoPtr> previous = std::exchange(m_curTuns, std::move(tunnels));
    ++m_curTunsRevision;
    rebuildCurrentProcessLists();
    postNotification(kZQCurrentTunnelRefreshed);
    zd::model::releaseOffMain(std::move(previous));
}

void ZVDataProcesser::applyIncrement(const QList<ZVTunnelInfoPtr>& tunnels) {
    replaceOrAppendById(m_curTuns, tunnels);
    ++m_curTunsRevision;
    rebuildCurrentProcessLists();
    postNotification(kZQCurrentTunnelRefreshed);
}

void ZVDataProcesser::trimRecentRecords() {
    const qsizetype excess = m_recTuns.size() - kRecentLimit;
    if (excess <= 0)
        return;
    for (qsizetype i = 0; i < excess; ++i)
        m_recTunIds.remove(m_recTuns.at(i)->id_());
    m_recTuns.remove(0, excess);
}

void ZVDataProcesser::applyHistoryPage(const QList<ZVTunnelInfoPtr>& tunnels, bool hasMore) {
    const bool pageInFlight = m_historyPageInFlight.load();
    bool appended = false;
    for (const ZVTunnelInfoPtr& tunnel : tunnels) {
        if (m_recTunIds.contains(tunnel->id_()))
            continue;
        m_recTunIds.insert(tunnel->id_());
        if (tunnel->endId_() > m_recLstId.load())
            m_recLstId = tunnel->endId_();
        m_recTuns.append(tunnel);
        appended = true;
        classifyTunnel(*tunnel, m_recLocPros, m_recLocIndex, m_recRemPros, m_recRemIndex);
    }
    if (appended) {
        std::stable_sort(m_recTuns.begin(), m_recTuns.end(),
                         [](const ZVTunnelInfoPtr& a, const ZVTunnelInfoPtr& b) { return a->id_() < b->id_(); });
    }
    trimRecentRecords();
    if (pageInFlight) {
        m_historyHasMore = hasMore && quint64(m_recTuns.size()) > m_historyCountBeforePage;
        clearHistoryPageInFlight();
    } else {
        m_historyHasMore = hasMore;
    }
    // At the cap an older page would only push out its own records again (the lowest ids go
    // first): the newest are what is kept, and no older page is offered.
    if (historyIsFull())
        m_historyHasMore = false;
    sortProcessRows(m_recLocPros);
    sortProcessRows(m_recRemPros);
    postNotification(kZQRecentTunnelRefreshed);
    postNotification(kZQRecentTunnelPageLoaded);
}

void ZVDataProcesser::cleanRecentRecord() {
    onMain([](ZVDataProcesser& p) { p.cleanRecentRecordOnMain(); });
}

void ZVDataProcesser::cleanRecentRecordOnMain() {
    m_recTuns.clear();
    m_recTunIds.clear();
    m_recLocPros.clear();
    m_recRemPros.clear();
    m_recLocIndex.byKey.clear();
    m_recRemIndex.byKey.clear();
    // The periodic requests go on from the newest id seen, so the connections that end after the
    // clean keep arriving and the cleaned ones do not come back.
    m_historyFollowId = std::max(m_historyFollowId.load(), m_recLstId.load());
    m_recLstId = -1;
    m_historyHasMore = false;
    clearHistoryPageInFlight();
    postNotification(kZQRecentTunnelRefreshed);
}

void ZVDataProcesser::trimUDPRecords() {
    const qsizetype excess = m_udpIfs.size() - kUDPLimit;
    if (excess > 0)
        m_udpIfs.remove(0, excess);
}

void ZVDataProcesser::enqueueIconRequestsForUDPRecords(const QList<ZVUDPTunnelInfoPtr>& flows) {
    if (!supportsProcessIcons())
        return;
    for (const ZVUDPTunnelInfoPtr& flow : flows) {
        const QString key = iconKeyText(flow->iconKey());
        if (!key.isEmpty())
            requestIconUnlessStored(key);
    }
}

void ZVDataProcesser::applyUDPPush(const QList<ZVUDPTunnelInfoPtr>& flows) {
    replaceOrAppendById(m_udpIfs, flows);
    trimUDPRecords();
    enqueueIconRequestsForUDPRecords(flows);
    postNotification(kZQUDPRefreshed);
}

void ZVDataProcesser::applyUDPSnapshot(QList<ZVUDPTunnelInfoPtr> flows) {
    m_udpIfs = std::move(flows);
    trimUDPRecords();
    enqueueIconRequestsForUDPRecords(m_udpIfs);
    postNotification(kZQUDPRefreshed);
}

void ZVDataProcesser::applyTrafficInfo(const ZVTrafficInfoPtr& info) {
    const ZVTrafficInfoPtr previous = m_trafficInfo;
    m_trafficInfo = info;
    ZVTrafficSample sample;
    sample.timestamp = info ? info->timestamp() : 0;
    // After a break the totals' difference is the whole break's traffic, not a speed.
    if (previous && info && ZVTrafficInfo::followsWithoutBreak(*previous, *info)) {
        sample.rx_speed = ZVTrafficInfo::totalGrowth(previous->rxTotal(), info->rxTotal());
        sample.tx_speed = ZVTrafficInfo::totalGrowth(previous->txTotal(), info->txTotal());
    }
    m_trafficHistory.append(sample);
    if (m_trafficHistory.size() > kTrafficSampleLimit)
        m_trafficHistory.removeFirst();
    postNotification(kZQTrafficInfoUpdated);
}

// Connection life cycle, the refresh timer, pause and resume, the requests the screens make and
// the pacing of icon requests.

#include "engine/processer/ZVDataProcesser.h"

#include "engine/processer/ZVComMessage.h"
#include "engine/util/ZVICONImageManager.h"
#include "link/client/ZVComTransport.h"
#include "link/devices/ZQDeviceConnection.h"
#include "link/devices/ZVBoardConnection.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"

#include <utility>

std::shared_ptr<ZVDataProcesser> ZVDataProcesser::create() {
    return std::shared_ptr<ZVDataProcesser>(new ZVDataProcesser());
}

ZVDataProcesser::ZVDataProcesser() = default;

ZVDataProcesser::~ZVDataProcesser() {
    cancelTimer(true);
}

void ZVDataProcesser::onMain(Step step) {
    if (zd::Queue::main()->isCurrent()) {
        step(*this);
        return;
    }
    std::weak_ptr<ZVDataProcesser> weak = weak_from_this();
    zd::Queue::main()->async([weak, step = std::move(step)] {
        if (auto self = weak.lock())
            step(*self);
    });
}

void ZVDataProcesser::postNotification(const QString& name) {
    zd::NotificationCenter::defaultCenter().post(name);
}

bool ZVDataProcesser::sendIfConnected(const std::function<void(ZVComTransport&)>& send) const {
    // The client itself drops what it cannot send; without a connection there is nobody to ask.
    const auto transport = clientManager();
    if (!transport)
        return false;
    send(*transport);
    return true;
}

// --- Connection -------------------------------------------------------------------------------

void ZVDataProcesser::setConnectCompleteBlock(ConnectCompleteBlock block) {
    std::lock_guard guard(m_connectionLock);
    m_connectCompleteBlock = std::move(block);
}

void ZVDataProcesser::setDisconnectBlock(DisconnectBlock block) {
    std::lock_guard guard(m_connectionLock);
    m_disconnectBlock = std::move(block);
}

void ZVDataProcesser::setHandshakeFailBlock(HandshakeFailBlock block) {
    std::lock_guard guard(m_connectionLock);
    m_handshakeFailBlock = std::move(block);
}

std::shared_ptr<ZVBoardConnection> ZVDataProcesser::connection() const {
    std::lock_guard guard(m_connectionLock);
    return m_connection;
}

std::shared_ptr<ZVComTransport> ZVDataProcesser::clientManager() const {
    const auto held = connection();
    return held ? held->transport() : nullptr;
}

void ZVDataProcesser::connectWith(const std::shared_ptr<ZVBoardConnection>& newConnection) {
    std::shared_ptr<ZVBoardConnection> previous;
    {
        std::lock_guard guard(m_connectionLock);
        previous = m_connection;
        m_connection = newConnection;
    }
    if (previous)
        previous->stop();
    {
        // A snapshot cut short by the end of the old connection cannot be finished by the new
        // one: its chunks would bring back connections the engine no longer has.
        std::lock_guard guard(m_pendingLock);
        m_pendingTunSnapshot.reset();
        m_pendingUDPSnapshot.reset();
    }
    m_runtimeRules.forgetOwedAnswers();
    m_connectStatus = StatusConnecting;
    loseMitMAdditions();
    if (newConnection)
        newConnection->startWithReceiver(shared_from_this());
}

void ZVDataProcesser::disconnect() {
    std::shared_ptr<ZVBoardConnection> previous;
    {
        // Under the lock a connect report sees either the connection or the ended status.
        std::lock_guard guard(m_connectionLock);
        m_connectStatus = StatusEnded;
        previous = std::move(m_connection);
        m_connection.reset();
    }
    // After the connection is let go: a connect finishing on the delivering queue now either
    // started its timer before this cancel or sees no connection and cancels it itself.
    cancelTimer(false);
    if (previous)
        previous->stop();
    // The page asked before the end will never be answered, nor the additions in flight.
    clearHistoryPageInFlight();
    loseMitMAdditions();
}

void ZVDataProcesser::transportDidConnect() {
    {
        // The client checks that its attempt is current before it reports; a disconnect can
        // still land between that check and this call. A report for an attempt the board has
        // since stopped changes nothing: no status, no requests, no timer, no callback.
        std::lock_guard guard(m_connectionLock);
        if (!m_connection)
            return;
        m_connectStatus = StatusConnected;
    }
    sendIfConnected([](ZVComTransport& t) { t.requestInfo(); });
    sendIfConnected([](ZVComTransport& t) { t.requestConfiguration(); });
    std::weak_ptr<ZVDataProcesser> weak = weak_from_this();
    zd::Queue::main()->async([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (!self->m_recTuns.isEmpty() || self->m_recLstId.load() != -1) {
            self->cleanRecentRecord();
            // A new connection may reach a restarted engine whose ids start again: the history
            // is read afresh, not followed from an id seen before the clean.
            self->m_historyFollowId = -1;
            self->sendIfConnected(
                [](ZVComTransport& t) { t.requestHistoryTunnelLastCount(kHistoryPageCount); });
        }
    });
    if (!m_updatesPaused.load()) {
        startTimer();
        // A pause on the main thread between the check and the start has already cancelled
        // whatever timer it saw; it must not miss this one.
        if (m_updatesPaused.load())
            cancelTimer(true);
        else if (!connection())
            cancelTimer(false); // the board disconnected meanwhile
    }
    ConnectCompleteBlock block;
    {
        std::lock_guard guard(m_connectionLock);
        block = m_connectCompleteBlock;
    }
    if (block)
        block();
}

void ZVDataProcesser::transportDidReceiveCommand(qint64 cmd, qint64 identifier, qint64 code,
                                                 const std::optional<QString>& message,
                                                 const std::optional<QJsonObject>& data) {
    processPacket(ZVComMessage::messageWithCommand(cmd, identifier, code, message, data));
}

void ZVDataProcesser::transportDidDisconnectWithMessage(const std::optional<QString>& message) {
    m_connectStatus = StatusEnded;
    // A page asked on the ended connection will never be answered; later pages must not wait.
    std::weak_ptr<ZVDataProcesser> weak = weak_from_this();
    zd::runOnMain([weak] {
        if (auto self = weak.lock()) {
            self->clearHistoryPageInFlight();
            self->loseMitMAdditions();
        }
    });
    DisconnectBlock block;
    {
        std::lock_guard guard(m_connectionLock);
        block = m_disconnectBlock;
    }
    if (block)
        block(message);
}

void ZVDataProcesser::transportHandshakeDidFailWithCode(qint64 code, const std::optional<QString>&) {
    m_connectStatus = StatusEnded;
    HandshakeFailBlock block;
    {
        std::lock_guard guard(m_connectionLock);
        block = m_handshakeFailBlock;
    }
    if (block)
        block(descriptionForErrorCode(code));
}

// --- Refresh timer ----------------------------------------------------------------------------

void ZVDataProcesser::startTimer() {
    std::weak_ptr<ZVDataProcesser> weak = weak_from_this();
    auto timer = zd::Timer::create(zd::Queue::globalDefault(), [weak] {
        if (auto self = weak.lock())
            self->refreshTick();
    });
    timer->setSchedule(kRefreshInterval, kRefreshInterval, kRefreshLeeway);
    // The connect (delivering queue) and a resume (main thread) may start timers at once: each
    // start cancels exactly the timer it replaced, so only the last one stays armed.
    std::shared_ptr<zd::Timer> replaced;
    {
        std::lock_guard guard(m_timerLock);
        replaced = std::exchange(m_timer, timer);
    }
    if (replaced)
        replaced->cancel();
    timer->resume();
}

void ZVDataProcesser::cancelTimer(bool drop) {
    std::shared_ptr<zd::Timer> timer;
    {
        std::lock_guard guard(m_timerLock);
        timer = m_timer;
        if (drop)
            m_timer.reset();
    }
    // Outside the lock: cancel() waits for a tick under way, and a tick never takes this lock.
    if (timer)
        timer->cancel();
}

void ZVDataProcesser::refreshTick() {
    sendIfConnected([](ZVComTransport& t) { t.requestCurrentTunnels(); });
    sendIfConnected([](ZVComTransport& t) { t.requestTrafficInfo(); });
    const qint64 count = m_recRefreshCount.fetch_add(1);
    if (count < 4)
        return;
    m_recRefreshCount = 0;
    if (historyFollowFrom() == -1 || m_historyPageInFlight.load())
        return;
    std::weak_ptr<ZVDataProcesser> weak = weak_from_this();
    zd::Queue::globalDefault()->after(kHistoryFollowUpDelay, [weak] {
        const auto self = weak.lock();
        if (!self || self->m_historyPageInFlight.load())
            return;
        const qint64 from = self->historyFollowFrom();
        if (from != -1)
            self->requestRecentRecordFromId(from);
    });
}

qint64 ZVDataProcesser::historyFollowFrom() const {
    // After a clean the newest id is forgotten, but the connections that end later must still
    // arrive: the requests go on from the newest id seen before the clean.
    const qint64 newest = m_recLstId.load();
    return newest != -1 ? newest : m_historyFollowId.load();
}

void ZVDataProcesser::setUpdatesPaused(bool paused) {
    if (paused == m_updatesPaused.load())
        return;
    m_updatesPaused = paused;
    if (paused) {
        cancelTimer(true);
        if (m_dnsPushWanted)
            sendIfConnected([](ZVComTransport& t) { t.changeAutoPushDNS(false); });
        if (m_udpPushWanted)
            sendIfConnected([](ZVComTransport& t) { t.changeAutoPushUDP(false); });
        return;
    }
    if (m_connectStatus.load() != StatusConnected)
        return;
    startTimer();
    refreshCurrentRecord();
    reloadRecentRecord();
    if (m_dnsPushWanted) {
        sendIfConnected([](ZVComTransport& t) { t.changeAutoPushDNS(true); });
        refreshDNSRecord();
    }
    if (m_udpPushWanted)
        sendIfConnected([](ZVComTransport& t) { t.changeAutoPushUDP(true); });
}

// --- History paging ---------------------------------------------------------------------------

void ZVDataProcesser::markHistoryPageInFlight() {
    m_historyPageInFlight = true;
    const quint64 generation = ++m_historyPageGeneration;
    // An engine that never answers the page (an error, a dropped send) must not freeze paging and
    // the periodic history requests for good.
    std::weak_ptr<ZVDataProcesser> weak = weak_from_this();
    zd::Queue::globalDefault()->after(kHistoryPageTimeout, [weak, generation] {
        const auto self = weak.lock();
        if (!self)
            return;
        zd::Queue::main()->async([weak, generation] {
            const auto self = weak.lock();
            if (self && self->m_historyPageGeneration.load() == generation)
                self->clearHistoryPageInFlight();
        });
    });
}

void ZVDataProcesser::clearHistoryPageInFlight() {
    ++m_historyPageGeneration;
    m_historyPageInFlight = false;
}

// --- Requests ---------------------------------------------------------------------------------

void ZVDataProcesser::refreshCurrentRecord() {
    sendIfConnected([](ZVComTransport& t) { t.requestCurrentTunnels(); });
}

void ZVDataProcesser::reloadRecentRecord() {
    const qint64 last = m_recLstId.load();
    if (last == -1)
        sendIfConnected([](ZVComTransport& t) { t.requestHistoryTunnelLastCount(kHistoryPageCount); });
    else
        sendIfConnected([last](ZVComTransport& t) {
            t.requestHistoryTunnelStartIdCount(last, kHistoryPageCount);
        });
}

void ZVDataProcesser::loadMoreRecentRecord() {
    if (!m_historyHasMore || m_historyPageInFlight.load() || m_recTuns.isEmpty())
        return;
    markHistoryPageInFlight();
    m_historyCountBeforePage = quint64(m_recTuns.size());
    const qint64 oldest = m_recTuns.first()->id_();
    sendIfConnected([oldest](ZVComTransport& t) {
        t.requestHistoryTunnelLastCount(kHistoryPageCount, oldest);
    });
}

void ZVDataProcesser::requestRecentRecordFromId(qint64 from) {
    sendIfConnected([from](ZVComTransport& t) { t.requestHistoryTunnelStartId(from); });
}

void ZVDataProcesser::refreshDNSRecord() {
    sendIfConnected([](ZVComTransport& t) { t.requestDNSRecords(); });
}

void ZVDataProcesser::purgeDNSRecord() {
    sendIfConnected([](ZVComTransport& t) { t.purgeDNSRecords(); });
}

void ZVDataProcesser::removeDNSRecordOfDomain(const QString& domain) {
    sendIfConnected([&domain](ZVComTransport& t) { t.removeDNSRecordOfDomain(domain); });
}

void ZVDataProcesser::autoDNSRefresh(bool on) {
    m_dnsPushWanted = on;
    if (!m_updatesPaused.load())
        sendIfConnected([on](ZVComTransport& t) { t.changeAutoPushDNS(on); });
}

void ZVDataProcesser::autoUDPRefresh(bool on) {
    m_udpPushWanted = on;
    if (!m_updatesPaused.load())
        sendIfConnected([on](ZVComTransport& t) { t.changeAutoPushUDP(on); });
}

void ZVDataProcesser::requestCloseTunnel(qint64 tunnelId) {
    sendIfConnected([tunnelId](ZVComTransport& t) { t.closeTunnel(tunnelId); });
}

void ZVDataProcesser::getTunnelRequestData(qint64 tunnelId) {
    sendIfConnected([tunnelId](ZVComTransport& t) { t.getTunnelRequestData(tunnelId); });
}

void ZVDataProcesser::getTunnelResponseData(qint64 tunnelId) {
    sendIfConnected([tunnelId](ZVComTransport& t) { t.getTunnelResponseData(tunnelId); });
}

void ZVDataProcesser::setMitmEnabled(bool on) {
    sendIfConnected([on](ZVComTransport& t) { t.changeMitMEnable(on); });
}

void ZVDataProcesser::setRecorderEnabled(bool on) {
    sendIfConnected([on](ZVComTransport& t) { t.changeTrafficRecord(on); });
}

void ZVDataProcesser::setFilterString(const QString& text) {
    m_filterString = text;
    postNotification(kZQFilterStringChanged);
}

void ZVDataProcesser::setTunnelFilter(const ZVTunnelFilter& filter) {
    m_tunnelFilter = filter;
}

void ZVDataProcesser::setCurrentFilterBundleId(const QString& key) {
    m_currentFilterBundleId = key;
}

void ZVDataProcesser::setRecentFilterBundleId(const QString& key) {
    m_recentFilterBundleId = key;
}

void ZVDataProcesser::getDumpDataOfTunnel(const ZVTunnelInfo& tunnel, bool request,
                                          DumpCompletion completion) {
    const qint64 record = tunnel.id_();
    const auto ask = [record, request](ZVComTransport& t) {
        if (request)
            t.getTunnelRequestData(record);
        else
            t.getTunnelResponseData(record);
    };
    if (tunnel.status() == ZVTunnelStatus::Completed) {
        std::weak_ptr<ZVDataProcesser> weak = weak_from_this();
        m_dumpManager.readDataForRecord(record, request, [weak, ask, completion](const auto& data) {
            if (data) {
                if (completion)
                    completion(data);
                return;
            }
            if (const auto self = weak.lock())
                self->sendIfConnected(ask);
        });
        return;
    }
    sendIfConnected(ask);
    m_dumpManager.readDataForRecord(record, request, std::move(completion));
}

// --- Icon requests ----------------------------------------------------------------------------

bool ZVDataProcesser::supportsProcessIcons() const {
    const auto held = connection();
    if (!held)
        return true;
    return held->supportsProcessIcons().value_or(true);
}

bool ZVDataProcesser::isLocalEngine() const {
    const auto device = std::dynamic_pointer_cast<ZQDeviceConnection>(connection());
    return device && device->kind() == ZQDeviceConnection::KindLocal;
}

void ZVDataProcesser::requestIconUnlessStored(const QString& key) {
    std::weak_ptr<ZVDataProcesser> weak = weak_from_this();
    const bool stored = ZVICONImageManager::sharedInstance().bundleIdHasIcon(key, [weak](const QString& missing) {
        if (const auto self = weak.lock())
            self->enqueueIconRequestForBundleId(missing);
    });
    if (!stored)
        enqueueIconRequestForBundleId(key);
}

void ZVDataProcesser::enqueueIconRequestForBundleId(const QString& key) {
    if (key.isEmpty())
        return;
    {
        std::lock_guard guard(m_iconLock);
        const auto sent = m_iconRequestSentDates.constFind(key);
        if (sent != m_iconRequestSentDates.constEnd() &&
            std::chrono::steady_clock::now() - *sent < zd::scaled(kIconRequestInterval))
            return;
        // An engine may name thousands of applications: membership by hash, not by a scan.
        if (m_iconRequestWaiting.contains(key))
            return;
        m_iconRequestWaiting.insert(key);
        m_iconRequestQueue.append(key);
    }
    drainIconRequests();
}

void ZVDataProcesser::drainIconRequests() {
    {
        std::lock_guard guard(m_iconLock);
        if (m_iconDrainScheduled || m_iconRequestQueue.isEmpty())
            return;
        m_iconDrainScheduled = true;
    }
    std::weak_ptr<ZVDataProcesser> weak = weak_from_this();
    zd::Queue::globalDefault()->after(kIconRequestSpacing, [weak] {
        if (auto self = weak.lock())
            self->drainOneIconRequest();
    });
}

// The drain stays scheduled until the request has gone out: a key enqueued meanwhile on another
// thread would otherwise schedule the next request from a moment before this one was sent.
void ZVDataProcesser::drainOneIconRequest() {
    QString key;
    {
        std::lock_guard guard(m_iconLock);
        if (!m_iconRequestQueue.isEmpty()) {
            key = m_iconRequestQueue.takeFirst();
            m_iconRequestWaiting.remove(key);
            const auto now = std::chrono::steady_clock::now();
            // Dates older than the minute no longer hold anything back; forget them now and then
            // so that a long session does not keep one for every key it ever asked.
            if (m_iconRequestSentDates.size() >= 1024)
                m_iconRequestSentDates.removeIf([&](decltype(m_iconRequestSentDates)::iterator entry) {
                    return now - entry.value() >= zd::scaled(kIconRequestInterval);
                });
            m_iconRequestSentDates.insert(key, now);
        }
    }
    if (!key.isEmpty())
        sendIfConnected([&key](ZVComTransport& t) { t.requestIcon(key); });
    {
        std::lock_guard guard(m_iconLock);
        m_iconDrainScheduled = false;
    }
    drainIconRequests();
}

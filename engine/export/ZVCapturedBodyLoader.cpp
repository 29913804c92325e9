/*
 * Gathers captured bodies one job at a time: loadBodiesOfTunnels builds the job list and the
 * notification observers, and each step runs on a later main-queue pass through scheduleNext.
 * loadNext picks the store or an engine request; an engine request is settled by bodyArrived,
 * engineError or its timeout, and then the store is read. finishJob decodes the bytes, completeJob
 * applies the limits and schedules the next step, and endLoading clears everything. m_requestToken
 * makes stale timeouts do nothing, and m_loading stops any callback that arrives after a cancel or
 * after the completion.
 */
#include "engine/export/ZVCapturedBodyLoader.h"

#include "engine/decoded/ZVDecoderClient.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "platform/Queue.h"

namespace {

// Compared with the "cmd" of an engine error, to tell whether it concerns a request-body or a
// response-body fetch.
constexpr qint64 kRequestBodyCommand = 20;
constexpr qint64 kResponseBodyCommand = 21;

// The store that posted a notification; used only for an address comparison with the board's
// dumpManager and null when the entry is missing.
const void* storeOf(const QVariantMap& info) {
    return info.value(QStringLiteral("manager")).value<void*>();
}

} // namespace

std::shared_ptr<ZVCapturedBodyLoader> ZVCapturedBodyLoader::initWithProcesserId(const QString& idString) {
    return std::shared_ptr<ZVCapturedBodyLoader>(new ZVCapturedBodyLoader(idString));
}

ZVCapturedBodyLoader::~ZVCapturedBodyLoader() = default;

std::shared_ptr<ZVDataProcesser> ZVCapturedBodyLoader::processer() const {
    return ZVDataManager::getProcesserOfId(m_idString);
}

quint64 ZVCapturedBodyLoader::loadBodiesOfTunnels(const QList<ZVTunnelInfoPtr>& tunnels, bool requests,
                                                  bool responses, Progress progress, Completion complete) {
    QList<ZVCapturedBodyJob> jobs;
    for (const ZVTunnelInfoPtr& info : tunnels) {
        // A record without a request header block gets no jobs; any other record gets up to two,
        // request before response.
        if (!info || info->requestHeaderBlock().isNull())
            continue;
        if (requests && info->hasSend())
            jobs.append({info, true});
        if (responses && info->hasReceive())
            jobs.append({info, false});
    }
    m_jobs = jobs;
    m_nextJob = 0;
    m_progress = std::move(progress);
    m_complete = std::move(complete);
    m_loading = true;
    // Released in endLoading, so the loader lives until completion or cancel even when the caller
    // drops it.
    m_keepAlive = shared_from_this();

    // Observers capture only a weak pointer, so a notification after the loader is gone does
    // nothing.
    const std::weak_ptr<ZVCapturedBodyLoader> weak = weak_from_this();
    zd::NotificationCenter& center = zd::NotificationCenter::defaultCenter();
    m_observers.clear();
    for (const QString& name : {kZQDumpRequestReceived, kZQDumpResponseReceived}) {
        m_observers.push_back(center.addObserver(name, nullptr, [weak](const zd::Notification& n) {
            if (const auto self = weak.lock())
                self->bodyArrived(n);
        }));
    }
    m_observers.push_back(center.addObserver(kZQServerErrorReceived, nullptr, [weak](const zd::Notification& n) {
        if (const auto self = weak.lock())
            self->engineError(n);
    }));
    // Always a later pass, even for no jobs: callers may rely on the call returning first.
    scheduleNext();
    return quint64(m_jobs.size());
}

void ZVCapturedBodyLoader::scheduleNext() {
    const std::weak_ptr<ZVCapturedBodyLoader> weak = weak_from_this();
    zd::Queue::main()->async([weak] {
        if (const auto self = weak.lock())
            self->loadNext();
    });
}

void ZVCapturedBodyLoader::loadNext() {
    if (!m_loading)
        return;
    if (m_nextJob >= quint64(m_jobs.size())) {
        // Taken before endLoading, which clears the completion and the kept state.
        const Completion complete = std::move(m_complete);
        const ZVCapturedBodies bodies = m_bodies;
        const auto keep = m_keepAlive;  // the completion may drop the caller's last reference
        endLoading();
        if (complete)
            complete(bodies);
        return;
    }
    const ZVCapturedBodyJob job = m_jobs.at(qsizetype(m_nextJob));
    const std::shared_ptr<ZVDataProcesser> p = processer();
    // Board no longer registered: the job ends with no body.
    if (!p) {
        finishJob(job, std::nullopt);
        return;
    }
    // After kMaximumMisses timeouts in a row (misses reaching 3) the engine is no longer asked and
    // every remaining job reads the store only.
    const bool mayAsk = p->connectStatus() == ZVDataProcesser::StatusConnected && m_misses < kMaximumMisses;
    // A connection still open (or suspended) may have more body than the store holds.
    if (job.info->status() != ZVTunnelStatus::Completed && mayAsk) {
        requestJob(job, *p);
        return;
    }
    // The processer is looked up again in the callback, since the board may have gone during the
    // store read; an empty store answer falls back to the engine only when asking was allowed.
    readStore(*p, job, [job, mayAsk](ZVCapturedBodyLoader& self, const std::optional<QByteArray>& data) {
        if ((!data || data->isEmpty()) && mayAsk) {
            if (const auto now = self.processer()) {
                self.requestJob(job, *now);
                return;
            }
        }
        self.finishJob(job, data);
    });
}

void ZVCapturedBodyLoader::readStore(
    ZVDataProcesser& processer, const ZVCapturedBodyJob& job,
    std::function<void(ZVCapturedBodyLoader&, const std::optional<QByteArray>&)> then) {
    const std::weak_ptr<ZVCapturedBodyLoader> weak = weak_from_this();
    processer.dumpManager().readDataForRecord(
        job.info->id_(), job.request, [weak, then = std::move(then)](const std::optional<QByteArray>& data) {
            const auto self = weak.lock();
            // A store answer that arrives after cancel or completion is dropped here.
            if (self && self->m_loading)
                then(*self, data);
        });
}

void ZVCapturedBodyLoader::requestJob(const ZVCapturedBodyJob& job, ZVDataProcesser& processer) {
    m_pendingJob = job;
    // Each engine request gets a new token; bodyArrived, failPendingJob and endLoading bump it, so
    // the timer of a request already settled sees a mismatch and returns.
    const quint64 token = ++m_requestToken;
    if (job.request)
        processer.getTunnelRequestData(job.info->id_());
    else
        processer.getTunnelResponseData(job.info->id_());
    const std::weak_ptr<ZVCapturedBodyLoader> weak = weak_from_this();
    zd::Queue::main()->after(kEngineTimeout, [weak, token] {
        const auto self = weak.lock();
        if (!self || !self->m_loading || self->m_requestToken != token)
            return;
        // A timeout counts as a miss; failPendingJob then falls back to what the store holds.
        ++self->m_misses;
        self->failPendingJob();
    });
}

void ZVCapturedBodyLoader::bodyArrived(const zd::Notification& notification) {
    if (!m_loading || !m_pendingJob)
        return;
    // Only an arrival in the pending direction, from this board's store and for the pending
    // record, settles the request.
    const bool request = notification.name == kZQDumpRequestReceived;
    if (request != m_pendingJob->request)
        return;
    const QVariantMap& info = notification.userInfo;
    const std::shared_ptr<ZVDataProcesser> p = processer();
    if (!p || !info.contains(QStringLiteral("id")) || storeOf(info) != &p->dumpManager())
        return;
    if (info.value(QStringLiteral("id")).toLongLong() != m_pendingJob->info->id_())
        return;
    const ZVCapturedBodyJob job = *m_pendingJob;
    m_pendingJob.reset();
    // The bump cancels the pending timeout, and an answer resets the run of misses.
    ++m_requestToken;
    m_misses = 0;
    readStore(*p, job, [job](ZVCapturedBodyLoader& self, const std::optional<QByteArray>& data) {
        self.finishJob(job, data);
    });
}

void ZVCapturedBodyLoader::engineError(const zd::Notification& notification) {
    if (!m_loading || !m_pendingJob)
        return;
    const QVariantMap& info = notification.userInfo;
    const qint64 expected = m_pendingJob->request ? kRequestBodyCommand : kResponseBodyCommand;
    if (!info.contains(QStringLiteral("cmd")) || info.value(QStringLiteral("cmd")).toLongLong() != expected)
        return;
    const std::shared_ptr<ZVDataProcesser> p = processer();
    // Another board's refusal says nothing of this one's request, whether or not it names a
    // connection.
    const void* store = storeOf(info);
    // A refusal that names another store is ignored; one that names no store is accepted only when
    // it names no connection either. For example, cmd 21 with a tunnel_id but no manager is
    // ignored.
    if (store && (!p || store != &p->dumpManager()))
        return;
    if (info.contains(QStringLiteral("tunnel_id"))) {
        if (!store || info.value(QStringLiteral("tunnel_id")).toLongLong() != m_pendingJob->info->id_())
            return;
    }
    // A refusal is still an answer, so it resets the misses; the store is then read for whatever
    // it holds.
    m_misses = 0;
    failPendingJob();
}

void ZVCapturedBodyLoader::failPendingJob() {
    const std::optional<ZVCapturedBodyJob> job = m_pendingJob;
    m_pendingJob.reset();
    ++m_requestToken;
    // The token is bumped even with nothing pending, so no leftover timeout can act.
    if (!job)
        return;
    if (const std::shared_ptr<ZVDataProcesser> p = processer()) {
        readStore(*p, *job, [job](ZVCapturedBodyLoader& self, const std::optional<QByteArray>& data) {
            self.finishJob(*job, data);
        });
    } else {
        finishJob(*job, std::nullopt);
    }
}

void ZVCapturedBodyLoader::finishJob(const ZVCapturedBodyJob& job, const std::optional<QByteArray>& dump) {
    // No bytes gives no entry for that direction.
    if (!dump || dump->isEmpty()) {
        completeJob(job, std::nullopt);
        return;
    }
    const QByteArray message = *dump;
    const std::weak_ptr<ZVCapturedBodyLoader> weak = weak_from_this();
    // No key: a body of an export must not count against the message's own decoding history.
    ZVDecoderClient::sharedClient().decodeMessage(
        message, !job.request, std::nullopt, std::nullopt,
        [weak, job, message](std::optional<ZVDecodedBody> decoded, const zd::Error& error) {
            const auto self = weak.lock();
            if (!self || !self->m_loading)
                return;
            if (!decoded) {
                // Too long for the decoder is a body left out by a limit, not a body that is
                // not there: its length is kept, as for a body over the export's own limit.
                const bool tooLarge = error.domain == ZVDecoderClient::kErrorDomain
                    && error.code == ZVDecoderClient::TooLarge;
                self->completeJob(job, tooLarge ? std::optional<ZVCapturedBody>(quint64(message.size()))
                                                : std::nullopt);
                return;
            }
            std::optional<ZVCapturedBody> body;
            // For an HTTP message its body is taken even when empty (completeJob drops it);
            // otherwise a decoded body is kept only when non-empty and different from the raw
            // bytes, so a decode that returned its input keeps nothing.
            if (decoded->isHTTPMessage())
                body = decoded->body();
            else if (!decoded->body().isEmpty() && decoded->body() != message)
                body = decoded->body();
            self->completeJob(job, body);
        });
}

void ZVCapturedBodyLoader::completeJob(const ZVCapturedBodyJob& job, const std::optional<ZVCapturedBody>& body) {
    std::optional<ZVCapturedBody> entry;
    // Either limit at 0 is off. With a total limit of 1000 and 900 kept, a 200-byte body gives
    // 1100 > 1000 and is kept as its length 200, m_keptLength stays 900, and a later 100-byte body
    // still fits.
    if (body && body->isLeftOut()) {
        entry = body;  // already a length
    } else if (body && !body->bytes().isEmpty()) {
        const quint64 length = body->length();
        if (m_maximumBodyLength != 0 && length > m_maximumBodyLength) {
            entry = length;
        } else if (m_maximumTotalLength != 0 && m_keptLength + length > m_maximumTotalLength) {
            entry = length;
        } else {
            entry = body;
            m_keptLength += length;
        }
    }
    // Only a kept body or length makes an entry, so a record with nothing kept stays out of
    // m_bodies.
    if (entry) {
        const auto found = m_bodies.find(job.info->id_());
        if (found != m_bodies.end()) {
            found->member(job.request) = entry;
        } else {
            ZVCapturedBodyPair pair;
            pair.member(job.request) = entry;
            m_bodies.insert(job.info->id_(), pair);
        }
    }
    // Progress counts every job, including those that kept nothing, and the next step always waits
    // for a later pass.
    ++m_nextJob;
    if (m_progress)
        m_progress(m_nextJob, quint64(m_jobs.size()));
    scheduleNext();
}

void ZVCapturedBodyLoader::endLoading() {
    // The token bump makes any pending timeout return; the keep-alive is released last.
    m_loading = false;
    m_pendingJob.reset();
    ++m_requestToken;
    m_progress = nullptr;
    m_complete = nullptr;
    m_observers.clear();
    m_keepAlive.reset();
}

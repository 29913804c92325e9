#pragma once

#include "engine/export/ZVCapturedBodies.h"
#include "engine/model/ZVTunnelInfo.h"
#include "platform/NotificationCenter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ZVDataProcesser;

// One body to fetch: a record's request or response.
struct ZVCapturedBodyJob {
    ZVTunnelInfoPtr info;
    bool request = false;
};

// Gathers the recorded bodies of a list of connections of one board, for a HAR export or a curl
// command. Jobs run strictly one at a time on the main thread: each body comes from the board's
// body store or is asked of the engine (at most one request outstanding, answered within 10 s),
// is decoded by the body decoder service so that only the HTTP body is kept, and is measured
// against a per-body and a total limit; a body over a limit is kept as its length. After three
// engine requests in a row that got no answer, the engine is asked nothing more and the rest comes
// from the store alone.
//
// A loader serves one load; while it runs it keeps itself alive, so the caller need not hold it.
// The completion always runs on a later main-queue pass, never inside the call that starts it.
class ZVCapturedBodyLoader : public std::enable_shared_from_this<ZVCapturedBodyLoader> {
public:
    using Progress = std::function<void(quint64 done, quint64 count)>;
    using Completion = std::function<void(const ZVCapturedBodies& bodies)>;

    static constexpr std::chrono::seconds kEngineTimeout{10};
    static constexpr quint64 kMaximumMisses = 3;

    // A loader bound to the board whose processer is registered under `idString`.
    static std::shared_ptr<ZVCapturedBodyLoader> initWithProcesserId(const QString& idString);
    ~ZVCapturedBodyLoader();
    ZVCapturedBodyLoader(const ZVCapturedBodyLoader&) = delete;
    ZVCapturedBodyLoader& operator=(const ZVCapturedBodyLoader&) = delete;

    // Byte limits; 0 means none.
    void setMaximumBodyLength(quint64 length) { m_maximumBodyLength = length; }
    quint64 maximumBodyLength() const { return m_maximumBodyLength; }
    void setMaximumTotalLength(quint64 length) { m_maximumTotalLength = length; }
    quint64 maximumTotalLength() const { return m_maximumTotalLength; }

    // Starts loading and returns the number of jobs. Main thread.
    quint64 loadBodiesOfTunnels(const QList<ZVTunnelInfoPtr>& tunnels, bool requests, bool responses,
                                Progress progress, Completion complete);
    // Ends loading without calling the completion.
    void cancel() { endLoading(); }

    bool isLoading() const { return m_loading; }
    // The bytes of the bodies kept so far (lengths kept in their place do not count).
    quint64 keptLength() const { return m_keptLength; }
    // Engine requests that timed out since the last answer.
    quint64 misses() const { return m_misses; }

private:
    explicit ZVCapturedBodyLoader(QString idString) : m_idString(std::move(idString)) {}

    std::shared_ptr<ZVDataProcesser> processer() const;
    void scheduleNext();
    void loadNext();
    void readStore(ZVDataProcesser& processer, const ZVCapturedBodyJob& job,
                   std::function<void(ZVCapturedBodyLoader&, const std::optional<QByteArray>&)> then);
    void requestJob(const ZVCapturedBodyJob& job, ZVDataProcesser& processer);
    void bodyArrived(const zd::Notification& notification);
    void engineError(const zd::Notification& notification);
    void failPendingJob();
    void finishJob(const ZVCapturedBodyJob& job, const std::optional<QByteArray>& dump);
    void completeJob(const ZVCapturedBodyJob& job, const std::optional<ZVCapturedBody>& body);
    void endLoading();

    QString m_idString;
    QList<ZVCapturedBodyJob> m_jobs;
    quint64 m_nextJob = 0;
    ZVCapturedBodies m_bodies;
    quint64 m_keptLength = 0;
    std::optional<ZVCapturedBodyJob> m_pendingJob;
    quint64 m_requestToken = 0;
    quint64 m_misses = 0;
    bool m_loading = false;
    Progress m_progress;
    Completion m_complete;
    std::shared_ptr<ZVCapturedBodyLoader> m_keepAlive;
    quint64 m_maximumBodyLength = 0;
    quint64 m_maximumTotalLength = 0;
    std::vector<zd::ObserverToken> m_observers;
};

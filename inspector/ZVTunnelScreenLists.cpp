/*
 * Drives the Active and Recent tunnel lists. Each list observes the filter-bar notifications and
 * its own reload names, and all of them go through scheduleReload, which queues at most one
 * reloadData on the main queue at a time. reloadData looks up the processer by the board id string
 * on every call, builds the criteria from it and refills the rows through the list filter. The
 * appearing flag gates both scheduling and refilling, and the alive pointer lets a queued refill
 * tell that the controller is gone. Subclasses choose the processer list, the client key and the
 * engine request made on appearing.
 */
#include "inspector/ZVTunnelScreenLists.h"

#include "board/ZVFilterBarView.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataProcesser.h"
#include "platform/Queue.h"

#include <QLocale>

ZVTunnelScreenListViewController::ZVTunnelScreenListViewController(const QString& idString,
                                                                   const QStringList& reloadNotifications,
                                                                   QWidget* parent)
    : ZVBaseTunnelListViewController(parent)
{
    setIdString(idString);
    QStringList names{kZQFilterStringChanged, kZQFilterChangedNotification};
    names << reloadNotifications;
    // std::as_const keeps the range-for from detaching the implicitly shared QStringList.
    for (const QString& name : std::as_const(names))
        m_observers.push_back(zd::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const zd::Notification&) { scheduleReload(); }));
}

ZVTunnelScreenListViewController::~ZVTunnelScreenListViewController()
{
    // Observers go first, so no notification arriving during destruction can queue another refill.
    m_observers.clear();
    *m_alive = false;
}

std::shared_ptr<ZVDataProcesser> ZVTunnelScreenListViewController::processer() const
{
    return ZVDataManager::getProcesserOfId(idString());
}

void ZVTunnelScreenListViewController::viewWillAppear()
{
    m_viewAppeared = true;
    const auto p = processer();
    if (!p)
        return;
    // Rows the processer already holds are shown at once; what the appear request brings arrives
    // later through the observed notifications.
    if (!screenTunnels(*p).isEmpty())
        reloadData();
    requestOnAppear(*p);
}

void ZVTunnelScreenListViewController::viewDidDisappear()
{
    m_viewAppeared = false;
}

void ZVTunnelScreenListViewController::scheduleReload()
{
    // Hidden: the change is dropped; appearing refills from the processer anyway.
    if (!m_viewAppeared || m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    std::weak_ptr<bool> alive = m_alive;
    zd::Queue::main()->async([this, alive] {
        // Only this controller owns m_alive, so the weak pointer expires once its members are
        // destroyed, and a refill queued before that returns without touching this.
        if (alive.expired())
            return;
        // Cleared before refilling, so an announcement arriving after this pass can queue the next
        // one.
        m_reloadScheduled = false;
        reloadData();
    });
}

void ZVTunnelScreenListViewController::reloadData()
{
    if (!m_viewAppeared)
        return;
    ++m_refillCount;
    const auto p = processer();
    if (!p) {
        refillRows({});
        return;
    }
    const Criteria criteria{p->tunnelFilter(), p->filterString(), screenClientKey(*p)};
    // The first refill has no earlier criteria and keeps its position; after that, typing one
    // letter changes criteria.search, so the next pass starts at the top.
    if (m_shownCriteria && !(*m_shownCriteria == criteria))
        startAtTopOnNextPass();
    m_shownCriteria = criteria;
    refillRows(m_filter.apply(screenTunnels(*p), &criteria.filter, criteria.search, criteria.client));
}

// --- Active ---

ZVCurTunListViewController::ZVCurTunListViewController(const QString& idString, QWidget* parent)
    : ZVTunnelScreenListViewController(idString, {kZQCurrentTunnelRefreshed}, parent)
{
}

QString ZVCurTunListViewController::footerNotice() const
{
    const auto p = processer();
    if (!p || !p->currentListTruncated())
        return QString();
    // A truncation reported without a message leaves the footer empty.
    return p->currentListTruncationMessage().value_or(QString());
}

QList<ZVTunnelInfoPtr> ZVCurTunListViewController::screenTunnels(const ZVDataProcesser& p) const
{
    return p.currentTunnelInfos();
}

QString ZVCurTunListViewController::screenClientKey(const ZVDataProcesser& p) const
{
    return p.currentFilterBundleId();
}

void ZVCurTunListViewController::requestOnAppear(ZVDataProcesser& p)
{
    // mainArray holds the rows shown, so a list that reappears with rows does not ask the engine
    // again.
    if (mainArray().isEmpty())
        p.refreshCurrentRecord();
}

// --- Recent ---

ZVRecTunListViewController::ZVRecTunListViewController(const QString& idString, QWidget* parent)
    : ZVTunnelScreenListViewController(idString, {kZQRecentTunnelRefreshed, kZQRecentTunnelPageLoaded}, parent)
{
}

QString ZVRecTunListViewController::footerNotice() const
{
    const auto p = processer();
    if (!p || !p->historyIsFull())
        return QString();
    // The limit is written with the user's locale, so its digit grouping follows that locale.
    return ZVFormat::format(ZVLocalization::stringForKey(QStringLiteral("board.only_the_newest_connections_are_kept"),
                                                         QStringLiteral("Only the newest %@ connections are kept")),
                            {QLocale().toString(ZVDataProcesser::kRecentLimit)});
}

QList<ZVTunnelInfoPtr> ZVRecTunListViewController::screenTunnels(const ZVDataProcesser& p) const
{
    return p.recentTunnelInfos();
}

QString ZVRecTunListViewController::screenClientKey(const ZVDataProcesser& p) const
{
    return p.recentFilterBundleId();
}

void ZVRecTunListViewController::requestOnAppear(ZVDataProcesser& p)
{
    p.reloadRecentRecord();
}

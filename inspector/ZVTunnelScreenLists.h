#pragma once

#include "inspector/list/ZVBaseTunnelListViewController.h"
#include "inspector/list/ZVTunnelListFilter.h"
#include "engine/model/ZVTunnelFilter.h"
#include "platform/NotificationCenter.h"

#include <memory>
#include <optional>
#include <vector>

class ZVDataProcesser;

// What the Active and Recent lists share: rows from one of their processer's lists, filtered by
// the filter bar (or the filter string) and the screen's client, refilled only while the list is
// on screen. A change announced while it is hidden is dropped, not kept for later: appearing
// refills from the processer anyway.
//
// Announcements refill on the next pass of the main queue, once however many came (every board's
// processer posts the same names, and a page of history posts two), so a keystroke or a tick
// filters the whole list once.
class ZVTunnelScreenListViewController : public ZVBaseTunnelListViewController {
    Q_OBJECT
public:
    ZVTunnelScreenListViewController(const QString& idString, const QStringList& reloadNotifications,
                                     QWidget* parent = nullptr);
    ~ZVTunnelScreenListViewController() override;

    // Called by the screen around showing and hiding it.
    void viewWillAppear();
    void viewDidDisappear();
    bool viewAppeared() const { return m_viewAppeared; }

    // Refills the rows now from the processer (nothing while hidden).
    void reloadData();
    // Refills run so far, for tests of the hidden state and the coalescing.
    int refillCount() const { return m_refillCount; }

protected:
    std::shared_ptr<ZVDataProcesser> processer() const;
    virtual QList<ZVTunnelInfoPtr> screenTunnels(const ZVDataProcesser& p) const = 0;
    virtual QString screenClientKey(const ZVDataProcesser& p) const = 0;
    // The request made of the engine each time the list appears.
    virtual void requestOnAppear(ZVDataProcesser& p) = 0;

private:
    void scheduleReload();

    // What the rows were last chosen by; another choice shows the new rows from their top.
    struct Criteria {
        ZVTunnelFilter filter;
        QString search;
        QString client;
        bool operator==(const Criteria& other) const = default;
    };

    bool m_viewAppeared = false;
    bool m_reloadScheduled = false;
    int m_refillCount = 0;
    ZVTunnelListFilter m_filter;
    std::optional<Criteria> m_shownCriteria;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<zd::ObserverToken> m_observers;
};

// The Active screen's list: the engine's live connections; the engine's truncation notice in the
// footer while it holds.
class ZVCurTunListViewController : public ZVTunnelScreenListViewController {
    Q_OBJECT
public:
    explicit ZVCurTunListViewController(const QString& idString, QWidget* parent = nullptr);
    QString footerNotice() const override;

protected:
    QList<ZVTunnelInfoPtr> screenTunnels(const ZVDataProcesser& p) const override;
    QString screenClientKey(const ZVDataProcesser& p) const override;
    // Asks for the live list only when nothing is shown.
    void requestOnAppear(ZVDataProcesser& p) override;
};

// The Recent screen's list: the recorded history, with "Load Older" and peak speeds.
class ZVRecTunListViewController : public ZVTunnelScreenListViewController {
    Q_OBJECT
public:
    explicit ZVRecTunListViewController(const QString& idString, QWidget* parent = nullptr);
    bool supportsHistoryPaging() const override { return true; }
    bool showsPeakSpeed() const override { return true; }
    // Once the history holds all it keeps, the footer says that the newest are kept.
    QString footerNotice() const override;

protected:
    QList<ZVTunnelInfoPtr> screenTunnels(const ZVDataProcesser& p) const override;
    QString screenClientKey(const ZVDataProcesser& p) const override;
    // Always asks for the history that came since.
    void requestOnAppear(ZVDataProcesser& p) override;
};

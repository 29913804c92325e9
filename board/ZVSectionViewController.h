#pragma once

#include "board/ZVBoardScreen.h"
#include "board/ZVSectionCounts.h"
#include "engine/model/ZVProcessInfo.h"
#include "engine/model/ZVTunnelInfo.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;
class QTreeView;
class ZVDataProcesser;
class ZVSectionModel;

// The process sidebar of the Active and Recent screens: "All" with "All Clients" (key "-1"),
// "Local" and "Remote" with the processer's client rows, each with its count of the screen's
// connections. Picking a row reports the client (processPicked) when its key differs from the
// processer's client key of the screen; the split screen then stores it.
//
// Every refresh notification, from any board and whether the pane is seen or not, brings the
// rows in line at once; the recount and re-selection run on a later pass of the main queue, one
// per pass however many notifications came.
class ZVBaseSectionViewController : public ZVBoardScreen {
    Q_OBJECT
public:
    enum Group { GroupAll = 0, GroupLocal = 1, GroupRemote = 2 };

    explicit ZVBaseSectionViewController(QWidget* parent = nullptr);
    ~ZVBaseSectionViewController() override;

    // Builds the pane; subclasses call it once their hooks answer.
    void loadView();

    // A kept array brought in line with a fresh list: a row whose key comes again stays the same
    // object and takes the fresh values; rows whose key no longer comes are dropped.
    static bool synchronizeRows(QList<ZVProcessInfoPtr>& kept, const QList<ZVProcessInfoPtr>& fresh);

    void reloadOutline();
    qint64 badgeCountForProcess(const ZVProcessInfo& row) const;
    void tableViewRowChangeAction();
    // The context menu for a click at the outline viewport's point; the caller shows it.
    QMenu* contextMenuForPoint(const QPoint& point);
    void showProcessLocation();

    // Reveals a file selected in the desktop's file manager; tests put a recorder in its place.
    using RevealHandler = std::function<void(const QString& path)>;
    static void setRevealHandler(RevealHandler handler);

    QTreeView* tableView() const { return m_tableView; }
    ZVSectionModel* model() const { return m_model; }
    const ZVSectionCounts& counts() const { return m_counts; }
    ZVProcessInfoPtr allClientsRow() const { return m_allClients; }
    const QList<ZVProcessInfoPtr>& localClients() const { return m_localClients; }
    const QList<ZVProcessInfoPtr>& remoteClients() const { return m_remoteClients; }
    ZVProcessInfoPtr selectedRow() const;
    // How many recounts ran, for tests of the coalescing.
    int recountCount() const { return m_recountCount; }

signals:
    // The user (or the fall-back to All Clients) picked another client.
    void processPicked(const QString& processName, const QString& key);

protected:
    std::shared_ptr<ZVDataProcesser> processer() const;

    virtual std::optional<QList<ZVTunnelInfoPtr>> sectionTunnels() const = 0;
    virtual QStringList sectionLocalAddresses() const;
    virtual QList<ZVProcessInfoPtr> processerLocalRows() const = 0;
    virtual QList<ZVProcessInfoPtr> processerRemoteRows() const = 0;
    virtual QString processerClientKey() const = 0;
    virtual QString refreshNotificationName() const = 0;

    // The refresh notification's work: rows now, recount and re-selection on a later pass.
    void reloadData();

private:
    void buildData();
    void reselect();
    void selectRow(const QModelIndex& index);
    static void revealInFileManager(const QString& path);

    QTreeView* m_tableView = nullptr;
    ZVSectionModel* m_model = nullptr;
    ZVProcessInfoPtr m_allClients;
    QList<ZVProcessInfoPtr> m_localClients;
    QList<ZVProcessInfoPtr> m_remoteClients;
    ZVSectionCounts m_counts;
    QStringList m_countedAddresses;
    ZVLocalityCache m_locality;
    zd::ObserverToken m_refreshObserver;
    bool m_passScheduled = false;
    bool m_updatingRows = false;
    int m_recountCount = 0;
};

// The Active screen's sidebar: the processer's current connections and clients.
class ZVCurTunSectionViewController : public ZVBaseSectionViewController {
    Q_OBJECT
public:
    explicit ZVCurTunSectionViewController(const QString& idString, QWidget* parent = nullptr);

protected:
    std::optional<QList<ZVTunnelInfoPtr>> sectionTunnels() const override;
    QList<ZVProcessInfoPtr> processerLocalRows() const override;
    QList<ZVProcessInfoPtr> processerRemoteRows() const override;
    QString processerClientKey() const override;
    QString refreshNotificationName() const override;
};

// The Recent screen's sidebar: the processer's history and its clients.
class ZVRecTunSectionViewController : public ZVBaseSectionViewController {
    Q_OBJECT
public:
    explicit ZVRecTunSectionViewController(const QString& idString, QWidget* parent = nullptr);

protected:
    std::optional<QList<ZVTunnelInfoPtr>> sectionTunnels() const override;
    QList<ZVProcessInfoPtr> processerLocalRows() const override;
    QList<ZVProcessInfoPtr> processerRemoteRows() const override;
    QString processerClientKey() const override;
    QString refreshNotificationName() const override;
};

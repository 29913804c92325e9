#pragma once

#include "engine/model/ZVTunnelInfo.h"
#include "inspector/list/ZVBaseTunnelListDelegate.h"
#include "inspector/list/ZVListTable.h"
#include "inspector/list/ZVTunnelColumns.h"
#include "inspector/list/ZVTunnelTableModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class ZVTunnelCellDelegate;
class ZVTunnelListMenu;

// The table of captured connections at the centre of the Active and Recent screens, with its
// footer line and "Load Older" button. A subclass (or any host) refills the rows with
// refillRows() (or mainArray / sortMainArray / reloadTableView) whenever its processer announces
// a change; the table coalesces the requests into one update pass on the main queue, holds passes
// back while the user scrolls, and redraws only what changed.
//
// The rows of a refill stay pending until the pass: the model always holds exactly the rows on
// screen, so the selection, the current row, a menu's target and the inspected connection are
// always read from what the user sees. The selection and the inspected connection follow their
// connections by id through every pass, sort and page of older rows.
class ZVBaseTunnelListViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZVBaseTunnelListViewController(QWidget* parent = nullptr);
    ~ZVBaseTunnelListViewController() override;

    // The board id string of the processer this list belongs to; set before the view is built.
    QString idString() const { return m_idString; }
    void setIdString(const QString& id) { m_idString = id; }

    // Builds the table, footer and column picker once; later calls do nothing. The overridable
    // queries below are read here, so subclasses are complete by then.
    void loadViewIfNeeded();

    // --- Rows (for the subclasses and hosts) ---
    QList<ZVTunnelInfoPtr>& mainArray() { return m_mainArray; }
    void setMainArray(const QList<ZVTunnelInfoPtr>& rows) { m_mainArray = rows; }
    bool hasSortDescriptors() const { return m_sortColumn.has_value(); }
    void sortMainArray();
    // Requests one coalesced update pass.
    void reloadTableView();
    // The next pass shows the rows from the top instead of keeping the top row in place: what
    // the rows are chosen by (search, filter, client, sort) changed.
    void startAtTopOnNextPass() { m_startAtTop = true; }
    // The usual refill: new rows, sorted when a sort is chosen, then a pass. Rows identical to
    // the last refill's (another board's notification) skip the sort.
    void refillRows(const QList<ZVTunnelInfoPtr>& rows);

    // --- Overridable queries ---
    virtual bool supportsHistoryPaging() const { return false; }
    virtual bool showsPeakSpeed() const { return false; }
    virtual QString footerNotice() const { return QString(); }
    // The name the hidden columns are saved under; a subclass's class name by default.
    virtual QString columnSettingsName() const;

    // --- For the split screen ---
    // Held weakly; `delegate` must be a QObject.
    void setBasicDelegate(ZVBaseTunnelListDelegate* delegate);
    void deSelectTunnel();
    qint64 detailTunnelInfoId() const { return m_detailTunnelInfoId; }
    // The selected connections as shown, in row order.
    QList<ZVTunnelInfoPtr> selectedTunnelInfos() const;

    // --- Sorting and columns ---
    std::optional<ZVTunnelColumn> sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    // As a click on the column's header: sortable columns only.
    void sortByColumn(ZVTunnelColumn column, Qt::SortOrder order);
    QMenu* columnMenu() const { return m_columnMenu; }
    void _toggleColumn(const QString& identifier);
    bool isColumnHidden(ZVTunnelColumn column) const;

    // --- Footer ---
    void loadMoreHistory();

    // --- Parts, for hosts and tests ---
    QTableView* tableView() const { return m_table; }
    ZVTunnelTableModel* tableModel() const { return m_model; }
    ZVTunnelCellDelegate* cellDelegate() const { return m_cellDelegate; }
    // The rows' context menu and its actions.
    ZVTunnelListMenu* listMenu() const { return m_listMenu; }
    QLabel* emptyLabel() const { return m_emptyLabel; }
    QLabel* statusFooterLabel() const { return m_footerLabel; }
    QPushButton* loadMoreButton() const { return m_loadMoreButton; }
    // Update passes run so far and what the last one did.
    int passCount() const { return m_passCount; }
    ZVTunnelTableModel::PassStats lastPass() const { return m_lastPass; }
    bool isPassDeferred() const { return m_reloadDeferred; }
    // The first and last row on screen, or {-1, -1}.
    QPair<int, int> visibleRows() const;

    // Scroll tracking, as the table's scroll bars and wheel report it.
    void _scrollViewWillStartLiveScroll();
    void _scrollViewDidLiveScroll();
    void _scrollViewDidEndLiveScroll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _performTableViewUpdate();
    void _scheduleDeferredUpdateAfter(double seconds);
    void _updateEmptyState();
    bool clockMovedSinceLastPass();
    void tableViewRowChangeAction();
    void sortIndicatorChanged(int section, Qt::SortOrder order);
    void buildColumnMenu();
    void placeEmptyLabel();
    ZVBaseTunnelListDelegate* basicDelegate() const;
    static double uptime();

    QString m_idString;
    QList<ZVTunnelInfoPtr> m_mainArray;
    QList<ZVTunnelInfoPtr> m_lastRefill;
    std::optional<ZVTunnelColumn> m_sortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    qint64 m_detailTunnelInfoId = -1;

    ZVLiveTableView* m_table = nullptr;
    ZVTunnelTableModel* m_model = nullptr;
    ZVTunnelCellDelegate* m_cellDelegate = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QLabel* m_footerLabel = nullptr;
    QPushButton* m_loadMoreButton = nullptr;
    QMenu* m_columnMenu = nullptr;
    ZVTunnelListMenu* m_listMenu = nullptr;

    QPointer<QObject> m_delegateObject;
    ZVBaseTunnelListDelegate* m_delegate = nullptr;

    bool m_reloadScheduled = false;
    bool m_reloadDeferred = false;
    bool m_startAtTop = false;
    bool m_liveScrolling = false;
    bool m_deferredUpdateScheduled = false;
    double m_lastUserScrollTime = 0;
    int m_passCount = 0;
    quint64 m_clockRevision = ~quint64(0); // of the board's live list at the last pass
    ZVTunnelTableModel::PassStats m_lastPass;
};

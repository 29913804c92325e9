#pragma once

#include "board/ZVBoardScreen.h"
#include "engine/model/ZVUDPTunnelInfo.h"
#include "inspector/list/ZVTunnelListFilter.h"
#include "inspector/udp/ZVUDPTunListModel.h"
#include "inspector/udp/ZVUDPTunSorter.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QPair>

#include <memory>
#include <optional>
#include <vector>

class QTableView;
class ZVDataProcesser;
class ZVUDPTunCellDelegate;

// The board's UDP tab: a read-only table of the engine's UDP flows, newest first until the user
// sorts by a column, narrowed to the flows whose host contains the board's search text (ignoring
// case and diacritics). Rows cannot be selected.
//
// While the tab shows, the engine is asked to keep pushing UDP flows, and every announcement of
// new flows or of a new search text (from any board: each list reads its own processer) updates
// the table once per pass of the main queue, however many came. While it is hidden nothing is
// asked and announcements are dropped; appearing reads the processer afresh, so a search changed
// meanwhile applies at once.
//
// Main thread. The window owns it and calls its appear and disappear operations.
class ZVUDPTunListViewController : public ZVBoardScreen {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kMinimumHeight = 400;

    explicit ZVUDPTunListViewController(QWidget* parent = nullptr);
    ~ZVUDPTunListViewController() override;

    void viewWillAppear() override;
    void viewDidDisappear() override;
    bool viewAppeared() const { return m_viewAppeared; }

    // Rebuilds the rows from the processer and updates the table now; nothing while hidden.
    void reloadData();

    // As a click on the column's header: sortable columns only. The sort lasts for the list's life.
    void sortByColumn(ZVUDPTunColumn column, Qt::SortOrder order);
    std::optional<ZVUDPTunColumn> sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // --- Parts, for the tests and the benchmark ---
    // The rows as last built: filtered and sorted.
    const QList<ZVUDPTunnelInfoPtr>& mainArray() const { return m_mainArray; }
    QTableView* tableView() const { return m_tableView; }
    ZVUDPTunListModel* model() const { return m_model; }
    ZVUDPTunCellDelegate* cellDelegate() const { return m_cellDelegate; }
    // Table updates run so far and what the last one did.
    int passCount() const { return m_passCount; }
    ZVUDPTunListModel::PassStats lastPass() const { return m_lastPass; }
    // The first and last row on screen, or {-1, -1}.
    QPair<int, int> visibleRows() const;

private:
    std::shared_ptr<ZVDataProcesser> processer() const;
    void scheduleReload();
    // The rows afresh from the processer: its flows (newest first), narrowed by the search, in
    // the user's sort; then onto the table.
    void rebuildRows(bool startAtTop);
    void sortIndicatorChanged(int section, Qt::SortOrder order);
    // Puts mainArray on screen. Live updates keep the flow at the top of the view in its place;
    // a new search or sort starts at the top.
    void updateTable(bool startAtTop);

    bool m_viewAppeared = false;
    bool m_reloadScheduled = false;
    QList<ZVUDPTunnelInfoPtr> m_mainArray;
    std::optional<ZVUDPTunColumn> m_sortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_shownSearch;
    ZVHostMatcher m_matcher;
    ZVUDPTunSorter m_sorter;

    QTableView* m_tableView = nullptr;
    ZVUDPTunListModel* m_model = nullptr;
    ZVUDPTunCellDelegate* m_cellDelegate = nullptr;
    int m_passCount = 0;
    ZVUDPTunListModel::PassStats m_lastPass;
    std::vector<zd::ObserverToken> m_observers;
};

/*
 * Shows the UDP flows of the processer whose id this screen carries, but only while the screen is
 * visible. Filter and UDP notifications queue at most one pending reload. Each reload reads the
 * processer's flows, filters them by host, sorts them if a column is chosen and passes them to the
 * model's update pass. It then keeps the first visible flow in place unless the view should start
 * at the top. Sorting while hidden re-sorts the list already held.
 */
#include "inspector/udp/ZVUDPTunListViewController.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "inspector/list/ZVListTable.h"
#include "inspector/udp/ZVUDPTunCellDelegate.h"
#include "platform/Queue.h"

#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

ZVUDPTunListViewController::ZVUDPTunListViewController(QWidget* parent) : ZVBoardScreen(parent)
{
    resize(1000, 600);
    m_model = new ZVUDPTunListModel(this);
    m_cellDelegate = new ZVUDPTunCellDelegate(this);

    m_tableView = new ZVLiveTableView(this);
    m_tableView->setObjectName(QStringLiteral("udpTable"));
    m_tableView->setAccessibleName(ZVLocalization::stringForKey(QStringLiteral("board.udp"), QStringLiteral("UDP")));
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setMinimumHeight(kMinimumHeight);
    m_tableView->setItemDelegate(m_cellDelegate);
    m_tableView->setModel(m_model);
    // Widths and resizability come from the column specs, in column order.
    QList<ZVListColumnWidth> widths;
    for (int i = 0; i < kZVUDPTunColumnCount; ++i) {
        const ZVUDPTunColumnSpec spec = ZVUDPTunColumns::spec(ZVUDPTunColumn(i));
        widths.append({spec.width, spec.resizable});
    }
    // No sort at first: the flows stay newest first until the user picks a column.
    zv_setUpListTable(m_tableView, kRowHeight, widths);
    // The status text column is sized from the full set of localized status strings rather than
    // from the current rows.
    zv_fitListColumn(m_tableView, int(ZVUDPTunColumn::StatusString), ZVUDPTunnelInfo::allLocalizedStatusStrings());
    connect(m_tableView->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &ZVUDPTunListViewController::sortIndicatorChanged);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);

    QPointer<ZVUDPTunListViewController> self(this);
    for (const QString& name : {kZQFilterStringChanged, kZQUDPRefreshed})
        m_observers.push_back(zd::NotificationCenter::defaultCenter().addObserver(name, nullptr, [self](const zd::Notification&) {
            if (self)
                self->scheduleReload();
        }));
}

ZVUDPTunListViewController::~ZVUDPTunListViewController()
{
    // Cleared in the body, so the observer entries go before the base destructor deletes the child
    // view and model.
    m_observers.clear();
}

std::shared_ptr<ZVDataProcesser> ZVUDPTunListViewController::processer() const
{
    return ZVDataManager::getProcesserOfId(idString());
}

void ZVUDPTunListViewController::viewWillAppear()
{
    m_viewAppeared = true;
    // What changed while the tab was hidden (the search above all) shows at once, not at the
    // engine's next push.
    reloadData();
    // Automatic UDP refresh is requested while the screen is visible and switched off when it
    // disappears.
    if (const auto p = processer())
        p->autoUDPRefresh(true);
}

void ZVUDPTunListViewController::viewDidDisappear()
{
    m_viewAppeared = false;
    if (const auto p = processer())
        p->autoUDPRefresh(false);
}

void ZVUDPTunListViewController::scheduleReload()
{
    // Hidden: dropped; appearing reads the processer anyway.
    if (!m_viewAppeared || m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    QPointer<ZVUDPTunListViewController> self(this);
    zd::Queue::main()->async([self] {
        if (!self)
            return;
        // Cleared before reloading, so a notification raised during the reload can queue the next
        // one.
        self->m_reloadScheduled = false;
        self->reloadData();
    });
}

void ZVUDPTunListViewController::reloadData()
{
    rebuildRows(false);
}

void ZVUDPTunListViewController::rebuildRows(bool startAtTop)
{
    if (!m_viewAppeared)
        return;
    const auto p = processer();
    const QString search = p ? p->filterString() : QString();
    QList<ZVUDPTunnelInfoPtr> rows = p ? p->udpTunnelInfos() : QList<ZVUDPTunnelInfoPtr>();
    if (!search.isEmpty()) {
        m_matcher.setNeedle(search);
        rows.removeIf([this](const ZVUDPTunnelInfoPtr& flow) { return !m_matcher.matches(flow->host()); });
    }
    // Without a chosen column the processer's order is kept as it is.
    m_mainArray = m_sortColumn ? m_sorter.sorted(rows, *m_sortColumn, m_sortOrder) : std::move(rows);
    // A changed search jumps to the top, since the matching set is a different one.
    const bool newSearch = search != m_shownSearch;
    m_shownSearch = search;
    updateTable(startAtTop || newSearch);
}

void ZVUDPTunListViewController::sortByColumn(ZVUDPTunColumn column, Qt::SortOrder order)
{
    m_tableView->horizontalHeader()->setSortIndicator(int(column), order);
}

void ZVUDPTunListViewController::sortIndicatorChanged(int section, Qt::SortOrder order)
{
    if (!ZVUDPTunColumns::isSortable(section)) {
        // The status picture does not sort: the indicator stays where it was.
        QHeaderView* header = m_tableView->horizontalHeader();
        const QSignalBlocker blocker(header);
        // Signals are blocked so that restoring the old indicator, or none as -1, does not
        // re-enter this slot.
        header->setSortIndicator(m_sortColumn ? int(*m_sortColumn) : -1, m_sortOrder);
        return;
    }
    m_sortColumn = ZVUDPTunColumn(section);
    m_sortOrder = order;
    if (m_viewAppeared) {
        // From the processer's order, so that flows with equal keys read newest first.
        rebuildRows(true);
        return;
    }
    // While hidden, the processer is not read and the held list is re-sorted in place.
    ZVUDPTunColumns::sortRows(m_mainArray, *m_sortColumn, m_sortOrder);
    updateTable(true);
}

QPair<int, int> ZVUDPTunListViewController::visibleRows() const
{
    if (m_model->rowCount() == 0)
        return {-1, -1};
    const int first = m_tableView->rowAt(0);
    if (first < 0)
        return {-1, -1};
    // When the last row ends above the viewport's bottom, rowAt gives -1 and the model's last row
    // is used.
    int last = m_tableView->rowAt(m_tableView->viewport()->height() - 1);
    if (last < 0)
        last = m_model->rowCount() - 1;
    return {first, last};
}

void ZVUDPTunListViewController::updateTable(bool startAtTop)
{
    QScrollBar* bar = m_tableView->verticalScrollBar();
    const QPair<int, int> visible = visibleRows();
    std::optional<qint64> anchorId;
    int anchorOffset = 0;
    // At the very top new flows are meant to be seen; further down the view stays on its flows.
    if (!startAtTop && visible.first >= 0 && bar->value() > 0) {
        anchorId = m_model->recordAt(visible.first)->id_();
        // The offset is how far into the first visible row the view is scrolled; e.g. a scroll
        // value of 130 with that row at 120 gives 10.
        anchorOffset = bar->value() - m_tableView->verticalHeader()->sectionPosition(visible.first);
    }
    m_lastPass = m_model->applyRows(m_mainArray, visible.first, visible.second);
    ++m_passCount;
    if (startAtTop) {
        bar->setValue(0);
        return;
    }
    const bool structural = m_lastPass.inserted > 0 || m_lastPass.removed > 0 || m_lastPass.moved;
    if (anchorId && structural) {
        // A flow that left gives -1, and the scroll position is then left as it is.
        const int row = m_model->rowOfId(*anchorId);
        if (row >= 0) {
            // The row positions are laid out again first so that sectionPosition reflects the
            // inserted or removed rows; e.g. after three 20 px rows go in above, the anchored row
            // moves from 120 to 180 and the scroll value becomes 190.
            m_tableView->doItemsLayout();
            bar->setValue(m_tableView->verticalHeader()->sectionPosition(row) + anchorOffset);
        }
    }
}

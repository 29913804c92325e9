/*
 * Builds the connection table and its footer on first show or first need, then turns row refills
 * into update passes that run on the main queue. Refills only set the pending rows;
 * reloadTableView coalesces the requests into one pass, and a pass waits while a scroll bar is
 * held or a wheel step is recent. Each pass keeps the top connection in place, repaints only
 * changed rows where it can, and keeps the inspected connection selected or tells the delegate to
 * collapse. Header clicks sort the pending rows, and the header's menu hides columns and saves the
 * hidden set in QSettings under columnSettingsName.
 */
#include "inspector/list/ZVBaseTunnelListViewController.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "inspector/list/ZVListTable.h"
#include "inspector/list/ZVTunnelCellDelegate.h"
#include "inspector/list/ZVTunnelFooter.h"
#include "inspector/menu/ZVTunnelListMenu.h"
#include "platform/Clock.h"
#include "platform/Queue.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <chrono>
#include <utility>

namespace {

// Row height in pixels, given to zv_setUpListTable; the pass also reads it back through the
// vertical header's default section size.
constexpr int kRowHeight = 24;
// How long after a wheel step passes wait, so that a burst of steps is not fought by redraws.
constexpr double kScrollHold = 0.15;

} // namespace

ZVBaseTunnelListViewController::ZVBaseTunnelListViewController(QWidget* parent) : QWidget(parent) {}

ZVBaseTunnelListViewController::~ZVBaseTunnelListViewController() = default;

QString ZVBaseTunnelListViewController::columnSettingsName() const
{
    // metaObject() is virtual, so a Q_OBJECT subclass saves its hidden columns under its own class
    // name.
    return QString::fromLatin1(metaObject()->className());
}

double ZVBaseTunnelListViewController::uptime()
{
    // In the time of Queue::after: a test that shrinks delays shrinks the scroll hold with them.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // Example: with a scale of 0.01, 1.5 ms of real time reads as 0.15 s, the whole scroll hold; a
    // scale of zero or less leaves plain seconds.
    const double scale = zd::timeScale();
    return scale > 0 ? seconds / scale : seconds;
}

void ZVBaseTunnelListViewController::loadViewIfNeeded()
{
    // m_table marks a built view; every later call returns here.
    if (m_table)
        return;
    // Read once here: the model and the initial column widths use this value from then on.
    const bool peak = showsPeakSpeed();

    m_model = new ZVTunnelTableModel(this);
    m_model->setShowsPeakSpeed(peak);
    m_cellDelegate = new ZVTunnelCellDelegate(this);

    m_table = new ZVLiveTableView(this);
    m_table->setObjectName(QStringLiteral("tunnelTable"));
    m_table->setAccessibleName(ZVLocalization::stringForKey(QStringLiteral("board.connections"), QStringLiteral("Connections")));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setMinimumHeight(80);
    m_table->setItemDelegate(m_cellDelegate);
    m_table->setModel(m_model);
    QList<ZVListColumnWidth> widths;
    for (const ZVTunnelColumnSpec& spec : ZVTunnelColumns::specs(peak))
        widths.append({spec.width, spec.resizable});
    zv_setUpListTable(m_table, kRowHeight, widths);
    // The status column is sized to fit every localized status string.
    zv_fitListColumn(m_table, int(ZVTunnelColumn::StatusString), ZVTunnelInfo::allLocalizedStatusStrings());

    QHeaderView* header = m_table->horizontalHeader();
    // Keeps a drag from shrinking a column below its minimum. Hiding a section also reports a
    // resize to 0, so hidden sections are left alone. The resize sent back reports exactly the
    // minimum, which stops the loop.
    connect(header, &QHeaderView::sectionResized, this, [this, header](int section, int, int size) {
        const int minimum = ZVTunnelColumns::spec(ZVTunnelColumn(section), false).minimumWidth;
        if (minimum > 0 && size < minimum && !header->isSectionHidden(section))
            header->resizeSection(section, minimum);
    });
    connect(header, &QHeaderView::sortIndicatorChanged, this, &ZVBaseTunnelListViewController::sortIndicatorChanged);
    // Selection changes drive the delegate through tableViewRowChangeAction.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZVBaseTunnelListViewController::tableViewRowChangeAction);

    // Live scrolls: a scroll bar held by the user; wheel steps count as single scroll steps.
    for (QScrollBar* bar : {m_table->verticalScrollBar(), m_table->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::sliderPressed, this, &ZVBaseTunnelListViewController::_scrollViewWillStartLiveScroll);
        connect(bar, &QScrollBar::sliderMoved, this, &ZVBaseTunnelListViewController::_scrollViewDidLiveScroll);
        connect(bar, &QScrollBar::sliderReleased, this, &ZVBaseTunnelListViewController::_scrollViewDidEndLiveScroll);
    }
    // The wheel never reaches the slider signals, so eventFilter reports each wheel step as a live
    // scroll.
    m_table->viewport()->installEventFilter(this);

    m_footerLabel = new QLabel(this);
    m_footerLabel->setObjectName(QStringLiteral("statusFooterLabel"));
    m_footerLabel->setTextFormat(Qt::PlainText);
    QFont footerFont = m_footerLabel->font();
    footerFont.setPixelSize(10);
    m_footerLabel->setFont(footerFont);
    m_footerLabel->setForegroundRole(QPalette::PlaceholderText);

    m_loadMoreButton = new QPushButton(
        ZVLocalization::stringForKey(QStringLiteral("board.load_older"), QStringLiteral("Load Older")), this);
    m_loadMoreButton->setObjectName(QStringLiteral("loadMoreButton"));
    m_loadMoreButton->setFont(footerFont);
    // Hidden and disabled until _updateEmptyState finds paging supported and older history
    // available.
    m_loadMoreButton->setHidden(true);
    m_loadMoreButton->setEnabled(false);
    connect(m_loadMoreButton, &QPushButton::clicked, this, &ZVBaseTunnelListViewController::loadMoreHistory);

    m_emptyLabel = new QLabel(
        ZVLocalization::stringForKey(QStringLiteral("board.no_connections"), QStringLiteral("No connections")), this);
    m_emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setTextFormat(Qt::PlainText);
    QFont emptyFont = m_emptyLabel->font();
    emptyFont.setPixelSize(16);
    m_emptyLabel->setFont(emptyFont);
    m_emptyLabel->setForegroundRole(QPalette::PlaceholderText);
    // The empty label is outside the layouts, laid over the table and centred by placeEmptyLabel;
    // clicks pass through it to the table.
    m_emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyLabel->setHidden(true);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 0, 0, 0);
    footer->setSpacing(10);
    footer->addWidget(m_footerLabel);
    footer->addWidget(m_loadMoreButton, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(4);
    layout->addWidget(m_table, 1);
    layout->addLayout(footer);

    // Needs the table's header, so it must come after the table is built.
    buildColumnMenu();
    m_listMenu = new ZVTunnelListMenu(this);
    m_emptyLabel->raise();
}

void ZVBaseTunnelListViewController::showEvent(QShowEvent* event)
{
    // The view is built before the first show, so the table exists from then on.
    loadViewIfNeeded();
    QWidget::showEvent(event);
}

void ZVBaseTunnelListViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeEmptyLabel();
}

void ZVBaseTunnelListViewController::placeEmptyLabel()
{
    // Resize events can arrive before the view is built.
    if (!m_emptyLabel)
        return;
    const QSize hint = m_emptyLabel->sizeHint();
    m_emptyLabel->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

// --- Rows ------------------------------------------------------------------------------------

void ZVBaseTunnelListViewController::sortMainArray()
{
    // With no sort chosen the rows keep the order they were given in.
    if (!m_sortColumn)
        return;
    ZVTunnelColumns::sortRows(m_mainArray, *m_sortColumn, m_sortOrder, showsPeakSpeed());
}

void ZVBaseTunnelListViewController::refillRows(const QList<ZVTunnelInfoPtr>& rows)
{
    // Every board's processer posts the same notifications; a refill from our own unchanged
    // list keeps the rows already sorted.
    if (rows.size() != m_lastRefill.size() || !std::equal(rows.cbegin(), rows.cend(), m_lastRefill.cbegin())) {
        m_lastRefill = rows;
        m_mainArray = rows;
        sortMainArray();
    }
    reloadTableView();
}

void ZVBaseTunnelListViewController::reloadTableView()
{
    // Any number of calls before the main queue runs give one pass; the QPointer drops the pass if
    // this widget is deleted first.
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    QPointer<ZVBaseTunnelListViewController> self(this);
    zd::Queue::main()->async([self] {
        if (!self)
            return;
        self->m_reloadScheduled = false;
        self->_performTableViewUpdate();
    });
}

void ZVBaseTunnelListViewController::_scheduleDeferredUpdateAfter(double seconds)
{
    // One deferred pass at a time; the delay is at least 0.01 s. Example: last scroll at 10.00,
    // now 10.05, so it waits 10.15 − 10.05 = 0.10 s.
    if (m_deferredUpdateScheduled)
        return;
    m_deferredUpdateScheduled = true;
    QPointer<ZVBaseTunnelListViewController> self(this);
    const auto delay = zd::secondsToDuration(std::max(0.01, seconds));
    zd::Queue::main()->after(delay, [self] {
        if (!self)
            return;
        self->m_deferredUpdateScheduled = false;
        self->_performTableViewUpdate();
    });
}

QPair<int, int> ZVBaseTunnelListViewController::visibleRows() const
{
    if (!m_table || m_model->rowCount() == 0)
        return {-1, -1};
    const int first = m_table->rowAt(0);
    if (first < 0)
        return {-1, -1};
    // When the rows end above the viewport's bottom, rowAt finds no row there and the last row
    // counts as the last visible one.
    int last = m_table->rowAt(m_table->viewport()->height() - 1);
    if (last < 0)
        last = m_model->rowCount() - 1;
    return {first, last};
}

void ZVBaseTunnelListViewController::_performTableViewUpdate()
{
    loadViewIfNeeded();
    const double now = uptime();
    // A recorded scroll time means the user scrolled lately. A held slider postpones the pass
    // until _scrollViewDidEndLiveScroll runs it. A wheel step has no release, so a timer runs the
    // pass once the hold has passed.
    if (m_lastUserScrollTime > 0) {
        if (m_liveScrolling) {
            m_reloadDeferred = true;
            return;
        }
        if (now - m_lastUserScrollTime < kScrollHold) {
            m_reloadDeferred = true;
            _scheduleDeferredUpdateAfter(m_lastUserScrollTime + kScrollHold - now);
            return;
        }
    } else if (m_liveScrolling) {
        m_reloadDeferred = true;
        return;
    }
    m_reloadDeferred = false;

    // On live updates the connection at the top of the view stays there when rows come, go or
    // move, unless the view is at its very top, where new rows are meant to be seen. Rows chosen
    // anew (another search, filter, client or sort) are shown from their top.
    const bool toTop = std::exchange(m_startAtTop, false);
    QScrollBar* bar = m_table->verticalScrollBar();
    if (toTop)
        bar->setValue(0);
    const QPair<int, int> visible = visibleRows();
    std::optional<qint64> anchorId;
    int anchorOffset = 0;
    // The anchor is the top visible row and how far the view sits into it. Example: row 5 starts
    // at 120 and the bar is at 130, so the offset is 10. At value 0 there is no anchor, and new
    // rows above stay in view.
    if (!toTop && visible.first >= 0 && bar->value() > 0) {
        anchorId = m_model->recordAt(visible.first)->id_();
        anchorOffset = bar->value() - m_table->verticalHeader()->sectionPosition(visible.first);
    }

    // What the rows that fit the viewport show before the pass, to repaint only what changed.
    QList<ZVTunnelInfoPtr> shown;
    if (visible.first >= 0) {
        // Example: a viewport 500 px high with 24 px rows gives 500 / 24 + 2 = 22 rows to
        // snapshot.
        const int fitting = m_table->viewport()->height() / std::max(1, m_table->verticalHeader()->defaultSectionSize()) + 2;
        shown.reserve(fitting);
        for (int row = visible.first; row < visible.first + fitting; ++row)
            shown.append(m_model->recordAt(row));
    }
    const bool clockMoved = clockMovedSinceLastPass();
    // The visible range and clockMoved let the model report what moved and what to repaint.
    m_lastPass = m_model->applyRows(m_mainArray, visible.first, visible.second, clockMoved);
    ++m_passCount;

    // The bar goes back to 0 after the layout as well, since Qt may have scrolled to the current
    // row while rows were removed.
    if (toTop) {
        // The view follows its current row when rows go (Qt scrolls to it): the top wins.
        m_table->repaintWholeAtLayout();
        m_table->doItemsLayout();
        bar->setValue(0);
    } else if (m_lastPass.moved) {
        const int row = anchorId ? m_model->rowOfId(*anchorId) : -1;
        const int anchored = row >= 0 ? m_table->verticalHeader()->sectionPosition(row) + anchorOffset : bar->value();
        // The anchor row still sits where the view already is, so only rows differing from the
        // snapshot repaint. Otherwise everything repaints and the view scrolls back onto the
        // anchor. When the anchor row is gone, the scroll position is left as it is.
        if (!shown.isEmpty() && anchored == bar->value()) {
            m_table->repaintAtLayout(m_model->changedSince(shown, visible.first, clockMoved));
        } else {
            m_table->repaintWholeAtLayout();
            if (row >= 0) {
                m_table->doItemsLayout();
                bar->setValue(anchored);
            }
        }
    }

    // The inspected connection: gone → collapse; still there with nothing selected → select it.
    const int inspected = m_detailTunnelInfoId != -1 ? m_model->rowOfId(m_detailTunnelInfoId) : -1;
    // collapseDetail is also called when nothing was inspected, so the delegate hears it on every
    // such pass.
    if (inspected < 0) {
        m_detailTunnelInfoId = -1;
        if (ZVBaseTunnelListDelegate* delegate = basicDelegate())
            delegate->collapseDetail();
    } else if (!m_table->selectionModel()->hasSelection()) {
        // This selection emits selectionChanged; tableViewRowChangeAction sees the same id and
        // calls updateDetailFor, not openDetailFor.
        m_table->selectionModel()->select(m_model->index(inspected, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    _updateEmptyState();
}

bool ZVBaseTunnelListViewController::clockMovedSinceLastPass()
{
    // Every board's processer posts the same notifications, and the screens refill on each; a
    // running connection's duration moves on only when this board's own list changed, so that
    // another board's news repaints no cell here.
    const auto processer = ZVDataManager::getProcesserOfId(m_idString);
    // With no processer the clock always counts as moved.
    if (!processer)
        return true;
    const quint64 revision = processer->currentListRevision();
    // The first pass counts as moved, since m_clockRevision starts at ~0; later passes count only
    // when the board's list revision changed.
    return std::exchange(m_clockRevision, revision) != revision;
}

void ZVBaseTunnelListViewController::_updateEmptyState()
{
    m_emptyLabel->setVisible(m_model->rowCount() == 0);
    placeEmptyLabel();
    m_footerLabel->setText(ZVTunnelFooter::footerText(m_model->rowCount(), QDateTime::currentDateTime(), footerNotice()));
    const auto processer = ZVDataManager::getProcesserOfId(m_idString);
    const bool show = supportsHistoryPaging() && processer && processer->historyHasMore();
    m_loadMoreButton->setVisible(show);
    m_loadMoreButton->setEnabled(show);
}

void ZVBaseTunnelListViewController::loadMoreHistory()
{
    // The button stays disabled until the next pass's _updateEmptyState enables it again, so a
    // second click cannot repeat the request.
    if (m_loadMoreButton)
        m_loadMoreButton->setEnabled(false);
    if (const auto processer = ZVDataManager::getProcesserOfId(m_idString))
        processer->loadMoreRecentRecord();
}

// --- Scrolling -------------------------------------------------------------------------------

void ZVBaseTunnelListViewController::_scrollViewWillStartLiveScroll()
{
    m_liveScrolling = true;
    m_lastUserScrollTime = uptime();
}

void ZVBaseTunnelListViewController::_scrollViewDidLiveScroll()
{
    m_lastUserScrollTime = uptime();
}

void ZVBaseTunnelListViewController::_scrollViewDidEndLiveScroll()
{
    m_liveScrolling = false;
    // Clearing the time lets the pass below run at once instead of waiting out the hold.
    m_lastUserScrollTime = 0;
    if (m_reloadDeferred) {
        m_reloadDeferred = false;
        _performTableViewUpdate();
    }
}

bool ZVBaseTunnelListViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Wheel events are only noted here; returning the base result lets the table scroll as usual.
    if (m_table && watched == m_table->viewport() && event->type() == QEvent::Wheel)
        _scrollViewDidLiveScroll();
    return QWidget::eventFilter(watched, event);
}

// --- Selection -------------------------------------------------------------------------------

void ZVBaseTunnelListViewController::setBasicDelegate(ZVBaseTunnelListDelegate* delegate)
{
    m_delegate = delegate;
    // The QPointer is the weak hold; a delegate that is not a QObject leaves it null, so
    // basicDelegate returns null and that delegate is never called.
    m_delegateObject = dynamic_cast<QObject*>(delegate);
}

ZVBaseTunnelListDelegate* ZVBaseTunnelListViewController::basicDelegate() const
{
    return m_delegateObject ? m_delegate : nullptr;
}

void ZVBaseTunnelListViewController::deSelectTunnel()
{
    if (m_table)
        m_table->clearSelection();
}

QList<ZVTunnelInfoPtr> ZVBaseTunnelListViewController::selectedTunnelInfos() const
{
    QList<ZVTunnelInfoPtr> list;
    if (!m_table)
        return list;
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // selectedRows() does not promise row order, so the rows are sorted by row number.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : std::as_const(rows))
        if (const ZVTunnelInfoPtr record = m_model->recordAt(index.row()))
            list << record;
    return list;
}

void ZVBaseTunnelListViewController::tableViewRowChangeAction()
{
    const QItemSelectionModel* selection = m_table->selectionModel();
    int row = -1;
    const QModelIndex current = selection->currentIndex();
    // The current row wins if it is selected; otherwise the highest selected row is used.
    if (current.isValid() && selection->isRowSelected(current.row()))
        row = current.row();
    else
        for (const QModelIndex& index : selection->selectedRows())
            row = std::max(row, index.row());
    const ZVTunnelInfoPtr tunnel = row >= 0 ? m_model->recordAt(row) : nullptr;
    // The id is cleared but the delegate is not told here; the next pass finds no inspected id and
    // calls collapseDetail.
    if (!tunnel) {
        m_detailTunnelInfoId = -1;
        return;
    }
    ZVBaseTunnelListDelegate* delegate = basicDelegate();
    // Same id, so the tab shown stays and only the record is refreshed.
    if (m_detailTunnelInfoId == tunnel->id_()) {
        if (delegate)
            delegate->updateDetailFor(tunnel);
        return;
    }
    m_detailTunnelInfoId = tunnel->id_();
    if (delegate)
        delegate->openDetailFor(tunnel);
}

// --- Sorting and columns ---------------------------------------------------------------------

void ZVBaseTunnelListViewController::sortIndicatorChanged(int section, Qt::SortOrder order)
{
    // The section is rejected when it lies outside the columns or its spec has no sort key.
    if (section < 0 || section >= kZVTunnelColumnCount
        || ZVTunnelColumns::spec(ZVTunnelColumn(section), showsPeakSpeed()).sortKey.isEmpty()) {
        // The status picture and the flags do not sort: the indicator stays where it was.
        QHeaderView* header = m_table->horizontalHeader();
        // The signal blocker keeps resetting the indicator from calling this method again; with no
        // sort chosen the indicator is cleared with -1.
        const QSignalBlocker blocker(header);
        header->setSortIndicator(m_sortColumn ? int(*m_sortColumn) : -1, m_sortOrder);
        return;
    }
    m_sortColumn = ZVTunnelColumn(section);
    m_sortOrder = order;
    sortMainArray();
    // A new order shows the rows from the top instead of anchoring the old top row.
    startAtTopOnNextPass();
    reloadTableView();
}

void ZVBaseTunnelListViewController::sortByColumn(ZVTunnelColumn column, Qt::SortOrder order)
{
    loadViewIfNeeded();
    // Setting the indicator goes through sortIndicatorChanged, which sorts and also rejects
    // unsortable columns.
    m_table->horizontalHeader()->setSortIndicator(int(column), order);
}

bool ZVBaseTunnelListViewController::isColumnHidden(ZVTunnelColumn column) const
{
    // False before the view is built.
    return m_table && m_table->horizontalHeader()->isSectionHidden(int(column));
}

void ZVBaseTunnelListViewController::buildColumnMenu()
{
    const QString key = ZVTunnelColumns::hiddenColumnsKey(columnSettingsName());
    const QList<ZVTunnelColumn> hidden = ZVTunnelColumns::hiddenColumnsFromValue(QSettings().value(key));
    m_columnMenu = new QMenu(this);
    QHeaderView* header = m_table->horizontalHeader();
    for (const ZVTunnelColumnSpec& spec : ZVTunnelColumns::specs(showsPeakSpeed())) {
        // Untitled columns are left out of the menu, and the saved hidden set is not applied to
        // them.
        if (spec.title.isEmpty())
            continue;
        const auto column = *ZVTunnelColumns::columnWithIdentifier(spec.identifier);
        const bool isHidden = hidden.contains(column);
        header->setSectionHidden(int(column), isHidden);
        QAction* action = m_columnMenu->addAction(spec.title);
        action->setCheckable(true);
        action->setChecked(!isHidden);
        action->setData(spec.identifier);
        // The action is matched again by identifier when toggled, not held by pointer.
        connect(action, &QAction::triggered, this, [this, id = spec.identifier] { _toggleColumn(id); });
    }
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
            [this, header](const QPoint& pos) { m_columnMenu->popup(header->viewport()->mapToGlobal(pos)); });
}

void ZVBaseTunnelListViewController::_toggleColumn(const QString& identifier)
{
    loadViewIfNeeded();
    const auto column = ZVTunnelColumns::columnWithIdentifier(identifier);
    QAction* action = nullptr;
    // When several actions share the identifier, the last one is used.
    for (QAction* a : m_columnMenu->actions())
        if (a->data().toString() == identifier)
            action = a;
    if (!column || !action)
        return;
    QHeaderView* header = m_table->horizontalHeader();
    QList<ZVTunnelColumn> hidden;
    // The hidden set is read from the header, not from the settings, so it matches what is on
    // screen.
    for (int i = 0; i < kZVTunnelColumnCount; ++i)
        if (header->isSectionHidden(i))
            hidden << ZVTunnelColumn(i);
    const bool wasHidden = hidden.contains(*column);
    if (!wasHidden && !ZVTunnelColumns::canHide(*column, hidden)) {
        // The column stays shown and keeps its tick when canHide refuses it.
        action->setChecked(true); // the last titled column stays, and so does its tick
        return;
    }
    header->setSectionHidden(int(*column), !wasHidden);
    if (wasHidden) {
        hidden.removeAll(*column);
        // A column shown again comes back at least as wide as its minimum.
        const ZVTunnelColumnSpec spec = ZVTunnelColumns::spec(*column, showsPeakSpeed());
        // Example: a column with minimum 60 that comes back with a size of 0 is reset to its spec
        // width; with no minimum the threshold is 20.
        if (header->sectionSize(int(*column)) < std::max(spec.minimumWidth, 20))
            header->resizeSection(int(*column), spec.width);
    } else {
        hidden << *column;
    }
    action->setChecked(wasHidden);
    // The whole hidden set is saved, not just this column.
    QSettings().setValue(ZVTunnelColumns::hiddenColumnsKey(columnSettingsName()),
                         ZVTunnelColumns::valueForHiddenColumns(hidden));
}

/*
 * Provides the common setup of the live list tables and Qt table, header and scroll bar subclasses
 * that leave out repaints showing nothing new. ZVLiveScrollBar remembers the handle and end states
 * it last painted and skips range-change handling while they stay the same. ZVLiveHeaderView
 * compares its sections before and after a layout. ZVLiveTableView gathers the rows to repaint
 * from repaintAtLayout and dataChanged, then applies them in the next doItemsLayout, with the
 * viewport's own repaint held. repaintAtLayout must come before the layout it is meant for.
 */
#include "inspector/list/ZVListTable.h"

#include "inspector/list/ZVTableCellView.h"

#include <QHeaderView>
#include <QMetaObject>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionSlider>
#include <QTableView>

#include <algorithm>
#include <utility>

namespace {

// What a header section needs to show its title uncut: the text between the style's margins.
int titleWidth(const QHeaderView* header, int section)
{
    const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
    // An empty title needs no width, so the column keeps its set width.
    if (title.isEmpty())
        return 0;
    QStyleOptionHeader option;
    option.initFrom(header);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, &option, header);
    // The view's header font, as the style draws section titles in it.
    return header->fontMetrics().horizontalAdvance(title) + 2 * margin + 2;
}

// Has `view` lay out its scroll bars after a range change of `bar` only when the bar turns
// needed or not needed. Left as Qt has it where Qt's own relayout is not found.
void relayOutOnlyWhenNeedChanges(QAbstractScrollArea* view, QScrollBar* bar)
{
    // The old-style disconnect returns false when this private-slot connection is not there, and
    // the bar is then left as it was.
    if (!QObject::disconnect(bar, SIGNAL(rangeChanged(int,int)), view, SLOT(_q_showOrHideScrollBars())))
        return;
    QObject::connect(bar, &QScrollBar::rangeChanged, view,
                     [view, scrollable = bar->maximum() > bar->minimum()](int minimum, int maximum) mutable {
                         if ((maximum > minimum) == scrollable)
                             return;
                         scrollable = maximum > minimum;
                         // Queued, so the relayout runs on a later turn of the event loop.
                         QMetaObject::invokeMethod(view, "_q_showOrHideScrollBars", Qt::QueuedConnection);
                     });
}

// Runs `work` with the repaint requests `widget` makes of itself dropped, so that the caller
// repaints only what changed.
template <typename Work>
void withOwnRepaintHeld(QWidget* widget, Work work)
{
    // This always ends with updates enabled, so callers use it only when updates were not already
    // disabled.
    widget->setAttribute(Qt::WA_UpdatesDisabled, true);
    work();
    widget->setAttribute(Qt::WA_UpdatesDisabled, false);
}

} // namespace

void zv_setUpListTable(QTableView* table, int rowHeight, const QList<ZVListColumnWidth>& columns)
{
    table->setAttribute(Qt::WA_MacShowFocusRect, false);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setWordWrap(false);
    QHeaderView* rows = table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(rowHeight);
    rows->setDefaultSectionSize(rowHeight);

    QHeaderView* header = table->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 shows no sort indicator.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(20);
    for (int i = 0; i < columns.size(); ++i) {
        // A set width of 60 under a title needing 85 becomes 85.
        header->resizeSection(i, std::max(columns.at(i).width, titleWidth(header, i)));
        header->setSectionResizeMode(i, columns.at(i).resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    }
}

void zv_fitListColumn(QTableView* table, int column, const QStringList& cellTexts)
{
    // Cells draw their text from the cell's left edge in the cells' own font; a few pixels keep
    // the cell painter's right grid line clear of the last letter.
    const QFontMetrics metrics(ZVTableCellView::textFont());
    // Starts at 0, so an empty list never resizes the column.
    int needed = 0;
    for (const QString& text : cellTexts)
        needed = std::max(needed, metrics.horizontalAdvance(text) + 6);
    QHeaderView* header = table->horizontalHeader();
    // Only widens: a wider user-set column is kept.
    if (needed > header->sectionSize(column))
        header->resizeSection(column, needed);
}

void ZVLiveScrollBar::sliderChange(SliderChange change)
{
    // m_painted is empty before the first paint and never equals a Look, so the first range
    // changes always reach the base class.
    if (change == SliderRangeChange && m_painted == look())
        return;
    QScrollBar::sliderChange(change);
}

void ZVLiveScrollBar::paintEvent(QPaintEvent* event)
{
    // Recorded when painting, so the comparison is against what is on screen.
    m_painted = look();
    QScrollBar::paintEvent(event);
}

ZVLiveScrollBar::Look ZVLiveScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The arrows are drawn enabled or not by whether the value sits at an end of the range.
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
}

void ZVLiveHeaderView::doItemsLayout()
{
    QWidget* port = viewport();
    // Updates already held by an outer caller: withOwnRepaintHeld would enable them again, so lay
    // out plainly.
    if (port->testAttribute(Qt::WA_UpdatesDisabled)) {
        QHeaderView::doItemsLayout();
        return;
    }
    // Snapshot before the layout; the viewport is repainted only when it differs afterwards.
    const QList<int> before = sectionsShown();
    withOwnRepaintHeld(port, [this] { QHeaderView::doItemsLayout(); });
    if (sectionsShown() != before)
        port->update();
}

void ZVLiveHeaderView::reset()
{
    QHeaderView::reset();
    // A reset can change everything, so the whole header is repainted.
    viewport()->update();
}

QList<int> ZVLiveHeaderView::sectionsShown() const
{
    // Three sections give 3 + 3 × 3 = 12 ints: count, offset, length, then each section's size,
    // visual index and hidden flag.
    QList<int> shown{count(), offset(), length()};
    for (int section = 0; section < count(); ++section)
        shown << sectionSize(section) << visualIndex(section) << int(isSectionHidden(section));
    return shown;
}

ZVLiveTableView::ZVLiveTableView(QWidget* parent) : QTableView(parent)
{
    // Qt's own column header is clickable and highlights the sections of the selection.
    auto* header = new ZVLiveHeaderView(Qt::Horizontal, this);
    header->setSectionsClickable(true);
    header->setHighlightSections(true);
    setHorizontalHeader(header);
    setVerticalScrollBar(new ZVLiveScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new ZVLiveScrollBar(Qt::Horizontal, this));
    // Rewired after the bars are set, since the disconnect looks for the connection to the bar now
    // on the view.
    relayOutOnlyWhenNeedChanges(this, verticalScrollBar());
    relayOutOnlyWhenNeedChanges(this, horizontalScrollBar());
}

void ZVLiveTableView::repaintAtLayout(const QList<ZVRowRepaint>& rows)
{
    // The first pass records the place; a later pass at another place falls back to a whole
    // repaint, and one at the same place adds its rows.
    if (!m_pendingRepaint)
        m_pendingRepaint = PendingRepaint{place(), rows};
    else if (m_pendingRepaint->place != place())
        m_pendingRepaint->whole = true;
    else
        m_pendingRepaint->rows += rows;
}

void ZVLiveTableView::repaintWholeAtLayout()
{
    if (!m_pendingRepaint)
        m_pendingRepaint = PendingRepaint{};
    // The recorded place does not matter here: a whole repaint ignores it.
    m_pendingRepaint->whole = true;
}

void ZVLiveTableView::doItemsLayout()
{
    // Taken out first, so a pending repaint is used up by this layout whichever path runs.
    const std::optional<PendingRepaint> pending = std::exchange(m_pendingRepaint, std::nullopt);
    QWidget* port = viewport();
    // With nothing pending, a whole repaint, a moved place or updates held outside, Qt's layout
    // and full repaint run as usual.
    if (!pending || pending->whole || pending->place != place() || port->testAttribute(Qt::WA_UpdatesDisabled)) {
        QTableView::doItemsLayout();
        return;
    }
    // Holding the viewport's updates also holds a scroll's blit, so a moved place is seen below.
    withOwnRepaintHeld(port, [this] { QTableView::doItemsLayout(); });
    // The layout itself moved the place, for example when fewer rows clamp the scroll, so the
    // whole viewport is stale.
    if (pending->place != place())
        port->update();
    else
        repaintRows(pending->rows);
}

void ZVLiveTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // Only while a partial repaint is pending; otherwise Qt's own handling covers the change.
    const bool adding = m_pendingRepaint && !m_pendingRepaint->whole && topLeft.isValid() && bottomRight.isValid();
    // rowAt(0) is -1 when no row is at the top, and then nothing is added.
    if (const int top = adding ? rowAt(0) : -1; top >= 0) {
        const int bottom = rowAt(viewport()->height() - 1);
        // bottom is -1 when the viewport reaches below the last row, so the last row counts
        // instead. With rows 10..40 on screen, a change to rows 5..50 adds 10..40.
        const int last = std::min(bottomRight.row(), bottom < 0 ? model()->rowCount(rootIndex()) - 1 : bottom);
        QList<int> columns; // empty: the whole row
        // A range spanning every column leaves columns empty, which repaints the whole row.
        if (topLeft.column() > 0 || bottomRight.column() < model()->columnCount(rootIndex()) - 1)
            for (int column = topLeft.column(); column <= bottomRight.column(); ++column)
                columns.append(column);
        for (int row = std::max(topLeft.row(), top); row <= last; ++row)
            m_pendingRepaint->rows.append({row, columns});
    }
    QTableView::dataChanged(topLeft, bottomRight, roles);
}

void ZVLiveTableView::repaintRows(const QList<ZVRowRepaint>& rows)
{
    QWidget* port = viewport();
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    bool belowEnd = false;
    for (const ZVRowRepaint& repaint : rows) {
        // A row at or past the count stands for the space below the last row, repainted once after
        // the loop.
        if (repaint.row >= count) {
            belowEnd = true;
            continue;
        }
        const int top = rowViewportPosition(repaint.row);
        const int height = rowHeight(repaint.row);
        // Rows wholly above or below the viewport are skipped.
        if (top + height <= 0 || top >= port->height())
            continue;
        if (repaint.columns.isEmpty()) {
            port->update(QRect(0, top, port->width(), height));
            continue;
        }
        for (int column : repaint.columns)
            port->update(QRect(columnViewportPosition(column), top, columnWidth(column), height));
    }
    if (belowEnd) {
        // With no rows, bottom is 0 and the whole viewport is repainted.
        const int bottom = count > 0 ? rowViewportPosition(count - 1) + rowHeight(count - 1) : 0;
        if (bottom < port->height())
            port->update(QRect(0, bottom, port->width(), port->height() - bottom));
    }
}

void ZVLiveTableView::updateGeometries()
{
    struct Container {
        QWidget* widget;
        bool held;
        QRect geometry;
        bool visible;
    };
    QList<Container> containers;
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
        // Only bars placed in a container other than the view are handled; the view's own repaint
        // is not held.
        QWidget* widget = bar->parentWidget();
        if (!widget || widget == this)
            continue;
        containers.append({widget, widget->testAttribute(Qt::WA_UpdatesDisabled), widget->geometry(), widget->isVisible()});
        widget->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
    QTableView::updateGeometries();
    for (const Container& c : std::as_const(containers)) {
        // Each container gets its own earlier flag back, and is repainted only when its geometry
        // or visibility moved.
        c.widget->setAttribute(Qt::WA_UpdatesDisabled, c.held);
        if (!c.held && (c.widget->geometry() != c.geometry || c.widget->isVisible() != c.visible))
            c.widget->update();
    }
}

void ZVLiveTableView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    const QModelIndex current = currentIndex();
    // With the current index cleared and the selection kept (NoUpdate), Qt has no current row to
    // move onto a neighbour and scroll to.
    if (current.isValid() && current.parent() == parent && current.row() >= start && current.row() <= end)
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

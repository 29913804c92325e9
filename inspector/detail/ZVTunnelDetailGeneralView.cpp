/*
 * Fills ten section views and a "rules fired" heading and list from one record, then places them
 * in the grid that ZVGeneralGrid works out for a width. A refill never lays out at once:
 * setNeedsLayout posts one LayoutRequest and m_layoutPending collapses any further requests into
 * it. When the view's parent is a QScrollArea's viewport, an event filter on that viewport makes
 * its resizes drive the layout, and the view sizes itself to the viewport's width and at least its
 * height. m_inLayout marks the view's own resizes so they don't start another layout inside the
 * running one.
 */
#include "inspector/detail/ZVTunnelDetailGeneralView.h"

#include "board/ZVLabel.h"
#include "board/ZVPlainToolTip.h"
#include "engine/localization/ZVLocalization.h"
#include "inspector/detail/ZVSectionView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

ZVTunnelDetailGeneralView::ZVTunnelDetailGeneralView(QWidget* parent) : QWidget(parent)
{
    for (int i = 0; i < ZVGeneralGrid::kSectionCount; ++i) {
        auto* section = new ZVSectionView(this);
        // A starting size only; the first layout gives every section its cell.
        section->resize(ZVGeneralGrid::kCellMaximum, ZVGeneralGrid::kSectionHeight);
        m_sections << section;
    }
    m_hitsTitle = new ZVLabel(
        ZVLocalization::stringForKey(QStringLiteral("board.rules_fired"), QStringLiteral("Rules Fired")), this);
    QFont bold = m_hitsTitle->font();
    bold.setPixelSize(12);
    bold.setBold(true);
    m_hitsTitle->setFont(bold);
    // The heading and list stay hidden until hitListText returns a list, so hitHeights reports
    // nothing and the grid leaves no room for them.
    m_hitsTitle->hide();

    m_hits = new QLabel(this);
    m_hits->setObjectName(QStringLiteral("hitsLabel"));
    // Rule names and actions come from the engine: never read as markup.
    m_hits->setTextFormat(Qt::PlainText);
    m_hits->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hits->setWordWrap(true);
    m_hits->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont small = m_hits->font();
    small.setPixelSize(11);
    m_hits->setFont(small);
    m_hits->hide();
}

void ZVTunnelDetailGeneralView::setTunnelInfo(const ZVTunnelInfo& tunnel)
{
    const QList<ZVGeneralSection> contents = ZVTunnelDetailGeneralContent::sections(tunnel);
    // Bounded by both counts, so a content list of any other length neither overruns the views nor
    // leaves a stale view refilled.
    for (qsizetype i = 0; i < contents.size() && i < m_sections.size(); ++i) {
        const ZVGeneralSection& c = contents.at(i);
        ZVSectionView* view = m_sections.at(i);
        // The number-with-unit form needs both values; a section with only one falls back to the
        // plain texts.
        if (c.traffic1 && c.traffic2)
            view->setTitle(c.title, c.name1, *c.traffic1, c.name2, *c.traffic2);
        else
            view->setTitle(c.title, c.name1, c.text1, c.name2, c.text2);
        const QString tip = zv_plainToolTip(c.toolTip);
        // Compared first so a live connection refilled with an unchanged tip leaves the tooltip
        // untouched.
        if (view->toolTip() != tip)
            view->setToolTip(tip);
    }

    const std::optional<QString> hits =
        ZVTunnelDetailGeneralContent::hitListText(tunnel.rewriteHitDescriptions(), tunnel.rewriteHitCount());
    if (hits) {
        // Same check for the list: an unchanged list is not set again.
        if (m_hits->text() != *hits)
            m_hits->setText(*hits);
        m_hitsTitle->show();
        m_hits->show();
    } else {
        m_hitsTitle->hide();
        m_hits->hide();
    }
    setNeedsLayout();
}

void ZVTunnelDetailGeneralView::setNeedsLayout()
{
    // At most one LayoutRequest is in the queue at a time.
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool ZVTunnelDetailGeneralView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // A direct layoutContent call clears the flag, so a request posted before it does nothing
        // when it arrives; the event counts as handled either way.
        if (m_layoutPending)
            layoutContent();
        return true;
    case QEvent::ParentAboutToChange:
        // Leaves the old viewport before the move, so its resizes stop driving this view; the
        // QPointer is already null if that viewport was destroyed.
        if (m_watchedClip)
            m_watchedClip->removeEventFilter(this);
        m_watchedClip = nullptr;
        break;
    case QEvent::ParentChange:
        // The viewport's size drives the grid: follow it from now on.
        if (QWidget* clip = clipView()) {
            m_watchedClip = clip;
            clip->installEventFilter(this);
        }
        setNeedsLayout();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool ZVTunnelDetailGeneralView::eventFilter(QObject* watched, QEvent* event)
{
    // A resize during layoutContent, such as a scroll bar appearing after this view grew, is
    // handled by that layout's second pass rather than by a nested layout.
    if (watched == m_watchedClip && event->type() == QEvent::Resize && !m_inLayout)
        layoutContent();
    return QWidget::eventFilter(watched, event);
}

void ZVTunnelDetailGeneralView::resizeEvent(QResizeEvent*)
{
    // Inside a viewport the size is ours to set; elsewhere whoever resized us asks for a layout.
    if (!m_inLayout && !clipView())
        layoutContent();
}

// The parent counts only when it is exactly the viewport of a QScrollArea; any other parent, a
// scroll area included, gives null.
QWidget* ZVTunnelDetailGeneralView::clipView() const
{
    QWidget* clip = parentWidget();
    auto* area = clip ? qobject_cast<QScrollArea*>(clip->parentWidget()) : nullptr;
    return area && area->viewport() == clip ? clip : nullptr;
}

std::optional<std::pair<double, double>> ZVTunnelDetailGeneralView::hitHeights(int hitWidth) const
{
    if (m_hits->isHidden())
        return std::nullopt;
    const double heading = m_hitsTitle->sizeHint().height();
    // heightForWidth is asked for a width of at least 1, and a negative answer is taken as 0.
    const double list = m_hits->heightForWidth(std::max(1, hitWidth));
    return std::make_pair(heading, std::max(0.0, list));
}

void ZVTunnelDetailGeneralView::layoutContent()
{
    m_layoutPending = false;
    m_inLayout = true;
    QWidget* clip = clipView();
    if (!clip) {
        m_grid = ZVGeneralGrid::forWidth(width());
        m_passes = 1;
    } else {
        // Example: the viewport is 500 wide. Pass one builds the grid for 500 and grows the view
        // past the viewport's height; a vertical scroll bar appears and the viewport narrows. Pass
        // two builds the grid for that new width. The loop stops after two passes whatever the
        // width does next.
        double w = clip->width();
        m_passes = 0;
        for (int pass = 0; pass < 2; ++pass) {
            ++m_passes;
            m_grid = ZVGeneralGrid::forWidth(w);
            const double target =
                std::max(double(clip->height()), std::ceil(m_grid.contentHeight(hitHeights(m_grid.hitWidth))));
            if (std::abs(width() - w) > 0.5 || std::abs(height() - target) > 0.5)
                resize(int(w), int(target));
            // A scroll bar that came or went changed the room: once more for the new width.
            if (std::abs(clip->width() - w) <= 0.5)
                break;
            w = clip->width();
        }
    }
    // Placed after sizing, since the list is clipped to the view's final height.
    placeContent();
    m_inLayout = false;
}

void ZVTunnelDetailGeneralView::placeContent()
{
    const ZVGeneralGrid& g = m_grid;
    for (int i = 0; i < m_sections.size(); ++i) {
        // Row by row: with 3 columns, section 4 sits in column 1 of row 1, at x = cellWidth + 12
        // and y = 72.
        m_sections.at(i)->setGeometry((i % g.columns) * (g.cellWidth + ZVGeneralGrid::kColumnGap),
                                      (i / g.columns) * ZVGeneralGrid::kRowAdvance, g.cellWidth,
                                      ZVGeneralGrid::kSectionHeight);
    }
    const std::optional<std::pair<double, double>> hits = hitHeights(g.hitWidth);
    if (!hits)
        return;
    // The heading starts one row advance below the last row of sections.
    const int headingTop = ZVGeneralGrid::kRowAdvance * g.rows;
    const int headingHeight = int(std::ceil(hits->first));
    m_hitsTitle->setGeometry(ZVGeneralGrid::kHitMargin, headingTop, g.hitWidth, headingHeight);
    const int listTop = headingTop + headingHeight + ZVGeneralGrid::kHitGap;
    // The list keeps its measured height but is clipped to the room left in the view, and never
    // goes below 0.
    const int listHeight = std::max(0, std::min(int(std::ceil(hits->second)), height() - listTop));
    m_hits->setGeometry(ZVGeneralGrid::kHitMargin, listTop, g.hitWidth, listHeight);
}

/*
 * Paints every cell of the UDP flow list itself. It draws the style background first, then looks
 * up the row's flow through the model and draws the picture, the icon and text, or the text that
 * the column's mode asks for. Tooltip events go to the plain tooltip helper with the model's
 * tooltip text.
 */
#include "inspector/udp/ZVUDPTunCellDelegate.h"

#include "board/ZVPlainToolTip.h"
#include "inspector/list/ZVTableCellView.h"
#include "inspector/udp/ZVUDPTunListModel.h"

#include <QHelpEvent>
#include <QPainter>

ZVUDPTunCellDelegate::ZVUDPTunCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ZVUDPTunCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Counted on every call, including rows that end up with a background only.
    ++m_painted;
    QStyleOptionViewItem opt = option;
    opt.index = index;
    // Nothing is selected here, so no cell is marked as the current one either.
    opt.state.setFlag(QStyle::State_HasFocus, false);
    ZVTableCellView::paintBackground(*painter, opt);

    // Any other model type yields no flow, so only the background is drawn.
    const auto* model = qobject_cast<const ZVUDPTunListModel*>(index.model());
    // A row the model no longer has gets no content.
    const ZVUDPTunnelInfoPtr flow = model ? model->recordAt(index.row()) : nullptr;
    if (!flow)
        return;
    const auto column = ZVUDPTunColumn(index.column());
    // Cells in an inactive window use the palette's inactive text colour.
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    const QColor textColor = opt.palette.color(group, QPalette::Text);

    // The painter state is saved around the content, so state set by the cell helpers does not
    // leak into later cells.
    painter->save();
    switch (ZVUDPTunColumns::modeFor(column)) {
    case ZVCellMode::ImageOnly:
        if (const auto look = ZVUDPTunColumns::statusLook(ZVUDPTunColumns::statusImage(*flow)))
            ZVTableCellView::paintImage(*painter, opt.rect, look->statusIcon, look->statusTintColor(opt.palette));
        break;
    case ZVCellMode::ImageAndText:
        ZVTableCellView::paintImageAndText(*painter, opt.rect, model->clientIcon(flow->iconKey().value_or(QString())),
                                           flow->clientString(), textColor);
        break;
    default:
        ZVTableCellView::paintText(*painter, opt.rect, ZVUDPTunColumns::text(column, *flow), textColor);
        break;
    }
    painter->restore();
}

QSize ZVUDPTunCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    // Rows are all 20 px and columns have set widths: nothing is measured per cell.
    return QSize(60, 20);
}

bool ZVUDPTunCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    // Only a tooltip event with both an event and a view present is handled here; every other help
    // event keeps the base behaviour.
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    return zv_showPlainToolTip(*event, index.data(Qt::ToolTipRole).toString(), view, option.rect);
}

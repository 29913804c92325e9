/*
 * Paints each cell of the connection table from its row's record and answers the table's tooltips.
 * paint draws the style's background first, then looks up the record through the
 * ZVTunnelTableModel that the index belongs to. ZVTunnelColumns::modeFor then picks the layout,
 * and ZVTableCellView draws it. One ZVCellTextCache is shared by all cells while it is enabled,
 * and switching it on or off empties it. helpEvent turns a Flags cell into a badge title by hit
 * testing with the same rectangles the badges were painted in.
 */
#include "inspector/list/ZVTunnelCellDelegate.h"

#include "board/ZVPlainToolTip.h"
#include "engine/util/ZVUtils.h"
#include "inspector/list/ZVTableCellView.h"
#include "inspector/list/ZVTunnelTableModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>

namespace {

const ZVTunnelTableModel* tableModel(const QModelIndex& index)
{
    // qobject_cast yields null for any model that is not a ZVTunnelTableModel. Such a cell then
    // gets its background and no content.
    return qobject_cast<const ZVTunnelTableModel*>(index.model());
}

} // namespace

ZVTunnelCellDelegate::ZVTunnelCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ZVTunnelCellDelegate::setTextCacheEnabled(bool enabled)
{
    // Setting the same value returns early and keeps the cached layouts.
    if (enabled == m_textCacheEnabled)
        return;
    m_textCacheEnabled = enabled;
    // Emptying the cache on each switch makes a run with the cache start cold, and a run without
    // it keeps nothing behind.
    m_textCache.clear();
}

void ZVTunnelCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The count is taken before any early return, so cells that get only a background are counted
    // too.
    ++m_painted;
    QStyleOptionViewItem opt = option;
    // The index is copied into the option so the style knows which cell it is drawing.
    opt.index = index;
    // Background, alternating colour, selection and grid line: the content is drawn below.
    ZVTableCellView::paintBackground(*painter, opt);

    const ZVTunnelTableModel* model = tableModel(index);
    if (!model)
        return;
    // With no record for the row, the cell keeps only its background.
    const ZVTunnelInfoPtr record = model->recordAt(index.row());
    if (!record)
        return;
    const auto column = ZVTunnelColumn(index.column());
    const bool selected = opt.state & QStyle::State_Selected;
    // While the window is inactive, the Inactive colour group gives the style's dimmed text
    // colours.
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    const QColor textColor = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QRect cell = opt.rect;
    // The cache is a mutable member, so this const paint can fill it. A null pointer makes the
    // helpers lay the text out directly.
    ZVCellTextCache* cache = m_textCacheEnabled ? &m_textCache : nullptr;

    // The layouts change the pen, the font and the clip; restore hands the view back its painter
    // unchanged.
    painter->save();
    switch (ZVTunnelColumns::modeFor(column, *record)) {
    case ZVCellMode::ImageOnly: {
        // statusOnly maps any status number outside its table to the unknown look.
        const ZVTunnelCellViewModel status = ZVTunnelCellViewModel::statusOnly(int(record->status()));
        ZVTableCellView::paintImage(*painter, cell, status.statusIcon, status.statusTintColor(opt.palette));
        break;
    }
    case ZVCellMode::ImageAndText:
        // A record without an icon key asks clientIcon for the empty string.
        ZVTableCellView::paintImageAndText(*painter, cell, model->clientIcon(record->iconKey().value_or(QString())),
                                           record->processTitle(), textColor, cache);
        break;
    case ZVCellMode::FlagsOnly:
        // Badges are blue in every row state, selected or not.
        ZVTableCellView::paintFlags(*painter, cell, ZVTunnelCellViewModel::flagsOfTunnel(*record),
                                    ZVTunnelCellViewModel::colorOfTint(ZVStatusTint::Blue, opt.palette));
        break;
    case ZVCellMode::TextOnly:
        // Traffic columns draw the number and its unit in two fonts. The 13 given here is also
        // given by ZVTunnelColumns::text, so the plain text matches.
        if (ZVTunnelColumns::isTrafficColumn(column)) {
            const qint64 value = ZVTunnelColumns::trafficValue(column, *record, model->showsPeakSpeed());
            ZVTableCellView::paintTraffic(
                *painter, cell, ZVUtils::buildTrafficText(value, ZVTunnelColumns::isSpeedColumn(column), 13), textColor,
                cache);
        } else if (column == ZVTunnelColumn::Flags) {
            // A Flags cell without badges shows a dash in the placeholder colour. When selected it
            // uses the highlighted text colour so it stays readable.
            ZVTableCellView::paintText(*painter, cell, QStringLiteral("--"),
                                       selected ? textColor : opt.palette.color(group, QPalette::PlaceholderText), cache);
        } else {
            ZVTableCellView::paintText(*painter, cell, ZVTunnelColumns::text(column, *record, model->showsPeakSpeed()),
                                       textColor, cache);
        }
        break;
    // These modes draw nothing here beyond the background.
    case ZVCellMode::TextOnlyTop:
    case ZVCellMode::None:
        break;
    }
    painter->restore();
}

QSize ZVTunnelCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    // Rows are all 24 px and columns have set widths: nothing is measured per cell.
    return QSize(60, 24);
}

bool ZVTunnelCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    // Anything other than a tooltip, or a missing event or view, goes to the base class.
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const ZVTunnelTableModel* model = tableModel(index);
    const ZVTunnelInfoPtr record = model ? model->recordAt(index.row()) : nullptr;
    QString text;
    if (record && index.column() == int(ZVTunnelColumn::Flags)) {
        const QList<ZVTunnelFlag> flags = ZVTunnelCellViewModel::flagsOfTunnel(*record);
        // Hit testing uses option.rect, the cell's rectangle that paint received for this cell.
        const int hit = ZVTableCellView::flagAt(option.rect, int(flags.size()), event->pos());
        if (hit >= 0) {
            text = flags.at(hit).title;
        } else {
            QStringList titles;
            for (const ZVTunnelFlag& flag : flags)
                titles << flag.title;
            // A pointer between or past the badges lists all titles, one per line. No badges gives
            // an empty text.
            text = titles.join(u'\n');
        }
    } else {
        // The other columns take their tooltip from the model's ToolTipRole.
        text = index.data(Qt::ToolTipRole).toString();
    }
    return zv_showPlainToolTip(*event, text, view, option.rect);
}

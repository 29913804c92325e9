/*
 * Paints the rows of a section list using ZVSectionModel's roles. Group rows are small bold
 * placeholder-coloured headings. Other rows get the style's background and selection, a 16 px icon
 * (the model's image, else a drawn stack symbol), the elided title, and an optional right-aligned
 * count. Tooltips are shown as plain text through zv_showPlainToolTip.
 */
#include "board/ZVSectionCellDelegate.h"

#include "board/ZVPlainToolTip.h"
#include "board/ZVSectionModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>

namespace {

constexpr int kIconSize = 16;
constexpr int kInset = 2;
constexpr int kGap = 6;

QFont countFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Three outlined diamonds, each 5 px tall and spaced 4 px apart so they overlap; in a box starting
// at y 0 they start at 3, 7 and 11 and end at 16.
void drawStackSymbol(QPainter* p, const QRectF& box, const QColor& color)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPen pen(color);
    pen.setWidthF(1.2);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    for (int layer = 0; layer < 3; ++layer) {
        const double y = box.top() + 3 + layer * 4;
        QPolygonF diamond;
        diamond << QPointF(box.center().x(), y) << QPointF(box.right() - 1, y + 2.5)
                << QPointF(box.center().x(), y + 5) << QPointF(box.left() + 1, y + 2.5);
        p->drawPolygon(diamond);
    }
    p->restore();
}

} // namespace

// A negative count means none is shown; 0 still shows "0".
QString ZVSectionCellDelegate::countText(qint64 count)
{
    return count < 0 ? QString() : QString::number(count);
}

void ZVSectionCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect r = option.rect;

    // Group rows return early, so they get no background or selection highlight.
    if (index.data(ZVSectionModel::GroupRole).toBool()) {
        QFont font = option.font;
        font.setBold(true);
        font.setPixelSize(11);
        painter->save();
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(r.adjusted(kInset, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(opt.text, Qt::ElideRight, r.width() - kInset));
        painter->restore();
        return;
    }

    // Background and selection as the style draws them, without the default text and icon.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QColor textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The icon is vertically centred; in a 22 px row its top is 3 px below the row's top.
    const QRectF iconBox(r.left() + kInset, r.top() + (r.height() - kIconSize) / 2.0, kIconSize, kIconSize);
    const QVariant decoration = index.data(Qt::DecorationRole);
    // A usable image wins over the symbol; a null image falls back to the symbol when SymbolRole
    // is set.
    if (decoration.canConvert<QImage>() && !decoration.value<QImage>().isNull()) {
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage image = decoration.value<QImage>();
        // The image is fitted without distortion and centred, so a 32×16 image is drawn 16×8 in
        // the middle of the box.
        const QSizeF fitted = QSizeF(image.size()).scaled(iconBox.size(), Qt::KeepAspectRatio);
        const QRectF target(iconBox.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter->drawImage(target, image);
        painter->restore();
    } else if (index.data(ZVSectionModel::SymbolRole).toBool()) {
        drawStackSymbol(painter, iconBox, textColor);
    }

    // An absent CountRole converts to 0 and shows "0"; only a negative value hides the count.
    const QString count = countText(index.data(ZVSectionModel::CountRole).toLongLong());
    int countWidth = 0;
    painter->save();
    if (!count.isEmpty()) {
        const QFont font = countFont(option.font);
        countWidth = QFontMetrics(font).horizontalAdvance(count);
        painter->setFont(font);
        // Unselected counts use the placeholder colour; selected ones match the highlighted text
        // colour.
        painter->setPen(selected ? textColor : option.palette.color(QPalette::PlaceholderText));
        painter->drawText(QRect(r.right() - kGap - countWidth, r.top(), countWidth, r.height()),
                          Qt::AlignRight | Qt::AlignVCenter, count);
    }
    const int textLeft = int(iconBox.right()) + kGap;
    // The title's right edge leaves room for the count plus a gap. For example, with r.right() 199
    // and a 20 px count, the title ends at 199 - 6 - 26 = 167 and starts 24 px right of the row's
    // left edge.
    const int textRight = r.right() - kGap - (countWidth > 0 ? countWidth + kGap : 0);
    painter->setFont(option.font);
    painter->setPen(textColor);
    const QString title = index.data(Qt::DisplayRole).toString();
    // std::max keeps the title rectangle and elide width non-negative in rows too narrow for icon
    // and count.
    painter->drawText(QRect(textLeft, r.top(), std::max(0, textRight - textLeft), r.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(title, Qt::ElideRight, std::max(0, textRight - textLeft)));
    painter->restore();
}

QSize ZVSectionCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Rows are at least 22 px tall, whatever the base delegate suggests.
    size.setHeight(std::max(size.height(), 22));
    return size;
}

bool ZVSectionCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    // Only tooltip events are handled here; everything else goes to the base delegate.
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // An empty tooltip text hides any shown tooltip; the event counts as handled either way.
    return zv_showPlainToolTip(*event, index.data(Qt::ToolTipRole).toString(), view, option.rect);
}

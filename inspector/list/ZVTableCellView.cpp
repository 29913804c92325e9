/*
 * Static paint helpers that draw one table cell's content into the cell's rectangle: a background
 * pass first, then one of the text, traffic, image, image-and-text or badge layouts. The rectangle
 * helpers (imageRect, iconRect, iconTextRect, flagRect) serve both painting and flagAt, so a
 * pointer hit test lands on the same pixels the badges were painted at. The text layouts go
 * through a ZVCellTextCache when the caller passes one, and otherwise measure and elide on the
 * spot. Nothing is kept between calls. The text helpers leave the painter's pen and font changed,
 * so callers wrap them in save/restore.
 */
#include "inspector/list/ZVTableCellView.h"

#include "inspector/list/ZVCellTextCache.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTextOption>

QFont ZVTableCellView::textFont()
{
    QFont font;
    // Pixel size rather than point size, so the text height does not follow the screen's logical
    // DPI.
    font.setPixelSize(kTextPixelSize);
    return font;
}

void ZVTableCellView::paintBackground(QPainter& p, const QStyleOptionViewItem& option)
{
    QStyleOptionViewItem opt = option;
    // Clearing HasDisplay, HasDecoration and the text makes the style paint only the panel
    // (background, alternating colour, selection), not the model's own text or icon under the
    // custom content.
    opt.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    opt.text.clear();
    // Without a widget in the option, the application's style paints instead.
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, &p, opt.widget);
    // The save/restore keeps the grid line's pen from leaking into the content painted after it.
    p.save();
    p.setPen(opt.palette.color(QPalette::Midlight));
    // QRect::right() is left + width - 1, so the line lies on the cell's last pixel column and not
    // on the neighbouring cell.
    p.drawLine(opt.rect.topRight(), opt.rect.bottomRight());
    p.restore();
}

void ZVTableCellView::paintText(QPainter& p, const QRect& cell, const QString& engineText, const QColor& color,
                                ZVCellTextCache* cache)
{
    // Measuring, eliding and the cache all see the text after ZVUtils::withoutBidiControls, never
    // the engine's raw string.
    const QString text = ZVUtils::withoutBidiControls(engineText);
    const QFont font = textFont();
    if (cache) {
        cache->drawText(p, cell, text, font, color);
        return;
    }
    p.setFont(font);
    p.setPen(color);
    // A text wider than the cell is cut at its right end with an ellipsis so that it fits
    // cell.width(); a narrower text is drawn unchanged.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, cell.width());
    p.drawText(cell, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

void ZVTableCellView::paintTextTop(QPainter& p, const QRect& cell, const QString& text, const QColor& color)
{
    p.setFont(textFont());
    p.setPen(color);
    // The text starts kTopInset (5 px) below the cell's top and wraps at any character rather than
    // being elided.
    const QRect area = cell.adjusted(0, kTopInset, 0, 0);
    p.drawText(area, int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere), text);
}

void ZVTableCellView::paintTraffic(QPainter& p, const QRect& cell, const ZVTrafficText& text, const QColor& color,
                                   ZVCellTextCache* cache)
{
    if (cache) {
        cache->drawTraffic(p, cell, text, color);
        return;
    }
    const QFontMetrics numberMetrics(text.numberFont);
    const QFontMetrics unitMetrics(text.unitFont);
    const int numberWidth = numberMetrics.horizontalAdvance(text.number);
    const int unitWidth = unitMetrics.horizontalAdvance(text.unit);
    p.setPen(color);
    // Example: with a 40 px number and a 20 px unit in a 50 px cell, 60 > 50, so the joined text
    // is elided instead.
    if (numberWidth + unitWidth > cell.width()) {
        // Too narrow for both: the whole text, cut at its tail, in the number's font.
        p.setFont(text.numberFont);
        p.drawText(cell, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                   numberMetrics.elidedText(text.text(), Qt::ElideRight, cell.width()));
        return;
    }
    // Both parts on the number's baseline.
    const int baseline = cell.top() + (cell.height() - numberMetrics.height()) / 2 + numberMetrics.ascent();
    p.setFont(text.numberFont);
    p.drawText(QPoint(cell.left(), baseline), text.number);
    p.setFont(text.unitFont);
    p.drawText(QPoint(cell.left() + numberWidth, baseline), text.unit);
}

QRect ZVTableCellView::imageRect(const QRect& cell)
{
    // Centred 12 x 12 square. Example: cell (10, 0, 60 x 24) gives left 10 + 24 = 34 and top 0 + 6
    // = 6.
    return QRect(cell.left() + (cell.width() - kImageSide) / 2, cell.top() + (cell.height() - kImageSide) / 2,
                 kImageSide, kImageSide);
}

QRect ZVTableCellView::iconRect(const QRect& cell)
{
    // Fixed 2 px from the left and vertically centred. In a 24 px row the 16 px icon starts 4 px
    // down.
    return QRect(cell.left() + kIconInset, cell.top() + (cell.height() - kIconSide) / 2, kIconSide, kIconSide);
}

QRect ZVTableCellView::iconTextRect(const QRect& cell)
{
    // right() + 1 is the first pixel after the icon. For a cell at x = 0 the icon covers 2..17, so
    // the text starts at 18 + 5 = 23. The width is clamped at 0 for cells narrower than that.
    const int left = iconRect(cell).right() + 1 + kIconTextGap;
    return QRect(left, cell.top(), std::max(0, cell.right() + 1 - left), cell.height());
}

QRect ZVTableCellView::flagRect(const QRect& cell, int index)
{
    // Badge i starts at left + 1 + i * 16. Example: index 2 starts at left + 33.
    return QRect(cell.left() + kFlagInset + index * (kFlagSide + kFlagGap), cell.top() + (cell.height() - kFlagSide) / 2,
                 kFlagSide, kFlagSide);
}

int ZVTableCellView::flagAt(const QRect& cell, int count, const QPoint& point)
{
    // Intersecting with the cell means a badge clipped away by paintFlags cannot answer a point
    // outside the cell. The 3 px gaps between badges return -1.
    for (int i = 0; i < count; ++i)
        if (flagRect(cell, i).intersected(cell).contains(point))
            return i;
    return -1;
}

void ZVTableCellView::paintImage(QPainter& p, const QRect& cell, const QImage& mask, const QColor& tint)
{
    zv_drawTinted(p, imageRect(cell), mask, tint);
}

void ZVTableCellView::paintImageAndText(QPainter& p, const QRect& cell, const QImage& image, const QString& text,
                                        const QColor& color, ZVCellTextCache* cache)
{
    // A null image skips the icon, but the text still starts after the icon slot, so the column
    // stays aligned.
    if (!image.isNull()) {
        p.save();
        // Smooth scaling, because the image is drawn scaled into the 16 x 16 icon rectangle.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(iconRect(cell), image);
        p.restore();
    }
    paintText(p, iconTextRect(cell), text, color, cache);
}

void ZVTableCellView::paintFlags(QPainter& p, const QRect& cell, const QList<ZVTunnelFlag>& flags, const QColor& tint)
{
    // Badges that do not fit are cut at the cell's edge, not drawn over the next column.
    p.save();
    // IntersectClip narrows any clip the caller already set instead of replacing it.
    p.setClipRect(cell, Qt::IntersectClip);
    for (int i = 0; i < flags.size(); ++i)
        zv_drawTinted(p, flagRect(cell, i), flags.at(i).image, tint);
    p.restore();
}

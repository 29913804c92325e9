#pragma once

#include "engine/util/ZVUtils.h"
#include "inspector/list/ZVTunnelCellViewModel.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

class QAbstractItemView;
class QHelpEvent;
class ZVCellTextCache;
class QPainter;
class QStyleOptionViewItem;

// The cell layouts of the board's plain tables, as paint code: a painting delegate picks the
// layout per column and draws it straight into the cell's rectangle. Nothing is kept per cell.
//   text only          the text vertically centred across the cell, cut at its tail
//   text top-aligned   the text from 5 px below the cell's top, wrapped (addresses lists)
//   image only         a 12 x 12 picture, centred
//   image and text     a 16 x 16 picture 2 px from the left, the text 5 px after it
//   flags only         13 x 13 badges from 1 px in, 3 px apart
class ZVTableCellView {
public:
    static constexpr int kTextPixelSize = 13;
    static constexpr int kTopInset = 5;
    static constexpr int kImageSide = 12;
    static constexpr int kIconSide = 16;
    static constexpr int kIconInset = 2;
    static constexpr int kIconTextGap = 5;
    static constexpr int kFlagSide = 13;
    static constexpr int kFlagInset = 1;
    static constexpr int kFlagGap = 3;

    static QFont textFont();

    // What every cell gets under its content: the style's background (alternating colour,
    // selection) without text or icon, and the solid vertical grid line at its right edge.
    static void paintBackground(QPainter& p, const QStyleOptionViewItem& option);

    // The text layouts come from `cache` when one is given: the same pixels, laid out once.
    static void paintText(QPainter& p, const QRect& cell, const QString& text, const QColor& color,
                          ZVCellTextCache* cache = nullptr);
    static void paintTextTop(QPainter& p, const QRect& cell, const QString& text, const QColor& color);
    // A count or speed: the number, then its unit in the smaller font, cut as one text.
    static void paintTraffic(QPainter& p, const QRect& cell, const ZVTrafficText& text, const QColor& color,
                             ZVCellTextCache* cache = nullptr);
    static void paintImage(QPainter& p, const QRect& cell, const QImage& mask, const QColor& tint);
    static void paintImageAndText(QPainter& p, const QRect& cell, const QImage& image, const QString& text,
                                  const QColor& color, ZVCellTextCache* cache = nullptr);
    static void paintFlags(QPainter& p, const QRect& cell, const QList<ZVTunnelFlag>& flags, const QColor& tint);

    // Where each part goes, for painting and for finding what the pointer is over.
    static QRect imageRect(const QRect& cell);
    static QRect iconRect(const QRect& cell);
    static QRect iconTextRect(const QRect& cell);
    static QRect flagRect(const QRect& cell, int index);
    // The badge under the point, or -1.
    static int flagAt(const QRect& cell, int count, const QPoint& point);
};

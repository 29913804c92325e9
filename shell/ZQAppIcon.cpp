/*
 * Paints the icon at any pixel size with QPainter, taking both colours from the application
 * palette, and bundles five sizes into one QIcon.
 */
#include "shell/ZQAppIcon.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

QImage ZQAppIcon::image(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A zero or negative size returns without painting.
    if (size <= 0)
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette palette = QGuiApplication::palette();
    // Proportions scale with size: at 90 pixels the square is inset 5.4 pixels, its corners round
    // by 18 and the letter is 55 pixels high.
    const qreal inset = size * 0.06;
    QPainterPath square;
    square.addRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size * 0.2, size * 0.2);
    painter.fillPath(square, palette.color(QPalette::Highlight));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(qMax(1, int(size * 0.62)));
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::HighlightedText));
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("Z"));
    return image;
}

QIcon ZQAppIcon::icon()
{
    QIcon icon;
    for (const int size : {16, 32, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(image(size)));
    return icon;
}

/*
 * Paints one colour over the view, with rounded corners when the radius is above 0. The colour is
 * the palette's separator colour until setFillColor is called, and after that it is the colour
 * set. paintEvent asks fillColor on every paint, and a palette change triggers a repaint, so a
 * view that has never been given a colour follows the theme.
 */
#include "board/ZVFillView.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

ZVFillView::ZVFillView(QWidget* parent) : QWidget(parent)
{
}

ZVFillView* ZVFillView::separator(QWidget* parent)
{
    return new ZVFillView(parent);
}

ZVFillView* ZVFillView::viewWithFillColor(const std::optional<QColor>& color, double cornerRadius,
                                          QWidget* parent)
{
    auto* view = new ZVFillView(parent);
    view->setFillColor(color);
    view->setCornerRadius(cornerRadius);
    return view;
}

QColor ZVFillView::separatorColor(const QPalette& palette)
{
    // A thin line that reads on either theme: the text colour, faint.
    QColor color = palette.color(QPalette::WindowText);
    // The window text colour at 18% opacity.
    color.setAlphaF(0.18f);
    return color;
}

QColor ZVFillView::fillColor() const
{
    return m_followsPalette ? separatorColor(palette()) : m_color;
}

void ZVFillView::setFillColor(const std::optional<QColor>& color)
{
    // Any call, even with no colour, stops the view from following the palette; nothing shown here
    // turns it back on.
    m_followsPalette = false;
    m_color = color.value_or(QColor(Qt::transparent));
    update();
}

void ZVFillView::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void ZVFillView::paintEvent(QPaintEvent*)
{
    const QColor color = fillColor();
    // A fully transparent colour, such as after setFillColor with no colour, skips painting
    // altogether.
    if (color.alpha() == 0)
        return;
    QPainter painter(this);
    // A radius of 0 or less fills a plain rectangle without antialiasing.
    if (m_cornerRadius <= 0) {
        painter.fillRect(rect(), color);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, color);
}

void ZVFillView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

/*
 * Paints the chart from the samples last handed to setDataPoints. geometry() decides whether there
 * is enough room and data, and derives the plot rectangle and the one maximum both series share.
 * paintEvent then draws, in order, the plot background, five grid lines, the scale labels, the
 * received series, the sent series over it, and the legend. The layout and label helpers are
 * static and depend only on their arguments. A new set of samples or a palette change only
 * schedules a repaint.
 */
#include "board/ZVTrafficPanelView.h"

#include "engine/localization/ZVFormat.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Chooses which of a sample's two speeds a series plots; drawSeries uses it for both the received
// and the sent line.
qint64 valueOf(const ZVTrafficSample& s, bool received) { return received ? s.rx_speed : s.tx_speed; }

QFont chartFont(const QFont& base)
{
    QFont font = base;
    // A fixed 9 px size whatever the widget's font size, keeping the rest of the widget font.
    font.setPixelSize(9);
    return font;
}

} // namespace

double ZVTrafficPanelView::Geometry::x(qsizetype index) const
{
    // Index 0 lands on the plot's left edge and index count - 1 on its right. count is at least 2
    // whenever geometry() returned a value, so the divisor is never 0. Example: with count 5,
    // index 2 lands halfway across.
    return plot.left() + double(index) * plot.width() / double(count - 1);
}

double ZVTrafficPanelView::Geometry::y(double value) const
{
    // Value 0 maps to the plot's bottom and the maximum to its top. Example: maximum 1000 and
    // value 250 give top + 0.75 × height. No value exceeds the maximum, because it is taken over
    // both series.
    return plot.top() + (1.0 - value / maximum) * plot.height();
}

std::optional<ZVTrafficPanelView::Geometry> ZVTrafficPanelView::geometry(const QSizeF& size,
                                                                         const QList<ZVTrafficSample>& samples)
{
    if (samples.size() < 2 || size.height() < 80 || size.width() < 120)
        return std::nullopt;
    Geometry g;
    // 40 px on the left for labels, 10 on the right, 8 on top and 22 below for the legend.
    // Example: a 400 × 200 view gives the plot (40, 8, 350, 170).
    g.plot = QRectF(kMarginLeft, kMarginTop, size.width() - 50, size.height() - 30);
    g.count = samples.size();
    qint64 maximum = 0;
    for (const ZVTrafficSample& s : samples)
        maximum = std::max({maximum, s.rx_speed, s.tx_speed});
    // When every speed is 0, a maximum of 1 keeps y() from dividing by zero and puts both lines on
    // the bottom edge.
    g.maximum = maximum == 0 ? 1.0 : double(maximum);
    return g;
}

QString ZVTrafficPanelView::scaleLabel(double v)
{
    // Steps are powers of 1024. Examples: 1572864 gives "1.5 MB/s", 512 gives "512 B/s" and 5
    // gives "5.0 B/s".
    if (v >= 1048576.0)
        return ZVFormat::c("%.1f MB/s", v / 1048576.0);
    if (v >= 1024.0)
        return ZVFormat::c("%.1f KB/s", v / 1024.0);
    if (v >= 10.0)
        return ZVFormat::c("%.0f B/s", v);
    return ZVFormat::c("%.1f B/s", v);
}

QStringList ZVTrafficPanelView::scaleLabels(double maximum)
{
    QStringList labels;
    for (int i = 0; i < 5; ++i)
        labels << scaleLabel((4 - i) * maximum / 4.0);
    return labels;
}

QColor ZVTrafficPanelView::labelColor(const QPalette& palette, int level)
{
    QColor c = palette.color(QPalette::WindowText);
    static constexpr float alphas[] = {1.0f, 1.0f, 0.55f, 0.26f, 0.12f};
    // The level is clamped to 1..4, so the first table entry is never read and out-of-range levels
    // take the nearest one. The alpha is applied to the palette's WindowText colour.
    c.setAlphaF(alphas[std::clamp(level, 1, 4)]);
    return c;
}

ZVTrafficPanelView::ZVTrafficPanelView(QWidget* parent) : QWidget(parent) {}

void ZVTrafficPanelView::setDataPoints(const QList<ZVTrafficSample>& samples)
{
    m_dataPoints = samples;
    update();
}

void ZVTrafficPanelView::changeEvent(QEvent* event)
{
    // Every colour the chart uses comes from the palette, so a palette change needs a repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void ZVTrafficPanelView::paintEvent(QPaintEvent*)
{
    // When the view is too small or has fewer than two samples, nothing is painted at all, not
    // even the background.
    const auto g = geometry(size(), m_dataPoints);
    if (!g)
        return;
    const double W = width();
    const double H = height();
    const QRectF& plot = g->plot;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    QPainterPath background;
    background.addRoundedRect(plot, 3, 3);
    painter.fillPath(background, labelColor(palette(), 4));

    for (int i = 0; i < 5; ++i) {
        const double y = plot.top() + i * plot.height() / 4.0;
        // The top and bottom lines are solid at level 3; the three inner ones are dashed and
        // fainter at level 4.
        const bool solid = i == 0 || i == 4;
        QPen pen(labelColor(palette(), solid ? 3 : 4), 0.5);
        if (!solid)
            pen.setDashPattern({2.0 / 0.5, 3.0 / 0.5}); // in units of the pen width
        painter.setPen(pen);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }

    painter.setFont(chartFont(font()));
    const QFontMetricsF metrics(painter.font());
    painter.setPen(labelColor(palette(), 2));
    const QStringList labels = scaleLabels(g->maximum);
    for (int i = 0; i < 5; ++i) {
        const double y = plot.top() + i * plot.height() / 4.0;
        const double w = metrics.horizontalAdvance(labels.at(i));
        // Right-aligned 6 px left of the plot; a label wider than the margin starts at the edge
        // rather than being cut off.
        const QRectF box(std::max(0.0, 34 - w), y - metrics.height() / 2, w, metrics.height());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, labels.at(i));
    }

    // Received is painted first, so the sent line and its fill lie over it.
    drawSeries(painter, *g, receivedColor(), true);
    drawSeries(painter, *g, sentColor(), false);

    QPainterPath legend;
    // The legend is at a fixed spot 40 px from the left and 20 px above the view's bottom,
    // whatever the plot's width.
    legend.addRoundedRect(QRectF(40, H - 20, 70, 16), 3, 3);
    QColor legendFill = palette().color(QPalette::Base);
    legendFill.setAlphaF(0.85f);
    painter.fillPath(legend, legendFill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(receivedColor());
    painter.drawEllipse(QRectF(46, H - 17, 8, 8));
    painter.setBrush(sentColor());
    painter.drawEllipse(QRectF(78, H - 17, 8, 8));
    painter.setPen(labelColor(palette(), 1));
    // The text boxes are as wide as the whole view, so the short labels are never clipped.
    painter.drawText(QRectF(58, H - 19, W, metrics.height()), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("RX"));
    painter.drawText(QRectF(90, H - 19, W, metrics.height()), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("TX"));
}

void ZVTrafficPanelView::drawSeries(QPainter& painter, const Geometry& g, const QColor& color, bool received) const
{
    QPainterPath line;
    for (qsizetype i = 0; i < m_dataPoints.size(); ++i) {
        // Points are spaced by their position in the list, not by any time in the sample.
        const QPointF p(g.x(i), g.y(double(valueOf(m_dataPoints.at(i), received))));
        if (i == 0)
            line.moveTo(p);
        else
            line.lineTo(p);
    }
    const double bottom = g.plot.top() + g.plot.height();
    QPainterPath fill = line;
    // Closes the area down to the plot's bottom edge, from the last point back to the first.
    fill.lineTo(g.x(g.count - 1), bottom);
    fill.lineTo(g.x(0), bottom);
    fill.closeSubpath();

    QColor top = color;
    top.setAlphaF(0.25f);
    QColor low = color;
    low.setAlphaF(0.02f);
    // The gradient runs over the full plot height, so its strength at a point depends on that
    // point's height in the plot, not on the line's own peak.
    QLinearGradient gradient(QPointF(0, g.plot.top()), QPointF(0, bottom));
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, low);
    painter.save();
    painter.setClipPath(fill);
    painter.fillPath(fill, gradient);
    painter.restore();

    // The line is stroked after its fill, so it sits on top of its own shaded area.
    QPen pen(color, 1.5);
    pen.setJoinStyle(Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
}

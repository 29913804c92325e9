#pragma once

#include "engine/processer/ZVDataProcesser.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

// The board's recent download and upload speeds as two filled line graphs on one shared scale,
// over five grid lines with scale labels at the left and a small legend underneath. It keeps no
// history: it draws the samples it was last given, spaced evenly by position, oldest at the left.
class ZVTrafficPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMarginLeft = 40;
    static constexpr double kMarginTop = 8;

    // Where the chart goes in a view of `size`: the plot rectangle and the shared maximum (1 when
    // every speed is 0). Nothing below two samples, or when the view is narrower than 120 or
    // lower than 80.
    struct Geometry {
        QRectF plot;
        double maximum = 1;
        qsizetype count = 0;
        double x(qsizetype index) const;
        double y(double value) const;
    };
    static std::optional<Geometry> geometry(const QSizeF& size, const QList<ZVTrafficSample>& samples);

    // A grid line's label: "%.1f MB/s", "%.1f KB/s", "%.0f B/s" from 10 B/s, else "%.1f B/s".
    static QString scaleLabel(double bytesPerSecond);
    // The five labels from the top line down, for a maximum of `maximum`.
    static QStringList scaleLabels(double maximum);

    static QColor receivedColor() { return QColor::fromRgbF(0.2f, 0.45f, 0.95f, 1.0f); }
    static QColor sentColor() { return QColor::fromRgbF(0.98f, 0.6f, 0.1f, 1.0f); }
    // The label colour at the emphasis of a secondary (2), tertiary (3) or quaternary (4) text.
    static QColor labelColor(const QPalette& palette, int level = 1);

    explicit ZVTrafficPanelView(QWidget* parent = nullptr);

    QList<ZVTrafficSample> dataPoints() const { return m_dataPoints; }
    // Keeps the samples and repaints the whole chart.
    void setDataPoints(const QList<ZVTrafficSample>& samples);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void drawSeries(QPainter& painter, const Geometry& g, const QColor& color, bool received) const;

    QList<ZVTrafficSample> m_dataPoints;
};

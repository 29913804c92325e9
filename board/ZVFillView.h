#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// A view filled with one colour, with optionally rounded corners: separators and backgrounds.
// Until a colour is set it paints the separator colour of its current palette, read at every
// paint, so it follows a light or dark theme.
class ZVFillView : public QWidget {
    Q_OBJECT
public:
    explicit ZVFillView(QWidget* parent = nullptr);

    // A fill view in the separator colour, corner radius 0.
    static ZVFillView* separator(QWidget* parent = nullptr);
    static ZVFillView* viewWithFillColor(const std::optional<QColor>& color, double cornerRadius,
                                         QWidget* parent = nullptr);

    // The separator colour of a palette.
    static QColor separatorColor(const QPalette& palette);

    // The colour painted now: the set colour, the palette's separator colour while none was set.
    QColor fillColor() const;
    // No colour paints nothing (transparent), not the separator colour.
    void setFillColor(const std::optional<QColor>& color);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_followsPalette = true;
    QColor m_color;
    double m_cornerRadius = 0;
};

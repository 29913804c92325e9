#pragma once

#include <QLabel>

// The board's one-line text label: plain text only (an engine's "<b>" stays "<b>"), not
// selectable, 13 px system font, cut at its tail with an ellipsis when narrower than its text.
// It keeps its height and may shrink in width to nothing.
class ZVLabel : public QLabel {
    Q_OBJECT
public:
    explicit ZVLabel(QWidget* parent = nullptr);
    explicit ZVLabel(const QString& text, QWidget* parent = nullptr);

    // The full string; what is drawn may be shortened (displayedText()).
    QString text() const { return QLabel::text(); }
    void setText(const QString& text);
    // The text as drawn at the label's current width.
    QString displayedText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

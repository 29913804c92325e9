/*
 * Draws a label's text as one elided line. Bidi controls are stripped and newlines become spaces,
 * then the text is cut with a trailing ellipsis to the width left inside the contents margins and
 * the label's own margin. paintEvent draws that string itself instead of the base label's text
 * layout.
 */
#include "board/ZVLabel.h"

#include "engine/util/ZVUtils.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

ZVLabel::ZVLabel(QWidget* parent) : ZVLabel(QString(), parent) {}

ZVLabel::ZVLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(false);
    setAutoFillBackground(false);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QLabel::setText(text);
}

void ZVLabel::setText(const QString& text)
{
    QLabel::setText(text);
}

QString ZVLabel::displayedText() const
{
    const QMargins m = contentsMargins();
    // Both margin() sides are taken off; for example, width 100 with contents margins 4 and 4 and
    // margin 2 leaves 100 - 8 - 4 = 88 px. qMax keeps a very narrow label at 0 rather than
    // negative.
    const int width = qMax(0, this->width() - m.left() - m.right() - 2 * margin());
    // One line: a line break in engine text must not turn the label into two.
    QString line = ZVUtils::withoutBidiControls(text());
    line.replace(u'\n', u' ');
    return fontMetrics().elidedText(line, Qt::ElideRight, width);
}

QSize ZVLabel::minimumSizeHint() const
{
    // A zero width lets layouts squeeze the label to nothing while the base label's height is
    // kept.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ZVLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // TextSingleLine keeps the style from breaking the already single-line, elided string.
    style()->drawItemText(&painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          displayedText(), foregroundRole());
}

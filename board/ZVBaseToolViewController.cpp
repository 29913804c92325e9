/*
 * Builds the strip under a connection list, where a stretch pushes an auto-raised "Close Details"
 * button to the right end. The button's icon is painted at run time from the palette and repainted
 * when the palette changes. Clicking the button hides it and forwards to the delegate's
 * collapseDetail. When the delegate is a QObject it is also tracked by a QPointer, so delegate()
 * returns null once that object is destroyed.
 */
#include "board/ZVBaseToolViewController.h"

#include "engine/localization/ZVLocalization.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace {

// A filled circle with a cross cut out of it, tinted from the palette.
QIcon closeCircleIcon(const QPalette& palette, qreal devicePixelRatio)
{
    // Drawn in logical pixels to match the 13 x 13 icon size set in the constructor; the pixmap
    // holds side times the ratio in device pixels, for example 26 x 26 at a ratio of 2.
    const int side = 13;
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = palette.color(QPalette::WindowText);
    fill.setAlphaF(0.55f);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0.5, 0.5, side - 1, side - 1));
    // Clear mode erases wherever the pen draws, so the cross becomes transparent holes in the
    // filled circle rather than painted lines.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    QPen pen(Qt::black, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The cross's ends sit at 32% and 68% of the side, which is 4.16 and 8.84 for a side of 13.
    const qreal a = side * 0.32, b = side * 0.68;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
    return QIcon(pixmap);
}

} // namespace

ZVBaseToolViewController::ZVBaseToolViewController(QWidget* parent) : QWidget(parent)
{
    resize(1000, 34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAutoFillBackground(false);

    m_collapseButton = new QToolButton(this);
    m_collapseButton->setText(ZVLocalization::stringForKey(QStringLiteral("board.close_details"),
                                                           QStringLiteral("Close Details")));
    m_collapseButton->setToolTip(ZVLocalization::stringForKey(
                                     QStringLiteral("board.close_details_tooltip"),
                                     QStringLiteral("Hides the connection's details. Select a connection to see them again.")));
    m_collapseButton->setIcon(closeCircleIcon(palette(), devicePixelRatioF()));
    m_collapseButton->setIconSize(QSize(13, 13));
    m_collapseButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_collapseButton->setAutoRaise(true);
    m_collapseButton->setVisible(false);
    connect(m_collapseButton, &QToolButton::clicked, this, [this] { collapseAction(); });

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 10, 0);
    m_layout->setSpacing(8);
    m_layout->addStretch(1);
    m_layout->addWidget(m_collapseButton, 0, Qt::AlignVCenter);
}

void ZVBaseToolViewController::hideCollapseButton(bool hide)
{
    m_collapseButton->setVisible(!hide);
}

void ZVBaseToolViewController::collapseAction()
{
    // Hidden before the delegate is called, so the button disappears even when there is no
    // delegate.
    m_collapseButton->setVisible(false);
    if (ZVBaseToolDelegate* d = delegate())
        d->collapseDetail();
}

ZVBaseToolDelegate* ZVBaseToolViewController::delegate() const
{
    // A destroyed QObject delegate leaves m_delegate dangling; the cleared QPointer reveals that
    // case.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void ZVBaseToolViewController::setDelegate(ZVBaseToolDelegate* delegate)
{
    m_delegate = delegate;
    // The split screen holding the strip is a QObject; following its lifetime keeps the strip
    // from calling a destroyed delegate.
    QObject* object = dynamic_cast<QObject*>(delegate);
    m_delegateObject = object;
    // The flag separates a delegate that is not a QObject, which has nothing to track, from one
    // that has been destroyed.
    m_delegateIsObject = object != nullptr;
}

void ZVBaseToolViewController::changeEvent(QEvent* event)
{
    // The symbol is tinted from the palette: a theme change redraws it.
    if (event->type() == QEvent::PaletteChange)
        m_collapseButton->setIcon(closeCircleIcon(palette(), devicePixelRatioF()));
    QWidget::changeEvent(event);
}

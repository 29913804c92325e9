/*
 * Lays the top bar out by hand: the icon on the left, the process name and server stacked beside
 * it, and a status pill on the right of the name's line. layoutBar runs on every resize and on
 * every showTunnel, since a new status text changes the pill's width and so the room left for the
 * name. The pill's colour comes from m_tint through applyTint, which runs again whenever the
 * palette changes so the colour follows the theme.
 */
#include "inspector/detail/ZVTunnelDetailTopView.h"

#include "board/ZVFillView.h"
#include "board/ZVLabel.h"
#include "engine/localization/ZVLocalization.h"
#include "inspector/detail/ZVSelectableField.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>

#include <algorithm>

namespace {

constexpr int kSideInset = 20;
constexpr int kTextGap = 5;
constexpr int kTextInset = 10;
constexpr int kTextEndInset = 50;
constexpr int kPillInsetX = 8;
constexpr int kPillInsetY = 2;

} // namespace

ZVTunnelDetailTopView::ZVTunnelDetailTopView(QWidget* parent) : QWidget(parent)
{
    // The height is fixed, which lets layoutBar place everything against kHeight.
    setFixedHeight(kHeight);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("processIcon"));
    m_icon->setScaledContents(true);
    m_icon->setAccessibleName(
        ZVLocalization::stringForKey(QStringLiteral("board.process_icon"), QStringLiteral("Process Icon")));

    m_processName = new ZVSelectableField(this);
    m_processName->setObjectName(QStringLiteral("processNameLabel"));
    QFont big = m_processName->font();
    big.setPixelSize(18);
    big.setBold(true);
    m_processName->setFont(big);

    m_url = new ZVSelectableField(this);
    m_url->setObjectName(QStringLiteral("urlLabel"));
    QFont normal = m_url->font();
    normal.setPixelSize(13);
    m_url->setFont(normal);

    m_pill = ZVFillView::viewWithFillColor(std::nullopt, 3, this);
    // A child of the pill, so its geometry is relative to the pill.
    m_status = new ZVLabel(m_pill);
    QFont bold = m_status->font();
    bold.setPixelSize(12);
    bold.setBold(true);
    m_status->setFont(bold);
    QPalette white = m_status->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_status->setPalette(white);
    // Colours the pill with the starting Secondary tint before any connection is shown.
    applyTint();
}

void ZVTunnelDetailTopView::showTunnel(const ZVTunnelInfo& tunnel)
{
    m_processName->setValue(tunnel.processDetailTitle());
    // "--" without a host; otherwise host and port, as in "example.org:443".
    m_url->setValue(tunnel.host().isEmpty() ? QStringLiteral("--")
                                            : QStringLiteral("%1:%2").arg(tunnel.host()).arg(tunnel.port()));
    m_status->setText(tunnel.localizedStatusString());
    // The tint comes from the status alone, through the same view model the connection list uses.
    m_tint = ZVTunnelCellViewModel::statusOnly(int(tunnel.status())).statusTint;
    applyTint();
    // The status text may have changed width, which moves the pill and shortens or lengthens the
    // name.
    layoutBar();
}

void ZVTunnelDetailTopView::setIcon(const QImage& image)
{
    m_icon->setPixmap(QPixmap::fromImage(image));
}

void ZVTunnelDetailTopView::clearIcon()
{
    m_icon->clear();
}

void ZVTunnelDetailTopView::applyTint()
{
    m_pill->setFillColor(ZVTunnelCellViewModel::colorOfTint(m_tint, palette()));
}

void ZVTunnelDetailTopView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyTint();
    QWidget::changeEvent(event);
}

void ZVTunnelDetailTopView::resizeEvent(QResizeEvent*)
{
    layoutBar();
}

void ZVTunnelDetailTopView::layoutBar()
{
    const int w = width();
    m_icon->setGeometry(kSideInset, (kHeight - kIconSide) / 2, kIconSide, kIconSide);

    // The label is as wide as its text plus 1 px. Example: an advance of 40 and a height of 16
    // make a 56 × 20 pill whose left edge is w − 20 − 56.
    const QSize statusSize(m_status->fontMetrics().horizontalAdvance(m_status->text()) + 1,
                           m_status->sizeHint().height());
    const QSize pillSize(statusSize.width() + 2 * kPillInsetX, statusSize.height() + 2 * kPillInsetY);
    const int pillLeft = w - kSideInset - pillSize.width();
    m_pill->setGeometry(pillLeft, kTextInset, pillSize.width(), pillSize.height());
    m_status->setGeometry(kPillInsetX, kPillInsetY, statusSize.width(), statusSize.height());

    // The field draws its text kTextInset inside its own edge, so subtracting that inset starts
    // the visible text at 20 + 40 + 5 = 65.
    const int textLeft = kSideInset + kIconSide + kTextGap - ZVSelectableField::kTextInset;
    // The name shares its line with the pill: it ends before the pill as well.
    const int nameRight = std::min(w - kTextEndInset, pillLeft - kTextGap) + ZVSelectableField::kTextInset;
    const int nameHeight = m_processName->minimumSizeHint().height();
    m_processName->setGeometry(textLeft, kTextInset, std::max(0, nameRight - textLeft), nameHeight);
    const int urlRight = w - kTextEndInset + ZVSelectableField::kTextInset;
    const int urlHeight = m_url->minimumSizeHint().height();
    // The server sits on the bar's bottom line, 10 above its lower edge; it has no pill to avoid
    // and runs to 50 from the right.
    m_url->setGeometry(textLeft, kHeight - kTextInset - urlHeight, std::max(0, urlRight - textLeft), urlHeight);
}

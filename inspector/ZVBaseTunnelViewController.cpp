/*
 * Builds, on first need, a vertical splitter whose top pane stacks the connection list over a
 * fixed-height tool strip, with the inspector below it. The list and the strip call back through
 * the delegate methods, which build the view themselves before touching any child. The inspector's
 * height is written to QSettings only from the divider's drag signal. m_settingDetailHeight marks
 * the split's own moves so that they are never stored.
 */
#include "inspector/ZVBaseTunnelViewController.h"

#include "inspector/list/ZVBaseTunnelListViewController.h"
#include "inspector/detail/ZVTunnelDetailViewController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ZVBaseTunnelViewController::ZVBaseTunnelViewController(QWidget* parent) : QWidget(parent)
{
    resize(1000, 800);
}

ZVBaseTunnelViewController::~ZVBaseTunnelViewController() = default;

QString ZVBaseTunnelViewController::viewControllerId()
{
    return QStringLiteral("com.marvok.zeltodashboard.tunneldetail.splitview");
}

QString ZVBaseTunnelViewController::detailHeightKey()
{
    return QStringLiteral("ZVTunnelDetailHeight");
}

void ZVBaseTunnelViewController::loadViewIfNeeded()
{
    if (m_splitView)
        return;
    m_splitView = new QSplitter(Qt::Vertical, this);
    m_splitView->setObjectName(viewControllerId());
    // The one-point handle is subtracted from the split's height wherever the free height is
    // computed.
    m_splitView->setHandleWidth(1);
    // Non-collapsible panes, together with the two minimum heights, keep a drag from shrinking
    // either side to nothing.
    m_splitView->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitView);

    m_topPane = new QWidget;
    m_topPane->resize(1000, 500);
    m_topPane->setMinimumHeight(kListMinimum);
    auto* top = new QVBoxLayout(m_topPane);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(listViewController(), 1);
    // toolViewController() creates m_tool, so m_tool is valid only from this line on.
    toolViewController()->setFixedHeight(kToolHeight);
    top->addWidget(m_tool);
    m_splitView->addWidget(m_topPane);

    m_splitView->addWidget(detailViewController());
    m_detail->setMinimumHeight(kDetailMinimum);
    // A hidden inspector is what isDetailCollapsed() reads as collapsed.
    m_detail->hide();
    // The inspector holds its height when the split grows or shrinks.
    m_splitView->setStretchFactor(0, 1);
    m_splitView->setStretchFactor(1, 0);

    // The delegates are set only after all three children exist, so no callback can reach a
    // missing pane.
    m_list->setBasicDelegate(this);
    m_tool->setDelegate(this);
    m_tool->hideCollapseButton(true);
    // splitterMoved comes only from the user dragging the divider; setSizes() and resizes never
    // send it.
    connect(m_splitView, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(); });
}

ZVBaseTunnelListViewController* ZVBaseTunnelViewController::listViewController()
{
    if (!m_list) {
        m_list = makeListViewController();
        // Owned from the start; the pane's layout takes it over when the view is built.
        m_list->setParent(this);
        // The id is copied once at creation, so a later setIdString does not reach an existing
        // list.
        m_list->setIdString(m_idString);
    }
    return m_list;
}

ZVBaseToolViewController* ZVBaseTunnelViewController::toolViewController()
{
    if (!m_tool) {
        m_tool = makeToolViewController();
        m_tool->setParent(this);
    }
    return m_tool;
}

ZVTunnelDetailViewController* ZVBaseTunnelViewController::detailViewController()
{
    if (!m_detail) {
        m_detail = new ZVTunnelDetailViewController(this);
        m_detail->setIdString(m_idString);
    }
    return m_detail;
}

QSplitter* ZVBaseTunnelViewController::splitView()
{
    loadViewIfNeeded();
    return m_splitView;
}

bool ZVBaseTunnelViewController::isDetailCollapsed() const
{
    return !m_detail || m_detail->isHidden();
}

ZVBaseTunnelListViewController* ZVBaseTunnelViewController::makeListViewController()
{
    return new ZVBaseTunnelListViewController;
}

ZVBaseToolViewController* ZVBaseTunnelViewController::makeToolViewController()
{
    return new ZVBaseToolViewController;
}

int ZVBaseTunnelViewController::preferredDetailHeight(int available, double stored)
{
    // Worked cases for the height: with 800 available and none stored, round(336) gives 336. A
    // stored 700 is capped at 800 − 134 = 666. With 300 available, 126 is raised to the inspector
    // minimum of 220.
    double h = stored > 0 ? stored : std::round(0.42 * available);
    h = std::min(h, double(available - kListMinimum));
    // A window too small for both panes still gets a usable inspector.
    h = std::max(h, double(kDetailMinimum));
    return int(std::lround(h));
}

int ZVBaseTunnelViewController::preferredDetailHeight() const
{
    const int available = m_splitView->height() - m_splitView->handleWidth();
    // A missing key reads as 0, which selects the 42 % default.
    return preferredDetailHeight(available, QSettings().value(detailHeightKey()).toDouble());
}

void ZVBaseTunnelViewController::expandDetail()
{
    m_detail->show();
    // The splitter learns of the shown pane from a posted layout request; laying it out now puts
    // the divider back in place before a height is applied to it.
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_splitView, &layoutRequest);
}

void ZVBaseTunnelViewController::applyDetailHeight(int height)
{
    const int available = m_splitView->height() - m_splitView->handleWidth();
    // The flag marks the split's own move, so splitViewDidResizeSubviews ignores it.
    m_settingDetailHeight = true;
    m_splitView->setSizes({available - height, height});
    m_settingDetailHeight = false;
}

void ZVBaseTunnelViewController::openDetailFor(const ZVTunnelInfoPtr& tunnel)
{
    loadViewIfNeeded();
    // A height is applied only when the inspector opens from collapsed. Choosing another
    // connection while it is open keeps the height the user sees.
    if (isDetailCollapsed()) {
        expandDetail();
        applyDetailHeight(preferredDetailHeight());
    }
    m_detail->setTunnelInfo(tunnel);
    m_tool->hideCollapseButton(false);
}

void ZVBaseTunnelViewController::updateDetailFor(const ZVTunnelInfoPtr& tunnel)
{
    loadViewIfNeeded();
    // Unlike openDetailFor, no height is applied here, so the inspector reappears wherever the
    // splitter places it.
    if (isDetailCollapsed())
        expandDetail();
    m_detail->updateTunnelInfo(tunnel);
    m_tool->hideCollapseButton(false);
}

void ZVBaseTunnelViewController::collapseDetail()
{
    loadViewIfNeeded();
    if (!isDetailCollapsed())
        m_detail->hide();
    // The list is deselected even when the inspector was already collapsed. Collapsing never
    // stores a height.
    m_list->deSelectTunnel();
    m_tool->hideCollapseButton(true);
}

void ZVBaseTunnelViewController::splitViewDidResizeSubviews()
{
    if (m_settingDetailHeight || isDetailCollapsed())
        return;
    const int height = m_detail->height();
    // Heights below the inspector minimum are not stored. The value is saved as a double to match
    // how it is read back.
    if (height >= kDetailMinimum)
        QSettings().setValue(detailHeightKey(), double(height));
}

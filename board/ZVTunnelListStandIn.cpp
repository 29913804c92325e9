/*
 * Hosts one process sidebar per screen, made on the first id string and kept at the left under the
 * filter strip. A pick becomes a filter key on the board's processer plus a refresh notification
 * for the Active or Recent list.
 */
#include "board/ZVTunnelListStandIn.h"

#include "board/ZVSectionViewController.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/util/ZVUtils.h"
#include "platform/NotificationCenter.h"

ZVTunnelListStandIn::ZVTunnelListStandIn(ZVBoardScreenKind kind, QWidget* parent) : ZVStandInScreen(kind, parent) {}

void ZVTunnelListStandIn::setIdString(const QString& idString)
{
    ZVStandInScreen::setIdString(idString);
    // Later id strings keep the sidebar built for the first one.
    if (m_sidebar)
        return;
    if (kind() == ZVBoardScreenKind::Active)
        m_sidebar = new ZVCurTunSectionViewController(idString, this);
    else
        m_sidebar = new ZVRecTunSectionViewController(idString, this);
    connect(m_sidebar, &ZVBaseSectionViewController::processPicked, this,
            [this](const QString&, const QString& key) { clientPicked(key); });
    layoutSidebar();
    m_sidebar->show();
}

void ZVTunnelListStandIn::clientPicked(const QString& key)
{
    const auto p = ZVDataManager::getProcesserOfId(idString());
    // With no processer for the id, the pick is dropped and no notification is posted.
    if (!p)
        return;
    const bool active = kind() == ZVBoardScreenKind::Active;
    if (active)
        p->setCurrentFilterBundleId(key);
    else
        p->setRecentFilterBundleId(key);
    zd::NotificationCenter::defaultCenter().post(active ? kZQCurrentTunnelRefreshed : kZQRecentTunnelRefreshed);
}

void ZVTunnelListStandIn::resizeEvent(QResizeEvent* event)
{
    ZVStandInScreen::resizeEvent(event);
    layoutSidebar();
}

void ZVTunnelListStandIn::layoutSidebar()
{
    if (!m_sidebar)
        return;
    // The filter strip covers the top of the tab.
    const int top = int(ZVFilterBarHeight());
    // std::max keeps the height from going negative when the widget is shorter than the strip.
    m_sidebar->setGeometry(0, top, kSidebarWidth, std::max(0, height() - top));
}

/*
 * Shows a connection's server string in a selectable plain-text label at the pane's top left, and
 * keeps its id string and the remembered tab index. Selecting a connection sets the tab back to
 * General, while refreshing one keeps it.
 */
#include "inspector/ZVTunnelDetailViewController.h"

#include <QLabel>
#include <QVBoxLayout>

ZVTunnelDetailViewController::ZVTunnelDetailViewController(QWidget* parent) : QWidget(parent)
{
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("detailSummary"));
    // Hosts come from the engine: never read as markup.
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_summary, 0, Qt::AlignTop | Qt::AlignLeft);
}

void ZVTunnelDetailViewController::setTunnelInfo(const ZVTunnelInfoPtr& tunnel)
{
    m_tunnel = tunnel;
    // The tab index is only stored here, with no tab widget to switch.
    m_currentTab = 0;
    showTunnel();
}

void ZVTunnelDetailViewController::updateTunnelInfo(const ZVTunnelInfoPtr& tunnel)
{
    m_tunnel = tunnel;
    showTunnel();
}

void ZVTunnelDetailViewController::showTunnel()
{
    // A null connection empties the label.
    m_summary->setText(m_tunnel ? m_tunnel->serverString() : QString());
}

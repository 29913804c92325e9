#pragma once

#include "engine/model/ZVTunnelInfo.h"

#include <QWidget>

class QLabel;

// The inspector pane below the connection list, in its first form: it takes the connection the
// split screen hands it and shows its server. It has the inspector's interface, so the split
// screen opens, refreshes and collapses it as it will the full inspector.
class ZVTunnelDetailViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZVTunnelDetailViewController(QWidget* parent = nullptr);

    QString idString() const { return m_idString; }
    void setIdString(const QString& id) { m_idString = id; }

    // A newly selected connection: shown from the General tab.
    void setTunnelInfo(const ZVTunnelInfoPtr& tunnel);
    // The shown connection again, possibly a fresher record: the current tab stays.
    void updateTunnelInfo(const ZVTunnelInfoPtr& tunnel);

    ZVTunnelInfoPtr tunnelInfo() const { return m_tunnel; }
    // The tab shown; 0 is General.
    int currentTabIndex() const { return m_currentTab; }
    void setCurrentTabIndex(int index) { m_currentTab = index; }

private:
    void showTunnel();

    QString m_idString;
    ZVTunnelInfoPtr m_tunnel;
    int m_currentTab = 0;
    QLabel* m_summary = nullptr;
};

#pragma once

#include "engine/model/ZVTunnelInfo.h"
#include "inspector/menu/ZVQuickRuleSheet.h"
#include "inspector/menu/ZVTunnelMenuItems.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

class QMenu;
class ZVBaseTunnelListViewController;
class ZVTunnelExport;

// The connection table's context menu and its actions: close the connection, copy a curl
// command, decrypt or filter on its host, quick header and body rewrites, and HAR or CSV exports
// of the selected or all rows.
//
// The menu is built on a right click from the rows on screen (the table model's), never from a
// refill still waiting for its pass. The actions act on the connection the menu was last built
// for, even when the rows have changed since. Main thread; a child of its table controller.
class ZVTunnelListMenu : public QObject {
    Q_OBJECT
public:
    explicit ZVTunnelListMenu(ZVBaseTunnelListViewController* list);

    QMenu* menu() const { return m_menu; }
    // Builds the menu for a right click at `pos` (in the table's viewport) and applies the
    // selection rules; false, with the menu empty, when no row is there.
    bool menuNeedsUpdate(const QPoint& pos);
    ZVTunnelInfoPtr menuTunnelInfo() const { return m_menuTunnelInfo; }
    // The menu item of an action, once built; null when the menu holds none.
    QAction* actionFor(ZVTunnelMenuItems::Action action) const;
    ZVTunnelExport* exporter() const { return m_export; }
    // The quick rule sheet opened last, while it is open.
    ZVQuickRuleSheet* quickRuleSheet() const { return m_quickRuleSheet; }

    // The actions.
    void killTunnel();
    void tunnelCurlCommand();
    void addHostRule();
    void setFilterString();
    void quickEnableMitM();
    void quickAddHeaderRewrite();
    void quickAddBodyRewrite();
    void exportSelectedHAR();
    void exportSelectedCSV();
    void exportAllHAR();
    void exportAllCSV();

private:
    void popUp(const QPoint& pos);
    void trigger(ZVTunnelMenuItems::Action action);
    void openQuickRuleSheet(bool header);

    ZVBaseTunnelListViewController* m_list;
    QMenu* m_menu = nullptr;
    ZVTunnelExport* m_export = nullptr;
    ZVTunnelInfoPtr m_menuTunnelInfo;
    QPointer<ZVQuickRuleSheet> m_quickRuleSheet;
};

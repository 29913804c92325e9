/*
 * Builds the connection table's context menu on each right click from the model row under the
 * pointer, and routes each item's Action back through trigger() to one handler per action. The
 * row's record is kept in m_menuTunnelInfo, which every per-connection action reads, so the
 * actions act on the row the menu was built for. Engine actions look up the board's processer by
 * id each time, and export actions go through the ZVTunnelExport child.
 */
#include "inspector/menu/ZVTunnelListMenu.h"

#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/rules/ZVMitMEntry.h"
#include "inspector/list/ZVBaseTunnelListViewController.h"
#include "inspector/menu/ZVCurlCopier.h"
#include "inspector/menu/ZVQuickRuleSheet.h"
#include "inspector/menu/ZVTunnelExport.h"

#include <QMenu>
#include <QPointer>
#include <QTableView>

using Action = ZVTunnelMenuItems::Action;

namespace {

// Null both when no processer has this id and when it exists but is not connected.
std::shared_ptr<ZVDataProcesser> connectedProcesser(const QString& idString)
{
    const auto processer = ZVDataManager::getProcesserOfId(idString);
    return processer && processer->connectStatus() == ZVDataProcesser::StatusConnected ? processer : nullptr;
}

} // namespace

ZVTunnelListMenu::ZVTunnelListMenu(ZVBaseTunnelListViewController* list)
    : QObject(list), m_list(list)
{
    QTableView* table = list->tableView();
    // The menu is parented to the table, and the exporter to this object.
    m_menu = new QMenu(table);
    m_menu->setObjectName(QStringLiteral("tunnelContextMenu"));
    // The board id is read through the controller at each export, so it follows the controller's
    // current board.
    m_export = new ZVTunnelExport(table, [list] { return list->idString(); }, this);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &ZVTunnelListMenu::popUp);
}

void ZVTunnelListMenu::popUp(const QPoint& pos)
{
    // When the click lands on no row, the cleared menu is not shown.
    if (menuNeedsUpdate(pos))
        m_menu->popup(m_list->tableView()->viewport()->mapToGlobal(pos));
}

bool ZVTunnelListMenu::menuNeedsUpdate(const QPoint& pos)
{
    m_menu->clear();
    QTableView* table = m_list->tableView();
    // rowAt gives -1 below the last row; the upper bound also rejects a row the model no longer
    // holds.
    const int row = table->rowAt(pos.y());
    const ZVTunnelTableModel* model = m_list->tableModel();
    if (row < 0 || row >= model->rowCount())
        return false;
    QItemSelectionModel* selection = table->selectionModel();
    // A right click on an unselected row selects only that row. A click inside an existing
    // selection keeps it, so the "selected" exports take every selected row.
    if (!selection->isRowSelected(row, QModelIndex())) {
        const QModelIndex index = model->index(row, 0);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    m_menuTunnelInfo = model->recordAt(row);
    for (const ZVTunnelMenuItems::Item& item : ZVTunnelMenuItems::itemsFor(*m_menuTunnelInfo)) {
        if (item.action == Action::Separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(item.text);
        // The action id in the item's data is what actionFor matches on.
        action->setData(int(item.action));
        // The action is captured by value, so each menu item triggers its own case.
        connect(action, &QAction::triggered, this, [this, which = item.action] { trigger(which); });
    }
    return true;
}

QAction* ZVTunnelListMenu::actionFor(Action which) const
{
    for (QAction* action : m_menu->actions())
        if (!action->isSeparator() && action->data().toInt() == int(which))
            return action;
    return nullptr;
}

void ZVTunnelListMenu::trigger(Action action)
{
    switch (action) {
    case Action::Separator: break;
    case Action::KillTunnel: killTunnel(); break;
    case Action::CopyCurl: tunnelCurlCommand(); break;
    case Action::AddHostRule: addHostRule(); break;
    case Action::ExportSelectedHAR: exportSelectedHAR(); break;
    case Action::ExportSelectedCSV: exportSelectedCSV(); break;
    case Action::ExportAllHAR: exportAllHAR(); break;
    case Action::ExportAllCSV: exportAllCSV(); break;
    case Action::SetFilter: setFilterString(); break;
    case Action::QuickEnableMitM: quickEnableMitM(); break;
    case Action::QuickHeaderRewrite: quickAddHeaderRewrite(); break;
    case Action::QuickBodyRewrite: quickAddBodyRewrite(); break;
    }
}

void ZVTunnelListMenu::killTunnel()
{
    if (!m_menuTunnelInfo)
        return;
    // Closing a connection needs only that the processer exists, unlike the quick MitM and rewrite
    // actions, which need it connected.
    if (const auto processer = ZVDataManager::getProcesserOfId(m_list->idString()))
        processer->requestCloseTunnel(m_menuTunnelInfo->id_());
}

void ZVTunnelListMenu::tunnelCurlCommand()
{
    if (m_menuTunnelInfo)
        ZVCurlCopier::copyCurlCommand(m_list->idString(), m_menuTunnelInfo);
}

void ZVTunnelListMenu::addHostRule()
{
    if (!m_menuTunnelInfo || m_menuTunnelInfo->host().isEmpty())
        return;
    // Adds the bare host, whereas quickEnableMitM adds an entry built from both host and port.
    if (const auto processer = ZVDataManager::getProcesserOfId(m_list->idString()))
        processer->addMitMHost(m_menuTunnelInfo->host());
}

void ZVTunnelListMenu::setFilterString()
{
    if (!m_menuTunnelInfo)
        return;
    // An empty host is passed through as well, unlike the host rule and quick actions, which
    // return early on it.
    if (const auto processer = ZVDataManager::getProcesserOfId(m_list->idString()))
        processer->setFilterString(m_menuTunnelInfo->host());
}

void ZVTunnelListMenu::quickEnableMitM()
{
    if (!m_menuTunnelInfo || m_menuTunnelInfo->host().isEmpty())
        return;
    if (const auto processer = connectedProcesser(m_list->idString()))
        processer->addMitMHost(ZVMitMEntry::entryForHost(m_menuTunnelInfo->host(), m_menuTunnelInfo->port()));
}

void ZVTunnelListMenu::quickAddHeaderRewrite()
{
    openQuickRuleSheet(true);
}

void ZVTunnelListMenu::quickAddBodyRewrite()
{
    openQuickRuleSheet(false);
}

void ZVTunnelListMenu::openQuickRuleSheet(bool header)
{
    if (!m_menuTunnelInfo || m_menuTunnelInfo->host().isEmpty())
        return;
    // The sheet keeps the board, not the table: it outlives later rows. A line built while the
    // board is not connected is dropped, as the engine could not take it.
    const QString idString = m_list->idString();
    auto* sheet = new ZVQuickRuleSheet(
        m_list->window(), header ? ZVQuickRuleSheet::Kind::Header : ZVQuickRuleSheet::Kind::Body,
        m_menuTunnelInfo->host(), [idString, header](const QString& line) {
            const auto processer = connectedProcesser(idString);
            if (!processer)
                return;
            if (header)
                processer->addHeaderRewriteRule(line);
            else
                processer->addBodyRewriteRule(line);
        });
    // A QPointer, so it reads null once the self-deleting dialog is gone; opening another dialog
    // replaces it.
    m_quickRuleSheet = sheet;
    sheet->open();
}

void ZVTunnelListMenu::exportSelectedHAR()
{
    const QList<ZVTunnelInfoPtr> rows = m_list->selectedTunnelInfos();
    // With nothing selected, no save dialog opens.
    if (!rows.isEmpty())
        m_export->exportHARForTunnels(rows, QStringLiteral("export.har"));
}

void ZVTunnelListMenu::exportSelectedCSV()
{
    const QList<ZVTunnelInfoPtr> rows = m_list->selectedTunnelInfos();
    if (!rows.isEmpty())
        m_export->exportCSV([rows] { return rows; }, QStringLiteral("export.csv"));
}

void ZVTunnelListMenu::exportAllHAR()
{
    // All model rows are taken now, before the save dialog opens.
    m_export->exportHARForTunnels(m_list->tableModel()->rows(), QStringLiteral("session.har"));
}

void ZVTunnelListMenu::exportAllCSV()
{
    // The rows on screen when the user confirms the save sheet.
    QPointer<ZVBaseTunnelListViewController> list(m_list);
    m_export->exportCSV(
        [list] { return list ? list->tableModel()->rows() : QList<ZVTunnelInfoPtr>(); }, QStringLiteral("session.csv"));
}

/*
 * Runs the process sidebar pane for one screen: a tree of All, Local and Remote client rows with
 * connection counts, kept in step with the screen's processer. A refresh notification calls
 * reloadData. It merges the processer's rows into the pane's own row objects at once and queues a
 * single main-queue pass. That pass recounts, pushes rows and badges into ZVSectionModel and
 * reselects the processer's picked client. A user's pick is emitted as processPicked unless it
 * comes from a row update or repeats the current pick. The Active and Recent subclasses differ
 * only in which processer lists, key and notification they read.
 */
#include "board/ZVSectionViewController.h"

#include "board/ZVSectionCellDelegate.h"
#include "board/ZVSectionModel.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "platform/Queue.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kAllClientsKey = QStringLiteral("-1");

ZVBaseSectionViewController::RevealHandler& revealHandler()
{
    // One handler shared by every pane. While it is empty, the D-Bus call is used.
    static ZVBaseSectionViewController::RevealHandler handler;
    return handler;
}

} // namespace

ZVBaseSectionViewController::ZVBaseSectionViewController(QWidget* parent) : ZVBoardScreen(parent) {}

ZVBaseSectionViewController::~ZVBaseSectionViewController() = default;

std::shared_ptr<ZVDataProcesser> ZVBaseSectionViewController::processer() const
{
    // Looked up by id on each call, so it can be null. Every caller then falls back to empty
    // lists, nullopt or All Clients.
    return ZVDataManager::getProcesserOfId(idString());
}

QStringList ZVBaseSectionViewController::sectionLocalAddresses() const
{
    const auto p = processer();
    return p ? p->localAddresses() : QStringList();
}

void ZVBaseSectionViewController::loadView()
{
    // A second call keeps the existing view and model.
    if (m_tableView)
        return;
    m_tableView = new QTreeView(this);
    m_tableView->setObjectName(QStringLiteral("ZVSectionOutline"));
    m_tableView->setAccessibleName(
        ZVLocalization::stringForKey(QStringLiteral("board.clients"), QStringLiteral("Clients")));
    m_tableView->setHeaderHidden(true);
    m_tableView->setRootIsDecorated(false);
    m_tableView->setItemsExpandable(false);
    m_tableView->setExpandsOnDoubleClick(false);
    m_tableView->setIndentation(12);
    m_tableView->setUniformRowHeights(true);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tableView->setItemDelegate(new ZVSectionCellDelegate(m_tableView));
    m_tableView->header()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);

    m_model = new ZVSectionModel(this);
    // The groups and the All Clients row exist before the view first gets the model.
    buildData();
    m_tableView->setModel(m_model);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewRowChangeAction(); });
    connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QMenu* menu = contextMenuForPoint(point);
        // contextMenuForPoint always builds a new menu, so an empty one is deleted instead of
        // shown.
        if (menu->isEmpty()) {
            menu->deleteLater();
            return;
        }
        // popup returns at once, and WA_DeleteOnClose frees the menu when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_tableView->viewport()->mapToGlobal(point));
    });
    reloadOutline();
    // Starts on All Clients. The processer's pick is applied by the reselect that follows the next
    // refresh pass.
    selectRow(m_model->indexOfRow(GroupAll, 0));

    // The QPointer turns a notification that arrives after this pane is gone into a no-op.
    QPointer<ZVBaseSectionViewController> self(this);
    m_refreshObserver = zd::NotificationCenter::defaultCenter().addObserver(
        refreshNotificationName(), nullptr, [self](const zd::Notification&) {
            if (self)
                self->reloadData();
        });
}

void ZVBaseSectionViewController::buildData()
{
    m_localClients.clear();
    m_remoteClients.clear();
    m_allClients = std::make_shared<ZVProcessInfo>();
    // "-1" as bundle identifier and filter key marks this row.
    // ZVSectionCounts::badgeCountForProcess and reselect test for it.
    m_allClients->setBundleIdentifier(kAllClientsKey);
    m_allClients->setFilterKey(kAllClientsKey);
    m_allClients->setProcessName(
        ZVLocalization::stringForKey(QStringLiteral("board.all_clients"), QStringLiteral("All Clients")));
    m_model->setGroupTitle(GroupAll, ZVLocalization::stringForKey(QStringLiteral("board.all"), QStringLiteral("All")));
    m_model->setGroupTitle(GroupLocal, ZVLocalization::stringForKey(QStringLiteral("board.local"), QStringLiteral("Local")));
    m_model->setGroupTitle(GroupRemote,
                           ZVLocalization::stringForKey(QStringLiteral("board.remote"), QStringLiteral("Remote")));
    // The All group keeps this one row.
    m_model->setGroupRows(GroupAll, {m_allClients});
}

bool ZVBaseSectionViewController::synchronizeRows(QList<ZVProcessInfoPtr>& kept, const QList<ZVProcessInfoPtr>& fresh)
{
    // Kept rows indexed by filter key; rows without one are never reused. With duplicate keys, the
    // later row wins.
    QHash<QString, ZVProcessInfoPtr> index;
    for (const ZVProcessInfoPtr& row : std::as_const(kept))
        if (!row->filterKey().isEmpty())
            index.insert(row->filterKey(), row);
    QList<ZVProcessInfoPtr> result;
    result.reserve(fresh.size());
    for (const ZVProcessInfoPtr& row : fresh) {
        if (!row)
            continue;
        // A kept row is erased once matched, so a second fresh row with the same key gets a new
        // object.
        const auto it = row->filterKey().isEmpty() ? index.end() : index.find(row->filterKey());
        if (it != index.end()) {
            // Reusing the object keeps its model row, selection and persistent indexes in place;
            // only its values change.
            it.value()->takeValuesFrom(*row);
            result.append(it.value());
            index.erase(it);
        } else {
            // A row object of the pane's own: the processer's rows stay the processer's.
            auto own = std::make_shared<ZVProcessInfo>();
            own->takeValuesFrom(*row);
            result.append(own);
        }
    }
    // Pointer comparison, so the result is true only when membership or order changed; value
    // updates alone give false.
    if (result == kept)
        return false;
    kept = result;
    return true;
}

void ZVBaseSectionViewController::reloadOutline()
{
    ++m_recountCount;
    // Kept so that badges test locality against the same addresses the count used.
    m_countedAddresses = sectionLocalAddresses();
    // setAddresses keeps remembered answers when the addresses are unchanged.
    m_locality.setAddresses(m_countedAddresses);
    m_counts = ZVSectionCounts::count(sectionTunnels(), m_locality);
    // A picked row that goes away moves the view's selection to a neighbour: that is no pick.
    // The re-selection that follows settles which row is picked.
    m_updatingRows = true;
    m_model->setGroupRows(GroupLocal, m_localClients);
    m_model->setGroupRows(GroupRemote, m_remoteClients);
    m_updatingRows = false;
    QHash<const ZVProcessInfo*, qint64> badges;
    // Badges are keyed by row object, and the All Clients row gets the total.
    badges.insert(m_allClients.get(), m_counts.all);
    for (const QList<ZVProcessInfoPtr>* rows : {&m_localClients, &m_remoteClients})
        for (const ZVProcessInfoPtr& row : *rows)
            badges.insert(row.get(), badgeCountForProcess(*row));
    m_model->setCounts(badges);
    // expandAll() lays the whole outline out and repaints it, which every refresh would pay
    // for; a group needs it only when it is not open yet.
    for (int group = 0; group < ZVSectionModel::kGroupCount; ++group) {
        const QModelIndex index = m_model->groupIndex(group);
        if (!m_tableView->isExpanded(index))
            m_tableView->expand(index);
    }
}

qint64 ZVBaseSectionViewController::badgeCountForProcess(const ZVProcessInfo& row) const
{
    return m_counts.badgeCountForProcess(row, m_countedAddresses);
}

void ZVBaseSectionViewController::reloadData()
{
    // Row lists are synchronized at once, but the model only sees them in the queued pass.
    synchronizeRows(m_localClients, processerLocalRows());
    synchronizeRows(m_remoteClients, processerRemoteRows());
    // Notifications that arrive before the queued pass runs merge into that one pass.
    if (m_passScheduled)
        return;
    m_passScheduled = true;
    QPointer<ZVBaseSectionViewController> self(this);
    zd::Queue::main()->async([self] {
        if (!self)
            return;
        // Cleared before the work, so a notification raised during the pass can queue another one.
        self->m_passScheduled = false;
        self->reloadOutline();
        self->reselect();
    });
}

void ZVBaseSectionViewController::reselect()
{
    // Falls back to All Clients when the key is "-1" or no Local or Remote row has it. Local is
    // searched before Remote.
    const QString key = processerClientKey();
    QModelIndex target = m_model->indexOfRow(GroupAll, 0);
    if (key != kAllClientsKey) {
        bool found = false;
        for (int group : {int(GroupLocal), int(GroupRemote)}) {
            const QList<ZVProcessInfoPtr>& rows = group == GroupLocal ? m_localClients : m_remoteClients;
            for (int i = 0; i < rows.size() && !found; ++i) {
                if (rows.at(i)->filterKey() == key) {
                    target = m_model->indexOfRow(group, i);
                    found = true;
                }
            }
            if (found)
                break;
        }
    }
    selectRow(target);
}

void ZVBaseSectionViewController::selectRow(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    QItemSelectionModel* selection = m_tableView->selectionModel();
    // An index that is already the only selection is left alone, so no selectionChanged follows.
    if (selection->isSelected(index) && selection->selectedRows().size() == 1)
        return;
    // This raises selectionChanged, which runs tableViewRowChangeAction.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

ZVProcessInfoPtr ZVBaseSectionViewController::selectedRow() const
{
    if (!m_tableView)
        return nullptr;
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    // rowAt returns null for a group index, so a selected group counts as no row.
    return rows.isEmpty() ? nullptr : m_model->rowAt(rows.first());
}

void ZVBaseSectionViewController::tableViewRowChangeAction()
{
    // Selection moves caused by row removal during reloadOutline are not picks.
    if (m_updatingRows)
        return;
    const ZVProcessInfoPtr row = selectedRow();
    if (!row) {
        // A click on a group title selects nothing but clears the selection: the picked client
        // stays picked, so its row stays highlighted.
        reselect();
        return;
    }
    // Selecting the client already picked, as reselect does, emits nothing.
    if (row->filterKey() == processerClientKey())
        return;
    // The All Clients row emits its "-1" key.
    emit processPicked(row->processName(), row->filterKey());
}

QMenu* ZVBaseSectionViewController::contextMenuForPoint(const QPoint& point)
{
    auto* menu = new QMenu(this);
    const QModelIndex index = m_tableView->indexAt(point);
    const ZVProcessInfoPtr row = m_model->rowAt(index);
    if (!row)
        return menu;
    // A right-click also selects the row, so showProcessLocation, which reads selectedRow, acts on
    // it.
    selectRow(index);
    if (!row->processPath().isEmpty()) {
        QAction* reveal = menu->addAction(ZVLocalization::stringForKey(QStringLiteral("board.show_in_file_manager"),
                                                                       QStringLiteral("Show in File Manager")));
        connect(reveal, &QAction::triggered, this, [this] { showProcessLocation(); });
    }
    return menu;
}

void ZVBaseSectionViewController::showProcessLocation()
{
    const ZVProcessInfoPtr row = selectedRow();
    if (!row || row->processPath().isEmpty())
        return;
    // A set handler replaces the D-Bus call.
    if (revealHandler())
        revealHandler()(row->processPath());
    else
        revealInFileManager(row->processPath());
}

void ZVBaseSectionViewController::setRevealHandler(RevealHandler handler)
{
    revealHandler() = std::move(handler);
}

void ZVBaseSectionViewController::revealInFileManager(const QString& path)
{
    // The file manager's own interface shows the file selected; nothing opens or runs it. The
    // call is sent without waiting for an answer.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which is sent empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    QDBusConnection::sessionBus().send(call);
}

// --- Active -------------------------------------------------------------------------------------

ZVCurTunSectionViewController::ZVCurTunSectionViewController(const QString& idString, QWidget* parent)
    : ZVBaseSectionViewController(parent)
{
    // The id is set before loadView, because buildData and reloadOutline reach the processer
    // through idString.
    setIdString(idString);
    loadView();
}

std::optional<QList<ZVTunnelInfoPtr>> ZVCurTunSectionViewController::sectionTunnels() const
{
    const auto p = processer();
    // With no processer, nullopt makes the count report all as -1.
    return p ? std::optional(p->currentTunnelInfos()) : std::nullopt;
}

QList<ZVProcessInfoPtr> ZVCurTunSectionViewController::processerLocalRows() const
{
    const auto p = processer();
    return p ? p->currentLocalProcess() : QList<ZVProcessInfoPtr>();
}

QList<ZVProcessInfoPtr> ZVCurTunSectionViewController::processerRemoteRows() const
{
    const auto p = processer();
    return p ? p->currentRemoteProcess() : QList<ZVProcessInfoPtr>();
}

QString ZVCurTunSectionViewController::processerClientKey() const
{
    const auto p = processer();
    // With no processer, the pane picks All Clients.
    return p ? p->currentFilterBundleId() : kAllClientsKey;
}

QString ZVCurTunSectionViewController::refreshNotificationName() const
{
    // The notification whose arrival runs reloadData for this pane.
    return kZQCurrentTunnelRefreshed;
}

// --- Recent -------------------------------------------------------------------------------------

ZVRecTunSectionViewController::ZVRecTunSectionViewController(const QString& idString, QWidget* parent)
    : ZVBaseSectionViewController(parent)
{
    // The id is set before loadView, as in the Active pane.
    setIdString(idString);
    loadView();
}

std::optional<QList<ZVTunnelInfoPtr>> ZVRecTunSectionViewController::sectionTunnels() const
{
    const auto p = processer();
    // Reads the recent list where the Active pane reads the current one.
    return p ? std::optional(p->recentTunnelInfos()) : std::nullopt;
}

QList<ZVProcessInfoPtr> ZVRecTunSectionViewController::processerLocalRows() const
{
    const auto p = processer();
    return p ? p->recentLocalProcess() : QList<ZVProcessInfoPtr>();
}

QList<ZVProcessInfoPtr> ZVRecTunSectionViewController::processerRemoteRows() const
{
    const auto p = processer();
    return p ? p->recentRemoteProcess() : QList<ZVProcessInfoPtr>();
}

QString ZVRecTunSectionViewController::processerClientKey() const
{
    const auto p = processer();
    // The Recent pane reads its own pick, apart from the Active pane's.
    return p ? p->recentFilterBundleId() : kAllClientsKey;
}

QString ZVRecTunSectionViewController::refreshNotificationName() const
{
    // The notification whose arrival runs reloadData for this pane.
    return kZQRecentTunnelRefreshed;
}

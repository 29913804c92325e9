/*
 * Builds the DNS tab from a type sidebar and the record table, side by side in a horizontal
 * splitter. The sidebar is a one-group tree whose child rows are the types; when the chosen row
 * changes it reports the row number to its delegate, here the tab itself. The tab sets that number
 * as the table's filter type and reloads the table. Appearing and disappearing pass straight
 * through to the table. The splitter's state is restored from the settings when the tab is built
 * and saved again after each drag of the divider.
 */
#include "board/ZVDNSViewController.h"

#include "board/ZVDNSListViewController.h"
#include "engine/localization/ZVLocalization.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSettings>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

} // namespace

// --- The sidebar ---

ZVDNSSectionViewController::ZVDNSSectionViewController(QWidget* parent) : QWidget(parent)
{
    // Each child's row number is the type value it reports, so the order of the titles below fixes
    // 0 for All, 1 for Config, 2 for System and 3 for Dynamic.
    m_list = new QStandardItemModel(this);
    auto* group = new QStandardItem(ZVLocalization::text("board.type", "Type"));
    // Enabled but not selectable, so only a type can be chosen; rowChangeAction still treats a
    // selected item with no parent as a click on empty space.
    group->setFlags(Qt::ItemIsEnabled);
    QFont groupFont = group->font();
    groupFont.setBold(true);
    groupFont.setPixelSize(11);
    group->setFont(groupFont);
    for (const QString& title : {ZVLocalization::text("board.all", "All"), ZVLocalization::text("board.config", "Config"),
                                 ZVLocalization::text("board.system", "System"), ZVLocalization::text("board.dynamic", "Dynamic")}) {
        auto* child = new QStandardItem(title);
        child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        group->appendRow(child);
    }
    m_list->appendRow(group);

    m_tableview = new QTreeView(this);
    m_tableview->setModel(m_list);
    m_tableview->setHeaderHidden(true);
    m_tableview->setIndentation(16);
    m_tableview->setRootIsDecorated(false);
    m_tableview->setItemsExpandable(false);
    m_tableview->setFocusPolicy(Qt::NoFocus);
    m_tableview->setFrameShape(QFrame::NoFrame);
    m_tableview->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableview->header()->setStretchLastSection(true);
    m_tableview->setAutoFillBackground(false);
    m_tableview->viewport()->setAutoFillBackground(false);
    // With setItemsExpandable(false), the group is expanded once and then stays open, so the four
    // types are always shown.
    m_tableview->expandAll();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableview);

    // Selected before the signal is connected and before any delegate is set, so the first choice
    // of "All" reaches no one; m_selectedType already starts at 0 to match it.
    m_tableview->selectionModel()->select(group->child(0)->index(), QItemSelectionModel::ClearAndSelect);
    connect(m_tableview->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { rowChangeAction(); });
}

void ZVDNSSectionViewController::selectType(quint64 type)
{
    QStandardItem* group = m_list->item(0);
    // A type past the group's last child is ignored; with four children, type 4 leaves the
    // selection as it is.
    if (type >= quint64(group->rowCount()))
        return;
    // This selection emits selectionChanged, which calls rowChangeAction; the delegate is told
    // only if the type differs from m_selectedType.
    m_tableview->selectionModel()->select(group->child(int(type))->index(), QItemSelectionModel::ClearAndSelect);
}

void ZVDNSSectionViewController::rowChangeAction()
{
    const QModelIndexList selected = m_tableview->selectionModel()->selectedIndexes();
    // The nested selectType call re-enters this method through selectionChanged, finds the type
    // unchanged and returns, so the call does not loop.
    if (selected.isEmpty() || !selected.first().parent().isValid()) {
        // A click on empty space: the table keeps showing the type chosen last.
        selectType(m_selectedType);
        return;
    }
    const quint64 type = quint64(selected.first().row());
    // Choosing the type already shown again does not reload the table.
    if (type == m_selectedType)
        return;
    m_selectedType = type;
    if (m_delegate)
        m_delegate->selectDNSType(type);
}

// --- The split screen ---

ZVDNSViewController::ZVDNSViewController(QWidget* parent) : ZVBoardScreen(parent)
{
    resize(1000, 800);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(splitAutosaveName());
    m_split->setHandleWidth(1);
    // With collapsing off and minimum widths of 200 and 700, dragging the divider can never hide
    // either pane.
    m_split->setChildrenCollapsible(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);

    m_sectionVC = new ZVDNSSectionViewController(m_split);
    m_sectionVC->setDelegate(this);
    m_sectionVC->setMinimumWidth(200);
    m_tableVC = new ZVDNSListViewController(m_split);
    m_tableVC->setMinimumWidth(700);
    m_split->addWidget(m_sectionVC);
    m_split->addWidget(m_tableVC);
    // Only the table takes the gain or loss when the window is resized; the sidebar keeps its
    // width.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({200, 800});
    // setSizes gives the 200/800 default; restoreState replaces it only when the settings hold
    // saved splitter state.
    m_split->restoreState(QSettings().value(splitAutosaveName()).toByteArray());
    // Saved only after the user drags the divider, not when the window's size changes.
    connect(m_split, &QSplitter::splitterMoved, this,
            [this] { QSettings().setValue(splitAutosaveName(), m_split->saveState()); });
}

ZVDNSViewController::~ZVDNSViewController() = default;

void ZVDNSViewController::setIdString(const QString& idString)
{
    ZVBoardScreen::setIdString(idString);
    // The table keeps the same id as the screen.
    m_tableVC->setIdString(idString);
}

void ZVDNSViewController::viewWillAppear()
{
    m_tableVC->viewWillAppear();
}

void ZVDNSViewController::viewDidDisappear()
{
    m_tableVC->viewDidDisappear();
}

void ZVDNSViewController::selectDNSType(quint64 type)
{
    // The filter type is set before the reload, which reads it when it narrows the rows.
    m_tableVC->setFilterType(type);
    m_tableVC->reloadData();
}

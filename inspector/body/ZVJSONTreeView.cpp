/*
 * Builds the JSON viewer widget: a search field above a QTreeView, driven by ZVJSONTreeModel and a
 * delegate that colours matches. setJSONObject() resets the model and expands two levels.
 * Scrolling, range changes and expansions restart a zero-interval timer, whose listRowsNearView()
 * asks the model for more rows near the screen. Edits go through setSearchText(), whose delayed,
 * generation-checked call to applySearch() builds and expands the whole tree once, then repaints
 * so the delegate recolours. The context menu keeps the clicked row in a persistent index for its
 * copy actions.
 */
#include "inspector/body/ZVJSONTreeView.h"

#include "board/ZVSearchField.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"
#include "inspector/body/ZVJSONTreeModel.h"
#include "platform/Queue.h"

#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <chrono>
#include <vector>

// Paints rows 20 px high and colours the search's matches; the colour is read at paint time, so a
// new search only repaints. Holds its own search text: it may paint while its view is torn down.
class ZVJSONTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Written by applySearch(). While it is empty, no row matches.
    QString searchText;

    // The key and value text, joined by a space, contain the search text, whatever the case.
    bool matches(const QModelIndex& index) const
    {
        if (searchText.isEmpty())
            return false;
        const auto* model = qobject_cast<const ZVJSONTreeModel*>(index.model());
        const ZVJSONTreeNode* node = model ? model->nodeAt(index) : nullptr;
        // Worked: key "id" and value 42 give "id 42", which matches "D 4". The value is the node's
        // full text, not the cut cell text, and a container matches on its item-count text.
        return node && (node->key() + u' ' + node->displayValue()).contains(searchText, Qt::CaseInsensitive);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The fixed height matches the view's uniform rows and the rows per screen that
        // listRowsNearView() derives from the viewport height.
        size.setHeight(ZVJSONTreeView::kRowHeight);
        return size;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Strings and numbers bring their own colour, which wins over the match colour.
        if (!index.data(Qt::ForegroundRole).isValid() && matches(index))
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Link));
    }
};

ZVJSONTreeView::ZVJSONTreeView(QWidget* parent) : QWidget(parent)
{
    QFont small;
    small.setPixelSize(11);

    m_searchField = new ZVSearchField(this);
    m_searchField->setPlaceholderText(
        ZVLocalization::stringForKey(QStringLiteral("board.search_json"), QStringLiteral("Search JSON...")));
    m_searchField->setAccessibleName(m_searchField->placeholderText());
    m_searchField->setFont(small);
    m_searchField->setFixedHeight(22);
    // textEdited fires for typing only, not for text set in code, so setting the field's text
    // programmatically starts no search.
    connect(m_searchField, &QLineEdit::textEdited, this, &ZVJSONTreeView::setSearchText);

    m_model = new ZVJSONTreeModel(this);
    m_outlineView = new QTreeView(this);
    // Parented to the view, so it lives as long as the view that paints with it.
    m_delegate = new ZVJSONTreeDelegate(m_outlineView);
    m_outlineView->setFont(small);
    m_outlineView->setModel(m_model);
    m_outlineView->setItemDelegate(m_delegate);
    // Lets the view take every row's height from one row, which the fixed row height allows and
    // which keeps layout of long lists cheap.
    m_outlineView->setUniformRowHeights(true);
    m_outlineView->setIndentation(kIndentation);
    m_outlineView->setAlternatingRowColors(true);
    m_outlineView->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_outlineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outlineView->setTextElideMode(Qt::ElideRight);
    m_outlineView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_outlineView->header()->setStretchLastSection(false);
    m_outlineView->header()->resizeSection(ZVJSONTreeModel::KeyColumn, 180);
    m_outlineView->header()->resizeSection(ZVJSONTreeModel::TypeColumn, 80);
    m_outlineView->header()->resizeSection(ZVJSONTreeModel::ValueColumn, 400);
    m_outlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_outlineView, &QWidget::customContextMenuRequested, this, &ZVJSONTreeView::showContextMenu);
    // After any collapse the next search must expand again, so the whole-tree flag is cleared.
    connect(m_outlineView, &QTreeView::collapsed, this, [this] { m_allExpanded = false; });
    // Containers list their children a step at a time, as the view comes near their end; looked
    // at once per turn, after the view has laid out what changed.
    m_listMore.setSingleShot(true);
    // A zero-interval single-shot timer fires on the next turn of the event loop. Restarting it
    // while it is pending merges many scroll and range signals into one listRowsNearView() call.
    m_listMore.setInterval(0);
    connect(&m_listMore, &QTimer::timeout, this, &ZVJSONTreeView::listRowsNearView);
    const auto listSoon = [this] { m_listMore.start(); };
    connect(m_outlineView->verticalScrollBar(), &QScrollBar::valueChanged, this, listSoon);
    // Listing rows changes the scroll range, which restarts the timer. Growth therefore repeats
    // until the rows near view hold no last listed child with more behind it.
    connect(m_outlineView->verticalScrollBar(), &QScrollBar::rangeChanged, this, listSoon);
    connect(m_outlineView, &QTreeView::expanded, this, listSoon);

    m_menu = new QMenu(this);
    // The actions read m_clickedRow, which showContextMenu() set, when they are triggered. Being
    // persistent, it is invalidated by a model reset instead of pointing at freed nodes.
    m_menu->addAction(ZVLocalization::stringForKey(QStringLiteral("board.copy_path"), QStringLiteral("Copy Path")),
                      this, [this] { copyNodePath(m_clickedRow); });
    m_menu->addAction(ZVLocalization::stringForKey(QStringLiteral("board.copy_value"), QStringLiteral("Copy Value")),
                      this, [this] { copyNodeValue(m_clickedRow); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 5, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(m_searchField);
    layout->addWidget(m_outlineView, 1);
}

ZVJSONTreeView::~ZVJSONTreeView() = default;

void ZVJSONTreeView::setJSONObject(const QJsonValue& value)
{
    // The previous tree's row is dropped before the reset, and the whole-tree flag is cleared,
    // since the new tree is not expanded.
    m_clickedRow = QPersistentModelIndex();
    m_allExpanded = false;
    m_model->setJSONValue(value);
    expandFirstTwoLevels();
}

void ZVJSONTreeView::expandFirstTwoLevels()
{
    ZVJSONTreeNode* root = m_model->root();
    if (!root || root->isLeaf())
        return;
    m_outlineView->expand(m_model->indexOf(root));
    // Only the listed children are expanded, at most kRowsPerStep of them. Those listed later are
    // expanded by listRowsNearView().
    expandContainers(root, 0, m_model->shownRows(root) - 1);
}

void ZVJSONTreeView::expandContainers(ZVJSONTreeNode* parent, int first, int last)
{
    for (int i = first; i <= last; ++i) {
        // child() may return null, and only containers are expanded.
        ZVJSONTreeNode* child = parent->child(i);
        if (child && !child->isLeaf())
            m_outlineView->expand(m_model->indexOf(child));
    }
}

void ZVJSONTreeView::listRowsNearView()
{
    // The rows on screen and a screen's worth below them: a container whose last listed child is
    // among them lists its next ones.
    const int screenRows = m_outlineView->viewport()->height() / kRowHeight + 1;
    std::vector<ZVJSONTreeNode*> growing;
    QModelIndex row = m_outlineView->indexAt(QPoint(0, 0));
    for (int seen = 0; row.isValid() && seen < 2 * screenRows; ++seen, row = m_outlineView->indexBelow(row)) {
        ZVJSONTreeNode* parent = m_model->nodeAt(row.parent());
        // A row that is its parent's last listed child, while more children exist, marks that
        // parent to grow.
        if (parent && row.row() == m_model->shownRows(parent) - 1 && row.row() + 1 < parent->childCount())
            growing.push_back(parent);
    }
    // The parents grow only after the walk, since inserting rows would shift the rows that
    // indexBelow() is walking.
    for (ZVJSONTreeNode* parent : growing) {
        const auto added = m_model->showMoreRows(parent);
        // The root's members are expanded wherever they are listed.
        if (added && parent == m_model->root())
            expandContainers(parent, added->first, added->second);
    }
}

void ZVJSONTreeView::setSearchText(const QString& text)
{
    m_searchText = text.trimmed();
    // A newer edit makes the pending search stale.
    const quint64 generation = ++m_searchGeneration;
    // An empty search is applied at once, and the generation is still bumped so any pending
    // delayed search is dropped.
    if (m_searchText.isEmpty()) {
        applySearch();
        return;
    }
    // The guarded pointer makes the delayed call do nothing if the view is gone by then.
    QPointer<ZVJSONTreeView> self(this);
    zd::Queue::main()->after(std::chrono::milliseconds(kSearchDelayMs), [self, generation] {
        if (self && self->m_searchGeneration == generation)
            self->applySearch();
    });
}

void ZVJSONTreeView::applySearch()
{
    // The delegate gets the text first, so the repaint below colours with it.
    m_delegate->searchText = m_searchText;
    if (m_searchText.isEmpty()) {
        // Clearing the search re-expands the first two levels; rows expanded by an earlier search
        // stay expanded.
        expandFirstTwoLevels();
    } else if (ZVJSONTreeNode* root = m_model->root(); root && !m_allExpanded) {
        // Nodes are made first, then every row is listed, so expandAll() reaches every container.
        // The flag keeps later searches from repeating this.
        root->loadAllChildrenRecursively();
        m_model->showAllRows();
        m_outlineView->expandAll();
        m_allExpanded = true;
    }
    // Colours are read at paint time, so a repaint is enough to show the new matches.
    m_outlineView->viewport()->update();
    emit searchApplied();
}

bool ZVJSONTreeView::rowMatchesSearch(const QModelIndex& index) const
{
    return m_delegate->matches(index);
}

void ZVJSONTreeView::copyNodePath(const QModelIndex& index)
{
    if (const ZVJSONTreeNode* node = m_model->nodeAt(index))
        ZVUtils::writeToPasteBoard(node->jsonPath());
}

void ZVJSONTreeView::copyNodeValue(const QModelIndex& index)
{
    if (const ZVJSONTreeNode* node = m_model->nodeAt(index))
        ZVUtils::writeToPasteBoard(node->isLeaf() ? node->displayValue() : node->jsonPath());
}

void ZVJSONTreeView::showContextMenu(const QPoint& pos)
{
    m_clickedRow = m_outlineView->indexAt(pos);
    // A click below the last row gives an invalid index and no menu.
    if (!m_clickedRow.isValid())
        return;
    m_menu->popup(m_outlineView->viewport()->mapToGlobal(pos));
}

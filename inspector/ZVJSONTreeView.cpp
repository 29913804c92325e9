/*
 * Shows a JSON value as a searchable tree: a search field above a tree view over a
 * ZVJSONTreeModel, drawn by a delegate that fixes the row height and tints matching rows. Setting
 * a value resets the model and opens the root and its container children. A search edit is trimmed
 * and, unless it is empty, applied after kSearchDelayMs, with a generation counter dropping every
 * run but the latest. The first search after a new value or a collapse loads and expands the whole
 * tree, and later ones only repaint. A context menu copies the clicked row's path or value.
 */
#include "inspector/ZVJSONTreeView.h"

#include "board/ZVSearchField.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"
#include "inspector/ZVJSONTreeModel.h"
#include "platform/Queue.h"

#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <chrono>

// Paints rows 20 px high and colours the search's matches; the colour is read at paint time, so a
// new search only repaints. Holds its own search text: it may paint while its view is torn down.
class ZVJSONTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Set by applySearch; an empty text turns all tinting off.
    QString searchText;

    // The key and value text, joined by a space, contain the search text, whatever the case.
    bool matches(const QModelIndex& index) const
    {
        if (searchText.isEmpty())
            return false;
        const auto* model = qobject_cast<const ZVJSONTreeModel*>(index.model());
        const ZVJSONTreeNode* node = model ? model->nodeAt(index) : nullptr;
        // For a key "name" and the value text "Alice", "e a" matches, since the text tested is
        // "name Alice".
        return node && (node->key() + u' ' + node->displayValue()).contains(searchText, Qt::CaseInsensitive);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Every row gets the same height, which agrees with setUniformRowHeights on the view.
        size.setHeight(ZVJSONTreeView::kRowHeight);
        return size;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call fills in the model's foreground first, so the tint below is only applied
        // where the model gave none.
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
    // textEdited fires only for the user's edits, so setting the field's text from code does not
    // start a search.
    connect(m_searchField, &QLineEdit::textEdited, this, &ZVJSONTreeView::setSearchText);

    m_model = new ZVJSONTreeModel(this);
    m_outlineView = new QTreeView(this);
    // Parented to the tree view, so the delegate lives exactly as long as the view that paints
    // with it.
    m_delegate = new ZVJSONTreeDelegate(m_outlineView);
    m_outlineView->setFont(small);
    m_outlineView->setModel(m_model);
    m_outlineView->setItemDelegate(m_delegate);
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
    // Collapsing any row means the tree is no longer fully open, so the next search expands it all
    // again.
    connect(m_outlineView, &QTreeView::collapsed, this, [this] { m_allExpanded = false; });

    m_menu = new QMenu(this);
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
    // Cleared before the reset, so a menu still open cannot copy from the old tree.
    m_clickedRow = QPersistentModelIndex();
    m_allExpanded = false;
    m_model->setJSONValue(value);
    expandFirstTwoLevels();
}

void ZVJSONTreeView::expandFirstTwoLevels()
{
    ZVJSONTreeNode* root = m_model->root();
    // Only an object or array root has rows to open; with none there is nothing to expand.
    if (!root || root->isLeaf())
        return;
    m_outlineView->expand(m_model->indexOf(root));
    for (int i = 0; i < root->childCount(); ++i) {
        ZVJSONTreeNode* child = root->child(i);
        if (!child->isLeaf())
            m_outlineView->expand(m_model->indexOf(child));
    }
}

void ZVJSONTreeView::setSearchText(const QString& text)
{
    m_searchText = text.trimmed();
    // A newer edit makes the pending search stale.
    const quint64 generation = ++m_searchGeneration;
    if (m_searchText.isEmpty()) {
        // Clearing the search applies at once, without the delay.
        applySearch();
        return;
    }
    QPointer<ZVJSONTreeView> self(this);
    // QPointer lets a timer that fires after the widget is destroyed see a null self and skip.
    zd::Queue::main()->after(std::chrono::milliseconds(kSearchDelayMs), [self, generation] {
        if (self && self->m_searchGeneration == generation)
            self->applySearch();
    });
}

void ZVJSONTreeView::applySearch()
{
    m_delegate->searchText = m_searchText;
    if (m_searchText.isEmpty()) {
        expandFirstTwoLevels();
    } else if (ZVJSONTreeNode* root = m_model->root(); root && !m_allExpanded) {
        // All nodes are made before expandAll, so every match is reachable and can be tinted.
        root->loadAllChildrenRecursively();
        m_outlineView->expandAll();
        m_allExpanded = true;
    }
    // The delegate reads searchText at paint time, so a repaint is enough to show the new matches.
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
    // A right-click outside any row records an invalid index and shows no menu.
    m_clickedRow = m_outlineView->indexAt(pos);
    if (!m_clickedRow.isValid())
        return;
    m_menu->popup(m_outlineView->viewport()->mapToGlobal(pos));
}

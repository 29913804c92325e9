/*
 * Adapts a lazily built ZVJSONTreeNode tree to Qt's item model, and each index carries its node in
 * the internal pointer. setJSONValue() resets the model and hands the old tree to a worker to
 * free. index(), parent() and rowCount() then expose at most shownRows() children per node, and
 * showMoreRows() and showAllRows() raise that count with insert notifications. The m_shownRows
 * hash, keyed by node address, is the only state besides the root, and it must be cleared whenever
 * the nodes it names are released.
 */
#include "inspector/body/ZVJSONTreeModel.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"
#include "inspector/body/ZVCellText.h"
#include "platform/Queue.h"

#include <QColor>

#include <algorithm>
#include <vector>

namespace {

const QColor kStringColor = QColor::fromRgbF(0.1f, 0.5f, 0.1f);
const QColor kNumberColor = QColor::fromRgbF(0.1f, 0.3f, 0.8f);

} // namespace

ZVJSONTreeModel::ZVJSONTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

ZVJSONTreeModel::~ZVJSONTreeModel()
{
    releaseTree();
}

// Moving the unique_ptr into a shared_ptr captured by the task leaves m_root null at once. The
// tree is destroyed when the task's lambda is destroyed on the utility queue, and the destructor
// takes this same path.
void ZVJSONTreeModel::releaseTree()
{
    // The nodes and the value under them (up to a hundred thousand values) are freed on a worker:
    // the view that drops them is changing tabs or showing another body.
    if (m_root)
        zd::Queue::globalUtility()->async([root = std::shared_ptr<ZVJSONTreeNode>(std::move(m_root))] {});
}

void ZVJSONTreeModel::setJSONValue(const QJsonValue& value)
{
    beginResetModel();
    // The hash is keyed by node addresses, so it is cleared before the old nodes go: a new node
    // allocated at a freed address would otherwise inherit a stale shown count.
    m_shownRows.clear();
    releaseTree();
    // A scalar leaves m_root null, so the top level reports no rows and no children.
    if (value.isObject() || value.isArray())
        m_root = ZVJSONTreeNode::nodeWithKey(QStringLiteral("root"), value, nullptr);
    endResetModel();
}

ZVJSONTreeNode* ZVJSONTreeModel::nodeAt(const QModelIndex& index) const
{
    // An index from another model carries a pointer into other data, so it is refused rather than
    // cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<ZVJSONTreeNode*>(index.internalPointer());
}

QModelIndex ZVJSONTreeModel::indexOf(const ZVJSONTreeNode* node, int column) const
{
    if (!node)
        return QModelIndex();
    // The node's stored row is its position among its parent's children, which matches index()
    // because children are listed from 0 up without gaps. The root keeps row 0, as index() creates
    // it.
    return createIndex(node->row(), column, const_cast<ZVJSONTreeNode*>(node));
}

int ZVJSONTreeModel::shownRows(const ZVJSONTreeNode* node) const
{
    if (!node)
        return 0;
    // A node absent from the hash lists its first step: a 450-element array shows 200, and an
    // object with 30 members shows all 30.
    return m_shownRows.value(node, std::min(node->childCount(), kRowsPerStep));
}

std::optional<std::pair<int, int>> ZVJSONTreeModel::showMoreRows(ZVJSONTreeNode* node)
{
    const int shown = shownRows(node);
    if (!node || shown >= node->childCount())
        return std::nullopt;
    // Worked: with 450 children and 200 shown, last = min(450, 400) - 1 = 399, so rows 200..399
    // are inserted and 400 is stored. The next call adds 400..449, and a third returns nothing.
    const int last = std::min(node->childCount(), shown + kRowsPerStep) - 1;
    beginInsertRows(indexOf(node), shown, last);
    // The count is changed inside the begin/end pair, so anything reading rowCount() after
    // endInsertRows already sees the new rows.
    m_shownRows.insert(node, last + 1);
    endInsertRows();
    return std::pair(shown, last);
}

void ZVJSONTreeModel::showAllRows()
{
    if (!m_root)
        return;
    // Uses an explicit stack instead of recursion. Only containers are pushed, since leaves have
    // nothing to list.
    std::vector<ZVJSONTreeNode*> pending{m_root.get()};
    while (!pending.empty()) {
        ZVJSONTreeNode* node = pending.back();
        pending.pop_back();
        const int shown = shownRows(node);
        const int count = node->childCount();
        if (shown < count) {
            // One insert per node covers all its unlisted rows, from the current shown count to
            // the end.
            beginInsertRows(indexOf(node), shown, count - 1);
            m_shownRows.insert(node, count);
            endInsertRows();
        }
        for (int i = 0; i < count; ++i) {
            // child() makes the node when needed, so this walk also builds any node not yet made.
            ZVJSONTreeNode* c = node->child(i);
            if (!c->isLeaf())
                pending.push_back(c);
        }
    }
}

QModelIndex ZVJSONTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= ColumnCount || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row == 0 && m_root ? createIndex(0, column, m_root.get()) : QModelIndex();
    ZVJSONTreeNode* node = nodeAt(parent);
    // Only column 0 carries children, as in rowCount() and hasChildren(). A row beyond the listed
    // count gives an invalid index even when the node has that child.
    if (!node || parent.column() != 0)
        return QModelIndex();
    ZVJSONTreeNode* child = row < shownRows(node) ? node->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex ZVJSONTreeModel::parent(const QModelIndex& child) const
{
    const ZVJSONTreeNode* node = nodeAt(child);
    // For the root, parent() is null and indexOf() returns an invalid index, which is the top
    // level.
    return node ? indexOf(node->parent()) : QModelIndex();
}

int ZVJSONTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_root ? 1 : 0;
    if (parent.column() != 0)
        return 0;
    return shownRows(nodeAt(parent));
}

int ZVJSONTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool ZVJSONTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return bool(m_root);
    const ZVJSONTreeNode* node = nodeAt(parent);
    // Any container reports children, even an empty one; rowCount() then gives 0.
    return parent.column() == 0 && node && !node->isLeaf();
}

QString ZVJSONTreeModel::localizedTypeName(const ZVJSONTreeNode& node)
{
    // Each Type maps to a localized string with the English word as fallback. Unknown falls out of
    // the switch to the last lookup.
    switch (node.type()) {
    case ZVJSONTreeNode::Type::Object:
        return ZVLocalization::stringForKey(QStringLiteral("board.object"), QStringLiteral("Object"));
    case ZVJSONTreeNode::Type::Array:
        return ZVLocalization::stringForKey(QStringLiteral("board.array"), QStringLiteral("Array"));
    case ZVJSONTreeNode::Type::String:
        return ZVLocalization::stringForKey(QStringLiteral("board.string"), QStringLiteral("String"));
    case ZVJSONTreeNode::Type::Number:
        return ZVLocalization::stringForKey(QStringLiteral("board.number"), QStringLiteral("Number"));
    case ZVJSONTreeNode::Type::Boolean:
        return ZVLocalization::stringForKey(QStringLiteral("board.boolean"), QStringLiteral("Boolean"));
    case ZVJSONTreeNode::Type::Null:
        return ZVLocalization::stringForKey(QStringLiteral("board.null"), QStringLiteral("Null"));
    case ZVJSONTreeNode::Type::Unknown:
        break;
    }
    return ZVLocalization::stringForKey(QStringLiteral("board.unknown"), QStringLiteral("Unknown"));
}

QVariant ZVJSONTreeModel::data(const QModelIndex& index, int role) const
{
    const ZVJSONTreeNode* node = nodeAt(index);
    if (!node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case KeyColumn:
            // Display and accessible text are the same string: cut to kCellCharacters by
            // zv_cellText, then stripped of bidi controls. Search and copies read the node's full
            // text instead.
            return ZVUtils::withoutBidiControls(zv_cellText(node->key(), kCellCharacters));
        case TypeColumn:
            return localizedTypeName(*node);
        default:
            return ZVUtils::withoutBidiControls(zv_cellText(node->displayValue(), kCellCharacters));
        }
    case Qt::ForegroundRole:
        // Strings and numbers keep their colours, a search's highlight notwithstanding.
        if (node->type() == ZVJSONTreeNode::Type::String)
            return kStringColor;
        if (node->type() == ZVJSONTreeNode::Type::Number)
            return kNumberColor;
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant ZVJSONTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display text is given. Vertical headers and all other roles get an empty
    // variant.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case KeyColumn:
        return ZVLocalization::stringForKey(QStringLiteral("board.key"), QStringLiteral("Key"));
    case TypeColumn:
        return ZVLocalization::stringForKey(QStringLiteral("board.type"), QStringLiteral("Type"));
    case ValueColumn:
        return ZVLocalization::stringForKey(QStringLiteral("board.value"), QStringLiteral("Value"));
    default:
        return QVariant();
    }
}

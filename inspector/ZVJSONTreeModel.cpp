/*
 * Presents a tree of ZVJSONTreeNode objects as a three-column item model. Each index carries its
 * node as its internal pointer. The top level has one row, the root node, and only column-0
 * indexes have children. setJSONValue replaces the whole tree inside a model reset, so every
 * earlier index and node pointer becomes stale. Children are found by row through the node, and a
 * node's parent index is built from the node's own parent and that parent's row.
 */
#include "inspector/ZVJSONTreeModel.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"

#include <QColor>

namespace {

// Foreground colours for string and number values; every other type returns no colour and keeps
// the view's own.
const QColor kStringColor = QColor::fromRgbF(0.1f, 0.5f, 0.1f);
const QColor kNumberColor = QColor::fromRgbF(0.1f, 0.3f, 0.8f);

} // namespace

ZVJSONTreeModel::ZVJSONTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

ZVJSONTreeModel::~ZVJSONTreeModel() = default;

void ZVJSONTreeModel::setJSONValue(const QJsonValue& value)
{
    // The reset brackets the destruction of the old nodes, so no view holds an index into them
    // once they are freed.
    beginResetModel();
    m_root.reset();
    // A scalar or undefined value leaves m_root null, and the model then shows no rows at all.
    if (value.isObject() || value.isArray())
        m_root = ZVJSONTreeNode::nodeWithKey(QStringLiteral("root"), value, nullptr);
    endResetModel();
}

ZVJSONTreeNode* ZVJSONTreeModel::nodeAt(const QModelIndex& index) const
{
    // An index from another model would carry a foreign internal pointer, so it is refused rather
    // than cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<ZVJSONTreeNode*>(index.internalPointer());
}

QModelIndex ZVJSONTreeModel::indexOf(const ZVJSONTreeNode* node, int column) const
{
    if (!node)
        return QModelIndex();
    // The row comes from the node itself, so an index can be rebuilt from a bare node pointer, as
    // parent() does.
    return createIndex(node->row(), column, const_cast<ZVJSONTreeNode*>(node));
}

QModelIndex ZVJSONTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= ColumnCount || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row == 0 && m_root ? createIndex(0, column, m_root.get()) : QModelIndex();
    ZVJSONTreeNode* node = nodeAt(parent);
    // Only column 0 has children, matching rowCount and hasChildren; asking under a Type or Value
    // cell gives an invalid index.
    if (!node || parent.column() != 0)
        return QModelIndex();
    ZVJSONTreeNode* child = node->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex ZVJSONTreeModel::parent(const QModelIndex& child) const
{
    const ZVJSONTreeNode* node = nodeAt(child);
    // The root node's parent is null, so indexOf returns an invalid index, which marks the root as
    // top level.
    return node ? indexOf(node->parent()) : QModelIndex();
}

int ZVJSONTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_root ? 1 : 0;
    if (parent.column() != 0)
        return 0;
    const ZVJSONTreeNode* node = nodeAt(parent);
    return node ? node->childCount() : 0;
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
    // A leaf (string, number, boolean, null) never shows an expand arrow, and neither does any
    // cell outside column 0.
    return parent.column() == 0 && node && !node->isLeaf();
}

QString ZVJSONTreeModel::localizedTypeName(const ZVJSONTreeNode& node)
{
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
    // Unknown, and any value outside the listed enumerators, gets the Unknown text.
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
            // Bidi control characters are stripped from keys and values before display and
            // accessibility text, so a key cannot reorder the text drawn around it.
            return ZVUtils::withoutBidiControls(node->key());
        case TypeColumn:
            return localizedTypeName(*node);
        default:
            // Every column past Type shows the node's display value, so this branch serves
            // ValueColumn.
            return ZVUtils::withoutBidiControls(node->displayValue());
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
    // Only horizontal display text is given; row headers and other roles get nothing.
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

#pragma once

#include "inspector/body/ZVJSONTreeNode.h"

#include <QAbstractItemModel>
#include <QJsonValue>

#include <QHash>

#include <memory>
#include <optional>
#include <utility>

// The JSON tree as a model: Key, Type and Value columns over lazily made nodes. A node's row count
// is known from its value before its children exist, so making them (on the view's asking, or
// all at once for a search) changes nothing the view has been told.
//
// A container lists its first kRowsPerStep children; showMoreRows() adds the next ones, as the
// view scrolls towards them. A tree view lays out every row it has been told of in one pass, so
// an array of fifty thousand objects, listed whole, would keep the window from answering for a
// tenth of a second each time it is shown or grows. Main thread only.
class ZVJSONTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { KeyColumn = 0, TypeColumn = 1, ValueColumn = 2, ColumnCount = 3 };
    static constexpr int kRowsPerStep = 200;
    // Text cells show at most this many characters of a key or value, then "…": laying out a
    // megabyte only to cut it to a column's width would take seconds at every repaint.
    static constexpr qsizetype kCellCharacters = 1000;

    explicit ZVJSONTreeModel(QObject* parent = nullptr);
    ~ZVJSONTreeModel() override;

    // A new tree: one root for an object or an array, none for anything else.
    void setJSONValue(const QJsonValue& value);
    ZVJSONTreeNode* root() const { return m_root.get(); }
    ZVJSONTreeNode* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const ZVJSONTreeNode* node, int column = 0) const;

    // How many of the node's children are listed.
    int shownRows(const ZVJSONTreeNode* node) const;
    // Lists the node's next kRowsPerStep children; the rows added, as [first, last], or nothing.
    std::optional<std::pair<int, int>> showMoreRows(ZVJSONTreeNode* node);
    // Lists every child of every node, for a search that expands them all.
    void showAllRows();

    // "Key", "Type", "Value"; the Type column's text for a node.
    static QString localizedTypeName(const ZVJSONTreeNode& node);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void releaseTree();

    std::unique_ptr<ZVJSONTreeNode> m_root;
    // Nodes listing more than the first step of their children; the rest list min(children, step).
    QHash<const ZVJSONTreeNode*, int> m_shownRows;
};

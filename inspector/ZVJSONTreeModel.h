#pragma once

#include "inspector/ZVJSONTreeNode.h"

#include <QAbstractItemModel>
#include <QJsonValue>

#include <memory>

// The JSON tree as a model: Key, Type and Value columns over lazily made nodes. A node's row count
// is known from its value before its children exist, so making them (on the view's asking, or
// all at once for a search) changes nothing the view has been told. Main thread only.
class ZVJSONTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { KeyColumn = 0, TypeColumn = 1, ValueColumn = 2, ColumnCount = 3 };

    explicit ZVJSONTreeModel(QObject* parent = nullptr);
    ~ZVJSONTreeModel() override;

    // A new tree: one root for an object or an array, none for anything else.
    void setJSONValue(const QJsonValue& value);
    ZVJSONTreeNode* root() const { return m_root.get(); }
    ZVJSONTreeNode* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const ZVJSONTreeNode* node, int column = 0) const;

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
    std::unique_ptr<ZVJSONTreeNode> m_root;
};

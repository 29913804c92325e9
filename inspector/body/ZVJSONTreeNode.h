#pragma once

#include <QJsonValue>
#include <QString>

#include <memory>
#include <vector>

// One row of the JSON tree: a member of an object, an element of an array, or the root. A node
// makes its children only when asked (loadChildren), and owns them; the parent link is a plain
// pointer to the node that owns this one. Not thread-safe; main thread in practice.
class ZVJSONTreeNode {
public:
    enum class Type { Object, Array, String, Number, Boolean, Null, Unknown };

    // A node classified by its value, with no children made yet.
    static std::unique_ptr<ZVJSONTreeNode> nodeWithKey(const QString& key, const QJsonValue& value,
                                                       ZVJSONTreeNode* parent, int row = 0);

    const QString& key() const { return m_key; }
    const QJsonValue& value() const { return m_value; }
    Type type() const { return m_type; }
    // "Object", "Array", "String", "Number", "Boolean", "Null" or "Unknown".
    QString typeName() const;
    bool isLeaf() const { return m_type != Type::Object && m_type != Type::Array; }
    bool childrenLoaded() const { return m_childrenLoaded; }
    ZVJSONTreeNode* parent() const { return m_parent; }
    // The index among the parent's children.
    int row() const { return m_row; }

    // Makes the list of children once (each child itself on first asking); nothing for a leaf.
    void loadChildren();
    // Loads this node's children and theirs, all the way down.
    void loadAllChildrenRecursively();
    // The number of children, made or not.
    int childCount() const;
    // The child at `index`, made first when needed; null outside the range.
    ZVJSONTreeNode* child(int index);

    // "$", then ".name" for a member and "[n]" for an element, from the top down; keys raw.
    QString jsonPath() const;
    // The Value column: "{n items}" / "[n items]" for containers (n in the user's locale),
    // otherwise the value's text.
    QString displayValue() const;

    // Integers exactly, other numbers in their shortest text that reads back the same.
    static QString numberText(const QJsonValue& value);

private:
    ZVJSONTreeNode() = default;

    QString m_key;
    QJsonValue m_value;
    Type m_type = Type::Unknown;
    bool m_childrenLoaded = false;
    int m_row = 0;
    ZVJSONTreeNode* m_parent = nullptr;
    // Null until that child is first asked for.
    std::vector<std::unique_ptr<ZVJSONTreeNode>> m_children;
};

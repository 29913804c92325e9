/*
 * Wraps one QJsonValue per node and makes child nodes only on demand. loadChildren() sizes a
 * vector of empty slots from the value's member count, and child() fills a slot the first time it
 * is asked for. Keys are member names for objects and "[n]" for array elements, which lets
 * jsonPath() build a path by joining keys up the parent chain. displayValue() and numberText()
 * turn a node into the Value column's text.
 */
#include "inspector/body/ZVJSONTreeNode.h"

#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <charconv>

std::unique_ptr<ZVJSONTreeNode> ZVJSONTreeNode::nodeWithKey(const QString& key, const QJsonValue& value,
                                                            ZVJSONTreeNode* parent, int row)
{
    std::unique_ptr<ZVJSONTreeNode> node(new ZVJSONTreeNode);
    node->m_key = key;
    node->m_parent = parent;
    node->m_row = row;
    node->m_value = value;
    // Every QJsonValue type is mapped here; Undefined gives Unknown.
    switch (value.type()) {
    case QJsonValue::Object:
        node->m_type = Type::Object;
        break;
    case QJsonValue::Array:
        node->m_type = Type::Array;
        break;
    case QJsonValue::String:
        node->m_type = Type::String;
        break;
    case QJsonValue::Bool:
        node->m_type = Type::Boolean;
        break;
    case QJsonValue::Double:
        node->m_type = Type::Number;
        break;
    case QJsonValue::Null:
        node->m_type = Type::Null;
        break;
    case QJsonValue::Undefined:
        node->m_type = Type::Unknown;
        break;
    }
    return node;
}

QString ZVJSONTreeNode::typeName() const
{
    // Indexed by the enum's value, so this list must stay in the same order as Type.
    static const char* const names[] = {"Object", "Array", "String", "Number", "Boolean", "Null", "Unknown"};
    return QString::fromLatin1(names[int(m_type)]);
}

void ZVJSONTreeNode::loadChildren()
{
    if (isLeaf() || m_childrenLoaded)
        return;
    // The list only: each child is made when first asked for, so a container of many thousand
    // members costs nothing for the rows nobody looks at.
    m_children.resize(size_t(childCount()));
    m_childrenLoaded = true;
}

void ZVJSONTreeNode::loadAllChildrenRecursively()
{
    // Depth first without recursion: the tree may be deep.
    std::vector<ZVJSONTreeNode*> pending{this};
    while (!pending.empty()) {
        ZVJSONTreeNode* node = pending.back();
        pending.pop_back();
        if (node->isLeaf())
            continue;
        // Each child(i) makes that child if it is not yet made, so leaves are made too, though
        // never descended into.
        for (int i = 0, n = node->childCount(); i < n; ++i) {
            ZVJSONTreeNode* c = node->child(i);
            if (!c->isLeaf())
                pending.push_back(c);
        }
    }
}

int ZVJSONTreeNode::childCount() const
{
    // Once loaded, the vector's size is the count. Before that, the count is read from the value
    // itself, so rows are known without making any node.
    if (m_childrenLoaded)
        return int(m_children.size());
    if (m_type == Type::Object)
        return int(m_value.toObject().size());
    if (m_type == Type::Array)
        return int(m_value.toArray().size());
    return 0;
}

ZVJSONTreeNode* ZVJSONTreeNode::child(int index)
{
    loadChildren();
    if (index < 0 || size_t(index) >= m_children.size())
        return nullptr;
    std::unique_ptr<ZVJSONTreeNode>& slot = m_children[size_t(index)];
    if (!slot) {
        if (m_type == Type::Object) {
            const QJsonObject object = m_value.toObject();
            // Takes the member at position index in the object's iteration order, the same order
            // that gives childCount() and the row stored in the node.
            const auto member = object.constBegin() + index;
            slot = nodeWithKey(member.key(), member.value(), this, index);
        } else {
            // Array elements are keyed by their index in brackets, so element 3 is "[3]", which
            // jsonPath() appends without a dot.
            slot = nodeWithKey(u'[' + QString::number(index) + u']', m_value.toArray().at(index), this, index);
        }
    }
    return slot.get();
}

QString ZVJSONTreeNode::jsonPath() const
{
    std::vector<const ZVJSONTreeNode*> chain;
    // The root has no parent, so it is left out of the chain; "$" stands for it.
    for (const ZVJSONTreeNode* node = this; node->m_parent; node = node->m_parent)
        chain.push_back(node);
    QString path = QStringLiteral("$");
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // Worked: a root object with member "items", its element "[2]" and that element's member
        // "id" give "$.items[2].id".
        if ((*it)->m_parent->m_type != Type::Array)
            path += u'.';
        path += (*it)->m_key;
    }
    return path;
}

QString ZVJSONTreeNode::numberText(const QJsonValue& value)
{
    const QVariant number = value.toVariant();
    // An integer held by the value comes back as a LongLong and is printed digit for digit,
    // without the rounding a double brings above 2^53.
    if (number.typeId() == QMetaType::LongLong)
        return QString::number(number.toLongLong());
    char buffer[64];
    // With no format given, to_chars writes the shortest text that reads back to the same double,
    // for example 0.1 as "0.1". 64 bytes holds any such text.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toDouble());
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString ZVJSONTreeNode::displayValue() const
{
    switch (m_type) {
    case Type::Object:
        // QLocale formats the count, so 12345 reads "12,345" in an English locale. The template
        // comes from localization, with the English text as fallback.
        return ZVFormat::fill(
            ZVLocalization::stringForKey(QStringLiteral("board.items"), QStringLiteral("{%lu items}")),
            {QLocale().toString(childCount())});
    case Type::Array:
        return ZVFormat::fill(
            ZVLocalization::stringForKey(QStringLiteral("board.items_2"), QStringLiteral("[%lu items]")),
            {QLocale().toString(childCount())});
    case Type::String:
        return m_value.toString();
    case Type::Number:
        return numberText(m_value);
    case Type::Boolean:
        return m_value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Null:
        return QStringLiteral("null");
    case Type::Unknown:
        break;
    }
    // Unknown falls out of the switch to "undefined".
    return QStringLiteral("undefined");
}

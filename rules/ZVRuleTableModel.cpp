/*
 * Holds one rule family's elements as a JSON array and shows them through Qt's table model
 * interface, while subclasses supply each cell's text by column identifier. setRules fills the
 * rows with a reset the first time, then diffs each later list against the current rows by keyOf
 * and emits remove, move, insert and dataChanged signals. keyOf uses the processer's identity
 * where there is one and a "%"-prefixed compact JSON encoding otherwise. ZVRuleColumnsModel takes
 * its cells from a reader function that maps each element to column texts.
 */
#include "rules/ZVRuleTableModel.h"

#include "engine/processer/ZVRuntimeRules.h"

#include <QJsonDocument>
#include <QJsonObject>

ZVRuleTableModel::ZVRuleTableModel(QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

QJsonValue ZVRuleTableModel::ruleAt(int row) const
{
    if (row < 0 || row >= m_rules.size())
        return QJsonValue(QJsonValue::Undefined);
    return m_rules.at(row);
}

QString ZVRuleTableModel::keyOf(const QJsonValue& element)
{
    if (const auto identity = ZVRuntimeRules::identityOf(element))
        return *identity;
    // "%" keeps these apart from the processer's "#" and "$" identities.
    const QJsonArray wrapped{element};
    return QStringLiteral("%") + QString::fromUtf8(QJsonDocument(wrapped).toJson(QJsonDocument::Compact));
}

// This is a linear scan called once per row that is out of place, so a fully reordered list costs
// quadratic time.
int ZVRuleTableModel::findKey(const QString& key, int from) const
{
    for (int row = from; row < m_rules.size(); ++row) {
        if (keyOf(m_rules.at(row)) == key)
            return row;
    }
    return -1;
}

void ZVRuleTableModel::setRules(const QJsonArray& rules)
{
    // Even an empty first list marks the model as filled, so the next list goes through the diff;
    // no reset is needed because the model is already empty.
    if (!m_filled) {
        m_filled = true;
        if (!rules.isEmpty()) {
            beginResetModel();
            m_rules = rules;
            endResetModel();
        }
        return;
    }
    // Rows whose rule the new list lacks go first, bottom up.
    QHash<QString, int> wanted;
    // Duplicates are counted per key, so two equal elements keep two rows.
    for (const QJsonValue& element : rules)
        ++wanted[keyOf(element)];
    QHash<QString, int> kept;
    // Removing bottom up leaves the rows still to visit unshifted, and for duplicate keys the
    // lowest rows survive; for example, rows [A, B, A] with new list [A] keep the former row 2.
    for (int row = int(m_rules.size()) - 1; row >= 0; --row) {
        const QString key = keyOf(m_rules.at(row));
        if (kept.value(key) < wanted.value(key)) {
            ++kept[key];
            continue;
        }
        beginRemoveRows({}, row, row);
        m_rules.removeAt(row);
        endRemoveRows();
    }
    // Then row by row: the rule in place, a later row moved up to it, or a new row.
    for (int row = 0; row < rules.size(); ++row) {
        const QJsonValue& element = rules.at(row);
        const QString key = keyOf(element);
        // A matching row is replaced only when its value differs, so unchanged rows emit nothing.
        if (row < m_rules.size() && keyOf(m_rules.at(row)) == key) {
            if (m_rules.at(row) != element) {
                m_rules[row] = element;
                rowChanged(row);
            }
            continue;
        }
        // The search starts past this row, which has already failed to match.
        const int from = findKey(key, row + 1);
        if (from >= 0) {
            beginMoveRows({}, from, from, {}, row);
            const QJsonValue moved = m_rules.takeAt(from);
            m_rules.insert(row, moved);
            endMoveRows();
            // A moved row can share its key but not its value, such as a rule whose text changed
            // under the same id.
            if (moved != element) {
                m_rules[row] = element;
                rowChanged(row);
            }
            continue;
        }
        beginInsertRows({}, row, row);
        m_rules.insert(row, element);
        endInsertRows();
    }
}

void ZVRuleTableModel::rowChanged(int row)
{
    // With no columns, index(row, -1) would be invalid, so no change is reported.
    if (columnCount() > 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole});
}

int ZVRuleTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rules.size());
}

int ZVRuleTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ZVRuleTableModel::data(const QModelIndex& index, int role) const
{
    // This rejects child indexes and indexes out of range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
        return {};
    const QString text = cellText(m_rules.at(index.row()), m_columns.at(index.column()).identifier);
    // Engine text is plain text, also where Qt would guess rich text.
    return role == Qt::ToolTipRole ? QVariant(text.toHtmlEscaped()) : QVariant(text);
}

QVariant ZVRuleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
        return {};
    return m_columns.at(section).title;
}

Qt::ItemFlags ZVRuleTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Editability follows the column identifier rather than its position.
    if (index.isValid() && m_editable.contains(m_columns.at(index.column()).identifier))
        flags |= Qt::ItemIsEditable;
    return flags;
}

QString ZVMitMHostsModel::cellText(const QJsonValue& element, const QString&) const
{
    // A non-string element shows as empty.
    return element.toString();
}

ZVRuleColumnsModel::ZVRuleColumnsModel(QList<Column> columns, Reader reader, QObject* parent)
    : ZVRuleTableModel(std::move(columns), parent), m_reader(std::move(reader))
{
}

QString ZVRuleColumnsModel::lineOf(const QJsonValue& element)
{
    return element.toObject().value(QLatin1String("rule")).toString();
}

QString ZVRuleColumnsModel::cellText(const QJsonValue& element, const QString& identifier) const
{
    // The reader runs for every cell and role, and a column it does not return gives an empty
    // string.
    return m_reader(element).value(identifier);
}

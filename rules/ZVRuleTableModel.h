#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>

// The rows of one rule family's table: the family's list as the engine last sent it, one row per
// element, one column per column spec. A family's model says what a cell shows (cellText).
//
// A new list is applied as removals, moves and insertions keyed by each element's identity (the
// processer's: a host's own text, a rule's id or text), never as a reset after the first fill, so
// a selected or edited row stays on its rule when the engine's order or contents change.
// Main thread only.
class ZVRuleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString identifier;
        QString title; // localized
        double share;  // of the table's usable width; the last column's is not read
    };

    explicit ZVRuleTableModel(QList<Column> columns, QObject* parent = nullptr);

    const QList<Column>& columns() const { return m_columns; }
    const QJsonArray& rules() const { return m_rules; }
    // The element of a row; undefined past the end.
    QJsonValue ruleAt(int row) const;
    void setRules(const QJsonArray& rules);
    // Columns whose cells can be edited in place.
    void setEditableColumns(const QStringList& identifiers) { m_editable = identifiers; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    // What a cell of `element` shows in the column of `identifier`.
    virtual QString cellText(const QJsonValue& element, const QString& identifier) const = 0;

private:
    // The processer's identity of an element; an element without one is matched by its value.
    static QString keyOf(const QJsonValue& element);
    int findKey(const QString& key, int from) const;
    void rowChanged(int row);

    QList<Column> m_columns;
    QStringList m_editable;
    QJsonArray m_rules;
    bool m_filled = false;
};

// The decrypted hosts: one string per row, shown as it is.
class ZVMitMHostsModel : public ZVRuleTableModel {
    Q_OBJECT
public:
    using ZVRuleTableModel::ZVRuleTableModel;

protected:
    QString cellText(const QJsonValue& element, const QString& identifier) const override;
};

// A family whose cells come from a reader of each element: the reader answers every column of an
// element by identifier; a column it does not answer is empty.
class ZVRuleColumnsModel : public ZVRuleTableModel {
    Q_OBJECT
public:
    using Reader = std::function<QHash<QString, QString>(const QJsonValue& element)>;

    ZVRuleColumnsModel(QList<Column> columns, Reader reader, QObject* parent = nullptr);

    // The rule line of a {"id", "rule"} element; empty when the element is not such a record or its
    // "rule" is not a string.
    static QString lineOf(const QJsonValue& element);

protected:
    QString cellText(const QJsonValue& element, const QString& identifier) const override;

private:
    Reader m_reader;
};

#pragma once

#include "inspector/body/ZVBodyViewText.h"

#include <QAbstractTableModel>
#include <QList>

// The body view's form table: one row per URL-encoded field or multipart part, five columns
// (Name, Filename, Content-Type, Size, Value). Filled whole each time a form is drawn. Main thread.
class ZVBodyFormModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int { Name = 0, Filename, ContentType, Size, Value, ColumnCount };
    static constexpr int kRowHeight = 20;

    explicit ZVBodyFormModel(QObject* parent = nullptr);

    void setEntries(const QList<ZVBodyViewText::FormEntry>& entries);
    const QList<ZVBodyViewText::FormEntry>& entries() const { return m_entries; }
    // The starting width of a column.
    static int columnWidth(int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<ZVBodyViewText::FormEntry> m_entries;
    QStringList m_titles;
};

#pragma once

#include "engine/model/ZVDNSInfo.h"

#include <QAbstractTableModel>
#include <QList>

#include <optional>

// The DNS screen's records as table rows: Type, Domain, IPs, TTL, DNS / DoH, Comment.
class ZVDNSListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        TypeColumn = 0,
        DomainColumn,
        IPsColumn,
        TTLColumn,
        DNSColumn,
        CommentColumn,
        ColumnCount
    };

    // The order the user last chose by a column header.
    struct Sort {
        int column = TypeColumn;
        Qt::SortOrder order = Qt::AscendingOrder;
    };

    // The rows of a DNS list: the records whose domain contains `search` (ignoring case and
    // diacritics; every record when it is empty), of `type` (0: every type), in the given order
    // or else in the list's own.
    static QList<ZVDNSInfoPtr> rows(const QList<ZVDNSInfoPtr>& records, const QString& search, quint64 type,
                                    const std::optional<Sort>& sort);
    // Sorts stably by the column's value: numbers by value, texts character by character; the
    // IPs by the first address (records without one first when ascending).
    static void sortRecords(QList<ZVDNSInfoPtr>& records, const Sort& sort);
    // The text the search compares: case-folded, diacritics removed.
    static QString searchKey(const QString& text);
    static QString cellText(const ZVDNSInfo& record, int column);
    static QString columnTitle(int column);

    explicit ZVDNSListModel(QObject* parent = nullptr);

    // Replaces every row in one step.
    void setRecords(const QList<ZVDNSInfoPtr>& records);
    const QList<ZVDNSInfoPtr>& records() const { return m_records; }
    ZVDNSInfoPtr recordAt(int row) const;
    std::optional<Sort> sortOrder() const { return m_sort; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The header's sort: kept for every later reload. A column below 0 changes nothing.
    void sort(int column, Qt::SortOrder order) override;

private:
    QList<ZVDNSInfoPtr> m_records;
    std::optional<Sort> m_sort;
};

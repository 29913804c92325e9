/*
 * Turns a list of DNS records into a flat six-column table for a view. The static rows() filters
 * by domain search and type, then optionally sorts; the controller passes its result to
 * setRecords(), which resets the model. sort() is driven by the view's header. It reorders
 * m_records in place and keeps the choice in m_sort, which the controller passes to the next
 * rows() call. It also moves persistent indexes so that a selection stays on its record.
 */
#include "board/ZVDNSListModel.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"

#include <algorithm>

namespace {

// A record's value in a column, for sorting.
struct SortValue {
    bool isNumber = false;
    qint64 number = 0;
    QString text;
};

// An unknown column yields a default value: empty text, not a number. All records then compare
// equal, and the stable sort leaves their order unchanged.
SortValue sortValue(const ZVDNSInfo& r, int column)
{
    switch (column) {
    case ZVDNSListModel::TypeColumn: return {true, qint64(r.type()), {}};
    case ZVDNSListModel::DomainColumn: return {false, 0, r.domain()};
    case ZVDNSListModel::IPsColumn: return {false, 0, r.ips().isEmpty() ? QString() : r.ips().first()};
    case ZVDNSListModel::TTLColumn: return {true, r.ttl(), {}};
    case ZVDNSListModel::DNSColumn: return {false, 0, r.dns()};
    case ZVDNSListModel::CommentColumn: return {false, 0, r.comment()};
    default: return {};
    }
}

// Both values come from the same column, so checking only a's kind is enough. Text compares by
// UTF-16 code units, so "Zeta" (0x5A) sorts before "alpha" (0x61).
int compare(const SortValue& a, const SortValue& b)
{
    if (a.isNumber)
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    return a.text.compare(b.text, Qt::CaseSensitive);
}

} // namespace

QString ZVDNSListModel::searchKey(const QString& text)
{
    // NFKD splits accented letters into a base letter plus combining marks and also unfolds
    // compatibility forms. For example, "Café" becomes "Cafe" followed by U+0301, the loop drops
    // the mark, and case folding yields "cafe".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining
            && category != QChar::Mark_Enclosing)
            key.append(c);
    }
    return key.toCaseFolded();
}

// Null entries are dropped before filtering, so every returned pointer can be dereferenced. An
// empty needle and a type of 0 each let every record pass their test.
QList<ZVDNSInfoPtr> ZVDNSListModel::rows(const QList<ZVDNSInfoPtr>& records, const QString& search, quint64 type,
                                         const std::optional<Sort>& sort)
{
    const QString needle = searchKey(search);
    QList<ZVDNSInfoPtr> result;
    result.reserve(records.size());
    for (const ZVDNSInfoPtr& r : records) {
        if (!r)
            continue;
        // The domain's key is recomputed on every call, so matching ignores case and accents on
        // both sides.
        if (!needle.isEmpty() && !searchKey(r->domain()).contains(needle))
            continue;
        if (type != 0 && quint64(r->type()) != type)
            continue;
        result.append(r);
    }
    if (sort)
        sortRecords(result, *sort);
    return result;
}

void ZVDNSListModel::sortRecords(QList<ZVDNSInfoPtr>& records, const Sort& sort)
{
    // Stable sorting keeps ties in input order in both directions. Two records with TTL 60 stay in
    // their input order whether the sort is ascending or descending, because descending flips only
    // the comparison, not the stability.
    std::stable_sort(records.begin(), records.end(), [&sort](const ZVDNSInfoPtr& a, const ZVDNSInfoPtr& b) {
        const int c = compare(sortValue(*a, sort.column), sortValue(*b, sort.column));
        return sort.order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
}

QString ZVDNSListModel::cellText(const ZVDNSInfo& r, int column)
{
    switch (column) {
    case TypeColumn: return r.localizedTypeString();
    case DomainColumn: return r.domain();
    case IPsColumn: return r.ipsString();
    case TTLColumn: return ZVUtils::formatTTL(r.ttl());
    case DNSColumn: return r.dns();
    case CommentColumn: return r.comment();
    default: return {};
    }
}

QString ZVDNSListModel::columnTitle(int column)
{
    switch (column) {
    case TypeColumn: return ZVLocalization::stringForKey(QStringLiteral("board.type"), QStringLiteral("Type"));
    case DomainColumn: return ZVLocalization::stringForKey(QStringLiteral("board.domain"), QStringLiteral("Domain"));
    case IPsColumn: return ZVLocalization::stringForKey(QStringLiteral("board.ips"), QStringLiteral("IPs"));
    case TTLColumn: return ZVLocalization::stringForKey(QStringLiteral("board.ttl"), QStringLiteral("TTL"));
    case DNSColumn: return ZVLocalization::stringForKey(QStringLiteral("board.dns_doh"), QStringLiteral("DNS / DoH"));
    case CommentColumn: return ZVLocalization::stringForKey(QStringLiteral("board.comment"), QStringLiteral("Comment"));
    default: return {};
    }
}

// Sorting is unset until the header calls sort(), so rows() keeps the input order.
ZVDNSListModel::ZVDNSListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ZVDNSListModel::setRecords(const QList<ZVDNSInfoPtr>& records)
{
    // The reset tells attached views to drop every row, index and selection before the list is
    // swapped.
    beginResetModel();
    m_records = records;
    endResetModel();
}

ZVDNSInfoPtr ZVDNSListModel::recordAt(int row) const
{
    // Returns null for any row outside the list, including -1, which callers use to mean "no row".
    return row >= 0 && row < m_records.size() ? m_records.at(row) : nullptr;
}

int ZVDNSListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_records.size());
}

int ZVDNSListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ZVDNSListModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid indexes and indexes with a parent before the row is dereferenced.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ZVDNSInfo& r = *m_records.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(r, index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignTop);
    default:
        return {};
    }
}

QVariant ZVDNSListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnTitle(section);
    return {};
}

void ZVDNSListModel::sort(int column, Qt::SortOrder order)
{
    // Both a negative column and one past the last column are ignored, and m_sort keeps its
    // earlier value.
    if (column < 0 || column >= ColumnCount)
        return;
    m_sort = Sort{column, order};
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each persistent index, such as the view's current or selected row, is mapped to the record
    // it shows before reordering. After sorting, it is moved to that record's new row. For
    // example, a selection on row 0 whose record lands on row 3 becomes row 3. A record that is
    // not found gets an invalid index.
    const QModelIndexList before = persistentIndexList();
    QList<ZVDNSInfoPtr> held;
    for (const QModelIndex& i : before)
        held.append(m_records.value(i.row()));
    sortRecords(m_records, *m_sort);
    QModelIndexList after;
    for (qsizetype k = 0; k < before.size(); ++k) {
        const int row = int(m_records.indexOf(held.at(k)));
        after.append(row < 0 ? QModelIndex() : index(row, before.at(k).column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

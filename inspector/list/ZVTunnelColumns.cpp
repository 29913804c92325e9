/*
 * Holds everything the connection table knows per column: the header spec, the cell layout for a
 * record, display texts, sort keys and sorting, which columns an update touched, and saving hidden
 * columns. A column's ZVTunnelColumn value serves as its model index and as its bit in the change
 * masks. The peak flag switches the two speed columns between current and peak speed in their
 * titles, values, masks and sorting. Saved hidden columns are stored by identifier, not by index.
 * Status can never be hidden, and at least one titled column stays visible.
 */
#include "inspector/list/ZVTunnelColumns.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"

#include <algorithm>
#include <vector>

namespace {

QString speedHint()
{
    // The same hint serves both speed columns in both peak modes.
    return ZVLocalization::stringForKey(
        QStringLiteral("board.speed_column_hint"),
        QStringLiteral("The engine's one-second rate: the current speed while open, the peak once closed."));
}

} // namespace

QString ZVTunnelColumns::flagsHeaderToolTip()
{
    // K has its own key here, separate from the one the badge tooltip uses.
    const QStringList parts{
        ZVLocalization::stringForKey(QStringLiteral("board.m_mitm_intercepted"), QStringLiteral("M: MitM intercepted")),
        ZVLocalization::stringForKey(QStringLiteral("board.h_header_modified"), QStringLiteral("H: header modified")),
        ZVLocalization::stringForKey(QStringLiteral("board.b_body_modified"), QStringLiteral("B: body modified")),
        ZVLocalization::stringForKey(QStringLiteral("board.r_rewrite_rule_fired"), QStringLiteral("R: rewrite rule fired")),
        ZVLocalization::stringForKey(QStringLiteral("board.k_mock_response"), QStringLiteral("K: Mock Response")),
    };
    // Three spaces keep the five legends on one line.
    return parts.join(QStringLiteral("   "));
}

ZVTunnelColumnSpec ZVTunnelColumns::spec(ZVTunnelColumn column, bool peak)
{
    // A short name for the many localised lookups below.
    auto t = [](const QString& key, const QString& english) { return ZVLocalization::stringForKey(key, english); };
    switch (column) {
    // Status has no title and an empty sort key, so sortRows leaves rows unchanged for it.
    case ZVTunnelColumn::Status: return {QStringLiteral("status_column"), QString(), QString(), 22, 20, false, QString()};
    case ZVTunnelColumn::Id:
        return {QStringLiteral("id_column"), t(QStringLiteral("board.id"), QStringLiteral("ID")), QString(), 50, 0, true,
                QStringLiteral("id_")};
    case ZVTunnelColumn::Date:
        return {QStringLiteral("date_column"), t(QStringLiteral("board.date"), QStringLiteral("Date")), QString(), 80, 60,
                true, QStringLiteral("startTime")};
    case ZVTunnelColumn::Client:
        return {QStringLiteral("client_column"), t(QStringLiteral("board.client"), QStringLiteral("Client")), QString(),
                150, 0, true, QStringLiteral("processId")};
    case ZVTunnelColumn::StatusString:
        return {QStringLiteral("status_string_column"), t(QStringLiteral("board.status"), QStringLiteral("Status")),
                QString(), 80, 0, true, QStringLiteral("status")};
    case ZVTunnelColumn::Policy:
        return {QStringLiteral("policy_column"), t(QStringLiteral("board.policy"), QStringLiteral("Policy")), QString(),
                200, 0, true, QStringLiteral("policyName")};
    case ZVTunnelColumn::Tx:
        return {QStringLiteral("tx_column"), t(QStringLiteral("board.upload"), QStringLiteral("Upload")), QString(), 60, 0,
                true, QStringLiteral("tx")};
    case ZVTunnelColumn::Rx:
        return {QStringLiteral("rx_column"), t(QStringLiteral("board.download"), QStringLiteral("Download")), QString(),
                60, 0, true, QStringLiteral("rx")};
    case ZVTunnelColumn::TxSpeed:
        // Peak switches both the title and the sort key, so a header that reads Max Upload sorts
        // by peak speed. The identifier stays the same, so saved hidden columns apply in both
        // modes.
        return {QStringLiteral("tx_speed_column"),
                peak ? t(QStringLiteral("board.max_upload"), QStringLiteral("Max Upload"))
                     : t(QStringLiteral("board.upload_speed"), QStringLiteral("Upload Speed")),
                speedHint(), 104, 80, true, peak ? QStringLiteral("tx_max_speed") : QStringLiteral("tx_speed")};
    case ZVTunnelColumn::RxSpeed:
        return {QStringLiteral("rx_speed_column"),
                peak ? t(QStringLiteral("board.max_download"), QStringLiteral("Max Download"))
                     : t(QStringLiteral("board.download_speed"), QStringLiteral("Download Speed")),
                speedHint(), 104, 80, true, peak ? QStringLiteral("rx_max_speed") : QStringLiteral("rx_speed")};
    case ZVTunnelColumn::Duration:
        return {QStringLiteral("duration_column"), t(QStringLiteral("board.duration"), QStringLiteral("Duration")),
                QString(), 70, 0, true, QStringLiteral("duration")};
    case ZVTunnelColumn::Method:
        return {QStringLiteral("method_column"), t(QStringLiteral("board.method"), QStringLiteral("Method")), QString(),
                60, 40, true, QStringLiteral("method")};
    case ZVTunnelColumn::Server:
        return {QStringLiteral("server_column"), t(QStringLiteral("board.server"), QStringLiteral("Server")), QString(),
                220, 80, true, QStringLiteral("host")};
    case ZVTunnelColumn::Flags:
        // Flags has an empty sort key, so sortRows does not reorder by it.
        return {QStringLiteral("flags_column"), t(QStringLiteral("board.flags"), QStringLiteral("Flags")),
                flagsHeaderToolTip(), 84, 0, true, QString()};
    }
    // Reached only for a value outside the enum, which gets a default-constructed spec.
    return {};
}

QList<ZVTunnelColumnSpec> ZVTunnelColumns::specs(bool peak)
{
    QList<ZVTunnelColumnSpec> list;
    // The list follows enum order, which is also the model's column order.
    for (int i = 0; i < kZVTunnelColumnCount; ++i)
        list << spec(ZVTunnelColumn(i), peak);
    return list;
}

QString ZVTunnelColumns::identifier(ZVTunnelColumn column)
{
    static const QStringList ids{
        QStringLiteral("status_column"), QStringLiteral("id_column"),        QStringLiteral("date_column"),
        QStringLiteral("client_column"), QStringLiteral("status_string_column"), QStringLiteral("policy_column"),
        QStringLiteral("tx_column"),     QStringLiteral("rx_column"),        QStringLiteral("tx_speed_column"),
        QStringLiteral("rx_speed_column"), QStringLiteral("duration_column"), QStringLiteral("method_column"),
        QStringLiteral("server_column"), QStringLiteral("flags_column")};
    // QStringList::value gives an empty string for an index outside the list.
    return ids.value(int(column));
}

std::optional<ZVTunnelColumn> ZVTunnelColumns::columnWithIdentifier(const QString& id)
{
    // A linear scan over the identifiers. An unknown id gives nullopt.
    for (int i = 0; i < kZVTunnelColumnCount; ++i)
        if (identifier(ZVTunnelColumn(i)) == id)
            return ZVTunnelColumn(i);
    return std::nullopt;
}

ZVCellMode ZVTunnelColumns::modeFor(ZVTunnelColumn column, const ZVTunnelInfo& t)
{
    switch (column) {
    case ZVTunnelColumn::Status: return ZVCellMode::ImageOnly;
    case ZVTunnelColumn::Client: return ZVCellMode::ImageAndText;
    case ZVTunnelColumn::Flags:
        // These are the same five conditions that flagsOfTunnel turns into badges. A connection
        // with none of them shows the dash text instead.
        return (t.isMitMIntercepted() || t.isHeaderModified() || t.isBodyModified() || t.hasNonMockRewriteHits()
                || t.isMocked())
                   ? ZVCellMode::FlagsOnly
                   : ZVCellMode::TextOnly;
    default: return ZVCellMode::TextOnly;
    }
}

bool ZVTunnelColumns::isTrafficColumn(ZVTunnelColumn c)
{
    return c == ZVTunnelColumn::Tx || c == ZVTunnelColumn::Rx || isSpeedColumn(c);
}

bool ZVTunnelColumns::isSpeedColumn(ZVTunnelColumn c)
{
    return c == ZVTunnelColumn::TxSpeed || c == ZVTunnelColumn::RxSpeed;
}

qint64 ZVTunnelColumns::trafficValue(ZVTunnelColumn column, const ZVTunnelInfo& t, bool peak)
{
    switch (column) {
    case ZVTunnelColumn::Tx: return t.tx();
    case ZVTunnelColumn::Rx: return t.rx();
    // Peak mode reads the stored maximum instead of the current rate.
    case ZVTunnelColumn::TxSpeed: return peak ? t.tx_max_speed() : t.tx_speed();
    case ZVTunnelColumn::RxSpeed: return peak ? t.rx_max_speed() : t.rx_speed();
    default: return 0;
    }
}

QString ZVTunnelColumns::text(ZVTunnelColumn column, const ZVTunnelInfo& t, bool peak)
{
    switch (column) {
    case ZVTunnelColumn::Status: return QString();
    case ZVTunnelColumn::Id: return QString::number(t.id_());
    case ZVTunnelColumn::Date: return ZVUtils::formatTunnelStartTime(t.startTime());
    case ZVTunnelColumn::Client: return t.processTitle();
    case ZVTunnelColumn::StatusString: return t.localizedStatusString();
    case ZVTunnelColumn::Policy:
        // No policy shows a dash. Example: policy "Direct" with rule info "DOMAIN" shows "Direct
        // (DOMAIN)".
        if (t.policyName().isEmpty())
            return QStringLiteral("--");
        return t.ruleInfo().isEmpty() ? t.policyName() : t.policyName() + QStringLiteral(" (") + t.ruleInfo() + u')';
    case ZVTunnelColumn::Tx:
    case ZVTunnelColumn::Rx:
    case ZVTunnelColumn::TxSpeed:
    case ZVTunnelColumn::RxSpeed:
        // The same builder and 13 as the delegate, with number and unit joined into one string.
        return ZVUtils::buildTrafficText(trafficValue(column, t, peak), isSpeedColumn(column), 13).text();
    case ZVTunnelColumn::Duration: return ZVUtils::formatDuration(t.duration());
    case ZVTunnelColumn::Method: return t.method();
    case ZVTunnelColumn::Server: return t.serverString();
    // Empty when badges are drawn, so the text matches what the cell shows.
    case ZVTunnelColumn::Flags: return modeFor(column, t) == ZVCellMode::FlagsOnly ? QString() : QStringLiteral("--");
    }
    return QString();
}

quint64 ZVTunnelColumns::changedColumnMask(const ZVTunnelInfo& a, const ZVTunnelInfo& b, bool peak)
{
    quint64 mask = 0;
    auto set = [&mask](ZVTunnelColumn c, bool changed) {
        if (changed)
            mask |= quint64(1) << (int(c) % 64);
    };
    // A status change touches both the Status icon and the StatusString column.
    const bool statusChanged = a.status() != b.status();
    set(ZVTunnelColumn::Status, statusChanged);
    set(ZVTunnelColumn::Id, a.id_() != b.id_());
    set(ZVTunnelColumn::Date, a.startTime().toSecsSinceEpoch() != b.startTime().toSecsSinceEpoch());
    set(ZVTunnelColumn::Client, a.processTitle() != b.processTitle() || a.iconKey() != b.iconKey());
    set(ZVTunnelColumn::StatusString, statusChanged);
    set(ZVTunnelColumn::Policy, a.policyName() != b.policyName() || a.ruleInfo() != b.ruleInfo());
    set(ZVTunnelColumn::Tx, a.tx() != b.tx());
    set(ZVTunnelColumn::Rx, a.rx() != b.rx());
    set(ZVTunnelColumn::TxSpeed, peak ? a.tx_max_speed() != b.tx_max_speed() : a.tx_speed() != b.tx_speed());
    set(ZVTunnelColumn::RxSpeed, peak ? a.rx_max_speed() != b.rx_max_speed() : a.rx_speed() != b.rx_speed());
    // An active connection's duration keeps growing, so Duration is marked whenever either side is
    // active, even if the stored values match.
    const bool active = a.status() == ZVTunnelStatus::Active || b.status() == ZVTunnelStatus::Active;
    set(ZVTunnelColumn::Duration, active || a.duration() != b.duration());
    set(ZVTunnelColumn::Method, a.method() != b.method());
    set(ZVTunnelColumn::Server, a.host() != b.host() || a.port() != b.port());
    set(ZVTunnelColumn::Flags, a.isMitMIntercepted() != b.isMitMIntercepted()
                                   || a.isHeaderModified() != b.isHeaderModified()
                                   || a.isBodyModified() != b.isBodyModified() || a.isMocked() != b.isMocked()
                                   || a.rewriteHitCount() != b.rewriteHitCount() || a.rewriteHits() != b.rewriteHits());
    return mask;
}

QList<int> ZVTunnelColumns::columnIndexesForMask(quint64 mask, int columnCount)
{
    QList<int> indexes;
    // Example: mask 0b101 with 14 columns gives [0, 2].
    for (int i = 0; i < columnCount; ++i)
        if (mask & (quint64(1) << (i % 64)))
            indexes << i;
    return indexes;
}

QVariant ZVTunnelColumns::sortValue(ZVTunnelColumn column, const ZVTunnelInfo& t, bool peak)
{
    switch (column) {
    case ZVTunnelColumn::Id: return t.id_();
    // The Date sort key is initTime plus t_start.
    case ZVTunnelColumn::Date: return t.initTime() + t.t_start();
    // Client sorts by process id, not by the title shown.
    case ZVTunnelColumn::Client: return t.processId();
    case ZVTunnelColumn::StatusString: return int(t.status());
    case ZVTunnelColumn::Policy: return t.policyName();
    case ZVTunnelColumn::Tx:
    case ZVTunnelColumn::Rx:
    case ZVTunnelColumn::TxSpeed:
    case ZVTunnelColumn::RxSpeed: return trafficValue(column, t, peak);
    case ZVTunnelColumn::Duration: return t.duration();
    case ZVTunnelColumn::Method: return t.method();
    case ZVTunnelColumn::Server: return t.host();
    case ZVTunnelColumn::Status:
    case ZVTunnelColumn::Flags: break;
    }
    return QVariant();
}

void ZVTunnelColumns::sortRows(QList<ZVTunnelInfoPtr>& rows, ZVTunnelColumn column, Qt::SortOrder order, bool peak)
{
    // Columns with an empty sort key (Status, Flags) leave the order unchanged.
    if (spec(column, peak).sortKey.isEmpty())
        return;
    // Keys are read once per row: a comparator that read the clock (an active duration) or
    // built dates on every comparison would be slow and could contradict itself.
    struct Keyed {
        double number = 0;
        QString text;
        qint64 id = 0;
        ZVTunnelInfoPtr row;
    };
    // Policy, Method and Server compare as text. The other sortable columns compare as doubles.
    const bool textual = column == ZVTunnelColumn::Policy || column == ZVTunnelColumn::Method
                         || column == ZVTunnelColumn::Server;
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(rows.size()));
    for (const ZVTunnelInfoPtr& row : std::as_const(rows)) {
        Keyed k;
        k.id = row->id_();
        k.row = row;
        const QVariant v = sortValue(column, *row, peak);
        if (textual)
            k.text = v.toString();
        else if (column == ZVTunnelColumn::Id)
            k.number = 0; // the id itself decides below, in the chosen order
        else
            k.number = v.toDouble();
        // Each row's keys are computed here once, before any comparison.
        keyed.push_back(std::move(k));
    }
    const bool descending = order == Qt::DescendingOrder;
    // The Id column sorts by id alone in the chosen direction. For other columns, equal keys fall
    // back to ascending id in both directions, so ties keep a fixed order.
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (column == ZVTunnelColumn::Id)
            return descending ? a.id > b.id : a.id < b.id;
        int c = 0;
        if (textual)
            c = a.text.compare(b.text);
        else
            c = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        if (c != 0)
            return descending ? c > 0 : c < 0;
        return a.id < b.id;
    });
    // The sorted rows are moved back in place; keyed holds exactly one entry per row.
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i] = std::move(keyed[size_t(i)].row);
}

QString ZVTunnelColumns::hiddenColumnsKey(const QString& listClassName)
{
    // One settings key per list class, so each list keeps its own hidden columns.
    return QStringLiteral("ZVHiddenTunnelColumns.") + listClassName;
}

QList<ZVTunnelColumn> ZVTunnelColumns::hiddenColumnsFromValue(const QVariant& saved)
{
    QStringList names;
    // Accepted forms are a string list, a single string, or a variant list of strings. Anything
    // else yields no hidden columns.
    const int type = saved.metaType().id();
    if (type == QMetaType::QStringList) {
        names = saved.toStringList();
    } else if (type == QMetaType::QString) {
        // A one-item list comes back from a settings file as its one text.
        if (!saved.toString().isEmpty())
            names << saved.toString();
    } else if (type == QMetaType::QVariantList) {
        for (const QVariant& item : saved.toList()) {
            // One non-string item rejects the whole list.
            if (item.metaType().id() != QMetaType::QString)
                return {};
            names << item.toString();
        }
    } else {
        return {};
    }
    QList<ZVTunnelColumn> hidden;
    for (int i = 0; i < kZVTunnelColumnCount; ++i) {
        const auto column = ZVTunnelColumn(i);
        // Status is never hidden even if it is named, and unknown names are ignored.
        if (column != ZVTunnelColumn::Status && names.contains(identifier(column)))
            hidden << column;
    }
    // Hiding every titled column would leave a table of status pictures and no way to tell
    // which column to bring back; such a value is as unusable as a malformed one.
    if (hidden.size() >= kZVTunnelColumnCount - 1)
        return {};
    // Example: 13 titled columns named is rejected, while 12 is kept.
    return hidden;
}

QStringList ZVTunnelColumns::valueForHiddenColumns(const QList<ZVTunnelColumn>& hidden)
{
    QStringList value;
    // Identifiers are written in column order whatever the order of hidden, so equal sets save
    // equal values.
    for (int i = 0; i < kZVTunnelColumnCount; ++i)
        if (hidden.contains(ZVTunnelColumn(i)))
            value << identifier(ZVTunnelColumn(i));
    return value;
}

bool ZVTunnelColumns::canHide(ZVTunnelColumn column, const QList<ZVTunnelColumn>& hidden)
{
    // Status and columns already hidden cannot be hidden.
    if (column == ZVTunnelColumn::Status || hidden.contains(column))
        return false;
    int visibleTitled = 0;
    // Counting starts at 1, the index after Status.
    for (int i = 1; i < kZVTunnelColumnCount; ++i)
        if (!hidden.contains(ZVTunnelColumn(i)))
            ++visibleTitled;
    // Example: two titled columns visible allows hiding one; with one left, it is refused,
    // matching the limit hiddenColumnsFromValue enforces on load.
    return visibleTitled >= 2;
}

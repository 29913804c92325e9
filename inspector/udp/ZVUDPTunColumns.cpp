/*
 * Holds the pure per-column rules of the UDP flow list, all static and reading only flow records
 * and localization. They cover the column specs, the drawing mode and text of each cell, the
 * status picture, a bit mask of the columns that differ between two records, and the comparison
 * used for stable sorting. The model asks for texts and masks on each update pass, the delegate
 * asks for modes and pictures while painting, and the view controller uses the spec widths and
 * sortRows.
 */
#include "inspector/udp/ZVUDPTunColumns.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"

#include <algorithm>
#include <vector>

namespace {

} // namespace

ZVUDPTunColumnSpec ZVUDPTunColumns::spec(ZVUDPTunColumn column)
{
    // Each case gives identifier, title, width, resizable flag and sort key, in that order; only
    // the status column has an empty sort key, and that is what makes it unsortable.
    switch (column) {
    case ZVUDPTunColumn::Status: return {QStringLiteral("status_column"), QString(), 20, false, QString()};
    case ZVUDPTunColumn::Id: return {QStringLiteral("id_column"), ZVLocalization::text("board.id", "ID"), 50, true, QStringLiteral("id_")};
    case ZVUDPTunColumn::Date:
        return {QStringLiteral("date_column"), ZVLocalization::text("board.date", "Date"), 100, true, QStringLiteral("startTime")};
    case ZVUDPTunColumn::Client:
        return {QStringLiteral("client_column"), ZVLocalization::text("board.client", "Client"), 200, true,
                QStringLiteral("processIdentifier")};
    case ZVUDPTunColumn::StatusString:
        return {QStringLiteral("status_string_column"), ZVLocalization::text("board.status", "Status"), 100, true, QStringLiteral("status")};
    case ZVUDPTunColumn::Policy:
        return {QStringLiteral("policy_column"), ZVLocalization::text("board.policy", "Policy"), 150, true, QStringLiteral("policyName")};
    case ZVUDPTunColumn::Server:
        return {QStringLiteral("server_column"), ZVLocalization::text("board.server", "Server"), 200, true, QStringLiteral("host")};
    }
    // Reached only for a value outside the enum, giving an empty spec and so an unsortable column.
    return {};
}

bool ZVUDPTunColumns::isSortable(int section)
{
    // The range is checked first, so a header section of -1 or 7 never becomes an invalid enum
    // value.
    return section >= 0 && section < kZVUDPTunColumnCount && !spec(ZVUDPTunColumn(section)).sortKey.isEmpty();
}

ZVCellMode ZVUDPTunColumns::modeFor(ZVUDPTunColumn column)
{
    switch (column) {
    case ZVUDPTunColumn::Status: return ZVCellMode::ImageOnly;
    case ZVUDPTunColumn::Client: return ZVCellMode::ImageAndText;
    default: return ZVCellMode::TextOnly;
    }
}

QString ZVUDPTunColumns::text(ZVUDPTunColumn column, const ZVUDPTunnelInfo& f)
{
    switch (column) {
    case ZVUDPTunColumn::Status: return QString();
    case ZVUDPTunColumn::Id: return QString::number(f.id_());
    case ZVUDPTunColumn::Date: return ZVUtils::formatTunnelStartTime(f.startTime());
    case ZVUDPTunColumn::Client: return f.clientString();
    case ZVUDPTunColumn::StatusString: return f.localizedStatusString();
    case ZVUDPTunColumn::Policy:
        if (f.policyName().isEmpty())
            return QStringLiteral("--");
        // E.g. policy "Proxy" with rule info "DOMAIN" shows "Proxy (DOMAIN)"; an empty policy
        // shows "--" whatever the rule info.
        return f.ruleInfo().isEmpty() ? f.policyName() : f.policyName() + QStringLiteral(" (") + f.ruleInfo() + u')';
    case ZVUDPTunColumn::Server: return f.serverString();
    }
    return QString();
}

QString ZVUDPTunColumns::clientToolTip(const ZVUDPTunnelInfo& f)
{
    // Empty unless the flow has a process name, so the model's tooltip role then gives no tooltip.
    return f.processName().isEmpty() ? QString() : f.fromString();
}

ZVUDPStatusImage ZVUDPTunColumns::statusImage(const ZVUDPTunnelInfo& f)
{
    // Checked before the status, so direction 1 shows Complete even for a failed flow.
    if (f.direction() == 1)
        return ZVUDPStatusImage::Complete;
    switch (f.status()) {
    case ZVUDPTunnelStatus::Active: return ZVUDPStatusImage::Connecting;
    case ZVUDPTunnelStatus::Sent: return ZVUDPStatusImage::Complete;
    case ZVUDPTunnelStatus::Fail: return ZVUDPStatusImage::Error;
    }
    return ZVUDPStatusImage::None;
}

std::optional<ZVTunnelCellViewModel> ZVUDPTunColumns::statusLook(ZVUDPStatusImage image)
{
    // The connection table's pictures: active (dotted, blue), complete (check, green), and the
    // warning triangle (orange) for a failed flow.
    switch (image) {
    case ZVUDPStatusImage::Connecting: return ZVTunnelCellViewModel::statusOnly(0);
    case ZVUDPStatusImage::Complete: return ZVTunnelCellViewModel::statusOnly(1);
    case ZVUDPStatusImage::Error: return ZVTunnelCellViewModel::statusOnly(2);
    case ZVUDPStatusImage::None: break;
    }
    return std::nullopt;
}

quint64 ZVUDPTunColumns::changedColumnMask(const ZVUDPTunnelInfo& a, const ZVUDPTunnelInfo& b)
{
    quint64 mask = 0;
    // Column c sets bit c; e.g. a change of only the server port gives 1 << 6 = 64.
    const auto set = [&mask](ZVUDPTunColumn column, bool changed) {
        if (changed)
            mask |= quint64(1) << int(column);
    };
    // One flag marks both the picture column and the status text column.
    const bool status = a.status() != b.status() || a.direction() != b.direction();
    set(ZVUDPTunColumn::Status, status);
    set(ZVUDPTunColumn::Id, a.id_() != b.id_());
    set(ZVUDPTunColumn::Date, a.initTime() != b.initTime() || a.t_time() != b.t_time());
    set(ZVUDPTunColumn::Client, a.processName() != b.processName() || a.fromHost() != b.fromHost()
                                    || a.fromPort() != b.fromPort() || a.bundleIdentifier() != b.bundleIdentifier());
    set(ZVUDPTunColumn::StatusString, status);
    set(ZVUDPTunColumn::Policy, a.policyName() != b.policyName() || a.ruleInfo() != b.ruleInfo());
    set(ZVUDPTunColumn::Server, a.host() != b.host() || a.port() != b.port());
    return mask;
}

namespace {

template <typename T>
int threeWay(const T& a, const T& b)
{
    // Uses only operator<: 3 against 5 gives -1, 5 against 3 gives 1, and equal values give 0.
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int ZVUDPTunColumns::compareFlows(const ZVUDPTunnelInfo& a, const ZVUDPTunnelInfo& b, ZVUDPTunColumn column)
{
    // Each kind of key keeps its own type, so large ids and unsigned statuses compare exactly.
    switch (column) {
    case ZVUDPTunColumn::Id: return threeWay(a.id_(), b.id_());
    // Dates are ordered by initTime plus t_time, not by the formatted text.
    case ZVUDPTunColumn::Date: return threeWay(a.initTime() + a.t_time(), b.initTime() + b.t_time());
    case ZVUDPTunColumn::Client: return threeWay(a.processIdentifier(), b.processIdentifier());
    case ZVUDPTunColumn::StatusString: return threeWay(quint64(a.status()), quint64(b.status()));
    // Texts compare with QString::compare's default, case-sensitive and by UTF-16 code unit, not
    // by locale.
    case ZVUDPTunColumn::Policy: return a.policyName().compare(b.policyName());
    case ZVUDPTunColumn::Server: return a.host().compare(b.host());
    // The status picture has no key, so all flows compare equal here.
    case ZVUDPTunColumn::Status: break;
    }
    return 0;
}

void ZVUDPTunColumns::sortRows(QList<ZVUDPTunnelInfoPtr>& rows, ZVUDPTunColumn column, Qt::SortOrder order)
{
    if (!isSortable(int(column)))
        return;
    const bool descending = order == Qt::DescendingOrder;
    // Stable: flows with equal keys stay newest first.
    std::stable_sort(rows.begin(), rows.end(), [column, descending](const ZVUDPTunnelInfoPtr& a, const ZVUDPTunnelInfoPtr& b) {
        const int c = compareFlows(*a, *b, column);
        // Descending flips the test rather than the arguments, so equal keys keep their input
        // order in both directions.
        return descending ? c > 0 : c < 0;
    });
}

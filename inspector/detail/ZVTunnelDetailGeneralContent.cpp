/*
 * Turns a tunnel's ZVTunnelInfo into the ten title, name and value sections of the General tab,
 * and computes the grid they are laid out in. sections() builds them in a fixed order: HTTP, Max
 * Speed, Policy, Route, Other, Bandwidth, a speed section, IP, SSL/MitM and Rules. Helpers produce
 * the composite texts, and several missing values show as "--". ZVGeneralGrid::forWidth derives
 * the columns, cell width and rows from the width. contentHeight adds the optional heading and hit
 * list below the grid.
 */
#include "inspector/detail/ZVTunnelDetailGeneralContent.h"

#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

const QString kMissing = QStringLiteral("--");

QString orMissing(const QString& value)
{
    return value.isEmpty() ? kMissing : value;
}

ZVGeneralSection trafficSection(const QString& title, qint64 up, qint64 down, bool isSpeed)
{
    ZVGeneralSection s;
    s.title = title;
    s.name1 = ZVLocalization::text("board.upload", "Upload");
    s.name2 = ZVLocalization::text("board.download", "Download");
    // Each traffic value is kept both as a two-font ZVTrafficText and, below, as its joined plain
    // text, for callers that want text only.
    s.traffic1 = ZVUtils::buildTrafficText(up, isSpeed, 12);
    s.traffic2 = ZVUtils::buildTrafficText(down, isSpeed, 12);
    s.text1 = s.traffic1->text();
    s.text2 = s.traffic2->text();
    return s;
}

} // namespace

ZVGeneralGrid ZVGeneralGrid::forWidth(double width)
{
    ZVGeneralGrid g;
    // A width that holds n minimum cells plus n-1 gaps gives n columns, clamped to 1 through 4.
    // The cell width then shares the width left after the gaps, up to kCellMaximum.
    g.columns = std::clamp(int(std::floor((width + kColumnGap) / (kCellMinimum + kColumnGap))), 1, 4);
    g.cellWidth = std::min(kCellMaximum, int(std::floor((width - (g.columns - 1) * kColumnGap) / g.columns)));
    // Ceiling division: ten sections over four columns take three rows.
    g.rows = (kSectionCount + g.columns - 1) / g.columns;
    g.hitWidth = std::max(0, int(width) - 2 * kHitMargin);
    return g;
}

double ZVGeneralGrid::contentHeight(std::optional<std::pair<double, double>> headingAndList) const
{
    // Without a heading, the last row's spacing after its section is dropped, so three rows
    // measure two advances plus one section height.
    if (!headingAndList)
        return kRowAdvance * rows - (kRowAdvance - kSectionHeight);
    return std::ceil(headingAndList->second) + std::ceil(headingAndList->first) + kRowAdvance * rows + kHitGap;
}

namespace ZVTunnelDetailGeneralContent {

QString policyText(const ZVTunnelInfo& t)
{
    const QString& selected = t.selectedPolicyName();
    // An arrow appears only when a different policy was selected, e.g. policy "Auto" with
    // selection "B" reads "Auto → B". An empty selection shows the policy alone.
    if (!selected.isEmpty() && selected != t.policyName())
        return QStringLiteral("%1 \u2192 %2").arg(t.policyName(), selected);
    return t.policyName();
}

QString interceptionState(const ZVTunnelInfo& t)
{
    // The checks run in order: not intercepted gives "--", and Mocked wins over any modified flag.
    if (!t.isMitMIntercepted())
        return kMissing;
    if (t.isMocked())
        return ZVLocalization::text("board.mocked", "Mocked");
    if (t.isHeaderModified() && t.isBodyModified())
        return ZVLocalization::text("board.header_body_modified", "Header+Body Modified");
    if (t.isHeaderModified())
        return ZVLocalization::text("board.header_modified", "Header Modified");
    if (t.isBodyModified())
        return ZVLocalization::text("board.body_modified", "Body Modified");
    return ZVLocalization::text("board.intercepted", "Intercepted");
}

QString firedText(const ZVTunnelInfo& t)
{
    if (!t.hasRewriteHits())
        return kMissing;
    const QString count =
        ZVFormat::fill(ZVLocalization::text("board.rules", "%ld rules"), {QLocale().toString(t.rewriteHitCount())});
    const qsizetype stored = t.rewriteHitDescriptions().size();
    // Once every hit's description is stored, only the count shows. With 12 hits and 8 stored, it
    // reads "12 rules (8 stored)".
    if (stored >= t.rewriteHitCount())
        return count;
    return ZVFormat::fill(ZVLocalization::text("board.stored", "%1$@ (%2$lu stored)"),
                                         {count, QLocale().toString(qint64(stored))});
}

std::optional<QString> hitListText(const QStringList& descriptions, qint64 hitCount)
{
    if (descriptions.isEmpty())
        return std::nullopt;
    constexpr qsizetype kMaximumLines = 8;
    // Lists at most eight descriptions, numbered from 1, then counts the rest against hitCount.
    // With 12 descriptions and 12 hits, that is 8 lines plus "… 4 more". With 3 descriptions and 5
    // hits, it is 3 lines plus "… 2 more".
    const qsizetype n = std::min(descriptions.size(), kMaximumLines);
    QStringList lines;
    for (qsizetype i = 0; i < n; ++i)
        lines << QStringLiteral("%1. %2").arg(i + 1).arg(descriptions.at(i));
    if (n < hitCount) {
        lines << ZVFormat::fill(ZVLocalization::text("board.more", "… %ld more"),
                                               {QLocale().toString(hitCount - qint64(n))});
    }
    return lines.join(u'\n');
}

QList<ZVGeneralSection> sections(const ZVTunnelInfo& t)
{
    QList<ZVGeneralSection> out;

    ZVGeneralSection http;
    http.title = ZVLocalization::text("board.http", "HTTP");
    http.name1 = ZVLocalization::text("board.method", "Method");
    http.text1 = t.method();
    http.name2 = ZVLocalization::text("board.code", "Code");
    // A code of -1 shows as "--".
    http.text2 = t.code() == -1 ? kMissing : QString::number(t.code());
    out << http;

    out << trafficSection(ZVLocalization::text("board.max_speed", "Max Speed"), t.tx_max_speed(), t.rx_max_speed(), true);

    ZVGeneralSection policy;
    policy.title = ZVLocalization::text("board.policy", "Policy");
    // In rule mode, the first row shows the matched rule. Otherwise it shows the outbound mode's
    // own text.
    if (t.outboundMode() == QLatin1String("RULE MODE")) {
        policy.name1 = ZVLocalization::text("board.rule", "Rule");
        policy.text1 = t.ruleInfo();
    } else {
        policy.name1 = ZVLocalization::text("board.outbound", "Outbound");
        policy.text1 = t.outboundMode();
    }
    policy.name2 = ZVLocalization::text("board.policy", "Policy");
    policy.text2 = policyText(t);
    out << policy;

    ZVGeneralSection chain;
    chain.title = ZVLocalization::text("board.route", "Route");
    chain.name1 = ZVLocalization::text("board.proxy_chain", "Proxy Chain");
    chain.text1 = orMissing(t.chainPath());
    chain.name2 = ZVLocalization::text("board.client", "Client");
    // The client row prefers the process name and falls back to the source host, then "--".
    chain.text2 = orMissing(t.processName().isEmpty() ? t.fromHost() : t.processName());
    // The tooltip carries the raw chain path and stays empty when there is none.
    chain.toolTip = t.chainPath();
    out << chain;

    ZVGeneralSection other;
    other.title = ZVLocalization::text("board.other", "Other");
    other.name1 = ZVLocalization::text("board.host", "Host");
    other.text1 = t.host();
    other.name2 = ZVLocalization::text("board.start_time", "Start Time");
    other.text2 = ZVUtils::formatTunnelStartTimeWithData(t.startTime());
    out << other;

    out << trafficSection(ZVLocalization::text("board.bandwidth", "Bandwidth"), t.tx(), t.rx(), false);
    // A tunnel that is still active shows its current speed. Any other status shows the average.
    const QString speedTitle = t.status() != ZVTunnelStatus::Active ? ZVLocalization::text("board.average_speed", "Average Speed")
                                                                    : ZVLocalization::text("board.speed", "Speed");
    out << trafficSection(speedTitle, t.tx_speed(), t.rx_speed(), true);

    ZVGeneralSection ip;
    ip.title = ZVLocalization::text("board.ip", "IP");
    ip.name1 = ZVLocalization::text("board.local", "Local");
    ip.text1 = t.fromHost();
    ip.name2 = ZVLocalization::text("board.remote", "Remote");
    ip.text2 = orMissing(t.toHost());
    out << ip;

    ZVGeneralSection ssl;
    ssl.title = ZVLocalization::text("board.ssl_mitm", "SSL/MitM");
    ssl.name1 = ZVLocalization::text("board.host", "Host");
    // The MitM host shows only for intercepted tunnels, and "--" otherwise.
    ssl.text1 = t.isMitMIntercepted() ? orMissing(t.host()) : kMissing;
    ssl.name2 = ZVLocalization::text("board.status", "Status");
    ssl.text2 = interceptionState(t);
    out << ssl;

    ZVGeneralSection rules;
    rules.title = ZVLocalization::text("board.rules_2", "Rules");
    rules.name1 = ZVLocalization::text("board.fired", "Fired");
    rules.text1 = firedText(t);
    rules.name2 = ZVLocalization::text("board.mock_response", "Mock Response");
    rules.text2 = t.isMocked() ? ZVLocalization::text("board.yes", "Yes") : ZVLocalization::text("board.no", "No");
    out << rules;

    return out;
}

} // namespace ZVTunnelDetailGeneralContent

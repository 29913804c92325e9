#pragma once

#include "engine/model/ZVTunnelInfo.h"
#include "engine/util/ZVUtils.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// What the General tab shows of one connection, worked out from the record alone: the ten
// sections in grid order and the list of fired rules. Localized through the board's tables.
struct ZVGeneralSection {
    QString title;
    QString name1;
    QString name2;
    QString text1;
    QString text2;
    // Set for the speed and byte-count sections: their values as a number with a smaller unit.
    std::optional<ZVTrafficText> traffic1;
    std::optional<ZVTrafficText> traffic2;
    QString toolTip;
};

// The grid of the General tab at one width.
struct ZVGeneralGrid {
    static constexpr int kColumnGap = 12;
    static constexpr int kCellMinimum = 240;
    static constexpr int kCellMaximum = 300;
    static constexpr int kHitMargin = 10;
    static constexpr int kSectionHeight = 58;
    static constexpr int kRowAdvance = 72;
    static constexpr int kSectionCount = 10;
    static constexpr int kHitGap = 4;

    int columns = 1;
    int cellWidth = 0;
    int rows = 0;
    int hitWidth = 0;

    static ZVGeneralGrid forWidth(double width);
    // The content height; with a hit list, the measured heights of its heading and list.
    double contentHeight(std::optional<std::pair<double, double>> headingAndList) const;
};

namespace ZVTunnelDetailGeneralContent {

// Grid order: http, bandwidth, policy, chain, other, traffic, speed, ip, ssl, rules.
QList<ZVGeneralSection> sections(const ZVTunnelInfo& tunnel);

QString policyText(const ZVTunnelInfo& tunnel);
// The interception state of an intercepted connection; "--" for any other.
QString interceptionState(const ZVTunnelInfo& tunnel);
// "12 rules (10 stored)", "3 rules" or "--".
QString firedText(const ZVTunnelInfo& tunnel);
// The numbered list of fired rules, at most eight lines and a line for the rest; absent without
// stored descriptions.
std::optional<QString> hitListText(const QStringList& descriptions, qint64 hitCount);

} // namespace ZVTunnelDetailGeneralContent

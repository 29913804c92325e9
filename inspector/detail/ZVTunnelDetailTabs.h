#pragma once

#include "engine/model/ZVTunnelInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The inspector's tabs: their titles, when each is enabled, and how each one's content is built.
//
// The inspector builds a tab's content afresh each time the tab is chosen, by calling the tab's
// builder with the connection and the board. A builder returns the content view and any
// controllers that must live while the view shows; the inspector owns both until the next build.
// The General tab is the inspector's own (its view is kept and refilled in place); every other
// tab is a builder here, so a tab's view plugs in by its builder alone.

enum class ZVTunnelDetailTab : int {
    General = 0,
    Timing = 1,
    RequestHeader = 2,
    ResponseHeader = 3,
    RequestData = 4,
    ResponseData = 5,
};
constexpr int kZVTunnelDetailTabCount = 6;

// What a tab's builder is given.
struct ZVTunnelDetailTabContext {
    QString idString;        // the board's id string, for finding its processer
    ZVTunnelInfoPtr tunnel;  // never null
};

// What a tab's builder returns.
struct ZVTunnelDetailTabContent {
    QWidget* view = nullptr;                          // unparented; the inspector takes it
    std::vector<std::unique_ptr<QObject>> controllers;  // kept alive while the view shows
};

using ZVTunnelDetailTabBuilder = std::function<ZVTunnelDetailTabContent(const ZVTunnelDetailTabContext&)>;

namespace ZVTunnelDetailTabs {

// The localized title of a tab.
QString title(ZVTunnelDetailTab tab);
// Whether a tab can be chosen for a connection: the header tabs need header text, the body tabs a
// body in their direction; General and Timing always can.
bool isEnabled(ZVTunnelDetailTab tab, const ZVTunnelInfo& tunnel);

// The request line the request header table shows: the HTTP method (the protocol name without
// one) and the URL (empty without a host).
QString requestLine(const ZVTunnelInfo& tunnel);
// The response header table's status line, "HTTP/1.1 <code>"; absent without a code of 1 or more.
std::optional<QString> statusLine(const ZVTunnelInfo& tunnel);

// The builder of every tab but General.
ZVTunnelDetailTabBuilder builder(ZVTunnelDetailTab tab);

} // namespace ZVTunnelDetailTabs

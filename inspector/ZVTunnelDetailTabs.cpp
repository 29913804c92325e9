/*
 * Describes the six detail tabs of a connection: their localized titles, whether each is enabled
 * for a given ZVTunnelInfo, the request and status lines, and a builder per tab that makes its
 * widget. Timing gets a text pane showing the connection's timing text. Request and response data
 * get a body view given the connection's id and tunnel, and every other tab gets a blank widget.
 */
#include "inspector/ZVTunnelDetailTabs.h"

#include "engine/localization/ZVLocalization.h"
#include "inspector/ZVTunnelDetailDataView.h"
#include "inspector/ZVTunnelDetailTextView.h"

namespace ZVTunnelDetailTabs {

namespace {

struct TabText {
    const char* key;
    const char* english;
};

// Indexed by int(tab), so the entries must follow ZVTunnelDetailTab's order.
constexpr TabText kTitles[kZVTunnelDetailTabCount] = {
    {"board.general", "General"},   {"board.timing", "Timing"},       {"board.req_hdr", "Req Hdr"},
    {"board.resp_hdr", "Resp Hdr"}, {"board.req_data", "Req Data"}, {"board.resp_data", "Resp Data"},
};

ZVTunnelDetailTabContent timingContent(const ZVTunnelDetailTabContext& context)
{
    // Made without a parent; the widget is handed over in the content for the caller to place.
    auto* pane = new ZVTunnelDetailTextView;
    pane->setAttributedText(context.tunnel->timeAttributedString());
    ZVTunnelDetailTabContent content;
    content.view = pane;
    return content;
}

// A body view starts loading as soon as it is made; it is dropped with the tab.
ZVTunnelDetailTabContent bodyContent(const ZVTunnelDetailTabContext& context, bool request)
{
    auto* view = new ZVTunnelDetailDataView;
    view->setId(context.idString, context.tunnel, request);
    ZVTunnelDetailTabContent content;
    content.view = view;
    return content;
}

// Header tables are not part of the inspector yet: their tabs show an empty area.
ZVTunnelDetailTabContent emptyContent(const ZVTunnelDetailTabContext&)
{
    ZVTunnelDetailTabContent content;
    content.view = new QWidget;
    return content;
}

} // namespace

QString title(ZVTunnelDetailTab tab)
{
    const TabText& t = kTitles[int(tab)];
    return ZVLocalization::stringForKey(QString::fromUtf8(t.key), QString::fromUtf8(t.english));
}

bool isEnabled(ZVTunnelDetailTab tab, const ZVTunnelInfo& tunnel)
{
    switch (tab) {
    case ZVTunnelDetailTab::General:
    case ZVTunnelDetailTab::Timing:
        return true;
    case ZVTunnelDetailTab::RequestHeader:
        // A header tab is only enabled when its header text is not empty.
        return !tunnel.requestHeaderString().isEmpty();
    case ZVTunnelDetailTab::ResponseHeader:
        return !tunnel.responseHeaderString().isEmpty();
    case ZVTunnelDetailTab::RequestData:
        return tunnel.hasSend();
    case ZVTunnelDetailTab::ResponseData:
        return tunnel.hasReceive();
    }
    // Reached only for a value outside the listed tabs.
    return false;
}

QString requestLine(const ZVTunnelInfo& tunnel)
{
    // The HTTP method is preferred; without one the connection's general method is shown.
    const QString method = tunnel.httpMethod().isEmpty() ? tunnel.method() : tunnel.httpMethod();
    // Without a host the URL is left out, and the line ends in the joining space, as in "CONNECT
    // ".
    const QString url = tunnel.host().isEmpty() ? QString() : tunnel.urlString();
    return method + u' ' + url;
}

std::optional<QString> statusLine(const ZVTunnelInfo& tunnel)
{
    // A code below 1 means no response status, so no line is made.
    if (tunnel.code() < 1)
        return std::nullopt;
    // The version text is fixed; only the code comes from the connection, as in "HTTP/1.1 200".
    return QStringLiteral("HTTP/1.1 %1").arg(tunnel.code());
}

ZVTunnelDetailTabBuilder builder(ZVTunnelDetailTab tab)
{
    switch (tab) {
    case ZVTunnelDetailTab::Timing:
        return timingContent;
    case ZVTunnelDetailTab::RequestData:
        // Captureless lambdas choose the request or response side of the same body view.
        return [](const ZVTunnelDetailTabContext& context) { return bodyContent(context, true); };
    case ZVTunnelDetailTab::ResponseData:
        return [](const ZVTunnelDetailTabContext& context) { return bodyContent(context, false); };
    default:
        // General and both header tabs fall here and get a blank widget.
        return emptyContent;
    }
}

} // namespace ZVTunnelDetailTabs

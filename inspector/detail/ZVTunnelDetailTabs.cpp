/*
 * Gives each inspector tab its localized title, its enabled rule and the builder of its content.
 * Titles come from kTitles, indexed by the tab's enum value. The header builders put a header
 * table, query parameters and cookies into a segment container; the body builders make a data view
 * for one direction. Every builder returns an unparented view and no controllers; General maps to
 * an empty area here because the inspector hosts its own view.
 */
#include "inspector/detail/ZVTunnelDetailTabs.h"

#include "engine/localization/ZVLocalization.h"
#include "inspector/detail/ZVCookiesViewController.h"
#include "inspector/detail/ZVDetailTableParts.h"
#include "inspector/detail/ZVHeaderTableViewController.h"
#include "inspector/detail/ZVQueryParamsViewController.h"
#include "inspector/body/ZVTunnelDetailDataView.h"
#include "inspector/detail/ZVTunnelDetailSegmentContainerView.h"
#include "inspector/body/ZVTunnelDetailTextView.h"

namespace ZVTunnelDetailTabs {

namespace {

struct TabText {
    const char* key;
    const char* english;
};

// Order must match the enum's values, since title() indexes this table by int(tab).
constexpr TabText kTitles[kZVTunnelDetailTabCount] = {
    {"board.general", "General"},   {"board.timing", "Timing"},       {"board.req_hdr", "Req Hdr"},
    {"board.resp_hdr", "Resp Hdr"}, {"board.req_data", "Req Data"}, {"board.resp_data", "Resp Data"},
};

// A read-only text pane with the record's timing text; no controllers.
ZVTunnelDetailTabContent timingContent(const ZVTunnelDetailTabContext& context)
{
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
    // The board's id string and the record go with the direction: true reads the request body,
    // false the response body.
    view->setId(context.idString, context.tunnel, request);
    ZVTunnelDetailTabContent content;
    content.view = view;
    return content;
}

// The request line with the record's URL; without a host the URL is empty.
QString requestLineWithURL(const ZVTunnelInfo& tunnel, const QString& url)
{
    const QString method = tunnel.httpMethod().isEmpty() ? tunnel.method() : tunnel.httpMethod();
    return method + u' ' + url;
}

// Headers, query parameters and cookies of the request.
ZVTunnelDetailTabContent requestHeaderContent(const ZVTunnelDetailTabContext& context)
{
    const ZVTunnelInfo& tunnel = *context.tunnel;
    // Each built once for the views that show it: the record writes its header blocks and its URL
    // into a new text each time, which for a URL carrying a picture or a token is megabytes.
    const QString headerText = tunnel.requestHeaderString();
    const QString url = tunnel.urlString();
    auto* headers = new ZVHeaderTableViewController;
    headers->setHeaderString(headerText, requestLineWithURL(tunnel, url));
    headers->setHeaderModified(tunnel.isRequestHeaderModified());
    auto* query = new ZVQueryParamsViewController;
    query->setURLString(url);
    auto* cookies = new ZVCookiesViewController;
    cookies->showRequestCookiesOnly();
    cookies->setRequestHeaders(headerText);
    ZVTunnelDetailTabContent content;
    // The three views go in the order of the three titles and are owned by the container; as
    // widgets themselves, they leave the controller list empty.
    content.view = new ZVTunnelDetailSegmentContainerView(
        {ZVDetailTableParts::text("board.headers", "Headers"), ZVDetailTableParts::text("board.query_parameters", "Query Parameters"),
         ZVDetailTableParts::text("board.cookies", "Cookies")},
        {headers, query, cookies});
    return content;
}

// Headers and cookies of the response.
ZVTunnelDetailTabContent responseHeaderContent(const ZVTunnelDetailTabContext& context)
{
    const ZVTunnelInfo& tunnel = *context.tunnel;
    auto* headers = new ZVHeaderTableViewController;
    // Without a status line the table gets an empty one.
    headers->setResponseHeaderString(tunnel.responseHeaderString(), statusLine(tunnel).value_or(QString()));
    headers->setHeaderModified(tunnel.isResponseHeaderModified());
    auto* cookies = new ZVCookiesViewController;
    cookies->showResponseCookiesOnly();
    cookies->setResponseHeaders(tunnel.responseHeaderString());
    ZVTunnelDetailTabContent content;
    content.view = new ZVTunnelDetailSegmentContainerView(
        {ZVDetailTableParts::text("board.headers", "Headers"), ZVDetailTableParts::text("board.cookies", "Cookies")}, {headers, cookies});
    return content;
}

// Tabs without content show an empty area.
ZVTunnelDetailTabContent emptyContent(const ZVTunnelDetailTabContext&)
{
    ZVTunnelDetailTabContent content;
    content.view = new QWidget;
    return content;
}

} // namespace

QString title(ZVTunnelDetailTab tab)
{
    // The enum value picks the key and its English fallback.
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
        return !tunnel.requestHeaderString().isEmpty();
    case ZVTunnelDetailTab::ResponseHeader:
        return !tunnel.responseHeaderString().isEmpty();
    case ZVTunnelDetailTab::RequestData:
        return tunnel.hasSend();
    case ZVTunnelDetailTab::ResponseData:
        return tunnel.hasReceive();
    }
    // Reached only for a value outside the enumerators.
    return false;
}

QString requestLine(const ZVTunnelInfo& tunnel)
{
    return requestLineWithURL(tunnel, tunnel.urlString());
}

std::optional<QString> statusLine(const ZVTunnelInfo& tunnel)
{
    // A code of 0 or below has no status line; a code of 404 gives "HTTP/1.1 404".
    if (tunnel.code() < 1)
        return std::nullopt;
    return QStringLiteral("HTTP/1.1 %1").arg(tunnel.code());
}

ZVTunnelDetailTabBuilder builder(ZVTunnelDetailTab tab)
{
    switch (tab) {
    case ZVTunnelDetailTab::Timing:
        return timingContent;
    case ZVTunnelDetailTab::RequestHeader:
        return requestHeaderContent;
    case ZVTunnelDetailTab::ResponseHeader:
        return responseHeaderContent;
    case ZVTunnelDetailTab::RequestData:
        // The lambdas fix the direction for the shared body builder.
        return [](const ZVTunnelDetailTabContext& context) { return bodyContent(context, true); };
    case ZVTunnelDetailTab::ResponseData:
        return [](const ZVTunnelDetailTabContext& context) { return bodyContent(context, false); };
    // General, and any value without its own case, gets an empty area.
    default:
        return emptyContent;
    }
}

} // namespace ZVTunnelDetailTabs

/*
 * Builds the ordered context-menu entries for one connection. itemsFor appends items and
 * default-built separators in a fixed order: the kill entry only for an active connection, and the
 * host entries only for a non-empty host. Each host text goes through menuText before it is put
 * into its localized template, so an ampersand in a host shows as a literal character rather than
 * a mnemonic.
 */
#include "inspector/menu/ZVTunnelMenuItems.h"

#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"

namespace ZVTunnelMenuItems {

namespace {

QString withHost(const char* key, const char* english, const QString& host)
{
    // The host is escaped first and then put in for the template's placeholder; the template text
    // itself is not escaped.
    return ZVFormat::format(ZVLocalization::text(key, english), {menuText(host)});
}

} // namespace

QString menuText(const QString& text)
{
    QString doubled = text;
    // Each ampersand is doubled, e.g. "a&b" becomes "a&&b"; a text without one comes back
    // unchanged.
    doubled.replace(u'&', QStringLiteral("&&"));
    return doubled;
}

QList<Item> itemsFor(const ZVTunnelInfo& tunnel)
{
    QList<Item> items;
    // A default Item, so its action is Separator and its text is empty.
    const Item separator;
    const QString host = tunnel.host();
    const bool hasHost = !host.isEmpty();
    if (tunnel.status() == ZVTunnelStatus::Active)
        items << Item{Action::KillTunnel, ZVLocalization::text("board.kill_connection", "Kill Connection")} << separator;
    items << Item{Action::CopyCurl, ZVLocalization::text("board.copy_curl_command", "Copy curl Command")};
    if (hasHost)
        items << separator
              << Item{Action::AddHostRule, withHost("board.add_mitm_rule_for", "Add MitM Rule for %@", host)};
    items << separator
          << Item{Action::ExportSelectedHAR, ZVLocalization::text("board.export_selected_as_har", "Export Selected as HAR...")}
          << Item{Action::ExportSelectedCSV, ZVLocalization::text("board.export_selected_as_csv", "Export Selected as CSV...")}
          << separator
          << Item{Action::ExportAllHAR, ZVLocalization::text("board.export_all_as_har", "Export All as HAR...")}
          << Item{Action::ExportAllCSV, ZVLocalization::text("board.export_all_as_csv", "Export All as CSV...")};
    if (hasHost)
        items << separator << Item{Action::SetFilter, withHost("board.set_filter_to", "Set Filter to %@", host)}
              << separator
              << Item{Action::QuickEnableMitM, withHost("board.enable_mitm_for", "Enable MitM for %@", host)}
              << Item{Action::QuickHeaderRewrite,
                      withHost("board.add_header_rewrite_for", "Add Header Rewrite for %@", host)}
              << Item{Action::QuickBodyRewrite, withHost("board.add_body_rewrite_for", "Add Body Rewrite for %@", host)};
    return items;
}

} // namespace ZVTunnelMenuItems

#pragma once

#include "engine/model/ZVTunnelInfo.h"

#include <QList>
#include <QString>

// What the connection table's context menu offers for the connection it was opened on, in menu
// order. Pure: texts come from the localization tables, nothing else is read. Main thread (the
// localization tables are the main thread's).
namespace ZVTunnelMenuItems {

enum class Action {
    Separator,
    KillTunnel,
    CopyCurl,
    AddHostRule,
    ExportSelectedHAR,
    ExportSelectedCSV,
    ExportAllHAR,
    ExportAllCSV,
    SetFilter,
    QuickEnableMitM,
    QuickHeaderRewrite,
    QuickBodyRewrite,
};

struct Item {
    Action action = Action::Separator;
    QString text;  // menu text, "&" already doubled in the host; empty for a separator
};

// The items for a connection: "Kill Connection" only while it is active, the host items only
// when it has a host.
QList<Item> itemsFor(const ZVTunnelInfo& tunnel);

// A host as a menu shows it: every "&" doubled, so that none becomes a mnemonic.
QString menuText(const QString& text);

} // namespace ZVTunnelMenuItems

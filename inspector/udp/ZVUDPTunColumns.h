#pragma once

#include "engine/model/ZVUDPTunnelInfo.h"
#include "inspector/list/ZVTunnelCellViewModel.h"
#include "inspector/list/ZVTunnelColumns.h"

#include <QList>
#include <QString>

#include <optional>

// The seven columns of the UDP flow list, in table order.
enum class ZVUDPTunColumn : int { Status = 0, Id, Date, Client, StatusString, Policy, Server };
inline constexpr int kZVUDPTunColumnCount = 7;

// One column's description.
struct ZVUDPTunColumnSpec {
    QString identifier;
    QString title;   // localized; empty for the status column
    int width = 0;
    bool resizable = true;
    QString sortKey; // empty: not sortable
};

// The status picture of a flow (the connection table's symbols).
enum class ZVUDPStatusImage { None, Connecting, Complete, Error };

// Pure rules of the UDP flow list: its columns, what a cell shows, which columns a change
// touches and the sort order. No widgets here.
class ZVUDPTunColumns {
public:
    static ZVUDPTunColumnSpec spec(ZVUDPTunColumn column);
    static bool isSortable(int section);

    // --- Cells ---
    static ZVCellMode modeFor(ZVUDPTunColumn column);
    // The text a text cell shows; the client's text for the client column; empty for the status.
    static QString text(ZVUDPTunColumn column, const ZVUDPTunnelInfo& flow);
    // The client address and port, for a flow known by its process name; else nothing.
    static QString clientToolTip(const ZVUDPTunnelInfo& flow);
    // A received flow is complete whatever its status; otherwise by status, none for an unknown.
    static ZVUDPStatusImage statusImage(const ZVUDPTunnelInfo& flow);
    // The symbol and tint of a status picture; absent for none.
    static std::optional<ZVTunnelCellViewModel> statusLook(ZVUDPStatusImage image);

    // --- Changes ---
    // Bit i set: the column at index i shows something else for `now` than for `before`.
    static quint64 changedColumnMask(const ZVUDPTunnelInfo& before, const ZVUDPTunnelInfo& now);

    // --- Sorting ---
    // The order of two flows by the column's key: below 0 when `a` comes first ascending.
    static int compareFlows(const ZVUDPTunnelInfo& a, const ZVUDPTunnelInfo& b, ZVUDPTunColumn column);
    // Sorts stably by the column's key (numbers by value, texts character by character); a
    // column without a sort key leaves the rows as they are.
    static void sortRows(QList<ZVUDPTunnelInfoPtr>& rows, ZVUDPTunColumn column, Qt::SortOrder order);
};

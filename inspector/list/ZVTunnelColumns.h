#pragma once

#include "engine/model/ZVTunnelInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The fourteen columns of the connection table, in table order.
enum class ZVTunnelColumn : int {
    Status = 0,
    Id,
    Date,
    Client,
    StatusString,
    Policy,
    Tx,
    Rx,
    TxSpeed,
    RxSpeed,
    Duration,
    Method,
    Server,
    Flags,
};
inline constexpr int kZVTunnelColumnCount = 14;

// How a cell of a column is laid out (the table cell's modes).
enum class ZVCellMode { None = 0, TextOnly = 1, TextOnlyTop = 2, ImageOnly = 3, ImageAndText = 4, FlagsOnly = 5 };

// One column's description.
struct ZVTunnelColumnSpec {
    QString identifier;
    QString title;     // localized; empty for the status column
    QString toolTip;   // localized header tooltip; empty for most
    int width = 0;
    int minimumWidth = 0; // 0: the table's default
    bool resizable = true;
    QString sortKey;   // empty: not sortable
};

// Pure rules of the connection table: its columns, what a cell shows, which columns a change
// touches, the sort order and the saved hidden columns. No widgets here.
class ZVTunnelColumns {
public:
    static ZVTunnelColumnSpec spec(ZVTunnelColumn column, bool showsPeakSpeed);
    static QList<ZVTunnelColumnSpec> specs(bool showsPeakSpeed);
    static QString identifier(ZVTunnelColumn column);
    static std::optional<ZVTunnelColumn> columnWithIdentifier(const QString& identifier);

    // --- Cells ---
    static ZVCellMode modeFor(ZVTunnelColumn column, const ZVTunnelInfo& tunnel);
    // The text a text cell shows (traffic as number and unit together); empty for pictures.
    static QString text(ZVTunnelColumn column, const ZVTunnelInfo& tunnel, bool showsPeakSpeed);
    // The byte value behind a traffic column (tx, rx, or a speed / peak speed).
    static qint64 trafficValue(ZVTunnelColumn column, const ZVTunnelInfo& tunnel, bool showsPeakSpeed);
    static bool isTrafficColumn(ZVTunnelColumn column);
    static bool isSpeedColumn(ZVTunnelColumn column);

    // --- Changes ---
    // Bit i set: the column at index i shows something else for `now` than for `before`. The
    // duration of an active connection counts as changed on every pass, as it grows with the clock.
    static quint64 changedColumnMask(const ZVTunnelInfo& before, const ZVTunnelInfo& now, bool showsPeakSpeed);
    static QList<int> columnIndexesForMask(quint64 mask, int columnCount = kZVTunnelColumnCount);

    // --- Sorting ---
    // The value a column sorts by: a number for numeric keys, a string for text keys; invalid
    // for the status picture and the flags, which do not sort.
    static QVariant sortValue(ZVTunnelColumn column, const ZVTunnelInfo& tunnel, bool showsPeakSpeed);
    // Sorts by the column's key in the given order, ties (and the id column itself) by id_
    // ascending; a column without a sort key leaves the rows as they are.
    static void sortRows(QList<ZVTunnelInfoPtr>& rows, ZVTunnelColumn column, Qt::SortOrder order,
                         bool showsPeakSpeed);

    // --- Hidden columns ---
    // The settings key of a list's hidden columns.
    static QString hiddenColumnsKey(const QString& listClassName);
    // The hidden columns a saved value names. Anything but a list of texts (or one text) reads as
    // none hidden, and so does a list that would hide every titled column.
    static QList<ZVTunnelColumn> hiddenColumnsFromValue(const QVariant& saved);
    static QStringList valueForHiddenColumns(const QList<ZVTunnelColumn>& hidden);
    // Whether a column may be hidden with `hidden` already hidden: the last titled column stays.
    static bool canHide(ZVTunnelColumn column, const QList<ZVTunnelColumn>& hidden);
    // The header tooltip of the flags column.
    static QString flagsHeaderToolTip();
};

#pragma once

#include "board/ZVIconCache.h"
#include "engine/model/ZVTunnelInfo.h"
#include "inspector/list/ZVRowRepaint.h"
#include "inspector/list/ZVTunnelColumns.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSet>

// The rows the connection table shows, one connection record per row, texts made when asked.
//
// The rows change only in applyRows(), the table's update pass, with the signals that tell each
// kind of change apart: the same rows with new records signal only the visible cells that show
// something new, cell by cell; rows that came and went are one insertion at the end, one move into the new
// order (a layout change that carries every persistent index, and so the selection, along with
// its connection) and one removal at the end. The model is never reset.
//
// A row is known by its connection id and, since one snapshot of live connections may hold an
// id twice, by how many rows before it carry the same id.
class ZVTunnelTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        SortRole = Qt::UserRole + 1, // the typed value the column sorts by
        IdRole,                      // the row's connection id
    };

    // What a pass did, for the tests and the benchmark.
    struct PassStats {
        bool sameOrder = false;
        bool sameContents = false;
        int cellsSignalled = 0;  // cells named by dataChanged
        int inserted = 0;
        int removed = 0;
        bool moved = false;      // a layout change ran
    };

    explicit ZVTunnelTableModel(QObject* parent = nullptr);

    bool showsPeakSpeed() const { return m_peak; }
    void setShowsPeakSpeed(bool peak);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const QList<ZVTunnelInfoPtr>& rows() const { return m_rows; }
    ZVTunnelInfoPtr recordAt(int row) const { return m_rows.value(row); }
    // The first row showing that connection, or -1.
    int rowOfId(qint64 id) const;

    // The update pass: the model shows `rows` afterwards. Changed cells are looked for only in
    // the rows firstVisible..lastVisible (of the new rows); the rest are drawn when they come
    // into view. `clockMoved` tells whether running connections' durations moved on since the
    // last pass (their board's list changed); without it a record kept from the last pass
    // signals nothing.
    PassStats applyRows(const QList<ZVTunnelInfoPtr>& rows, int firstVisible, int lastVisible, bool clockMoved = true);

    // What a view showing rows first.. before a pass that moved rows must repaint, where
    // `shown` holds the records those rows showed (null past the list's end): a row now showing
    // another connection, or none, whole; the same connection's changed columns; and, when
    // `clockMoved`, a kept running connection's duration.
    QList<ZVRowRepaint> changedSince(const QList<ZVTunnelInfoPtr>& shown, int first, bool clockMoved) const;

    // The client icon of a key as far as the icon store has delivered it, from the model's own
    // cache once there; a key first asked for starts a load, and its rows are signalled when the
    // picture arrives (again when the engine's icon replaces a stand-in).
    QImage clientIcon(const QString& key) const;

private:
    using RowKey = QPair<qint64, int>;
    static QList<RowKey> keysOf(const QList<ZVTunnelInfoPtr>& rows);
    void signalChangedCells(const QList<ZVTunnelInfoPtr>& before, int first, int last, bool clockMoved,
                            PassStats& stats);
    void emitCellRanges(const QList<int>& rows, const QList<int>& columns, PassStats& stats);
    void restructure(const QList<ZVTunnelInfoPtr>& rows, const QList<RowKey>& keys, PassStats& stats);
    void iconArrived(const QString& key);

    QList<ZVTunnelInfoPtr> m_rows;
    QList<RowKey> m_keys;
    bool m_peak = false;
    mutable ZVIconCache m_icons;
};

#pragma once

#include "engine/model/ZVUDPTunnelInfo.h"
#include "board/ZVIconCache.h"
#include "inspector/udp/ZVUDPTunColumns.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QList>

// The rows of the UDP flow list, one flow per row, known by its flow id; texts are made when
// asked. Rows are shown only, never selected.
//
// The rows change only in applyRows(), the list's update pass, and never by a reset: flows that
// left go in one removal per run of neighbouring rows, flows that stayed move into their new
// order with one layout change (only when their order changed), new flows come in one insertion
// per run (with many runs: one insertion at the end, one move, one removal at the end), and the
// visible rows whose flow changed signal only the cells that show something new.
// A push of new records for the same flows in the same order signals nothing but those cells.
class ZVUDPTunListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the row's flow id
    };

    // What a pass did, for the tests and the benchmark.
    struct PassStats {
        int inserted = 0;
        int removed = 0;
        int insertSignals = 0;
        int removeSignals = 0;
        bool moved = false;     // a layout change ran
        int cellsSignalled = 0; // cells named by dataChanged
    };

    // Above this many runs of rows that go and come, a pass signals one insertion, one move and
    // one removal instead: each signal costs the view a walk over all its rows.
    static constexpr int kMostRunSignals = 8;

    explicit ZVUDPTunListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const QList<ZVUDPTunnelInfoPtr>& rows() const { return m_rows; }
    ZVUDPTunnelInfoPtr recordAt(int row) const { return m_rows.value(row); }
    // The row showing that flow, or -1.
    int rowOfId(qint64 id) const;

    // The update pass: the model shows `rows` afterwards, each flow id once (a later row with an
    // id already given is left out). Changed cells are looked for only in the rows
    // firstVisible..lastVisible (of the new rows); the rest are drawn when they come into view.
    PassStats applyRows(const QList<ZVUDPTunnelInfoPtr>& rows, int firstVisible, int lastVisible);

    // The client icon of a key as far as the icon store has delivered it; the rows showing it
    // are signalled when it arrives.
    QImage clientIcon(const QString& key) const { return m_icons.icon(key); }

private:
    void removeLeavers(const QHash<qint64, int>& newRowOfId, PassStats& stats);
    void moveIntoOrder(const QHash<qint64, int>& newRowOfId, PassStats& stats);
    // Moves the row at i to target[i] with one layout change.
    void arrange(const QList<int>& target, PassStats& stats);
    // Many runs: one insertion at the end, one move, one removal at the end.
    void restructureAtOnce(const QList<ZVUDPTunnelInfoPtr>& rows, const QHash<qint64, int>& newRowOfId,
                           const QList<bool>& keptAt, PassStats& stats);
    void insertNewcomers(const QList<ZVUDPTunnelInfoPtr>& rows, const QList<bool>& keptAt, PassStats& stats);
    void signalChangedCells(const QList<ZVUDPTunnelInfoPtr>& before, int first, int last, PassStats& stats);
    void signalCell(int row, int column, PassStats* stats);
    void iconArrived(const QString& key);

    QList<ZVUDPTunnelInfoPtr> m_rows;
    mutable ZVIconCache m_icons;
};

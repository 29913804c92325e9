#pragma once

#include "inspector/list/ZVCellTextCache.h"

#include <QStyledItemDelegate>

class ZVTunnelTableModel;

// The one painter of the connection table's cells: the row's background and selection from the
// style, then the column's layout (ZVTableCellView) from the row's record. Tooltips name the
// badge under the pointer, or every badge of the cell.
class ZVTunnelCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ZVTunnelCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Cells painted so far: the tests and the benchmark count what a pass costs on screen.
    quint64 paintedCells() const { return m_painted; }
    // The cells' text layouts, kept between paints (see ZVCellTextCache). Switched off, every
    // paint lays its texts out again: the tests and the benchmark compare the two.
    const ZVCellTextCache& textCache() const { return m_textCache; }
    void setTextCacheEnabled(bool enabled);

private:
    mutable quint64 m_painted = 0;
    mutable ZVCellTextCache m_textCache;
    bool m_textCacheEnabled = true;
};

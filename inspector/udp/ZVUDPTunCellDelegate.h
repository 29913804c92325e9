#pragma once

#include <QStyledItemDelegate>

// The one painter of the UDP flow list's cells: the row's background from the style, then the
// column's layout (ZVTableCellView) from the row's flow: the status picture, the client's icon
// and text, or a text. The client cell's tooltip is the client address, shown as plain text.
class ZVUDPTunCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ZVUDPTunCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Cells painted so far, for the tests and the benchmark.
    quint64 paintedCells() const { return m_painted; }

private:
    mutable quint64 m_painted = 0;
};

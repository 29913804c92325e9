#pragma once

#include <QStyledItemDelegate>

// Paints the process sidebar's cells: a group's title, or a client row with its 16 px icon (a
// drawn stack of layers for rows without an icon key), its title cut at the tail, and its count
// at the right edge in the secondary colour, hidden when negative.
class ZVSectionCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A row's tooltip (the client's path) as plain text.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The text shown as the count: empty for a negative one.
    static QString countText(qint64 count);
};

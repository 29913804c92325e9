#pragma once

// What the benchmarks of live tables share: a counting default painter for the bare baselines,
// painting what is pending, a viewport of an exact number of rows, and a count of the visible
// cells that show something else.

#include <QAbstractItemView>
#include <QApplication>
#include <QStringList>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdlib>

namespace zd::bench {

// The default painter, counting the cells it paints.
class CountingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override
    {
        ++painted;
        QStyledItemDelegate::paint(p, o, i);
    }
    mutable quint64 painted = 0;
};

// Runs the pending events, painting included.
inline void paintNow()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Shows `window` `width` wide with the viewport of `view` exactly `rows` rows of `rowHeight` high.
inline void showRows(QWidget* window, QAbstractItemView* view, int width, int rows, int rowHeight)
{
    window->resize(width, 1000);
    window->show();
    QApplication::processEvents();
    window->resize(width, window->height() + rows * rowHeight - view->viewport()->height());
    QApplication::processEvents();
}

// How many entries differ between two lists of cell texts, by position.
inline int differing(const QStringList& a, const QStringList& b)
{
    int n = 0;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a.at(i) != b.at(i);
    return n + int(std::abs(a.size() - b.size()));
}

} // namespace zd::bench

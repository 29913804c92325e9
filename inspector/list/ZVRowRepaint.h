#pragma once

#include <QList>

// A row of a live table whose picture changed in an update pass: the columns to repaint, or the
// whole row when `columns` is empty (it shows another connection now, or none).
struct ZVRowRepaint {
    int row = -1;
    QList<int> columns;

    bool operator==(const ZVRowRepaint&) const = default;
};

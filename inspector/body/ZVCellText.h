#pragma once

#include <QString>

// What a table cell shows of a text: at most `limit` characters, then "…" when it was longer. A
// cell is never wider than a screen, and a style lays out the whole text it is given only to cut
// it to the cell's width, which for a megabyte takes seconds at every repaint. A surrogate pair
// is never split. Copies, searches and tooltips take the full text, not this one.
QString zv_cellText(const QString& text, qsizetype limit);

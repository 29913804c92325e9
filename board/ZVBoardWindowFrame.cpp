/*
 * Builds a board's settings key from its id string with the password cut out, and fits a window
 * frame inside the visible screen area.
 */
#include "board/ZVBoardWindowFrame.h"

namespace ZVBoardWindowFrame {

QString passwordFreeName(const QString& idString)
{
    if (idString == QLatin1String("LCL") || idString.startsWith(QLatin1String("REMAND:")))
        return idString;
    const qsizetype at = idString.indexOf(u'@');
    if (at < 0)
        return idString;
    // For REMUSB:5@pw#dev the "@" is at 8 and the "#" at 11, giving REMUSB:5#dev; a "#" before the
    // "@", or none, falls through to cutting at the "@".
    if (idString.startsWith(QLatin1String("REMUSB:"))) {
        const qsizetype hash = idString.lastIndexOf(u'#');
        if (hash > at)
            return idString.left(at) + idString.mid(hash);
    }
    return idString.left(at);
}

QString autosaveName(const QString& idString)
{
    return QStringLiteral("ZeltoDashboardMainWindow.")
           + (idString.isEmpty() ? QStringLiteral("local") : passwordFreeName(idString));
}

// The size is clamped first, so the moves cannot conflict. A frame at (-50, 100) of 800 by 900
// fitted into (0, 0, 1000 by 700) becomes 700 tall, moves to x 0, then its bottom moves from 799
// to 699, giving (0, 0, 800 by 700).
QRect fittedInto(const QRect& frame, const QRect& visible)
{
    QRect r = frame;
    r.setWidth(qMin(r.width(), visible.width()));
    r.setHeight(qMin(r.height(), visible.height()));
    if (r.left() < visible.left())
        r.moveLeft(visible.left());
    if (r.bottom() > visible.bottom())
        r.moveBottom(visible.bottom());
    if (r.right() > visible.right())
        r.moveRight(visible.right());
    if (r.top() < visible.top())
        r.moveTop(visible.top());
    return r;
}

} // namespace ZVBoardWindowFrame

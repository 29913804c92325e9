/*
 * Escapes text into a whitespace-preserving HTML paragraph so tooltips show it literally, and
 * shows or hides the tooltip for a help event.
 */
#include "board/ZVPlainToolTip.h"

#include <QHelpEvent>
#include <QToolTip>

QString zv_plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return QString();
    QString html = text.toHtmlEscaped();
    // Each newline becomes an explicit break so line structure survives the markup.
    html.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<p style='white-space:pre'>") + html + QStringLiteral("</p>");
}

bool zv_showPlainToolTip(const QHelpEvent& event, const QString& text, QWidget* view, const QRect& rect)
{
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event.globalPos(), zv_plainToolTip(text), view, rect);
    return true;
}

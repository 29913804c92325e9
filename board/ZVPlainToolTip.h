#pragma once

#include <QString>

class QHelpEvent;
class QRect;
class QWidget;

// Tooltips of the board's lists show engine text (paths, titles, rule lines) exactly as given,
// line breaks kept, never read as markup: the tooltip machinery guesses rich text from the text
// itself, so the text goes out as escaped markup that says so.
QString zv_plainToolTip(const QString& text);

// Shows `text` as a plain tooltip for the event over `rect` of `view`, or hides the tooltip when
// there is no text. Returns true: the event is handled either way.
bool zv_showPlainToolTip(const QHelpEvent& event, const QString& text, QWidget* view, const QRect& rect);

#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Texts and dates the model's records build from what the engine sent.
namespace zd::model {

// "host:port" with an IPv6 literal lower-cased in brackets. Built by concatenation: the host is
// the engine's text and may hold anything, placeholders included.
QString hostPortText(const QString& host, qint64 port);

// How the per-thread tables of texts that thousands of records repeat are bounded: texts longer
// than this are rarely repeated and are not shared, and a table that holds this many entries
// starts again rather than ranking them.
inline constexpr qsizetype kSharedTextLongest = 256;
inline constexpr qsizetype kSharedTextsKept = 4096;

// One copy of a text that thousands of records repeat (server addresses, paths, content types),
// per thread while it lasts: an equal text either way, only the memory differs.
QString sharedText(const QString& text);

// The date of an engine time: the engine's start (seconds since 1970) plus seconds since that
// start, to the nearest millisecond. Invalid when the sum is not a number or lies beyond about
// 275,000 years either side of 1970, which no engine clock reaches.
QDateTime engineDate(double initTime, double seconds);

// The user's-language text under `key`, `english` where there is none.
QString localizedText(const char* key, const char* english);

} // namespace zd::model

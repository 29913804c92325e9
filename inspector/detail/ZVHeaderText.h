#pragma once

#include "engine/export/ZVHeaderBlock.h"

#include <QList>
#include <QString>
#include <QStringView>

// Reading a header block as the engine recorded it: name and value rows, cookies and the title
// of the header table. The text is the connection's composite header text, every block under a
// title line; title, request and status lines never pass the name test, so every block adds its
// header lines in text order. Pure functions, any thread.

// Rows are the export's header entries: a name as written, never empty; a value, possibly empty.

struct ZVCookieRow {
    QString name;
    QString value;
    QString domain;
    QString path;
    QString attrs;
    bool operator==(const ZVCookieRow&) const = default;
};

namespace ZVHeaderText {

// The characters of an HTTP header name (the RFC 7230 token characters).
bool isToken(QStringView name);

// Every header line in order; an indented line folds into the last accepted header with one
// space between.
QList<ZVHeaderEntry> parseHeaders(const QString& text);

// "Headers (shown)" or "Headers (shown/total)" while searching, then " · Modified".
QString title(qsizetype shown, qsizetype total, bool searching, bool modified);

// One "name: value" line per entry, each ended by a line feed.
QString copyText(const QList<ZVHeaderEntry>& entries);

// Cookies of the Cookie lines (request) or the Set-Cookie lines (response), in text order.
// Request cookies carry the path "/" and nothing else; a response cookie's domain, path and
// attributes are lower-cased as a whole, and a later domain or path replaces an earlier one.
QList<ZVCookieRow> parseCookies(const QString& text, bool requestCookies, bool responseCookies);

// Trimmed of spaces and tabs only.
QStringView trimBlanks(QStringView text);

} // namespace ZVHeaderText

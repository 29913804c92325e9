/*
 * Parses a connection's header text into name/value entries and cookie rows, and formats the title
 * and copy text the header views show. Both parsers split on LF and trim blanks, CR and LF from
 * each line, so CRLF and LF text parse alike. Header parsing skips block-title lines, lines
 * without a colon, and names that are not tokens, and it joins folded lines onto the entry before
 * them. Cookie parsing reads only lines named Cookie or Set-Cookie, in any letter case.
 */
#include "inspector/detail/ZVHeaderText.h"

#include "engine/localization/ZVLocalization.h"

#include <string_view>

namespace ZVHeaderText {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isBlankOrBreak(QChar c)
{
    return isBlank(c) || c == u'\r' || c == u'\n';
}

template <typename Pred>
QStringView trimmed(QStringView text, Pred pred)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && pred(text.at(start)))
        ++start;
    while (end > start && pred(text.at(end - 1)))
        --end;
    // Trims matching characters from both ends. For example, "\t a \r" with isBlankOrBreak gives
    // "a"; text made only of matching characters gives an empty view.
    return text.mid(start, end - start);
}

// A "name=value" piece, both sides trimmed; nothing without "=".
bool splitPair(QStringView piece, QString* name, QString* value)
{
    // Splits at the first "=", so "a=b=c" gives name "a" and value "b=c".
    const qsizetype eq = piece.indexOf(u'=');
    if (eq < 0)
        return false;
    *name = trimBlanks(piece.left(eq)).toString();
    *value = trimBlanks(piece.mid(eq + 1)).toString();
    return true;
}

ZVCookieRow setCookieRow(QStringView value)
{
    ZVCookieRow row;
    // The path is "/" unless a path attribute replaces it.
    row.path = QStringLiteral("/");
    const QList<QStringView> pieces = value.split(u';');
    // split always returns at least one piece. The first piece is the cookie's name=value pair;
    // without "=", the name and value stay empty.
    splitPair(trimBlanks(pieces.first()), &row.name, &row.value);
    QStringList attrs;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        // The whole piece is lowercased, so domain and path values come out in lowercase too. For
        // example, "sid=x; Path=/App; HttpOnly" gives path "/app" and attributes "httponly".
        const QString piece = trimBlanks(pieces.at(i)).toString().toLower();
        if (piece.startsWith(QLatin1String("domain=")))
            row.domain = piece.mid(7);
        else if (piece.startsWith(QLatin1String("path=")))
            row.path = piece.mid(5);
        else if (piece.startsWith(QLatin1String("expires=")))
            attrs << piece.mid(8);
        else
            attrs << piece;
    }
    // For an expires piece only the date part is kept; all remaining attributes are joined with ",
    // ".
    row.attrs = attrs.join(QStringLiteral(", "));
    return row;
}

// The title lines the record puts above each of its header blocks, in the current language. Some
// translations are valid header names ("Request-Header:"), so they are recognised as titles
// rather than left to the name test.
QStringList blockTitles()
{
    const std::pair<const char*, const char*> titles[] = {
        {"board.request_header", "Request Header:"},
        {"board.modified_header", "Modified Header:"},
        {"board.ssl_header", "SSL Header:"},
        {"board.ssl_modified_header", "SSL Modified Header:"},
        {"board.response_header", "Response Header:"},
        {"board.ssl_response_header", "SSL Response Header:"},
    };
    QStringList texts;
    for (const auto& [key, english] : titles)
        texts << ZVLocalization::stringForKey(QString::fromUtf8(key), QString::fromUtf8(english)).trimmed();
    return texts;
}

} // namespace

QStringView trimBlanks(QStringView text)
{
    return trimmed(text, isBlank);
}

bool isToken(QStringView name)
{
    static constexpr char16_t kSymbols[] = u"!#$%&'*+-.^_`|~";
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Only ASCII letters, digits and the listed symbols are allowed. An empty name passes this
        // test, so parseHeaders rejects empty names separately.
        const bool alnum = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        if (!alnum && std::u16string_view(kSymbols).find(u) == std::u16string_view::npos)
            return false;
    }
    return true;
}

QList<ZVHeaderEntry> parseHeaders(const QString& text)
{
    QList<ZVHeaderEntry> entries;
    QString lastName;
    const QStringList titles = blockTitles();
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmedLine = trimmed(line, isBlankOrBreak);
        if (trimmedLine.isEmpty())
            continue;
        // A line starting with a space or tab is a continuation: it is appended to the last entry
        // with one space, so "X-A: one" followed by "  two" gives "one two". Skipped lines do not
        // clear lastName, so a folded line after a skipped line still joins the last entry kept.
        if (isBlank(line.front()) && !entries.isEmpty() && !lastName.isEmpty()) {
            ZVHeaderEntry& last = entries.last();
            last.value += u' ' + trimmedLine.toString();
            continue;
        }
        const qsizetype colon = trimmedLine.indexOf(u':');
        // Lines without a colon, such as "HTTP/1.1 200 OK", are skipped, as are block titles,
        // which are compared after trimming.
        if (colon < 0 || titles.contains(trimmedLine))
            continue;
        const QStringView name = trimBlanks(trimmedLine.left(colon));
        if (name.isEmpty() || !isToken(name))
            continue;
        entries.append({name.toString(), trimBlanks(trimmedLine.mid(colon + 1)).toString()});
        lastName = entries.last().name;
    }
    return entries;
}

QString title(qsizetype shown, qsizetype total, bool searching, bool modified)
{
    QString text = ZVLocalization::stringForKey(QStringLiteral("board.headers"), QStringLiteral("Headers"));
    // The total is shown only while searching. For example, shown 3, total 10, searching and
    // modified give "Headers (3/10) · Modified".
    text += QStringLiteral(" (") + QString::number(shown);
    if (searching)
        text += u'/' + QString::number(total);
    text += u')';
    if (modified)
        text += QStringLiteral(" \u00B7 ")
            + ZVLocalization::stringForKey(QStringLiteral("board.modified"), QStringLiteral("Modified"));
    return text;
}

QString copyText(const QList<ZVHeaderEntry>& entries)
{
    QString text;
    for (const ZVHeaderEntry& entry : entries)
        text += entry.name + QStringLiteral(": ") + entry.value + u'\n';
    return text;
}

QList<ZVCookieRow> parseCookies(const QString& text, bool requestCookies, bool responseCookies)
{
    QList<ZVCookieRow> rows;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmedLine = trimmed(line, isBlankOrBreak);
        const qsizetype colon = trimmedLine.indexOf(u':');
        if (colon < 0)
            continue;
        // The name is lowercased, so "Cookie", "COOKIE" and "Set-Cookie" in any case all match.
        const QString name = trimBlanks(trimmedLine.left(colon)).toString().toLower();
        const QStringView value = trimBlanks(trimmedLine.mid(colon + 1));
        if (requestCookies && name == QLatin1String("cookie")) {
            // Each ";" piece is one cookie, and pieces without "=" are dropped. For example, "a=1;
            // flag; b=2" gives rows for a and b, each with path "/".
            for (const QStringView piece : value.split(u';')) {
                ZVCookieRow row;
                if (!splitPair(trimBlanks(piece), &row.name, &row.value))
                    continue;
                row.path = QStringLiteral("/");
                rows.append(row);
            }
        } else if (responseCookies && name == QLatin1String("set-cookie")) {
            // Each Set-Cookie line gives exactly one row.
            rows.append(setCookieRow(value));
        }
    }
    return rows;
}

} // namespace ZVHeaderText

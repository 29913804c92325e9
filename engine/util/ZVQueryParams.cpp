#include "engine/util/ZVQueryParams.h"

#include "platform/Utf8Text.h"

#include <QUrl>

namespace {

bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    return u <= '9' ? u - '0' : (u | 0x20) - 'a' + 10;
}

enum class QueryText {
    Refused,  // a strict reading of the URL refuses it
    Plain,    // no escape and no surrogate: every item reads as it is written
    Escaped,
};

// Whether a strict reading of a URL accepts this query: no blank, control or mark that a URI
// never holds as it is, and every "%" followed by two hex digits. Other characters, non-ASCII
// text included, are the URL's own. One pass, as a query may be megabytes.
QueryText queryText(QStringView query)
{
    bool plain = true;
    for (qsizetype i = 0; i < query.size(); ++i) {
        const char16_t u = query[i].unicode();
        if (u >= 0x80) {
            plain = plain && !QChar::isSurrogate(u);
            continue;
        }
        if (u == '%') {
            if (i + 2 >= query.size() || !isHex(query[i + 1]) || !isHex(query[i + 2]))
                return QueryText::Refused;
            plain = false;
            i += 2;
            continue;
        }
        switch (u) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}': case 0x7F:
            return QueryText::Refused;
        default:
            if (u <= 0x20)
                return QueryText::Refused;
        }
    }
    return plain ? QueryText::Plain : QueryText::Escaped;
}

void appendUtf8(QByteArray& bytes, char32_t code)
{
    if (code < 0x80) {
        bytes.append(char(code));
    } else if (code < 0x800) {
        bytes.append(char(0xC0 | (code >> 6)));
        bytes.append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        bytes.append(char(0xE0 | (code >> 12)));
        bytes.append(char(0x80 | ((code >> 6) & 0x3F)));
        bytes.append(char(0x80 | (code & 0x3F)));
    } else {
        bytes.append(char(0xF0 | (code >> 18)));
        bytes.append(char(0x80 | ((code >> 12) & 0x3F)));
        bytes.append(char(0x80 | ((code >> 6) & 0x3F)));
        bytes.append(char(0x80 | (code & 0x3F)));
    }
}

// A query item's name or value decoded, read as the URL's fully encoded form reads: its text as
// UTF-8 (a lone surrogate as the three bytes that spell its code unit, which then read as
// malformed), escapes as the bytes they spell, the whole as UTF-8 with a U+FEFF or U+FFFF kept.
// The text is of a query queryText() accepted, so each "%" starts an escape.
QString decoded(QStringView encoded)
{
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const QChar c = encoded[i];
        if (c == u'%') {
            bytes.append(char(hexValue(encoded[i + 1]) << 4 | hexValue(encoded[i + 2])));
            i += 2;
        } else if (c.isHighSurrogate() && i + 1 < encoded.size() && encoded[i + 1].isLowSurrogate()) {
            appendUtf8(bytes, QChar::surrogateToUcs4(c, encoded[i + 1]));
            ++i;
        } else {
            appendUtf8(bytes, c.unicode());
        }
    }
    return zd::textOfUtf8(bytes);
}

} // namespace

std::optional<QList<ZVQueryParam>> ZVQueryParams::ofURL(const QString& urlString)
{
    if (urlString.isEmpty())
        return std::nullopt;
    // A URL's query runs from its first "?" to its fragment's "#". A long query (a token, an
    // embedded picture) is read here alone, so the URL parser only reads the rest, which is short.
    const qsizetype hash = urlString.indexOf(u'#');
    const qsizetype end = hash < 0 ? urlString.size() : hash;
    const qsizetype mark = QStringView(urlString).first(end).indexOf(u'?');
    const QStringView query = mark < 0 ? QStringView() : QStringView(urlString).sliced(mark + 1, end - mark - 1);
    const QueryText text = queryText(query);
    if (text == QueryText::Refused)
        return std::nullopt;
    // The query left empty but present: a URL that is nothing but a query is one.
    const QString rest = mark < 0 ? urlString : urlString.first(mark + 1) + urlString.sliced(end);
    if (!QUrl(rest, QUrl::StrictMode).isValid())
        return std::nullopt;
    QList<ZVQueryParam> items;
    if (query.isEmpty())
        return items;
    // Split before decoding, so that an escaped "&" or "=" stays where it was written.
    // Without an escape or a surrogate, text read back from its UTF-8 is the text itself.
    const auto read = [text](QStringView part) { return text == QueryText::Plain ? part.toString() : decoded(part); };
    for (const QStringView item : query.split(u'&')) {
        const qsizetype eq = item.indexOf(u'=');
        items.append({read(eq < 0 ? item : item.left(eq)), eq < 0 ? QString() : read(item.mid(eq + 1))});
    }
    return items;
}

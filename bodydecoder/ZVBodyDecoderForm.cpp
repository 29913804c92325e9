/*
 * Splits URL-encoded form text into name and value pairs, and multipart bodies into parts. For
 * multipart, the boundary comes from the content type. A first pass records where each part begins
 * after a delimiter line. A second pass cuts each part at the next delimiter, splits its header
 * block from its content at the first blank line, and builds the part from those headers.
 * Content-Disposition parameters are folded into the same header map.
 */
#include "bodydecoder/ZVBodyDecoder.h"

#include "bodydecoder/ZVStrictText.h"

#include <QByteArrayView>
#include <QHash>

namespace {

QString formComponent(QStringView raw)
{
    QString plus = raw.toString();
    plus.replace(u'+', u' ');
    // Plus becomes space before percent decoding, so an encoded plus (%2B) survives as a literal
    // plus. If percent decoding fails, the plus-replaced text is kept.
    return ZVStrictText::removingPercentEncoding(plus).value_or(plus);
}

QString unquoted(QString s)
{
    // Example: "a" in quotes gives a. A lone quote is under two characters and is returned as is.
    if (s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"'))
        return s.sliced(1, s.size() - 2);
    return s;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    // The range 0x0A..0x0D takes in line feed, vertical tab, form feed and carriage return; the
    // other three are Unicode line ends.
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Lower-case header names to values; the parameters of Content-Disposition go in under their
// own names. A later entry replaces an earlier one.
QHash<QString, QString> partHeaders(QByteArrayView block)
{
    QHash<QString, QString> headers;
    const auto text = ZVStrictText::utf8(block);
    // A header block that is not strict UTF-8 yields no headers, so the part falls back to its
    // defaults.
    if (!text)
        return headers;
    qsizetype from = 0;
    // The loop runs up to the size inclusive so that a last line with no break after it is still
    // handled. The empty line between CR and LF is skipped below.
    for (qsizetype i = 0; i <= text->size(); ++i) {
        if (i < text->size() && !isLineBreak(text->at(i)))
            continue;
        const QStringView line = QStringView(*text).sliced(from, i - from).trimmed();
        from = i + 1;
        const qsizetype colon = line.indexOf(u':');
        if (line.isEmpty() || colon < 0)
            continue;
        // Header names are lower-cased, so every lookup uses lower-case keys.
        const QString name = line.first(colon).trimmed().toString().toLower();
        const QStringView value = line.sliced(colon + 1).trimmed();
        if (name != QLatin1StringView("content-disposition")) {
            headers.insert(name, value.toString());
            continue;
        }
        // Example: form-data; name="file"; filename="a.txt" stores name as file and filename as
        // a.txt. The bare form-data item has no equals sign and is dropped.
        for (const QStringView item : value.split(u';')) {
            const QStringView trimmed = item.trimmed();
            const qsizetype equals = trimmed.indexOf(u'=');
            if (equals < 0)
                continue;
            headers.insert(trimmed.first(equals).trimmed().toString().toLower(),
                           unquoted(trimmed.sliced(equals + 1).trimmed().toString()));
        }
    }
    return headers;
}

std::optional<QByteArray> boundaryOf(const QString& contentType)
{
    for (const QStringView item : QStringView(contentType).split(u';')) {
        const QStringView trimmed = item.trimmed();
        // The parameter name is matched case-insensitively, and 9 is the length of boundary=. The
        // first boundary parameter decides, so an empty one gives no boundary even if another
        // follows.
        if (!trimmed.toString().toLower().startsWith(QLatin1StringView("boundary=")))
            continue;
        const QString boundary = unquoted(trimmed.sliced(9).toString());
        if (boundary.isEmpty())
            return std::nullopt;
        return boundary.toUtf8();
    }
    return std::nullopt;
}

ZVDecodedPart makePart(QByteArrayView headerBlock, QByteArrayView content)
{
    const QHash<QString, QString> headers = partHeaders(headerBlock);
    ZVDecodedPart part;
    // Defaults are an empty name and filename, and text/plain when the part names no type.
    part.setName(headers.value(QStringLiteral("name"), QStringLiteral("")));
    part.setFilename(headers.value(QStringLiteral("filename"), QStringLiteral("")));
    part.setContentType(headers.value(QStringLiteral("content-type"), QStringLiteral("text/plain")));
    part.setSize(content.size());

    const QString media = ZVStrictText::mediaType(part.contentType());
    if (media.startsWith(QLatin1StringView("text/")) || media == QLatin1StringView("application/json")
        || media == QLatin1StringView("application/xml")) {
        // Text is taken from at most the first kMaximumPartText bytes, while the size still
        // records the whole content.
        part.setText(ZVStrictText::utf8(
            content.first(std::min(content.size(), ZVBodyDecoder::kMaximumPartText))));
    } else if (media.startsWith(QLatin1StringView("image/"))) {
        qint64 width = 0;
        qint64 height = 0;
        // Image parts get only the pixel size read from their header; no thumbnail is made.
        ZVBodyDecoder::pixelSizeOfImageData(content.toByteArray(), &width, &height);
        part.setImageWidth(width);
        part.setImageHeight(height);
    }
    return part;
}

} // namespace

QList<ZVDecodedBody::FormField> ZVBodyDecoder::formFieldsOfText(const QString& text)
{
    QList<ZVDecodedBody::FormField> fields;
    // Empty items from a doubled or trailing ampersand are skipped. An item with no equals sign
    // becomes a name with an empty value, and only the first equals sign splits an item.
    for (const QStringView item : QStringView(text).split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0)
            fields.append({formComponent(item), QString()});
        else
            fields.append({formComponent(item.first(equals)), formComponent(item.sliced(equals + 1))});
    }
    return fields;
}

std::optional<QList<ZVDecodedPart>> ZVBodyDecoder::partsOfData(const QByteArray& data,
                                                               const QString& contentType)
{
    const auto boundary = boundaryOf(contentType);
    if (!boundary)
        return std::nullopt;
    // Example: boundary XyZ gives the delimiter --XyZ and the closing --XyZ--.
    const QByteArray delimiter = "--" + *boundary;
    const QByteArray closing = delimiter + "--";
    const QByteArrayView body(data);
    const QByteArrayView crlf("\r\n");
    const QByteArrayView blankLine("\r\n\r\n");

    QList<qsizetype> starts;
    for (qsizetype p = 0; p < body.size();) {
        const qsizetype d = body.indexOf(delimiter, p);
        // Scanning stops at the closing delimiter or when no delimiter is left, so bytes after the
        // close never become a part.
        if (d < 0 || body.sliced(d).startsWith(closing))
            break;
        // A delimiter with no line break after it ends the scan. Each recorded start is the byte
        // after the delimiter line's CRLF.
        const qsizetype lineEnd = body.indexOf(crlf, d + delimiter.size());
        if (lineEnd < 0)
            break;
        // p moves past the delimiter line, so the next search begins inside this part's content.
        p = lineEnd + crlf.size();
        starts.append(p);
    }

    QList<ZVDecodedPart> parts;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype s = starts[i];
        // Each slice runs to the next part's start, which lies after the next delimiter line, or
        // to the body's end for the last part. The delimiter is then searched for inside that
        // slice.
        const qsizetype e = i + 1 < starts.size() ? starts[i + 1] : body.size();
        if (e <= s)
            continue;
        qsizetype end = e;
        const qsizetype found = body.sliced(s, e - s).indexOf(delimiter);
        if (found >= 0) {
            // Example: with the delimiter found at byte 102 and a part starting at 50, the content
            // ends at 100. A delimiter within the first two bytes of the part cuts right at it
            // instead.
            const qsizetype d = s + found;
            // The two bytes before a delimiter are its line break.
            end = d < s + 2 ? d : d - 2;
        }
        // A part left empty after the cut is skipped.
        if (end <= s)
            continue;
        const QByteArrayView bytes = body.sliced(s, end - s);
        const qsizetype headersEnd = bytes.indexOf(blankLine);
        // A part whose headers never end in a blank line is dropped.
        if (headersEnd < 0)
            continue;
        parts.append(makePart(bytes.first(headersEnd), bytes.sliced(headersEnd + blankLine.size())));
    }
    return parts;
}

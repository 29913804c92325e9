/*
 * Pure helpers for the body view, turning a tunnel's headers and a decoded body into content-type,
 * size, key, format and form-table texts.
 */
#include "inspector/body/ZVBodyViewText.h"

#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"

#include <QStringList>

namespace ZVBodyViewText {

namespace {

} // namespace

QString fullContentType(const ZVTunnelInfo& tunnel, bool request)
{
    const QString headers = request ? tunnel.requestHeaderString() : tunnel.responseHeaderString();
    static const QString kName = QStringLiteral("content-type:");
    const QStringList lines = headers.split(QChar(u'\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Only the start of each line is lowered, so "Content-Type:" and "content-type:" both
        // match, and the first match in the header text wins.
        if (line.left(kName.size()).toLower() == kName)
            return line.mid(kName.size()).trimmed();
    }
    return QString();
}

QString mediaType(const QString& fullContentType)
{
    // section returns the whole text when there is no ";", so "Text/HTML; charset=utf-8" gives
    // "text/html" and "Text/HTML" alone gives "text/html".
    return fullContentType.section(u';', 0, 0).trimmed().toLower();
}

QString decimalByteCount(qint64 bytes)
{
    // Zero and negative counts both read "0 B"; positive ones go to byteCountText with 1000 as the
    // base.
    return bytes <= 0 ? QStringLiteral("0 B") : ZVUtils::byteCountText(quint64(bytes), 1000);
}

QString decoderKey(const QString& idString, qint64 recordId, bool request)
{
    // "q" marks the request and "s" the response, so the two bodies of one record are counted
    // apart.
    return ZVFormat::format(QStringLiteral("%@:%ld:%@"),
                            {idString, recordId, request ? QStringLiteral("q") : QStringLiteral("s")});
}

Format defaultFormat(ZVDecodedBodyKind kind)
{
    switch (kind) {
    case ZVDecodedBodyKindBinary:
        return Hex;
    case ZVDecodedBodyKindJSON:
        return JSON;
    case ZVDecodedBodyKindImage:
        return Image;
    default:
        return Text;
    }
}

bool isUndecryptedTLS(const ZVTunnelInfo* tunnel)
{
    if (!tunnel || tunnel->isMitMIntercepted())
        return false;
    if (tunnel->port() == 443)
        return true;
    return tunnel->urlString().toLower().startsWith(QStringLiteral("https"));
}

QString buttonSafe(const QString& text, int maximumCharacters)
{
    QString shown = text;
    // One place is kept for the ellipsis: at the default of 48, a 60-character host becomes 47
    // characters and the ellipsis.
    if (shown.size() > maximumCharacters)
        shown = shown.left(maximumCharacters - 1) + QChar(0x2026);
    // Doubling runs after the cut, so the result can run one character past the limit for each
    // ampersand.
    shown.replace(QStringLiteral("&"), QStringLiteral("&&"));
    return shown;
}

QString partValueText(const ZVDecodedPart& part)
{
    // A part decoded as text shows that text; any other part shows a placeholder with its size,
    // and for an image with known dimensions its width and height too.
    if (part.text())
        return *part.text();
    if (part.contentType().toLower().startsWith(QStringLiteral("image/"))) {
        if (part.imageWidth() < 1 || part.imageHeight() < 1)
            return ZVFormat::format(ZVLocalization::text("board.image_bytes_2", "<image %ld bytes>"), {part.size()});
        return ZVFormat::format(ZVLocalization::text("board.image_bytes", "<image %1$.0f×%2$.0f, %3$ld bytes>"),
                                {double(part.imageWidth()), double(part.imageHeight()), part.size()});
    }
    return ZVFormat::format(ZVLocalization::text("board.binary_bytes", "<binary %ld bytes>"), {part.size()});
}

QList<FormEntry> formEntries(const ZVDecodedBody& decoded)
{
    QList<FormEntry> entries;
    // URL-encoded fields win when a body has both; their rows have no filename or size and show
    // text/plain.
    if (decoded.formFields()) {
        for (const ZVDecodedBody::FormField& field : *decoded.formFields())
            entries.append({field.first, QString(), QStringLiteral("text/plain"), QString(), field.second});
    } else if (decoded.parts()) {
        for (const ZVDecodedPart& part : *decoded.parts())
            entries.append({part.name(), part.filename(), part.contentType(),
                            ZVFormat::format(QStringLiteral("%ld"), {part.size()}), partValueText(part)});
    }
    return entries;
}

QString formCopyText(const QList<FormEntry>& entries)
{
    QString text;
    // Only name and value go into the copy; filename, type and size are left out.
    for (const FormEntry& entry : entries)
        text += ZVFormat::format(QStringLiteral("%@ = %@\n"), {entry.name, entry.value});
    return text;
}

} // namespace ZVBodyViewText

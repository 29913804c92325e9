/*
 * Runs the decoding pipeline for one message. The parser strips the framing, then the text, JSON,
 * image, form and multipart steps each fill their field of the body, and kindOf picks the kind
 * from which fields ended up set. Later steps read what earlier ones stored: the image check looks
 * at whether text was found, and the form split needs the text. So the order of the steps matters.
 */
#include "bodydecoder/ZVBodyDecoder.h"

#include "bodydecoder/ZVHTTPDataParser.h"
#include "bodydecoder/ZVStrictText.h"

const QString ZVBodyDecoder::kCutMarker = QStringLiteral("\u2026");

namespace {

bool looksLikeJSON(const std::optional<QString>& text)
{
    if (!text)
        return false;
    // Only the first kJSONSniffLength units are trimmed and checked, so a long body costs no more
    // than its head. Leading whitespace is skipped before looking for an opening brace or bracket.
    const QStringView head = QStringView(*text).first(
        std::min<qsizetype>(text->size(), ZVBodyDecoder::kJSONSniffLength)).trimmed();
    return head.startsWith(u'{') || head.startsWith(u'[');
}

ZVDecodedBodyKind kindOf(const ZVDecodedBody& body, const QString& media)
{
    const bool text = body.text().has_value();
    const bool tree = body.jsonTree().has_value();
    // A JSON media type wins over what the bytes look like. A body that failed to parse still
    // reads as text, or as binary if it is not text either.
    if (media.contains(QLatin1StringView("json")))
        return tree ? ZVDecodedBodyKindJSON : text ? ZVDecodedBodyKindText : ZVDecodedBodyKindBinary;
    if (body.image())
        return ZVDecodedBodyKindImage;
    if (body.formFields())
        return ZVDecodedBodyKindForm;
    if (body.parts())
        return ZVDecodedBodyKindMultipart;
    // Without a JSON media type, a parsed tree still marks a text body as JSON, since the sniff
    // may have found it.
    if (text)
        return tree ? ZVDecodedBodyKindJSON : ZVDecodedBodyKindText;
    return ZVDecodedBodyKindBinary;
}

} // namespace

std::optional<QString> ZVBodyDecoder::textOfBody(const QByteArray& body)
{
    // An empty UTF-8 decode falls through to the ASCII path, which also rejects empty results, so
    // empty text is never returned.
    if (auto text = ZVStrictText::utf8(body); text && !text->isEmpty())
        return text;
    for (const char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0C && byte != 0x0D
            && byte != 0x1B)
            return std::nullopt;
    }
    auto text = ZVStrictText::ascii(body);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

bool ZVBodyDecoder::hasImageSignature(const QByteArray& body)
{
    // Twelve bytes are required because some checks slice bytes 4..7 and 8..11, which must stay in
    // range.
    if (body.size() < kMinimumSignatureLength)
        return false;
    const QByteArrayView b(body);
    return b.startsWith("GIF8") || b.startsWith("\x89PNG") || b.startsWith("\xFF\xD8\xFF")
           || (b.startsWith("RIFF") && b.sliced(8, 4) == "WEBP") || b.sliced(4, 4) == "ftyp"
           || b.startsWith(QByteArrayView("MM\x00*", 4)) || b.startsWith(QByteArrayView("II*\x00", 4))
           || b.startsWith("BM");
}

ZVDecodedBody ZVBodyDecoder::decodeMessage(const QByteArray& message, bool response,
                                           const std::optional<QString>& contentType)
{
    ZVDecodedBody decoded;
    if (message.isEmpty())
        return decoded;

    const ZVHTTPDataParser::Result framing = ZVHTTPDataParser::extract(message, response);
    // The body is kept even when the framing is incomplete; only the flag records whether a whole
    // HTTP message was found.
    decoded.setIsHTTPMessage(framing.type == ZVHTTPDataParser::ResultComplete);
    const QByteArray& body = framing.data;
    decoded.setBody(body);
    if (body.isEmpty())
        return decoded;

    const QString media = ZVStrictText::mediaType(contentType);
    decoded.setText(textOfBody(body));

    // The length cap is tested first, so a body over kMaximumJSONLength is never parsed, even
    // under a JSON media type.
    if (body.size() <= kMaximumJSONLength
        && (media.contains(QLatin1StringView("json")) || looksLikeJSON(decoded.text()))) {
        if (auto json = decodeJSON(body)) {
            decoded.setJsonTree(std::move(json->tree));
            decoded.setJsonTruncated(json->truncated);
            decoded.setPrettyJSON(std::move(json->pretty));
        }
    }

    // Without an image media type, the signature check runs only on bodies that did not decode as
    // text, so text that happens to begin with matching bytes is not thumbnailed.
    if (media.startsWith(QLatin1StringView("image/"))
        || (!decoded.text() && hasImageSignature(body)))
        decoded.setImage(imageFromData(body));

    // Form fields need the decoded text. A multipart body is split from the raw bytes using the
    // full content type, which carries the boundary.
    if (media == QLatin1StringView("application/x-www-form-urlencoded") && decoded.text())
        decoded.setFormFields(formFieldsOfText(*decoded.text()));
    else if (media == QLatin1StringView("multipart/form-data"))
        decoded.setParts(partsOfData(body, contentType.value_or(QString())));

    decoded.setKind(kindOf(decoded, media));
    return decoded;
}

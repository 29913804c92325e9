#pragma once

#include "engine/decoded/ZVDecodedBody.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// Turns one captured message into a decoded body: takes the HTTP framing off, decodes the body as
// text, recognises JSON (pretty text and a bounded tree), thumbnails images, splits URL-encoded
// forms and multipart form bodies, and decides the kind. Stateless: every operation is static and
// safe to run on several threads at once. Nothing here reports an error: input it cannot read
// gives a body with fewer fields set. The limits below bound the work on hostile input.
class ZVBodyDecoder {
public:
    static constexpr qsizetype kMaximumJSONLength = 2097152;
    static constexpr qint64 kMaximumTreeValues = 100000;
    // Containers deeper than this are replaced in the tree by kCutMarker.
    static constexpr int kMaximumTreeDepth = 127;
    // The longest pretty text written for a JSON body (UTF-8 bytes); a longer one is not kept.
    // Reached only by deep nesting, where every line repeats its indentation.
    static constexpr qsizetype kMaximumPrettyJSONLength = qsizetype(64) << 20;
    static constexpr qsizetype kJSONSniffLength = 256; // UTF-16 units
    static constexpr qsizetype kMinimumSignatureLength = 12;
    static constexpr int kMaximumThumbnailSide = 2048;
    static constexpr int kMaximumDrawnSide = 4096;
    static constexpr qsizetype kMaximumPartText = 65536;
    // The most memory, in MiB, one image may ask the image reader to allocate: a file that
    // declares a larger size is refused before any pixel buffer is made.
    static constexpr int kImageAllocationLimitMiB = 256;
    static const QString kCutMarker; // "…"

    ZVBodyDecoder() = delete;

    static ZVDecodedBody decodeMessage(const QByteArray& message, bool response,
                                       const std::optional<QString>& contentType);

    // The tree keeps the first kMaximumTreeValues values in depth-first pre-order and no
    // container deeper than kMaximumTreeDepth; truncated (when given) tells whether it cut.
    static QJsonValue boundedTreeOf(const QJsonValue& value, bool* truncated);

    static std::optional<ZVDecodedImage> imageFromData(const QByteArray& data);
    // Both 0 when unknown. Reads the header only; no pixels are decoded.
    static void pixelSizeOfImageData(const QByteArray& data, qint64* width, qint64* height);

    static QList<ZVDecodedBody::FormField> formFieldsOfText(const QString& text);
    // Absent when the content type names no usable boundary.
    static std::optional<QList<ZVDecodedPart>> partsOfData(const QByteArray& data,
                                                           const QString& contentType);

    // The text of a body: strict UTF-8, else (only when no control byte other than tab, line feed,
    // form feed, carriage return and escape occurs) strict 7-bit ASCII. An empty result is no text.
    static std::optional<QString> textOfBody(const QByteArray& body);
    // Whether the body starts with the signature of a known image format.
    static bool hasImageSignature(const QByteArray& body);

    struct JSONResult {
        QJsonValue tree;
        bool truncated = false;
        std::optional<QString> pretty;
    };
    // The body parsed strictly as a JSON object or array: the bounded tree and the full value
    // written back indented with sorted keys. Absent when it does not parse or is longer than the
    // limit.
    static std::optional<JSONResult> decodeJSON(const QByteArray& body);
};

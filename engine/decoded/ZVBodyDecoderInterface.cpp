#include "engine/decoded/ZVBodyDecoderInterface.h"

#include "engine/decoded/ZVDecodedArchive.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QCborValue>

QByteArray ZVBodyDecoderInterface::encodeRequest(const ZVBodyDecoderRequest& request)
{
    // Written straight into an array of the right size: building a map first copies a message of
    // up to the input limit twice more, on the main thread that sends it.
    QByteArray payload;
    const qsizetype typeBytes = request.contentType ? 3 * request.contentType->size() : 0;
    payload.reserve(request.message.size() + typeBytes + 64);
    QCborStreamWriter writer(&payload);
    writer.startMap(request.contentType ? 3 : 2);
    writer.append(QLatin1StringView("message"));
    writer.append(request.message);
    writer.append(QLatin1StringView("response"));
    writer.append(request.response);
    if (request.contentType) {
        writer.append(QLatin1StringView("contentType"));
        writer.append(*request.contentType);
    }
    writer.endMap();
    return payload;
}

std::optional<ZVBodyDecoderRequest> ZVBodyDecoderInterface::decodeRequest(const QByteArray& payload)
{
    QCborStreamReader reader(payload);
    const QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != payload.size()
        || !value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    const QCborValue message = map.value(QLatin1StringView("message"));
    if (!message.isByteArray())
        return std::nullopt;
    ZVBodyDecoderRequest request;
    request.message = message.toByteArray();
    request.response = map.value(QLatin1StringView("response")).isTrue();
    const QCborValue type = map.value(QLatin1StringView("contentType"));
    if (type.isString()) {
        QString text = type.toString();
        // UTF-8 never takes fewer bytes than UTF-16 takes units, so a long text is refused
        // without being converted.
        if (text.size() > kMaximumContentTypeLength
            || text.toUtf8().size() > kMaximumContentTypeLength)
            return std::nullopt;
        request.contentType = std::move(text);
    }
    return request;
}

QByteArray ZVBodyDecoderInterface::encodeReply(const std::optional<ZVDecodedBody>& body)
{
    return body ? ZVDecodedArchive::archive(*body) : QByteArray();
}

std::optional<ZVDecodedBody> ZVBodyDecoderInterface::decodeReply(const QByteArray& payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    return ZVDecodedArchive::unarchive(payload);
}

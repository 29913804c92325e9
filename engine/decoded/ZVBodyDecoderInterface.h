#pragma once

#include "engine/decoded/ZVDecodedBody.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The longest message, in bytes, the decoder service decodes; the client refuses longer ones
// itself.
inline constexpr quint64 ZVDecoderMaximumInputLength = 4194304;

// The one operation the decoder service offers: decode one captured message (an HTTP request or
// response, or a bare body) and call reply exactly once with the decoded body or nothing.
class ZVBodyDecoderXPC {
public:
    using Reply = std::function<void(std::optional<ZVDecodedBody>)>;

    virtual ~ZVBodyDecoderXPC() = default;
    virtual void decodeMessage(const QByteArray& message, bool response,
                               const std::optional<QString>& contentType, Reply reply) = 0;
};

// One request on the service pipe. It carries the message and what the decoder needs to read it,
// never which board or record it came from.
struct ZVBodyDecoderRequest {
    QByteArray message;
    bool response = false;
    std::optional<QString> contentType;

    bool operator==(const ZVBodyDecoderRequest&) const = default;
};

// The messages of the service pipe: a request is a CBOR map {"message": bytes, "response": bool,
// "contentType": text, left out when absent}; a reply is the archived body (ZVDecodedArchive) or
// an empty payload for nothing.
class ZVBodyDecoderInterface {
public:
    // The longest content type a request may carry, in UTF-8 bytes. It is one header's value;
    // the size limit is the message's, and a content type does not eat into it.
    static constexpr qsizetype kMaximumContentTypeLength = 4096;
    // The longest request payload: the longest message and content type, and the map around them
    // (39 bytes of keys and headers, rounded up).
    static constexpr std::uint32_t kMaximumRequestLength =
        std::uint32_t(ZVDecoderMaximumInputLength + kMaximumContentTypeLength + 64);

    static QByteArray encodeRequest(const ZVBodyDecoderRequest& request);
    // Absent when the payload is no request, its message is not data or its content type is
    // longer than kMaximumContentTypeLength: the service then replies with nothing. A content
    // type that is not text counts as absent; a response flag that is not a boolean as false.
    static std::optional<ZVBodyDecoderRequest> decodeRequest(const QByteArray& payload);

    static QByteArray encodeReply(const std::optional<ZVDecodedBody>& body);
    // The body, or absent for an empty reply and for one the archive reader refuses.
    static std::optional<ZVDecodedBody> decodeReply(const QByteArray& payload);
};

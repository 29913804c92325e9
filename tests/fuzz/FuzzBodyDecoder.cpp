// The body decoder, which turns a captured message into the body the program shows, and the
// archive that carries that body over the pipe: whatever the message, the decoded body must keep
// the promises of its kind and come out of the archive exactly as it went in.
//
// Input: one byte (bit 0: read as a response; bit 1: the first line is the content type), then
// the content type line when there is one, then the captured message.

#include "FuzzSupport.h"

#include "bodydecoder/ZVBodyDecoder.h"
#include "engine/decoded/ZVDecodedArchive.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    if (size < 1)
        return 0;
    QByteArrayView rest = zdfuzz::viewOf(data + 1, size - 1);
    std::optional<QString> contentType;
    if (data[0] & 2) {
        qsizetype end = rest.indexOf('\n');
        if (end < 0)
            end = rest.size();
        contentType = QString::fromUtf8(rest.first(end));
        rest = rest.sliced(std::min(rest.size(), end + 1));
    }
    const ZVDecodedBody body = ZVBodyDecoder::decodeMessage(rest.toByteArray(), data[0] & 1, contentType);

    switch (body.kind()) {
    case ZVDecodedBodyKindJSON:
        zdfuzz::check(body.jsonTree().has_value(), "a JSON body has no tree");
        break;
    case ZVDecodedBodyKindImage:
        zdfuzz::check(body.image().has_value(), "an image body has no image");
        break;
    case ZVDecodedBodyKindForm:
        zdfuzz::check(body.formFields().has_value(), "a form body has no fields");
        break;
    case ZVDecodedBodyKindMultipart:
        zdfuzz::check(body.parts().has_value(), "a multipart body has no parts");
        break;
    default:
        break;
    }
    if (body.image()) {
        zdfuzz::check(body.image()->width() <= ZVBodyDecoder::kMaximumThumbnailSide &&
                          body.image()->height() <= ZVBodyDecoder::kMaximumThumbnailSide,
                      "a thumbnail is larger than its limit");
        (void)body.image()->imageValue();
    }

    const std::optional<ZVDecodedBody> back = ZVDecodedArchive::unarchive(ZVDecodedArchive::archive(body));
    zdfuzz::check(back.has_value(), "a decoded body is refused by the archive");
    zdfuzz::check(*back == body, "a decoded body reads back from the archive changed");
    return 0;
}

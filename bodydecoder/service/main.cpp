// BodyDecoder: the sandboxed helper process that decodes captured message bodies for the
// program, one request at a time over its standard input and output.
#include "bodydecoder/ZVBodyDecoder.h"
#include "bodydecoder/service/ZVDecoderService.h"
#include "engine/decoded/ZVDecodedBody.h"

#include <QBuffer>
#include <QImage>

namespace {

ZVDecodedBody decode(const QByteArray& message, bool response,
                     const std::optional<QString>& contentType)
{
    return ZVBodyDecoder::decodeMessage(message, response, contentType);
}

// One decode of each kind before the sandbox closes, so that anything the decoder or Qt sets up
// on first use (codecs, image handlers, tables) is in place when files can no longer be read.
void warmUp()
{
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");

    const QByteArray samples[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n"
        "{\"a\":[1,\"\xc3\xa9\"]}",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 7\r\n\r\na=1&b=%41",
        "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n\r\n"
        "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n--b--\r\n",
        png,
    };
    for (const QByteArray& sample : samples)
        decode(sample, sample.startsWith("HTTP/"), std::nullopt);
}

} // namespace

int main()
{
    ZVDecoderServiceMain(decode, warmUp);
}

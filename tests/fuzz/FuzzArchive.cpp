// The archive of decoded bodies, which the program reads from the decoder service's pipe. Hostile
// bytes must be refused or read into a body that archives and reads back unchanged; a body made
// of any texts must come back from the archive exactly as it went in.
//
// Input: one byte choosing the form (bit 0: 0 the rest is archive bytes; 1 the rest makes a body:
// its fields are the pieces between NUL bytes, the kind is the byte's upper bits), then the rest.

#include "FuzzSupport.h"

#include "engine/decoded/ZVDecodedArchive.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>

#include <cstdint>

namespace {

// UTF-8 text as it was written, a leading byte-order mark included.
QString textOf(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

void hostileBytes(QByteArrayView bytes)
{
    const std::optional<ZVDecodedBody> body = ZVDecodedArchive::unarchive(bytes.toByteArray());
    if (!body)
        return;
    const std::optional<ZVDecodedBody> again = ZVDecodedArchive::unarchive(ZVDecodedArchive::archive(*body));
    zdfuzz::check(again.has_value(), "a body read from an archive does not archive again");
    zdfuzz::check(*again == *body, "a body read from an archive reads back changed");
}

void madeBody(quint8 selector, QByteArrayView bytes)
{
    QList<QByteArrayView> pieces;
    for (qsizetype from = 0; from <= bytes.size();) {
        qsizetype at = bytes.indexOf('\0', from);
        if (at < 0)
            at = bytes.size();
        pieces.append(bytes.sliced(from, at - from));
        from = at + 1;
    }
    const auto piece = [&](qsizetype i) { return i < pieces.size() ? pieces[i] : QByteArrayView(); };
    const auto text = [&](qsizetype i) { return textOf(piece(i)); };

    ZVDecodedBody body;
    body.setIsHTTPMessage(selector & 2);
    body.setKind(ZVDecodedBodyKindFromArchive((selector >> 2) % 7));
    body.setBody(piece(0).toByteArray());
    if (pieces.size() > 1)
        body.setText(text(1));
    if (pieces.size() > 2)
        body.setPrettyJSON(text(2));
    if (pieces.size() > 4)
        body.setFormFields(QList<ZVDecodedBody::FormField>{{text(3), text(4)}, {text(4), text(3)}});
    if (pieces.size() > 6) {
        QJsonObject object{{text(5), text(6)}, {text(6), QJsonArray{text(5), 1.5, true}}};
        body.setJsonTree(QJsonValue(QJsonArray{object, text(5), QJsonValue::Null}));
        body.setJsonTruncated(selector & 0x80);
    }
    if (pieces.size() > 10) {
        ZVDecodedPart part;
        part.setName(text(7));
        part.setFilename(text(8));
        part.setContentType(text(9));
        part.setText(text(10));
        part.setSize(piece(10).size());
        body.setParts(QList<ZVDecodedPart>{part, ZVDecodedPart()});
    }
    if (pieces.size() > 11) {
        ZVDecodedImage image;
        image.setPixels(piece(11).toByteArray());
        image.setWidth(piece(11).size() / 4);
        image.setHeight(1);
        image.setBytesPerRow(piece(11).size());
        image.setSourceWidth(piece(11).size());
        image.setSourceHeight(2);
        body.setImage(image);
    }

    const std::optional<ZVDecodedBody> back = ZVDecodedArchive::unarchive(ZVDecodedArchive::archive(body));
    zdfuzz::check(back.has_value(), "an archived body is refused");
    zdfuzz::check(*back == body, "an archived body reads back changed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    if (size < 1)
        return 0;
    const QByteArrayView rest = zdfuzz::viewOf(data + 1, size - 1);
    if (data[0] & 1)
        madeBody(data[0], rest);
    else
        hostileBytes(rest);
    return 0;
}

#pragma once

#include "engine/decoded/ZVDecodedBody.h"

#include <QByteArray>
#include <QtCore/qcborcommon.h>
#include <QCborValue>

#include <optional>

// The keyed archive of the decoded-body records, the format both the decoder service and the
// program agree on. Each record is a CBOR map tagged with its record tag; dictionaries are
// untagged maps with text keys. An absent value is written as CBOR undefined and reads back as
// absent, like a missing key.
//
// Reading checks the kind of every value against the kinds allowed under its key, the way a secure
// unarchiver checks classes: data (byte string), string, number (integer, float or boolean), null,
// array, dictionary and the three records. One value of a kind outside those allowed, anywhere
// inside, refuses the whole archive; so does nesting deeper than kMaximumDepth or a JSON tree of
// more than kMaximumTreeValues values, which is refused rather than followed. Within the allowed
// kinds the reading rules filter: an unknown kind number reads as Binary, form entries other than
// pairs of strings and parts entries other than parts are dropped.
class ZVDecodedArchive {
public:
    static constexpr QCborTag kBodyTag = QCborTag(0x5A560001);
    static constexpr QCborTag kImageTag = QCborTag(0x5A560002);
    static constexpr QCborTag kPartTag = QCborTag(0x5A560003);

    // Deepest nesting of containers the reader follows (a bounded tree needs 129 levels below
    // the body: 128 containers and the cut marker).
    static constexpr int kMaximumDepth = 160;
    // Most values a JSON tree may hold, as the decoder bounds it.
    static constexpr qint64 kMaximumTreeValues = 100000;

    static QCborValue encode(const ZVDecodedBody& body);
    static QCborValue encode(const ZVDecodedImage& image);
    static QCborValue encode(const ZVDecodedPart& part);

    static std::optional<ZVDecodedBody> decodeBody(const QCborValue& value);
    static std::optional<ZVDecodedImage> decodeImage(const QCborValue& value);
    static std::optional<ZVDecodedPart> decodePart(const QCborValue& value);

    // The body as CBOR bytes, and back. Bytes that are not exactly one well-formed CBOR value are
    // refused like a value of a wrong kind.
    static QByteArray archive(const ZVDecodedBody& body);
    static std::optional<ZVDecodedBody> unarchive(const QByteArray& bytes);
};

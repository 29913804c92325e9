#pragma once

#include <QtGlobal>

// What a decoded body is, as the body view picks its presentation by it. Stored as a 64-bit
// signed integer so archived values outside the known range can be recognised and mapped.
enum ZVDecodedBodyKind : qint64 {
    ZVDecodedBodyKindEmpty = 0,     // no body
    ZVDecodedBodyKindBinary = 1,    // none of the kinds below
    ZVDecodedBodyKindText = 2,      // text that gave no JSON tree
    ZVDecodedBodyKindJSON = 3,      // parsed as JSON (jsonTree set)
    ZVDecodedBodyKindImage = 4,     // decoded thumbnail (image set)
    ZVDecodedBodyKindForm = 5,      // URL-encoded form (formFields set)
    ZVDecodedBodyKindMultipart = 6, // multipart form body (parts set)
};

// An archived kind outside the known values reads as Binary: the body view then still shows
// the bytes rather than nothing.
constexpr ZVDecodedBodyKind ZVDecodedBodyKindFromArchive(qint64 value)
{
    return value >= ZVDecodedBodyKindEmpty && value <= ZVDecodedBodyKindMultipart
               ? ZVDecodedBodyKind(value)
               : ZVDecodedBodyKindBinary;
}

#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Text decodings that refuse rather than repair: a body or form value is shown as text only when
// it really is text.
namespace ZVStrictText {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF, nothing cut off); stops at the first bad byte.
bool isValidUtf8(QByteArrayView bytes);

// The bytes as UTF-8, or absent when any sequence is malformed, overlong, a surrogate or cut off
// (Qt's own conversion would put U+FFFD in their place). A leading byte-order mark is dropped.
std::optional<QString> utf8(QByteArrayView bytes);

// The bytes as 7-bit ASCII, or absent when any byte is above 127.
std::optional<QString> ascii(QByteArrayView bytes);

// Percent-escapes decoded, the escaped bytes read together with the text around them as UTF-8.
// Absent for a "%" not followed by two hexadecimal digits and for escaped bytes that do not form
// UTF-8 ("%ZZ" stays a failure here, where Qt's decoder yields U+FFFD). Every decoded character
// is kept, an escaped byte-order mark included.
std::optional<QString> removingPercentEncoding(QStringView text);

// Blanks and line breaks trimmed from both ends, in lower case, up to the first ";": the media
// type of a content type. Absent gives the empty string.
QString mediaType(const std::optional<QString>& contentType);

} // namespace ZVStrictText

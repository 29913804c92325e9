#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Standard base64 ("A"-"Z", "a"-"z", "0"-"9", "+", "/", "=" padding, no line breaks) as the
// engine's frames carry it. Decoding is strict: a length that is not a multiple of four, missing
// or misplaced padding and any byte outside the alphabet (blanks and line breaks included) are
// refused, unlike QByteArray::fromBase64, which skips such bytes.
namespace YKStrictBase64 {

constexpr qsizetype encodedLength(qsizetype rawLength) { return (rawLength + 2) / 3 * 4; }

// Writes the base64 text of `raw` at `out`, which must have room for encodedLength(raw.size()).
void encodeInto(QByteArrayView raw, char* out);

// The number of bytes `text` stands for when its length is a multiple of four (its padding
// counted off), else -1. Says nothing about the alphabet: decodeInto() checks that.
qsizetype decodedLength(QByteArrayView text);

// Writes the bytes `text` stands for at `out`, which must have room for decodedLength(text);
// false when it is not strict base64 (what was written is then of no use).
bool decodeInto(QByteArrayView text, char* out);

// The bytes `text` stands for, or nothing when it is not strict base64. Empty text decodes to
// empty bytes.
std::optional<QByteArray> decode(QByteArrayView text);

} // namespace YKStrictBase64

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>

#include <optional>

// The fast reading of a received packet's JSON text. A list reply is megabytes of JSON of which
// the packet itself needs only a few members; this reads those and leaves "d" as text, so that
// whoever handles the reply reads it once, in whatever way suits it.
namespace YKComPacketText {

// Bytes a text read here must have readable (not necessarily set) after its end.
constexpr qsizetype kPadding = 64;

// The calling thread's buffer, `length` bytes long with room for kPadding more, for decoding a
// frame into before a packet shares it. It is the same memory again whenever no packet still
// holds the previous text, so a steady stream of frames decodes without allocating, frames of
// megabytes included while they keep coming; the memory of a rare frame of megabytes goes once
// frames have stayed small for a while (YKComHighWater). Call it once per frame.
QByteArray& buffer(qsizetype length);

// One member of the object under "d", where its texts lie in the packet's text.
struct Member {
    QByteArray key;                        // UTF-8, escapes undone
    QByteArrayView value;                  // the value's text
    std::optional<QList<QByteArrayView>> elements; // each element's text, when the value is an array
};

struct Envelope {
    QJsonObject dic;             // the packet's members, "d" left out
    qsizetype dataFrom = -1;     // where the text of "d" starts, -1 without one
    qsizetype dataLength = 0;
    QList<Member> dataMembers;   // the members of "d" in the order written, a key twice twice
};

// The members of a packet of the common shape: one JSON object, each of the keys "v", "c", "i",
// "t", "m", "u" and "d" at most once, "d" an object, the others plain values. The values read
// exactly as the complete JSON reader reads them. Nothing for any other text, valid or not,
// which the complete reader then judges; `text` must carry kPadding bytes of room after it.
// The text is read once: the texts of "d"'s members and of their arrays' elements come from
// that same reading.
std::optional<Envelope> readCommon(const QByteArray& text);

} // namespace YKComPacketText

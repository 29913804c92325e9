#pragma once

#include <QLatin1StringView>
#include <QtGlobal>

// The fixed parts of the engine's handshake, shared by the client and the engine simulator so the
// two cannot drift apart.
namespace YKComHandshake {

// The token an engine sends as the text of its first packet; compared exactly.
inline constexpr QLatin1StringView kGreetingToken{"5d0c3e9a71b84f26a0e1c7d93b5f2a48"};

// Write tags: the two handshake writes re-arm the read when they complete, other writes do not.
inline constexpr qint64 kHandshakeWriteTag = 898;
inline constexpr qint64 kPacketWriteTag = 999;

} // namespace YKComHandshake

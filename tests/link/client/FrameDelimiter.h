#pragma once

#include <QByteArray>

// The two bytes that end every frame on the engine's stream, as the tests write them by hand.
inline const QByteArray kDelimiter("\xDB\xBC", 2);

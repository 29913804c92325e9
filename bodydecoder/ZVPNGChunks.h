#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <optional>

// Reads the chunk list of a PNG file (signature, then chunks of a 4-byte big-endian length, a
// 4-byte type, the data and a 4-byte CRC) without decoding any chunk. Lets the decoder refuse a
// file before the image reader allocates what a chunk header declares, and take apart what that
// reader gets wrong.
class ZVPNGChunks {
public:
    ZVPNGChunks() = delete;

    static bool isPNG(QByteArrayView data);

    // Whether every chunk, from the first up to the end chunk (or up to the first image-data
    // chunk, when that is all a reader of the header looks at), lies wholly within the data. A
    // file that ends at a chunk boundary, or inside the header of a chunk, passes: nothing past
    // its end has been declared there.
    static bool chunksFit(QByteArrayView data, bool upToImageData);

    // A 16-bit grey or RGB image whose transparency chunk names the one colour that is fully
    // transparent: the file without that chunk, and the colour (grey: all three the same), absent
    // when the chunk is not one a PNG reader takes (wrong length, or after the image data).
    struct SixteenBitKey {
        QByteArray withoutKey;
        std::optional<std::array<quint16, 3>> key;
    };
    // Absent for every other file.
    static std::optional<SixteenBitKey> separateSixteenBitKey(QByteArrayView data);
};

/*
 * Builds the synthetic bodies of simulated connections, deterministically from the tunnel id.
 * kindOf picks a body kind from the id, body produces the bytes and their content type, and
 * message wraps them in an HTTP header block whose length matches. The gzip and PNG encoders are
 * assembled by hand from qCompress output and the CRC-32 here, so the bytes need no other codec
 * library. The same id and side always yield the same bytes.
 */
#include "tools/enginesim/live/SimBodies.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace zd::enginesim {

namespace {

void appendBigEndian(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLittleEndian(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// qCompress gives a 4-byte length, then a zlib stream: 2 header bytes, raw deflate, Adler-32.
QByteArray zlibStream(const QByteArray& data) {
    // Drops qCompress's length prefix, so the result starts at the 2-byte zlib header.
    return qCompress(data, 6).mid(4);
}

QByteArray pngChunk(const char* type, const QByteArray& payload) {
    QByteArray chunk;
    // A PNG chunk is a big-endian payload length, the 4-byte type, the payload, and a CRC-32 that
    // covers type and payload but not the length.
    appendBigEndian(chunk, quint32(payload.size()));
    const QByteArray typed = QByteArray(type, 4) + payload;
    chunk.append(typed);
    appendBigEndian(chunk, SimBodies::crc32(typed));
    return chunk;
}

// A small deterministic stream for binary bodies.
quint32 nextRandom(quint32& state) {
    // A linear congruential step. The returned upper 24 bits vary more than the low bits do.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

} // namespace

quint32 SimBodies::crc32(const QByteArray& data) {
    // The reflected CRC-32 table with polynomial 0xEDB88320, as gzip and PNG use. As a
    // function-local static it is built once, on first use.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray SimBodies::gzip(const QByteArray& data) {
    const QByteArray stream = zlibStream(data);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10); // no name, no time, Unix
    // Strips the 2-byte zlib header and the 4-byte Adler-32 trailer, leaving the raw deflate data
    // that gzip wraps.
    out.append(stream.mid(2, stream.size() - 6));                    // the raw deflate data
    appendLittleEndian(out, crc32(data));
    // The gzip trailer is the CRC-32 and then the input size modulo 2^32, both little-endian.
    appendLittleEndian(out, quint32(data.size()));
    return out;
}

QByteArray SimBodies::png(int width, int height, quint32 seed) {
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    // Together with width and height this makes the 13-byte IHDR payload.
    header.append("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    QByteArray pixels;
    pixels.reserve((width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        pixels.append('\0'); // no filter
        for (int x = 0; x < width; ++x) {
            // Red rises across a row and green down the columns, reaching 255 at the last pixel.
            // With width 8, x = 7 gives 255. The max keeps a width or height of 1 from dividing by
            // zero.
            pixels.append(char((x * 255) / std::max(1, width - 1)));
            pixels.append(char((y * 255) / std::max(1, height - 1)));
            pixels.append(char(seed & 0xFF));
        }
    }
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    out.append(pngChunk("IHDR", header));
    out.append(pngChunk("IDAT", zlibStream(pixels)));
    out.append(pngChunk("IEND", QByteArray()));
    return out;
}

SimBodyKind SimBodies::kindOf(qint64 tunnelId) {
    // The double modulo keeps negative ids in 0..99, so id -1 gives 99 and is too large.
    const qint64 hundreds = ((tunnelId % 100) + 100) % 100;
    if (hundreds == 99)
        return SimBodyKind::TooLarge;
    // Ids ending in 49 or 99 are decided before the rotation by six. Id 49 is therefore Large,
    // although 49 % 6 picks Json.
    if (hundreds == 49)
        return SimBodyKind::Large;
    static constexpr SimBodyKind turns[] = {SimBodyKind::Text,  SimBodyKind::Json,   SimBodyKind::GzipJson,
                                            SimBodyKind::Image, SimBodyKind::Binary, SimBodyKind::Multipart};
    // Every other id cycles through six kinds by id % 6. Id 12 gives Text and id 14 gives
    // GzipJson.
    return turns[((tunnelId % 6) + 6) % 6];
}

QByteArray SimBodies::body(qint64 tunnelId, bool request, QString* contentType) {
    const QString side = request ? QStringLiteral("request") : QStringLiteral("response");
    QString type;
    QByteArray bytes;
    switch (kindOf(tunnelId)) {
    case SimBodyKind::Text:
        type = QStringLiteral("text/plain; charset=utf-8");
        bytes = QStringLiteral("The %1 of connection %2.\nZeile zwei: grüße.\n").arg(side).arg(tunnelId).toUtf8();
        break;
    case SimBodyKind::Json:
    case SimBodyKind::GzipJson:
        type = QStringLiteral("application/json");
        bytes = QStringLiteral("{\"%1\":%2,\"items\":[1,2,3],\"nested\":{\"ok\":true,\"name\":\"sim\"}}")
                    .arg(side).arg(tunnelId).toUtf8();
        if (kindOf(tunnelId) == SimBodyKind::GzipJson)
            bytes = gzip(bytes);
        break;
    case SimBodyKind::Image:
        type = QStringLiteral("image/png");
        // Image size also comes from the id: id 33 gives 17 by 9 pixels. The blue channel differs
        // between request and response.
        bytes = png(8 + int(tunnelId % 24), 6 + int(tunnelId % 10), quint32(tunnelId) * (request ? 3 : 7));
        break;
    case SimBodyKind::Binary: {
        type = QStringLiteral("application/octet-stream");
        quint32 state = quint32(tunnelId) * 2654435761u + (request ? 1 : 2);
        bytes.resize(256 + tunnelId % 512);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = i < 256 ? char(i) : char(nextRandom(state));
        break;
    }
    case SimBodyKind::Multipart: {
        const QByteArray boundary = "simboundary" + QByteArray::number(tunnelId);
        type = QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary);
        bytes = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n" +
                side.toUtf8() + " " + QByteArray::number(tunnelId) + "\r\n--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"dot.png\"\r\n"
                "Content-Type: image/png\r\n\r\n" +
                png(4, 4, quint32(tunnelId)) + "\r\n--" + boundary + "--\r\n";
        break;
    }
    case SimBodyKind::Large: {
        type = QStringLiteral("text/plain");
        const QByteArray line = QStringLiteral("%1 %2 line of a large body\n").arg(side).arg(tunnelId).toUtf8();
        // Repeats the line enough times and cuts at exactly kLargeBytes.
        bytes = line.repeated(kLargeBytes / line.size() + 1).left(kLargeBytes);
        break;
    }
    case SimBodyKind::TooLarge:
        // A too-large body is empty, with an empty content type.
        break;
    }
    if (contentType)
        *contentType = type;
    return bytes;
}

QByteArray SimBodies::message(qint64 tunnelId, bool request) {
    // A body over the limit yields no message at all, not even headers.
    if (kindOf(tunnelId) == SimBodyKind::TooLarge)
        return QByteArray();
    QString type;
    const QByteArray bytes = body(tunnelId, request, &type);
    QByteArray head = request
        ? "POST /upload/" + QByteArray::number(tunnelId) + " HTTP/1.1\r\nHost: sim.example.com\r\n"
        : QByteArray("HTTP/1.1 200 OK\r\nServer: enginesim\r\n");
    head += "Content-Type: " + type.toLatin1() + "\r\n";
    if (kindOf(tunnelId) == SimBodyKind::GzipJson)
        head += "Content-Encoding: gzip\r\n";
    // Content-Length counts the encoded bytes, so for GzipJson it is the compressed size.
    head += "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n\r\n";
    return head + bytes;
}

} // namespace zd::enginesim

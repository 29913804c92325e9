/*
 * Builds the bodies the simulated engine records for a connection, and their header lines, from
 * the connection id alone, together with the encoders those bodies need. kindOf and requestKindOf
 * map an id to a body kind. body() builds the bytes and content type, while length() and
 * headerLines() give the size without building the two large kinds, so callers can announce a body
 * that is never built. gzip and png wrap the zlib stream that qCompress makes in the gzip and PNG
 * containers, both checked with crc32. Binary bodies and encryptedStream draw from a small stream
 * seeded by the id, so the same id always yields the same bytes.
 */
#include "tools/enginesim/traffic/SimBodies.h"

#include <QtEndian>

#include <algorithm>
#include <array>

namespace zd::enginesim {

namespace {

// Writes the most significant byte first, as PNG chunk lengths, image sizes and CRCs require.
void appendBigEndian(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// Writes the least significant byte first, as the gzip trailer's CRC and size fields require.
void appendLittleEndian(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// qCompress gives a 4-byte length, then a zlib stream: 2 header bytes, raw deflate, Adler-32.
QByteArray zlibStream(const QByteArray& data) {
    return qCompress(data, 6).mid(4);
}

// A PNG chunk is its payload length, the 4-byte type, the payload and a CRC; the CRC covers the
// type and payload but not the length. For example, IEND gives 12 bytes: length 0, the type and a
// 4-byte CRC.
QByteArray pngChunk(const char* type, const QByteArray& payload) {
    QByteArray chunk;
    appendBigEndian(chunk, quint32(payload.size()));
    const QByteArray typed = QByteArray(type, 4) + payload;
    chunk.append(typed);
    appendBigEndian(chunk, SimBodies::crc32(typed));
    return chunk;
}

// A small deterministic stream for binary bodies.
quint32 nextRandom(quint32& state) {
    // Each call advances the caller's state, and only bits 8 and up are returned; callers keep the
    // low byte of that value.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

} // namespace

// A table-driven CRC-32, the checksum that both PNG chunks and the gzip trailer use.
quint32 SimBodies::crc32(const QByteArray& data) {
    // The table is built once, on first use, and is shared by every later call.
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
    // The register starts all ones and is inverted at the end, so an empty input returns 0.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Re-wraps the zlib stream in a gzip container instead of calling a gzip library.
QByteArray SimBodies::gzip(const QByteArray& data) {
    const QByteArray stream = zlibStream(data);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10); // no name, no time, Unix
    // The 2-byte zlib header is dropped from the front and the 4-byte Adler-32 from the end, so
    // stream.size() - 6 bytes of raw deflate remain.
    out.append(stream.mid(2, stream.size() - 6));                    // the raw deflate data
    appendLittleEndian(out, crc32(data));
    // gzip stores the uncompressed size modulo 2^32, which the quint32 cast gives.
    appendLittleEndian(out, quint32(data.size()));
    return out;
}

QByteArray SimBodies::png(int width, int height, quint32 seed) {
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    header.append("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, no interlace
    QByteArray pixels;
    // Each row is one filter byte plus three bytes per pixel.
    pixels.reserve((width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        pixels.append('\0'); // no filter
        for (int x = 0; x < width; ++x) {
            // Red ramps from 0 at the left edge to 255 at the right, and green from top to bottom.
            // For width 8, x = 7 gives 7*255/7 = 255. The std::max keeps a width or height of 1
            // from dividing by zero.
            pixels.append(char((x * 255) / std::max(1, width - 1)));
            pixels.append(char((y * 255) / std::max(1, height - 1)));
            // Blue is the seed's low byte, so images with different seeds differ in colour.
            pixels.append(char(seed & 0xFF));
        }
    }
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    out.append(pngChunk("IHDR", header));
    out.append(pngChunk("IDAT", zlibStream(pixels)));
    out.append(pngChunk("IEND", QByteArray()));
    return out;
}

namespace {

// Where an id falls among the hundred: the shares take the slots counting down from 49 and 99.
bool inShare(qint64 tunnelId, int top, int percent) {
    const qint64 hundreds = ((tunnelId % 100) + 100) % 100;
    const int share = std::clamp(percent, 0, SimBodyShares::kMostPercent);
    return hundreds <= top && hundreds > top - share;
}

// A non-negative remainder even for negative ids: turn(-1, 6) is 5.
qint64 turn(qint64 tunnelId, qint64 count) {
    return ((tunnelId % count) + count) % count;
}

} // namespace

SimBodyKind SimBodies::kindOf(qint64 tunnelId, const SimBodyShares& shares) {
    // TooLarge is tested first, so it decides for the response and, through requestKindOf, for the
    // request too.
    if (inShare(tunnelId, 99, shares.tooLargePercent))
        return SimBodyKind::TooLarge;
    if (inShare(tunnelId, 49, shares.largePercent))
        return SimBodyKind::Large;
    static constexpr SimBodyKind turns[] = {SimBodyKind::Text,  SimBodyKind::Json,   SimBodyKind::GzipJson,
                                            SimBodyKind::Image, SimBodyKind::Binary, SimBodyKind::Multipart};
    // For example, id 7 gives 7 % 6 = 1, Json.
    return turns[turn(tunnelId, 6)];
}

SimBodyKind SimBodies::requestKindOf(qint64 tunnelId, const SimBodyShares& shares) {
    if (kindOf(tunnelId, shares) == SimBodyKind::TooLarge)
        return SimBodyKind::TooLarge;
    static constexpr SimBodyKind turns[] = {SimBodyKind::Json, SimBodyKind::Form, SimBodyKind::Multipart};
    // For example, id 7 gives 7 % 3 = 1, Form. The request kind cycles on its own turn, apart from
    // the response kind.
    return turns[turn(tunnelId, 3)];
}

QByteArray SimBodies::body(qint64 tunnelId, bool request, QString* contentType, const SimBodyShares& shares) {
    const QString side = request ? QStringLiteral("request") : QStringLiteral("response");
    const SimBodyKind kind = request ? requestKindOf(tunnelId, shares) : kindOf(tunnelId, shares);
    QString type;
    QByteArray bytes;
    switch (kind) {
    case SimBodyKind::Text:
        // Plain text, a page and an XML document in turn, so every text filter finds some.
        switch (turn(tunnelId / 6, 3)) {
        case 1:
            type = QStringLiteral("text/plain; charset=utf-8");
            bytes = QStringLiteral("The %1 of connection %2.\nZeile zwei: grüße.\n").arg(side).arg(tunnelId).toUtf8();
            break;
        case 2:
            type = QStringLiteral("text/html; charset=utf-8");
            bytes = QStringLiteral("<!DOCTYPE html>\n<html><head><title>Connection %1</title></head>\n"
                                   "<body><h1>The %2 of connection %1</h1><p>Grüße.</p></body></html>\n")
                        .arg(tunnelId).arg(side).toUtf8();
            break;
        default:
            type = QStringLiteral("application/xml");
            bytes = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<feed id=\"%1\">"
                                   "<entry side=\"%2\">Grüße</entry></feed>\n").arg(tunnelId).arg(side).toUtf8();
            break;
        }
        break;
    case SimBodyKind::Json:
    case SimBodyKind::GzipJson:
        type = QStringLiteral("application/json");
        bytes = QStringLiteral("{\"%1\":%2,\"items\":[1,2,3],\"nested\":{\"ok\":true,\"name\":\"sim\"}}")
                    .arg(side).arg(tunnelId).toUtf8();
        if (kind == SimBodyKind::GzipJson)
            bytes = gzip(bytes);
        break;
    case SimBodyKind::Image:
        type = QStringLiteral("image/png");
        // Image sizes vary with the id: width 8..31, height 6..15. The seed differs per direction.
        bytes = png(8 + int(tunnelId % 24), 6 + int(tunnelId % 10), quint32(tunnelId) * (request ? 3 : 7));
        break;
    case SimBodyKind::Binary: {
        type = QStringLiteral("application/octet-stream");
        // Request and response start from different states, so their bytes after the first 256
        // differ.
        quint32 state = quint32(tunnelId) * 2654435761u + (request ? 1 : 2);
        bytes.resize(256 + tunnelId % 512);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = i < 256 ? char(i) : char(nextRandom(state));
        break;
    }
    case SimBodyKind::Multipart: {
        // The boundary embeds the id, so a body never carries another connection's boundary.
        const QByteArray boundary = "simboundary" + QByteArray::number(tunnelId);
        type = QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary);
        bytes = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n" +
                side.toUtf8() + " " + QByteArray::number(tunnelId) + "\r\n--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"dot.png\"\r\n"
                "Content-Type: image/png\r\n\r\n" +
                png(4, 4, quint32(tunnelId)) + "\r\n--" + boundary + "--\r\n";
        break;
    }
    case SimBodyKind::Form:
        type = QStringLiteral("application/x-www-form-urlencoded");
        bytes = "user=sim+user+" + QByteArray::number(tunnelId) +
                "&email=sim%40example.com&note=Gr%C3%BC%C3%9Fe+aus+der+Simulation&remember=on";
        break;
    case SimBodyKind::Large: {
        type = QStringLiteral("text/plain");
        const QByteArray line = QStringLiteral("%1 %2 line of a large body\n").arg(side).arg(tunnelId).toUtf8();
        // The line is repeated just past the limit and then cut to exactly kLargeBytes. For
        // example, a 40-byte line gives 39322 copies, trimmed to 1572864 bytes.
        bytes = line.repeated(kLargeBytes / line.size() + 1).left(kLargeBytes);
        break;
    }
    case SimBodyKind::TooLarge:
        type = QStringLiteral("application/octet-stream");
        // No bytes are built: only the headers announce this body, and the caller sizes it through
        // length().
        break;
    }
    if (contentType)
        *contentType = type;
    return bytes;
}

qint64 SimBodies::length(qint64 tunnelId, bool request, const SimBodyShares& shares) {
    switch (request ? requestKindOf(tunnelId, shares) : kindOf(tunnelId, shares)) {
    case SimBodyKind::Large: return kLargeBytes;
    // For example, id 99 gives 3145728 + 99 = 3145827, so over-limit bodies differ in size by id.
    case SimBodyKind::TooLarge: return kTooLargeBytes + turn(tunnelId, 4096);
    // The other kinds are small enough to build just for their size. For GzipJson this is the
    // compressed size.
    default: return body(tunnelId, request, nullptr, shares).size();
    }
}

QString SimBodies::headerLines(qint64 tunnelId, bool request, const SimBodyShares& shares, qint64* length) {
    QString type;
    const SimBodyKind kind = request ? requestKindOf(tunnelId, shares) : kindOf(tunnelId, shares);
    // The large kinds' type without building their bytes.
    const QByteArray bytes = kind == SimBodyKind::Large || kind == SimBodyKind::TooLarge
                                 ? QByteArray() : body(tunnelId, request, &type, shares);
    if (kind == SimBodyKind::Large)
        type = QStringLiteral("text/plain");
    else if (kind == SimBodyKind::TooLarge)
        type = QStringLiteral("application/octet-stream");
    QString lines = QStringLiteral("Content-Type: %1\r\n").arg(type);
    if (kind == SimBodyKind::GzipJson)
        lines += QStringLiteral("Content-Encoding: gzip\r\n");
    const qint64 size = bytes.isEmpty() ? SimBodies::length(tunnelId, request, shares) : bytes.size();
    if (length)
        *length = size;
    return lines + QStringLiteral("Content-Length: %1\r\n").arg(size);
}

QByteArray SimBodies::encryptedStream(qint64 tunnelId, bool request) {
    // The seed differs from the Binary body's, and request and response differ too.
    quint32 state = quint32(tunnelId) * 2246822519u + (request ? 11 : 13);
    // Each record is a type byte, two version bytes, a 2-byte big-endian length, and then size
    // drawn bytes.
    const auto record = [&state](char type, int size) {
        QByteArray r;
        r.append(type);
        r.append("\x03\x03", 2);
        r.append(char(size >> 8));
        r.append(char(size & 0xFF));
        for (int i = 0; i < size; ++i)
            r.append(char(nextRandom(state)));
        return r;
    };
    // A handshake record opens the session (a client hello, or the server's hello and
    // certificate), application data follows; a 0xFF keeps the bytes from reading as UTF-8.
    QByteArray out = record('\x16', request ? 512 : 2048);
    // Byte 5 is the first byte after the record's 5-byte header, the handshake message type: 1 for
    // the client's side, 2 for the server's.
    out[5] = request ? '\x01' : '\x02';
    // The application-data payload is 200..999 bytes by id. For example, id 1000 gives 200.
    QByteArray data = record('\x17', 200 + int(turn(tunnelId, 800)));
    data[5] = '\xff';
    return out + data;
}

} // namespace zd::enginesim

#pragma once

#include <QByteArray>
#include <QString>

namespace zd::enginesim {

// What the simulated engine recorded of a connection's request or response body.
enum class SimBodyKind {
    Text,      // text/plain, text/html or application/xml, by the id
    Json,      // application/json
    GzipJson,  // application/json, Content-Encoding: gzip
    Image,     // image/png
    Binary,    // application/octet-stream, bytes of every value
    Multipart, // multipart/form-data with a text field and a file
    Large,     // text/plain of kLargeBytes, still handed over
    TooLarge,  // over the engine's body limit: refused with -9
    Form,      // application/x-www-form-urlencoded (request bodies only)
};

// How many ids in a hundred carry bodies over 1 MiB and over the engine's 2 MiB limit. Large
// bodies go to the ids whose last two digits count down from 49 (49, 48, ...), bodies over the
// limit to those counting down from 99, so the defaults give ids ending in 49 and 99.
struct SimBodyShares {
    static constexpr int kMostPercent = 50;
    int largePercent = 1;
    int tooLargePercent = 1;
};

// The recorded bodies of every connection the simulated engine makes, built on demand from the
// connection id alone, so a test can know a body without asking the engine. The response body
// takes the id's kind; a request that carries a body (POST, PUT, PATCH) takes JSON, a URL-encoded
// form or a multipart form, also by the id. Bodies over the limit are refused in both directions.
class SimBodies {
public:
    // Large bodies, base64-encoded in a reply, stay under the protocol's 4 MiB frame limit.
    static constexpr qsizetype kLargeBytes = 1536 * 1024;
    // What the headers of a body over the limit announce; the engine never hands it over.
    static constexpr qsizetype kTooLargeBytes = 3 * 1024 * 1024;

    // The response body's kind: most ids take Text, Json, GzipJson, Image, Binary and Multipart
    // in turn (id % 6), the shares pick Large and TooLarge.
    static SimBodyKind kindOf(qint64 tunnelId, const SimBodyShares& shares = {});
    // The kind of a request body: Json, Form or Multipart in turn (id % 3), TooLarge with the
    // response.
    static SimBodyKind requestKindOf(qint64 tunnelId, const SimBodyShares& shares = {});

    // The body alone and its content type; empty for TooLarge.
    static QByteArray body(qint64 tunnelId, bool request, QString* contentType = nullptr,
                           const SimBodyShares& shares = {});
    // The headers a server or client sends with that body: its Content-Type, its Content-Length
    // and, for an encoded body only, its Content-Encoding; each line ends in CRLF. `length`, when
    // given, receives the body's length.
    static QString headerLines(qint64 tunnelId, bool request, const SimBodyShares& shares = {},
                               qint64* length = nullptr);
    // The body's length without building a large one.
    static qint64 length(qint64 tunnelId, bool request, const SimBodyShares& shares = {});

    // The bytes of a TLS session the engine relays without decrypting it: handshake and
    // application-data records, no HTTP and no text.
    static QByteArray encryptedStream(qint64 tunnelId, bool request);

    // Pure encoders the bodies are made with.
    static QByteArray gzip(const QByteArray& data);
    static QByteArray png(int width, int height, quint32 seed);
    static quint32 crc32(const QByteArray& data);
};

} // namespace zd::enginesim

#pragma once

#include <QByteArray>
#include <QString>

namespace zd::enginesim {

// What the simulated engine recorded of a connection's request or response.
enum class SimBodyKind {
    Text,      // text/plain
    Json,      // application/json
    GzipJson,  // application/json, Content-Encoding: gzip
    Image,     // image/png
    Binary,    // application/octet-stream, bytes of every value
    Multipart, // multipart/form-data with a text field and a file
    Large,     // text/plain of kLargeBytes, still sent
    TooLarge,  // over the engine's body limit: refused with -9
};

// The recorded messages of every connection the simulated engine makes, built on demand from the
// connection id alone, so a test can know a body without asking the engine. Each is a whole HTTP
// message (head and body), as the engine captures it.
class SimBodies {
public:
    // Large bodies, base64-encoded in a reply, stay under the protocol's 4 MiB frame limit.
    static constexpr qsizetype kLargeBytes = 1536 * 1024;

    // Most connections take the first six kinds in turn; ids ending in 49 are Large, in 99
    // TooLarge.
    static SimBodyKind kindOf(qint64 tunnelId);
    // The captured request or response; empty for TooLarge.
    static QByteArray message(qint64 tunnelId, bool request);
    // The body alone and its content type.
    static QByteArray body(qint64 tunnelId, bool request, QString* contentType = nullptr);

    // Pure encoders the bodies are made with.
    static QByteArray gzip(const QByteArray& data);
    static QByteArray png(int width, int height, quint32 seed);
    static quint32 crc32(const QByteArray& data);
};

} // namespace zd::enginesim

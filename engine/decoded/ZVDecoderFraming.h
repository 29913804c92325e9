#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

// The framing of the decoder service's pipe: each message is a 4-byte big-endian payload length
// followed by that many payload bytes (one CBOR request or reply).

// One framed message.
QByteArray ZVDecoderFrame(const QByteArray& payload);

// The header alone, for writers that send the payload after it without copying it into a frame.
QByteArray ZVDecoderFrameHeader(qsizetype payloadLength);

// Cuts a byte stream into payloads. A frame longer than the reader's limit is not kept: its bytes
// are skipped as they arrive and, once all are gone, it is reported as oversized, so the stream
// stays in step and the caller can answer it.
class ZVDecoderFrameReader {
public:
    static constexpr int kHeaderLength = 4;

    explicit ZVDecoderFrameReader(std::uint32_t maximumPayload) : m_maximum(maximumPayload) {}

    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    void append(const char* bytes, qsizetype length);

    enum class Status { NeedMore, Frame, Oversized };
    struct Next {
        Status status = Status::NeedMore;
        QByteArray payload; // for Frame
        std::uint64_t length = 0; // for Oversized: the declared length
    };
    // The next complete frame, if any; call until it says NeedMore.
    Next next();

    // Bytes received and not yet returned (for a frame being skipped: 0).
    qsizetype buffered() const { return m_buffer.size() - m_offset; }

    // True from the header of an oversized frame until it has been reported: a reader that has
    // no use for staying in step can give up at once instead of reading past it.
    bool isSkipping() const { return m_skipping > 0 || m_reportSkipped; }

private:
    void compact();

    const std::uint32_t m_maximum;
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    std::uint64_t m_skipping = 0;   // bytes of an oversized frame still to drop
    std::uint64_t m_skippedLength = 0;
    bool m_reportSkipped = false;
};

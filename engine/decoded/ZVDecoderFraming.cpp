#include "engine/decoded/ZVDecoderFraming.h"

#include <QtEndian>

#include <algorithm>
#include <utility>

QByteArray ZVDecoderFrameHeader(qsizetype payloadLength)
{
    char header[ZVDecoderFrameReader::kHeaderLength];
    qToBigEndian(std::uint32_t(payloadLength), header);
    return QByteArray(header, sizeof header);
}

QByteArray ZVDecoderFrame(const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(ZVDecoderFrameReader::kHeaderLength + payload.size());
    frame.append(ZVDecoderFrameHeader(payload.size()));
    frame.append(payload);
    return frame;
}

void ZVDecoderFrameReader::append(const char* bytes, qsizetype length)
{
    if (m_skipping > 0) {
        const auto dropped = std::min<std::uint64_t>(m_skipping, std::uint64_t(length));
        m_skipping -= dropped;
        bytes += dropped;
        length -= qsizetype(dropped);
        if (m_skipping == 0)
            m_reportSkipped = true;
    }
    if (length > 0)
        m_buffer.append(bytes, length);
}

ZVDecoderFrameReader::Next ZVDecoderFrameReader::next()
{
    if (m_reportSkipped) {
        m_reportSkipped = false;
        return {Status::Oversized, {}, m_skippedLength};
    }
    if (m_skipping > 0 || buffered() < kHeaderLength) {
        compact();
        return {};
    }
    const auto length = qFromBigEndian<std::uint32_t>(m_buffer.constData() + m_offset);
    if (length > m_maximum) {
        m_offset += kHeaderLength;
        const auto available = std::min<std::uint64_t>(length, std::uint64_t(buffered()));
        m_offset += qsizetype(available);
        m_skipping = length - available;
        m_skippedLength = length;
        compact();
        if (m_skipping == 0)
            return {Status::Oversized, {}, length};
        return {};
    }
    const qsizetype frameEnd = m_offset + kHeaderLength + qsizetype(length);
    if (m_buffer.size() < frameEnd) {
        compact();
        // Room for the whole frame at once: a reply of many megabytes comes a pipe's worth at a
        // time, and a buffer growing by steps would copy all it holds at each step.
        m_buffer.reserve(m_offset + kHeaderLength + qsizetype(length));
        return {};
    }
    Next result{Status::Frame, {}, 0};
    if (frameEnd == m_buffer.size()) {
        // The buffer ends with this frame: hand it over rather than copy it; dropping what comes
        // before the payload only moves the start of the array.
        result.payload = std::exchange(m_buffer, QByteArray());
        result.payload.remove(0, m_offset + kHeaderLength);
        m_offset = 0;
        return result;
    }
    result.payload = m_buffer.mid(m_offset + kHeaderLength, qsizetype(length));
    m_offset = frameEnd;
    return result;
}

void ZVDecoderFrameReader::compact()
{
    // Drop consumed bytes once they dominate, so a long stream of frames neither grows the buffer
    // nor costs a copy per frame.
    if (m_offset > 0 && m_offset >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
}

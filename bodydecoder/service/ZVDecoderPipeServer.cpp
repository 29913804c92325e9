/*
 * Serves requests over a pair of pipe descriptors: bytes read in 64 KiB pieces go to a frame
 * reader, and each frame it yields, or each oversized one reported as absent, goes to the handler,
 * whose reply is written as a length header and payload before more input is read.
 */
#include "bodydecoder/service/ZVDecoderPipeServer.h"

#include "engine/decoded/ZVDecoderFraming.h"

#include <cerrno>
#include <unistd.h>

bool ZVDecoderPipeServer::serve(const Handler& handler)
{
    ZVDecoderFrameReader reader(m_maximum);
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    while (true) {
        const ssize_t got = ::read(m_input, chunk.data(), size_t(chunk.size()));
        // End of input: the other end closed the pipe, the normal way to stop.
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        reader.append(chunk.constData(), qsizetype(got));
        for (auto next = reader.next(); next.status != ZVDecoderFrameReader::Status::NeedMore;
             next = reader.next()) {
            const QByteArray reply = next.status == ZVDecoderFrameReader::Status::Frame
                                         ? handler(&next.payload)
                                         : handler(nullptr);
            next.payload = QByteArray(); // free the request before the next one is read
            if (!writeAll(ZVDecoderFrameHeader(reply.size())) || !writeAll(reply))
                return false;
        }
    }
}

bool ZVDecoderPipeServer::writeAll(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // A write may take fewer bytes than asked, so the rest is written again from where it stopped.
    while (left > 0) {
        const ssize_t written = ::write(m_output, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>

// The service's end of the pipe: reads framed requests from one descriptor, one at a time, and
// writes each answer as a frame to the other before reading the next, so the calls of the one
// connection are handled in order and never overlap.
class ZVDecoderPipeServer {
public:
    // Answers one request payload with one reply payload. A payload over the size limit is handed
    // over as absent (its bytes were skipped), so the handler can still answer it.
    using Handler = std::function<QByteArray(const QByteArray* request)>;

    ZVDecoderPipeServer(int input, int output, std::uint32_t maximumRequest)
        : m_input(input), m_output(output), m_maximum(maximumRequest) {}

    // Serves until the other end closes the pipe (returns true) or a read or write fails
    // (returns false).
    bool serve(const Handler& handler);

private:
    bool writeAll(const QByteArray& bytes);

    int m_input;
    int m_output;
    std::uint32_t m_maximum;
};

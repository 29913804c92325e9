#pragma once

#include "HLIOChannel.h"

#include "platform/Error.h"
#include "platform/Queue.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Malformed frames: a header that is not of version 1, a stream that ends inside a frame.
inline const QString kHLProtocolErrorDomain = QStringLiteral("HLProtocolError");

// One frame header: four unsigned 32-bit fields, big-endian on the wire.
struct HLFrameHeader {
    quint32 version = 0;
    quint32 type = 0; // 0 ends the stream
    quint32 tag = 0;
    quint32 payloadSize = 0;
};

namespace hlframe {
inline constexpr quint32 kVersion = 1;
inline constexpr size_t kHeaderLength = 16;
inline constexpr quint64 kMaxPayloadSize = 4294967295ULL;

QByteArray encodeHeader(quint32 type, quint32 tag, quint32 payloadSize);
// Reads the four fields of exactly 16 bytes; the version is not judged here.
std::optional<HLFrameHeader> decodeHeader(const QByteArray& bytes);
zd::Error incompleteFrameError(size_t expected, size_t received);
zd::Error badVersionError();
} // namespace hlframe

// Turns a connected stream into frames and back: one frame per write, under a write watchdog, and
// a loop that reads headers one after another and leaves reading or skipping each payload to its
// caller. Every handler, watchdog timer and callback runs on the protocol's queue; sends may come
// from any thread.
//
// Payload buffers grow only with bytes actually received, never to a size a header declares, and
// skipped payloads are counted without being kept.
class HLProtocol : public std::enable_shared_from_this<HLProtocol> {
public:
    using WriteCallback = std::function<void(const zd::Error& error)>;
    using HeaderCallback =
        std::function<void(const zd::Error& error, quint32 type, quint32 tag, quint32 payloadSize)>;
    // The payload, or nothing at the end of the stream.
    using PayloadCallback =
        std::function<void(const zd::Error& error, const std::optional<QByteArray>& payload)>;
    using DiscardCallback = std::function<void(const zd::Error& error, bool endOfStream)>;
    using Resume = std::function<void()>;
    using FrameCallback = std::function<void(const zd::Error& error, quint32 type, quint32 tag,
                                             quint32 payloadSize, Resume resume)>;

    // The one protocol of `queue`, made on first use; every later request while it is in use
    // returns the same object.
    static std::shared_ptr<HLProtocol> sharedProtocolForQueue(const zd::QueuePtr& queue);
    // A protocol of its own on `queue` (the main queue when none is given).
    static std::shared_ptr<HLProtocol> create(zd::QueuePtr queue = nullptr);
    virtual ~HLProtocol() = default;
    HLProtocol(const HLProtocol&) = delete;
    HLProtocol& operator=(const HLProtocol&) = delete;

    zd::QueuePtr queue() const;
    // A shared protocol keeps the queue it was made for.
    void setQueue(zd::QueuePtr queue);

    // 1 on the first call; callers choose their own tags, so nothing needs it.
    quint32 newTag();

    QByteArray createFrameHeader(quint32 type, quint32 tag, const std::optional<QByteArray>& payload) const;

    virtual double writeCompletionTimeout() const { return 60.0; }
    virtual double writeNoProgressTimeout() const { return 20.0; }
    // The time-outs in force for given values: a completion time-out that is not above 0, not a
    // number or above 300 becomes 60; a no-progress time-out that is not above 0, not a number or
    // above the completion time-out becomes the smaller of 20 and that.
    static double effectiveWriteCompletionTimeout(double seconds);
    static double effectiveWriteNoProgressTimeout(double seconds, double completionInForce);

    void writeData(const QByteArray& data, const std::shared_ptr<HLIOChannel>& channel,
                   HLIOChannel::WriteHandler handler);
    // The callback runs exactly once, on the protocol's queue. A failed or late write closes the
    // channel, stopping its reads and writes.
    void sendFrame(quint32 type, quint32 tag, const std::optional<QByteArray>& payload,
                   const std::shared_ptr<HLIOChannel>& channel, WriteCallback callback);

    void readFrame(const std::shared_ptr<HLIOChannel>& channel, HeaderCallback callback);
    void readPayload(quint64 size, const std::shared_ptr<HLIOChannel>& channel, PayloadCallback callback);
    void readAndDiscard(quint64 size, const std::shared_ptr<HLIOChannel>& channel,
                        DiscardCallback callback);
    // Reads a header, hands it over with a resume operation and reads the next one when resumed,
    // unless the header was of type 0 (which every error and a clean end also report).
    void readFrames(const std::shared_ptr<HLIOChannel>& channel, FrameCallback onFrame);

protected:
    explicit HLProtocol(zd::QueuePtr queue);

private:
    mutable std::recursive_mutex lock_;
    zd::QueuePtr queue_;
    std::weak_ptr<zd::Queue> sharedQueue_; // a shared protocol does not keep its queue alive
    bool shared_ = false;
    quint32 nextFrameTag_ = 0;
    std::mutex writeOrder_; // the header and payload of one frame go out back to back
};

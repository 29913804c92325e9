/*
 * Turns an HLIOChannel byte stream into frames and back. Each frame is a 16-byte big-endian header
 * (version, type, tag, payload size) followed by its payload. sendFrame starts one
 * HLUSBWriteOperation sized for the whole frame, then issues the header and the payload as two
 * writes under writeOrder_, so one watchdog and one callback cover both. Reads go through
 * readJoined; readFrames loops over readFrame and hands each header and a Resume to the caller,
 * who must consume the payload before resuming. A registry keyed by queue gives each queue one
 * shared protocol without keeping the queue alive.
 */
#include "HLProtocol.h"

#include "HLUSBWriteOperation.h"

#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <map>

namespace {

// Joins the pieces of one read and hands the whole over once the read is done.
void readJoined(const std::shared_ptr<HLIOChannel>& channel, size_t length, const zd::QueuePtr& queue,
                std::function<void(int error, const QByteArray& bytes)> done)
{
    // The buffer is shared so the read handler, called once per delivered piece, appends every
    // piece to the same bytes; it grows only with data actually received.
    auto buffer = std::make_shared<QByteArray>();
    channel->read(length, queue, [buffer, done = std::move(done)](bool finished, const QByteArray& data, int error) {
        buffer->append(data);
        if (finished)
            done(error, *buffer);
    });
}

// An entry of the per-queue registry; both pointers are weak, so the registry keeps neither the
// queue nor its protocol alive.
struct SharedEntry {
    std::weak_ptr<zd::Queue> queue;
    std::weak_ptr<HLProtocol> protocol;
};

std::mutex g_sharedMutex;
// Keyed by the queue's raw address, so a new queue can land on a stale key; sharedProtocolForQueue
// compares the weak queue with the requested one before reusing an entry. Use it only under
// g_sharedMutex.
std::map<const zd::Queue*, SharedEntry>& sharedProtocols()
{
    static std::map<const zd::Queue*, SharedEntry> map;
    return map;
}

} // namespace

// ---- frame headers ----------------------------------------------------------------------------

QByteArray hlframe::encodeHeader(quint32 type, quint32 tag, quint32 payloadSize)
{
    // Example: type 2, tag 7 and size 300 give the bytes 00000001 00000002 00000007 0000012C.
    char h[kHeaderLength];
    qToBigEndian<quint32>(kVersion, h);
    qToBigEndian<quint32>(type, h + 4);
    qToBigEndian<quint32>(tag, h + 8);
    qToBigEndian<quint32>(payloadSize, h + 12);
    return QByteArray(h, sizeof h);
}

std::optional<HLFrameHeader> hlframe::decodeHeader(const QByteArray& bytes)
{
    // Anything but exactly 16 bytes gives no header, including a stream that ends partway through
    // one; readFrame reports that as an incomplete frame.
    if (size_t(bytes.size()) != kHeaderLength)
        return std::nullopt;
    const char* h = bytes.constData();
    return HLFrameHeader{qFromBigEndian<quint32>(h), qFromBigEndian<quint32>(h + 4),
                         qFromBigEndian<quint32>(h + 8), qFromBigEndian<quint32>(h + 12)};
}

zd::Error hlframe::incompleteFrameError(size_t expected, size_t received)
{
    return zd::Error(kHLProtocolErrorDomain, 0,
                     QStringLiteral("Incomplete frame data: expected %1 bytes, received %2")
                         .arg(expected)
                         .arg(received));
}

zd::Error hlframe::badVersionError() { return zd::Error(kHLProtocolErrorDomain, 0, QString()); }

// ---- the protocol object ------------------------------------------------------------------------

HLProtocol::HLProtocol(zd::QueuePtr queue) : queue_(std::move(queue)) {}

std::shared_ptr<HLProtocol> HLProtocol::create(zd::QueuePtr queue)
{
    // A null queue falls back to the main queue, so a protocol made here never starts with a null
    // queue_.
    return std::shared_ptr<HLProtocol>(new HLProtocol(queue ? std::move(queue) : zd::Queue::main()));
}

std::shared_ptr<HLProtocol> HLProtocol::sharedProtocolForQueue(const zd::QueuePtr& queue)
{
    if (!queue)
        return nullptr;
    std::lock_guard lock(g_sharedMutex);
    auto& map = sharedProtocols();
    // Pruning on every lookup keeps the map from growing with entries for queues that have been
    // destroyed.
    for (auto it = map.begin(); it != map.end();) // entries of queues that went away
        it = it->second.queue.expired() ? map.erase(it) : std::next(it);
    SharedEntry& entry = map[queue.get()];
    // Both tests are needed: the protocol may outlive its queue, and the address may now belong to
    // a different queue.
    if (auto existing = entry.protocol.lock(); existing && entry.queue.lock() == queue)
        return existing;
    // The queue and its protocol would otherwise hold each other: the protocol holds it weakly.
    std::shared_ptr<HLProtocol> made(new HLProtocol(nullptr));
    made->sharedQueue_ = queue;
    made->shared_ = true;
    entry = SharedEntry{queue, made};
    return made;
}

zd::QueuePtr HLProtocol::queue() const
{
    std::lock_guard lock(lock_);
    // For a shared protocol this is null once its queue has been destroyed.
    return shared_ ? sharedQueue_.lock() : queue_;
}

void HLProtocol::setQueue(zd::QueuePtr queue)
{
    std::lock_guard lock(lock_);
    if (!shared_)
        queue_ = std::move(queue);
}

quint32 HLProtocol::newTag()
{
    std::lock_guard lock(lock_);
    // Unsigned arithmetic wraps this to 0 after UINT32_MAX calls.
    return ++nextFrameTag_;
}

QByteArray HLProtocol::createFrameHeader(quint32 type, quint32 tag,
                                         const std::optional<QByteArray>& payload) const
{
    // An absent payload and an empty one both give size 0.
    const quint64 size = payload ? quint64(payload->size()) : 0;
    Q_ASSERT_X(size <= hlframe::kMaxPayloadSize, "HLProtocol::createFrameHeader", "payloadSize <= UINT32_MAX");
    return hlframe::encodeHeader(type, tag, quint32(size));
}

double HLProtocol::effectiveWriteCompletionTimeout(double seconds)
{
    // Examples: 0 or 400 become 60, and 45 stays 45.
    return (seconds > 0 && seconds <= 300) ? seconds : 60.0; // NaN fails both tests
}

double HLProtocol::effectiveWriteNoProgressTimeout(double seconds, double completionInForce)
{
    // Example: 30 against a completion time-out of 15 becomes min(20, 15) = 15, while 10 stays 10.
    return (seconds > 0 && seconds <= completionInForce) ? seconds : std::min(20.0, completionInForce);
}

// ---- writing ------------------------------------------------------------------------------------

void HLProtocol::writeData(const QByteArray& data, const std::shared_ptr<HLIOChannel>& channel,
                           HLIOChannel::WriteHandler handler)
{
    channel->write(data, queue(), std::move(handler));
}

void HLProtocol::sendFrame(quint32 type, quint32 tag, const std::optional<QByteArray>& payload,
                           const std::shared_ptr<HLIOChannel>& channel, WriteCallback callback)
{
    const QByteArray header = createFrameHeader(type, tag, payload);
    // An empty payload sends the header alone, with size 0 and a single write.
    const bool withPayload = payload && !payload->isEmpty();
    const quint64 payloadSize = withPayload ? quint64(payload->size()) : 0;
    const double completion = effectiveWriteCompletionTimeout(writeCompletionTimeout());
    const double noProgress = effectiveWriteNoProgressTimeout(writeNoProgressTimeout(), completion);
    // The operation expects the whole frame; a 300-byte payload gives 16 + 300 = 316 bytes.
    auto op = HLUSBWriteOperation::create(channel, queue(), header.size() + payloadSize, completion,
                                          noProgress, std::move(callback), QStringLiteral("Frame"));
    // Started before either write is issued, so its timers cover both writes.
    op->start();
    // The payload goes out as its own write, so its bytes are never copied; the header's
    // progress is counted against the whole frame and only the payload's end finishes it.
    HLIOChannel::WriteHandler headerHandler = [op, withPayload, payloadSize](bool done, size_t remaining, int error) {
        if (!withPayload) {
            op->handleWriteDone(done, remaining, error);
            return;
        }
        // With a payload, the header's write completing does not end the frame. It counts as done
        // only if it failed or left bytes unsent. Its remaining count adds payloadSize, so
        // progress is measured against the whole frame. Example: 8 header bytes still unsent with
        // a 300-byte payload report 308.
        op->handleWriteDone(done && (error != 0 || remaining > 0), remaining + payloadSize, error);
    };
    // Held across both writeData calls so that another thread's frame cannot be queued between
    // this header and its payload. It orders only the issuing of writes, not their completion.
    std::lock_guard order(writeOrder_);
    writeData(header, channel, std::move(headerHandler));
    if (withPayload)
        writeData(*payload, channel, [op](bool done, size_t remaining, int error) {
            op->handleWriteDone(done, remaining, error);
        });
}

// ---- reading ------------------------------------------------------------------------------------

void HLProtocol::readFrame(const std::shared_ptr<HLIOChannel>& channel, HeaderCallback callback)
{
    readJoined(channel, hlframe::kHeaderLength, queue(), [callback = std::move(callback)](int error, const QByteArray& bytes) {
        if (error != 0) {
            // Every failure reports type 0, so readFrames stops rather than resuming.
            callback(zd::Error::posix(error), 0, 0, 0);
            return;
        }
        if (bytes.isEmpty()) {
            callback(zd::Error(), 0, 0, 0); // a clean end reads as type 0
            return;
        }
        const std::optional<HLFrameHeader> header = hlframe::decodeHeader(bytes);
        if (!header) {
            // Between 1 and 15 bytes means the stream ended inside a header.
            callback(hlframe::incompleteFrameError(hlframe::kHeaderLength, size_t(bytes.size())), 0, 0, 0);
            return;
        }
        if (header->version != hlframe::kVersion) {
            callback(hlframe::badVersionError(), 0, 0, 0);
            return;
        }
        callback(zd::Error(), header->type, header->tag, header->payloadSize);
    });
}

void HLProtocol::readPayload(quint64 size, const std::shared_ptr<HLIOChannel>& channel,
                             PayloadCallback callback)
{
    readJoined(channel, size_t(size), queue(), [size, callback = std::move(callback)](int error, const QByteArray& bytes) {
        // An empty result without error means the stream ended before the payload and gives
        // nullopt. A short result is an incomplete frame. Only exactly `size` bytes are handed
        // over.
        if (error != 0)
            callback(zd::Error::posix(error), std::nullopt);
        else if (bytes.isEmpty())
            callback(zd::Error(), std::nullopt);
        else if (quint64(bytes.size()) != size)
            callback(hlframe::incompleteFrameError(size_t(size), size_t(bytes.size())), std::nullopt);
        else
            callback(zd::Error(), bytes);
    });
}

void HLProtocol::readAndDiscard(quint64 size, const std::shared_ptr<HLIOChannel>& channel,
                                DiscardCallback callback)
{
    // Counts bytes instead of keeping them, so skipping a large payload uses no buffer.
    struct Count {
        quint64 bytes = 0;
        bool overflow = false;
    };
    auto count = std::make_shared<Count>();
    channel->read(size_t(size), queue(), [size, count, callback = std::move(callback)](bool done, const QByteArray& data, int error) {
        const quint64 n = quint64(data.size());
        // An unsigned sum that ends up below the old total has wrapped; it is flagged rather than
        // stored.
        if (count->bytes + n < count->bytes)
            count->overflow = true;
        else
            count->bytes += n;
        if (!done)
            return;
        // Overflow replaces any error the channel reported.
        if (count->overflow)
            error = EOVERFLOW;
        if (error != 0)
            callback(zd::Error::posix(error), false);
        else if (count->bytes == 0)
            callback(zd::Error(), true);
        else if (count->bytes == size)
            callback(zd::Error(), false);
        else
            callback(hlframe::incompleteFrameError(size_t(size), size_t(count->bytes)), false);
    });
}

void HLProtocol::readFrames(const std::shared_ptr<HLIOChannel>& channel, FrameCallback onFrame)
{
    // The pending read must not keep the stream alive: its owner closing it is what ends a loop.
    const std::weak_ptr<HLIOChannel> weakChannel = channel;
    // `self` keeps the protocol alive while a header read is pending, so a loop may be the
    // protocol's only owner.
    auto self = shared_from_this();
    readFrame(channel, [self, weakChannel, onFrame](const zd::Error& error, quint32 type, quint32 tag, quint32 size) {
        // Each call to resume starts one more readFrame. It does nothing after type 0, and the
        // loop ends quietly once the channel is gone.
        Resume resume = [self, weakChannel, onFrame, type] {
            if (type == 0)
                return;
            if (auto c = weakChannel.lock())
                self->readFrames(c, onFrame);
        };
        // onFrame must read or discard payloadSize bytes before resuming; otherwise the next
        // header read would start inside the payload.
        onFrame(error, type, tag, size, std::move(resume));
    });
}

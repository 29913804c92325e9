// Packets in and out of a multiplexer channel: reading and dispatching packets, building and
// writing them under the write limits.
#include "HLUSBChannel.h"

#include "HLPropertyList.h"
#include "HLUSBWriteOperation.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Protocol field of every packet this channel writes through sendPacket; a received packet with
// any other value here is rejected as "Unexpected packet protocol".
constexpr quint32 kProtocolPlist = 1;
// Message type for XML property-list packets; a received packet of any other type is rejected.
constexpr quint32 kMessagePlist = 8;

// Every malformed-stream error shares code 1 in the hub domain, so only the text tells them apart.
zd::Error hubError(const char* text)
{
    return zd::Error(kHLUSBHubErrorDomain, 1, QString::fromLatin1(text));
}

// Reported when the stream ends cleanly before a read got all the bytes it asked for.
zd::Error unexpectedEnd()
{
    return zd::Error::posix(ECONNRESET, QStringLiteral("Unexpected end of usbmuxd stream"));
}

} // namespace

// Starts one packet read, but only when something wants packets (auto-read after listen, or at
// least one request waiting for its reply), the channel is open and no read is already running.
// The read's callback comes back here, so packets are read one after another until nothing waits.
// The broadcast handler is copied under the lock and used for the whole read.
void HLUSBChannel::setNeedsReadingPacket()
{
    BroadcastHandler handler;
    {
        std::lock_guard lock(lock_);
        // isReadingPackets_ keeps at most one read in flight; two reads at once would split one
        // packet's bytes between them.
        if (!(autoReadPackets_ || !responseQueue_.empty()) || isClosed_ || !channel_
            || isReadingPackets_)
            return;
        isReadingPackets_ = true;
        handler = broadcastHandler_;
    }
    scheduleReadPacketWithBroadcastHandler(std::move(handler));
}

// Reads one packet and routes it: a non-zero tag goes to the request registered under it, and a
// reply with no waiter is dropped. Tag 0 goes to the broadcast handler. On success it asks for the
// next packet. On any failure it turns auto-read off, fails the request for that tag, and stops
// the channel.
void HLUSBChannel::scheduleReadPacketWithBroadcastHandler(BroadcastHandler handler)
{
    std::weak_ptr<HLUSBChannel> weak = weak_from_this();
    scheduleReadPacketWithCallback([weak, handler = std::move(handler)](
                                       const zd::Error& error,
                                       const std::optional<QVariantMap>& packet, quint32 tag) {
        auto self = weak.lock();
        if (!self)
            return;
        // The request is taken before the error check so it hears a failure too. Errors found
        // before the header was complete carry tag 0 and fail no request.
        RequestCallback waiting = tag != 0 ? self->takeRequest(tag) : nullptr;
        if (error.isNull()) {
            if (tag != 0) {
                if (waiting)
                    waiting(zd::Error(), packet);
            } else if (handler) {
                handler(*packet);
            }
            self->setNeedsReadingPacket();
            return;
        }
        {
            // With auto-read off and the handler gone, setNeedsReadingPacket will not start
            // another read for broadcasts.
            std::lock_guard lock(self->lock_);
            self->autoReadPackets_ = false;
            self->broadcastHandler_ = nullptr;
        }
        if (waiting)
            waiting(error, std::nullopt);
        self->stop();
    });
}

void HLUSBChannel::scheduleReadPacketWithCallback(PacketCallback callback)
{
    // A null callback counts as giving up on reading, so the channel is stopped instead.
    if (!callback) {
        {
            std::lock_guard lock(lock_);
            autoReadPackets_ = false;
            broadcastHandler_ = nullptr;
        }
        stop();
        return;
    }
    std::weak_ptr<HLUSBChannel> weak = weak_from_this();
    // The outcome of this read: the read flag goes down before the callback hears of it.
    auto finish = [weak, callback](const zd::Error& error, const std::optional<QVariantMap>& packet,
                                   quint32 tag) {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->lock_);
            self->isReadingPackets_ = false;
        }
        callback(error, packet, tag);
    };
    // One buffer collects the whole packet, the 4 length bytes first and then the rest, so the
    // header offsets below count from the packet's start.
    auto buffer = std::make_shared<QByteArray>();
    readInto(buffer, 4, [weak, buffer, finish](const zd::Error& error, const QByteArray&) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!error.isNull()) {
            finish(error, std::nullopt, 0);
            return;
        }
        // The length counts the 16-byte header. A 200-byte plist arrives with length 216; after
        // the first 4 bytes, 212 more are read.
        const quint32 length = qFromLittleEndian<quint32>(buffer->constData());
        if (length < kHeaderLength) {
            finish(hubError("Received a packet smaller than the usbmux header"), std::nullopt, 0);
            return;
        }
        // Checked before reserve, so a bogus length cannot demand more than 16 MiB.
        if (length > kMaxPacketLength) {
            finish(hubError("Received a packet that exceeds the usbmux size limit"), std::nullopt, 0);
            return;
        }
        try {
            // Reserving the whole packet keeps appends from reallocating; an allocation failure is
            // reported as ENOMEM.
            buffer->reserve(qsizetype(length));
        } catch (const std::bad_alloc&) {
            finish(zd::Error::posix(ENOMEM), std::nullopt, 0);
            return;
        }
        self->readInto(buffer, length - 4, [buffer, finish](const zd::Error& error, const QByteArray&) {
            if (!error.isNull()) {
                finish(error, std::nullopt, 0);
                return;
            }
            const char* bytes = buffer->constData();
            const quint32 length = qFromLittleEndian<quint32>(bytes);
            const quint32 protocol = qFromLittleEndian<quint32>(bytes + 4);
            const quint32 type = qFromLittleEndian<quint32>(bytes + 8);
            const quint32 tag = qFromLittleEndian<quint32>(bytes + 12);
            if (protocol != kProtocolPlist) {
                finish(hubError("Unexpected packet protocol"), std::nullopt, tag);
                return;
            }
            if (type != kMessagePlist) {
                finish(hubError("Unexpected packet type"), std::nullopt, tag);
                return;
            }
            // A packet that is only a header has no payload to parse, so it is refused as a
            // non-dictionary.
            if (length == kHeaderLength) {
                finish(hubError("Expected a dictionary plist payload"), std::nullopt, tag);
                return;
            }
            zd::Error parseError;
            const auto root = hlplist::parse(bytes + kHeaderLength, length - kHeaderLength, &parseError);
            if (!root) {
                finish(parseError, std::nullopt, tag);
                return;
            }
            // Only a dictionary is a valid reply or broadcast; arrays or scalars are refused with
            // the packet's tag.
            if (root->typeId() != QMetaType::QVariantMap) {
                finish(hubError("Expected a dictionary plist payload"), std::nullopt, tag);
                return;
            }
            finish(zd::Error(), root->toMap(), tag);
        });
    });
}

// Hands the callback the collected bytes, which may be partial if the read failed. A null callback
// means nothing is read.
void HLUSBChannel::readFromOffset(qint64, size_t length, ReadCallback callback)
{
    if (!callback)
        return;
    auto buffer = std::make_shared<QByteArray>();
    readInto(buffer, length, [buffer, callback](const zd::Error& error, const QByteArray&) {
        callback(error, *buffer);
    });
}

// Appends exactly `length` bytes of the stream to `buffer`, gathering partial deliveries, and
// completes once; the bytes are in `buffer`, not in the callback's data.
void HLUSBChannel::readInto(std::shared_ptr<QByteArray> buffer, size_t length, ReadCallback callback)
{
    // The channel and queue are copied under the lock, and the read is started without holding it.
    std::shared_ptr<HLIOChannel> io;
    zd::QueuePtr queue;
    {
        std::lock_guard lock(lock_);
        io = channel_;
        queue = queue_;
    }
    // With no I/O channel this fails at once, on the caller's thread.
    if (!io) {
        callback(zd::Error::posix(ENOTCONN), QByteArray());
        return;
    }
    // The target size counts bytes already in the buffer. For example, 4 length bytes plus a
    // request for 212 gives 216. A done report with no error but a shorter buffer means the stream
    // ended.
    const qsizetype wanted = buffer->size() + qsizetype(length);
    io->read(length, queue, [buffer, wanted, callback](bool done, const QByteArray& data, int error) {
        buffer->append(data);
        if (!done)
            return;
        if (error != 0)
            callback(zd::Error::posix(error), QByteArray());
        else if (buffer->size() < wanted)
            callback(unexpectedEnd(), QByteArray());
        else
            callback(zd::Error(), QByteArray());
    });
}

void HLUSBChannel::sendPacket(const QVariantMap& packet, quint32 tag, ErrorCallback callback)
{
    // A value that cannot be serialized yields a write-invalid error, and nothing is sent.
    const auto xml = hlplist::toXml(packet);
    if (!xml) {
        if (callback)
            callback(zd::Error(hlplist::kErrorDomain, hlplist::kWriteInvalidError,
                               QStringLiteral("The value cannot be written as a property list.")));
        return;
    }
    sendPacketOfType(kMessagePlist, kProtocolPlist, tag, *xml, std::move(callback));
}

void HLUSBChannel::sendPacketOfType(quint32 type, quint32 protocol, quint32 tag,
                                    const std::optional<QByteArray>& payload,
                                    ErrorCallback callback)
{
    // The payload limit is 16 MiB minus the header, so the length field never exceeds what the
    // reader accepts. An absent payload sends a header-only packet.
    const qsizetype payloadLength = payload ? payload->size() : 0;
    if (payloadLength > kMaxPayloadLength) {
        if (callback)
            callback(zd::Error::posix(EOVERFLOW));
        return;
    }
    QByteArray packet;
    try {
        packet.resize(kHeaderLength + payloadLength);
    } catch (const std::bad_alloc&) {
        if (callback)
            callback(zd::Error::posix(ENOMEM));
        return;
    }
    char* bytes = packet.data();
    // The length covers the header. A 100-byte payload writes 116.
    qToLittleEndian<quint32>(quint32(kHeaderLength + payloadLength), bytes);
    qToLittleEndian<quint32>(protocol, bytes + 4);
    qToLittleEndian<quint32>(type, bytes + 8);
    qToLittleEndian<quint32>(tag, bytes + 12);
    if (payloadLength > 0)
        std::memcpy(bytes + kHeaderLength, payload->constData(), size_t(payloadLength));
    sendDispatchData(packet, std::move(callback));
}

void HLUSBChannel::sendData(const QByteArray& data, ErrorCallback callback)
{
    sendDispatchData(data, std::move(callback));
}

// Admission happens under the lock. A closed channel gets ENOTCONN, 64 writes in flight get
// EAGAIN, and bytes past 32 MiB in flight get ENOBUFS. Refusals call back at once on the caller's
// thread. An admitted write reserves its size under a fresh identifier until its completion runs.
void HLUSBChannel::sendDispatchData(const std::optional<QByteArray>& data, ErrorCallback callback)
{
    const quint64 size = data ? quint64(data->size()) : 0;
    zd::Error refusal;
    std::shared_ptr<HLIOChannel> io;
    zd::QueuePtr queue;
    quint64 generation = 0;
    quint64 identifier = 0;
    {
        std::lock_guard lock(lock_);
        // The remaining room saturates at 0 and never wraps.
        const quint64 left = pendingWriteOperationBytes_ >= kMaxBytesInFlight
            ? 0 : kMaxBytesInFlight - pendingWriteOperationBytes_;
        if (isClosed_ || !channel_ || !queue_) {
            refusal = zd::Error::posix(ENOTCONN);
        } else if (pendingWriteOperationCount_ >= kMaxWritesInFlight) {
            refusal = zd::Error::posix(EAGAIN);
        } else if (size > left) {
            refusal = zd::Error::posix(ENOBUFS);
        } else {
            io = channel_;
            queue = queue_;
            generation = writeGeneration_;
            // The identifier skips 0 when it wraps.
            nextWriteIdentifier_ = writeIdentifierAfter(nextWriteIdentifier_);
            identifier = nextWriteIdentifier_;
            pendingWriteReservations_[identifier] = size;
            ++pendingWriteOperationCount_;
            pendingWriteOperationBytes_ += size;
            if (callback)
                pendingWriteCallbacks_[identifier] = callback;
        }
    }
    if (!refusal.isNull()) {
        if (callback)
            callback(refusal);
        return;
    }
    std::weak_ptr<HLUSBChannel> weak = weak_from_this();
    // Kept only for comparison, to tell whether channel_ was replaced; it is never dereferenced.
    const HLIOChannel* written = io.get();
    // Releases this write's reservation and count once, since erasing the entries guards against a
    // second run. It then calls the stored callback, but not if the write generation moved or the
    // I/O channel was replaced meanwhile.
    auto completion = [weak, identifier, generation, written](const zd::Error& error) {
        auto self = weak.lock();
        if (!self)
            return;
        ErrorCallback kept;
        {
            std::lock_guard lock(self->lock_);
            auto reservation = self->pendingWriteReservations_.find(identifier);
            if (reservation != self->pendingWriteReservations_.end()) {
                if (self->pendingWriteOperationCount_ > 0)
                    --self->pendingWriteOperationCount_;
                // min keeps the byte total from going below zero.
                self->pendingWriteOperationBytes_ -=
                    std::min(self->pendingWriteOperationBytes_, reservation->second);
                self->pendingWriteReservations_.erase(reservation);
            }
            auto it = self->pendingWriteCallbacks_.find(identifier);
            if (it != self->pendingWriteCallbacks_.end()) {
                kept = std::move(it->second);
                self->pendingWriteCallbacks_.erase(it);
            }
            if (self->writeGeneration_ != generation || self->channel_.get() != written)
                kept = nullptr;
        }
        if (kept)
            kept(error);
    };
    // The no-progress time-out is derived against the completion time-out actually in force.
    const double completionTimeout = effectiveWriteCompletionTimeout(writeCompletionTimeout());
    auto operation = HLUSBWriteOperation::create(
        io, queue, size, completionTimeout,
        effectiveWriteNoProgressTimeout(writeNoProgressTimeout(), completionTimeout),
        std::move(completion));
    // Started before the write is queued, so its timing covers the whole write.
    operation->start();
    // Each progress report from the I/O channel goes to the operation, which runs the completion
    // above. An absent payload writes an empty array.
    writeData(data.value_or(QByteArray()), io,
              [operation](bool done, size_t remaining, int error) {
                  operation->handleWriteDone(done, remaining, error);
              });
}

// Writes on the channel chosen at admission rather than on channel_, with handlers on the current
// queue_.
void HLUSBChannel::writeData(const QByteArray& data, const std::shared_ptr<HLIOChannel>& channel,
                             HLIOChannel::WriteHandler handler)
{
    zd::QueuePtr queue;
    {
        std::lock_guard lock(lock_);
        queue = queue_;
    }
    channel->write(data, queue, std::move(handler));
}

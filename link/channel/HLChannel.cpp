/*
 * Runs one framed connection over an I/O stream obtained from a USB hub, with all state guarded by
 * lock_. connectToPort starts an attempt stamped with a connection generation, and the hub's start
 * and end callbacks act only while that generation is still current, so late callbacks from
 * superseded attempts do nothing. Once connected, the protocol reads frames one at a time: the
 * delegate may accept or refuse each one, and the next frame is read only after resume().
 * sendFrame bounds in-flight writes by count and bytes. Closing bumps both generations and fails
 * every pending write callback.
 */
#include "HLChannel.h"

#include "HLUSBHub.h"
#include "HLUSBWriteOperation.h"

#include <cerrno>

// ---- delegate defaults and payloads -------------------------------------------------------------

bool HLChannelDelegate::ioFrameChannelShouldAcceptFrame(const std::shared_ptr<HLChannel>&, quint32,
                                                        quint32, quint32)
{
    // With no override, every frame is accepted, so its payload is read and delivered.
    return true;
}

void HLChannelDelegate::ioFrameChannelDidEnd(const std::shared_ptr<HLChannel>&, const zd::Error&) {}

void HLChannelDelegate::ioFrameChannelDidAcceptConnection(const std::shared_ptr<HLChannel>&,
                                                          const std::shared_ptr<HLChannel>&,
                                                          const HLAddress&)
{
}

QString HLData::description() const
{
    // Shows the object's address in hex and the payload length.
    return QStringLiteral("<HLData: %1 (%2 bytes)>")
        .arg(quintptr(this), 0, 16)
        .arg(length());
}

// ---- making and configuring ---------------------------------------------------------------------

std::shared_ptr<HLChannel> HLChannel::channelWithDelegate(std::shared_ptr<HLChannelDelegate> delegate)
{
    // A null protocol makes create fall back to the main queue's shared protocol.
    return create(nullptr, std::move(delegate));
}

std::shared_ptr<HLChannel> HLChannel::create(std::shared_ptr<HLProtocol> protocol,
                                             std::shared_ptr<HLChannelDelegate> delegate)
{
    std::shared_ptr<HLChannel> channel(new HLChannel);
    channel->protocol_ = protocol ? std::move(protocol) : HLProtocol::sharedProtocolForQueue(zd::Queue::main());
    channel->delegate_ = std::move(delegate);
    return channel;
}

HLChannel::~HLChannel()
{
    // Nothing may read on for a channel that is gone; nobody is told.
    if (dispatchObj_channel_)
        dispatchObj_channel_->close(true);
    dispatchObj_channel_.reset();
    dispatchObj_source_.reset(); // stops the listener (see the IPv4 part)
}

zd::Error HLChannel::cancelledWriteError()
{
    // This ECANCELED error also reports writes failed by a close and attempts that were
    // superseded.
    return zd::Error::posix(ECANCELED, QStringLiteral("Channel write was cancelled"));
}

std::shared_ptr<HLChannelDelegate> HLChannel::delegate() const
{
    std::lock_guard lock(lock_);
    return delegate_;
}

void HLChannel::setDelegate(std::shared_ptr<HLChannelDelegate> delegate)
{
    std::shared_ptr<HLChannelDelegate> old;
    {
        std::lock_guard lock(lock_);
        // The swap happens under the lock; the previous delegate is released only when `old`
        // leaves scope.
        old = std::exchange(delegate_, std::move(delegate));
    }
    // `old` may be what holds the caller: it goes here, outside the lock.
}

std::shared_ptr<HLProtocol> HLChannel::protocol() const
{
    std::lock_guard lock(lock_);
    return protocol_;
}

void HLChannel::setProtocol(std::shared_ptr<HLProtocol> protocol)
{
    std::lock_guard lock(lock_);
    protocol_ = std::move(protocol);
}

QVariant HLChannel::userInfo() const
{
    std::lock_guard lock(lock_);
    return userInfo_;
}

void HLChannel::setUserInfo(const QVariant& userInfo)
{
    std::lock_guard lock(lock_);
    userInfo_ = userInfo;
}

bool HLChannel::isConnected() const
{
    std::lock_guard lock(lock_);
    // A connection still being set up also counts as connected.
    return connState_ == kConnStateConnecting || connState_ == kConnStateConnected;
}

bool HLChannel::isListening() const
{
    std::lock_guard lock(lock_);
    return connState_ == kConnStateListening;
}

quint8 HLChannel::connState() const
{
    std::lock_guard lock(lock_);
    return connState_;
}

void HLChannel::setDispatchChannel(std::shared_ptr<HLIOChannel> channel)
{
    std::lock_guard lock(lock_);
    setDispatchChannelLocked(std::move(channel));
}

void HLChannel::setDispatchChannelLocked(std::shared_ptr<HLIOChannel> channel)
{
    // Only legal while not listening; a listening channel keeps its source instead.
    Q_ASSERT_X(connState_ == kConnStateConnecting || connState_ == kConnStateConnected || connState_ == kConnStateNone,
               "HLChannel::setDispatchChannel",
               "connState_ == kConnStateConnecting || connState_ == kConnStateConnected || connState_ == kConnStateNone");
    dispatchObj_channel_ = std::move(channel);
    // The state drops to none only when neither a stream nor a listen source remains.
    if (!dispatchObj_channel_ && !dispatchObj_source_)
        connState_ = kConnStateNone;
}

void HLChannel::setConnState(quint8 state)
{
    std::lock_guard lock(lock_);
    connState_ = state;
}

QString HLChannel::description() const
{
    std::lock_guard lock(lock_);
    static const char* const words[] = {"closed", "connecting", "connected", "listening"};
    // Masking with 3 keeps the index inside the four words for any state value.
    QString text = QStringLiteral("<HLChannel: %1 (%2)").arg(quintptr(this), 0, 16).arg(QLatin1String(words[connState_ & 3]));
    if (userInfo_.isValid())
        text += QLatin1Char(' ') + userInfo_.toString();
    return text + QLatin1Char('>');
}

// ---- connecting through the hub -----------------------------------------------------------------

bool HLChannel::beginAttempt(Attempt& attempt)
{
    std::lock_guard lock(lock_);
    // Only an idle channel may start an attempt; a second connect while connecting, connected or
    // listening is refused.
    if (connState_ != kConnStateNone)
        return false;
    connState_ = kConnStateConnecting;
    // The new generation identifies this attempt; every hub callback compares against it.
    attempt.generation = ++connectionGeneration_;
    explicitlyClosedConnectionGeneration_ = 0;
    return true;
}

void HLChannel::connectToPort(qint32 port, const std::shared_ptr<HLUSBHub>& hub, qint64 deviceID,
                              Callback callback)
{
    Q_ASSERT_X(protocol(), "HLChannel::connectToPort", "protocol_ != NULL");
    auto attempt = std::make_shared<Attempt>();
    // With no hub or a busy channel, the callback gets EPERM at once and the hub is never asked.
    if (!hub || !beginAttempt(*attempt)) {
        if (callback)
            callback(zd::Error::posix(EPERM));
        return;
    }
    // Weak captures keep pending hub callbacks from holding the channel; a stream delivered after
    // the channel is gone is closed.
    const std::weak_ptr<HLChannel> weak = weak_from_this();
    hub->connectToDevice(
        deviceID, port,
        [weak, attempt, callback](const zd::Error& error, std::shared_ptr<HLIOChannel> stream) {
            if (auto self = weak.lock())
                self->handleStart(attempt, error, std::move(stream), callback);
            else if (stream)
                stream->close(true);
        },
        [weak, attempt](const zd::Error& error) {
            if (auto self = weak.lock())
                self->handleEnd(attempt, error);
        });
}

void HLChannel::handleStart(const std::shared_ptr<Attempt>& attempt, const zd::Error& error,
                            std::shared_ptr<HLIOChannel> stream, const Callback& callback)
{
    const quint64 g = attempt->generation;
    auto finish = [&callback](const zd::Error& outcome) {
        if (callback)
            callback(outcome);
    };
    // On a hub error, the channel is reset only if this attempt is still current; the generation
    // bump makes its later end callback return early. A superseded attempt reports cancellation
    // instead of the hub's error.
    if (!error.isNull()) {
        zd::Error outcome = cancelledWriteError();
        {
            std::lock_guard lock(lock_);
            if (connectionGeneration_ == g && connState_ == kConnStateConnecting) {
                connState_ = kConnStateNone;
                ++connectionGeneration_;
                explicitlyClosedConnectionGeneration_ = 0;
                outcome = error;
            }
        }
        if (stream)
            stream->close(true);
        finish(outcome);
        return;
    }
    bool current = false;
    {
        std::lock_guard lock(lock_);
        current = connectionGeneration_ == g && connState_ == kConnStateConnecting;
        // Records the stream so handleEnd can later drop it, but only while it is still the
        // dispatch channel.
        if (current && stream)
            attempt->delivered = stream;
    }
    if (!current || !stream) {
        if (stream)
            stream->close(true);
        // A current attempt that got no stream and no error reports EIO.
        finish(current ? zd::Error::posix(EIO) : cancelledWriteError());
        return;
    }
    zd::Error startError;
    // Checks the generation and the connecting state again, because the lock was released above;
    // on success it installs the stream and marks it connected.
    startReadingFromConnectedChannel(stream, g, &startError);
    bool ok = false;
    {
        std::lock_guard lock(lock_);
        // A close may run between the start and this check; the stream is kept only if it is still
        // installed and connected for this generation.
        ok = connectionGeneration_ == g && dispatchObj_channel_ == stream && connState_ == kConnStateConnected;
    }
    if (!ok) {
        stream->close(true);
        finish(cancelledWriteError());
        return;
    }
    finish(startError);
}

void HLChannel::handleEnd(const std::shared_ptr<Attempt>& attempt, const zd::Error& hubError)
{
    const quint64 g = attempt->generation;
    std::shared_ptr<HLChannelDelegate> delegate;
    zd::Error taken;
    {
        std::lock_guard lock(lock_);
        // closeWithFlags records the old generation and adds one. Example: for an attempt with
        // g=5, close sets the explicit generation to 5 and the generation to 6, so this end still
        // runs once. Clearing it below makes any repeat end return.
        const bool closedExplicitly = explicitlyClosedConnectionGeneration_ == g &&
                                      connectionGeneration_ == g + 1 && connState_ == kConnStateNone;
        if (connectionGeneration_ != g && !closedExplicitly)
            return;
        // Drops the dispatch channel only when it is this attempt's own stream.
        if (auto delivered = attempt->delivered.lock(); delivered && delivered == dispatchObj_channel_)
            dispatchObj_channel_.reset();
        connState_ = kConnStateNone;
        if (connectionGeneration_ == g)
            ++connectionGeneration_;
        explicitlyClosedConnectionGeneration_ = 0;
        delegate = delegate_;
        // Takes any error stored by closeWithFlags, so it is reported once.
        taken = std::exchange(endError_, zd::Error());
    }
    // The hub's error wins over a stored one, and pending writes fail with whichever is set, or
    // with ECANCELED.
    const zd::Error endError = !hubError.isNull() ? hubError : taken;
    failPendingWritesWithError(endError.isNull() ? cancelledWriteError() : endError);
    if (delegate)
        delegate->ioFrameChannelDidEnd(shared_from_this(), endError);
}

// ---- reading ------------------------------------------------------------------------------------

bool HLChannel::startReadingFromConnectedChannel(const std::shared_ptr<HLIOChannel>& channel,
                                                 quint64 connectionGeneration, zd::Error* error)
{
    std::lock_guard lock(lock_);
    if (connectionGeneration_ != connectionGeneration || connState_ != kConnStateConnecting) {
        if (error)
            *error = cancelledWriteError();
        return false;
    }
    return startReadingFromConnectedChannel(channel, error);
}

bool HLChannel::startReadingFromConnectedChannel(const std::shared_ptr<HLIOChannel>& channel, zd::Error* error)
{
    std::lock_guard lock(lock_);
    // A listening channel cannot read as a connection: it gets EPERM.
    if (connState_ == kConnStateListening) {
        if (error)
            *error = zd::Error::posix(EPERM);
        return false;
    }
    // Installing a different stream closes the one it replaces.
    if (channel != dispatchObj_channel_) {
        if (dispatchObj_channel_)
            dispatchObj_channel_->close(true);
        dispatchObj_channel_ = channel;
    }
    connState_ = kConnStateConnected;
    const std::weak_ptr<HLChannel> weak = weak_from_this();
    const std::weak_ptr<HLIOChannel> weakStream = channel;
    // Called once per frame header, with resume to ask for the next. A stream that is gone ends
    // reading silently; a stream that outlived its channel is closed.
    protocol_->readFrames(channel, [weak, weakStream](const zd::Error& e, quint32 type, quint32 tag,
                                                      quint32 size, HLProtocol::Resume resume) {
        auto stream = weakStream.lock();
        if (!stream)
            return;
        auto self = weak.lock();
        if (!self) {
            stream->close(true);
            return;
        }
        self->onFrame(stream, e, type, tag, size, resume);
    });
    return true;
}

bool HLChannel::endCheck(const std::shared_ptr<HLIOChannel>& stream, const zd::Error& error, bool endOfStream)
{
    // An error closes with stop and stores the error for the end report; end of stream closes
    // without either. True means reading must stop.
    if (!error.isNull()) {
        closeWithFlags(true, stream, error);
        return true;
    }
    if (endOfStream) {
        closeWithFlags(false, stream, zd::Error());
        return true;
    }
    return false;
}

namespace {

// Whether a payload read ends for a channel and stream that are both still there; a stream that
// outlived its channel is closed.
bool bothAlive(const std::shared_ptr<HLChannel>& self, const std::shared_ptr<HLIOChannel>& stream)
{
    if (self && stream)
        return true;
    if (stream)
        stream->close(true);
    return false;
}

} // namespace

void HLChannel::onFrame(const std::shared_ptr<HLIOChannel>& stream, const zd::Error& error, quint32 type,
                        quint32 tag, quint32 size, const HLProtocol::Resume& resume)
{
    // A frame of type 0 is taken as end of stream.
    if (endCheck(stream, error, type == 0))
        return;
    bool current = false;
    std::shared_ptr<HLChannelDelegate> delegate;
    std::shared_ptr<HLProtocol> protocol;
    {
        std::lock_guard lock(lock_);
        // Frames from a stream that is no longer the dispatch channel are not shown to the
        // delegate; their payload is discarded.
        current = dispatchObj_channel_ == stream;
        if (current)
            delegate = delegate_;
        protocol = protocol_;
    }
    auto self = shared_from_this();
    // With no delegate, every current frame counts as accepted, though nothing is delivered.
    const bool accepted = current && (!delegate || delegate->ioFrameChannelShouldAcceptFrame(self, type, tag, size));
    const std::weak_ptr<HLChannel> weak = self;
    const std::weak_ptr<HLIOChannel> weakStream = stream;
    // The payload is delivered, and resume is called only after the delegate has returned. A read
    // error or a missing payload ends the channel instead. The delegate is the one captured when
    // the header arrived.
    if (size > 0 && accepted) {
        protocol->readPayload(size, stream, [weak, weakStream, delegate, type, tag, resume](
                                                const zd::Error& e, const std::optional<QByteArray>& payload) {
            auto self = weak.lock();
            auto stream = weakStream.lock();
            if (!bothAlive(self, stream))
                return;
            if (self->endCheck(stream, e, !payload))
                return;
            if (delegate)
                delegate->ioFrameChannelDidReceiveFrame(self, type, tag, std::make_shared<HLData>(*payload));
            resume();
        });
        return;
    }
    if (size > 0) {
        // A refused payload is still consumed, so the next header starts after its bytes.
        protocol->readAndDiscard(size, stream, [weak, weakStream, resume](const zd::Error& e, bool endOfStream) {
            auto self = weak.lock();
            auto stream = weakStream.lock();
            if (!bothAlive(self, stream))
                return;
            if (!self->endCheck(stream, e, endOfStream))
                resume();
        });
        return;
    }
    // A frame with no payload is delivered with null data.
    if (accepted && delegate)
        delegate->ioFrameChannelDidReceiveFrame(self, type, tag, nullptr);
    resume();
}

// ---- sending ------------------------------------------------------------------------------------

void HLChannel::sendFrame(quint32 type, quint32 tag, const std::optional<QByteArray>& payload, Callback callback)
{
    const quint64 payloadSize = payload ? quint64(payload->size()) : 0;
    // The reservation counts the header too: the payload size plus kHeaderLength.
    const quint64 frameSize = payloadSize + hlframe::kHeaderLength;
    zd::Error refusal;
    quint64 identifier = 0;
    quint64 writeGeneration = 0;
    std::shared_ptr<HLIOChannel> stream;
    std::shared_ptr<HLProtocol> protocol;
    // An oversize payload is refused before the lock is taken.
    if (payloadSize > hlframe::kMaxPayloadSize) {
        refusal = zd::Error::posix(EOVERFLOW);
    } else {
        std::lock_guard lock(lock_);
        // Room is clamped at zero. Example: if 990 bytes of a 1000-byte limit are pending, room is
        // 10, and a 20-byte frame gets ENOBUFS.
        const quint64 room = pendingWriteOperationBytes_ >= kMaxPendingBytes ? 0 : kMaxPendingBytes - pendingWriteOperationBytes_;
        // The checks run in order: no usable stream gives EPERM, too many writes gives EAGAIN, too
        // little room gives ENOBUFS. A refused frame reserves nothing.
        if ((connState_ != kConnStateConnecting && connState_ != kConnStateConnected) || !dispatchObj_channel_) {
            refusal = zd::Error::posix(EPERM);
        } else if (pendingWriteOperationCount_ >= kMaxPendingWrites) {
            refusal = zd::Error::posix(EAGAIN);
        } else if (frameSize > room) {
            refusal = zd::Error::posix(ENOBUFS);
        } else {
            identifier = HLUSBChannel::writeIdentifierAfter(nextWriteIdentifier_);
            nextWriteIdentifier_ = identifier;
            // Each write's reservation is keyed by its identifier, so its completion releases
            // exactly what it reserved.
            pendingWriteReservations_[identifier] = frameSize;
            ++pendingWriteOperationCount_;
            pendingWriteOperationBytes_ += frameSize;
            if (callback)
                pendingWriteCallbacks_[identifier] = callback;
            // Snapshots taken under the lock, so the completion can tell whether a close or
            // another stream came in between.
            writeGeneration = writeGeneration_;
            stream = dispatchObj_channel_;
            protocol = protocol_;
        }
    }
    if (!refusal.isNull()) {
        if (callback)
            callback(refusal);
        return;
    }
    const std::weak_ptr<HLChannel> weak = weak_from_this();
    const std::weak_ptr<HLIOChannel> noted = stream;
    protocol->sendFrame(type, tag, payload, stream, [weak, identifier, writeGeneration, noted](const zd::Error& error) {
        auto self = weak.lock();
        if (!self)
            return;
        Callback callback;
        {
            std::lock_guard lock(self->lock_);
            if (auto it = self->pendingWriteReservations_.find(identifier); it != self->pendingWriteReservations_.end()) {
                // Releases the reservation even after a close, since failing pending writes leaves
                // reservations alone. Both counters are clamped at zero.
                self->pendingWriteOperationCount_ -= std::min<quint64>(self->pendingWriteOperationCount_, 1);
                self->pendingWriteOperationBytes_ -= std::min(self->pendingWriteOperationBytes_, it->second);
                self->pendingWriteReservations_.erase(it);
            }
            if (auto it = self->pendingWriteCallbacks_.find(identifier); it != self->pendingWriteCallbacks_.end()) {
                callback = std::move(it->second);
                self->pendingWriteCallbacks_.erase(it);
            }
            // The callback is suppressed when a close or end changed writeGeneration_, or when the
            // channel now writes to another stream.
            if (self->writeGeneration_ != writeGeneration || self->dispatchObj_channel_ != noted.lock())
                callback = nullptr;
        }
        if (callback)
            callback(error);
    });
}

void HLChannel::failPendingWritesWithError(const zd::Error& error)
{
    std::map<quint64, Callback> callbacks;
    {
        std::lock_guard lock(lock_);
        // The bump makes completions that are already in flight drop their callbacks.
        ++writeGeneration_;
        callbacks.swap(pendingWriteCallbacks_);
    }
    // Callbacks run outside the lock, so they may call back into the channel.
    for (auto& [identifier, callback] : callbacks)
        if (callback)
            callback(error);
}

// ---- closing ------------------------------------------------------------------------------------

void HLChannel::close() { closeWithFlags(true, nullptr, zd::Error()); }

// close() passes true to the stream's close; cancel() passes false.
void HLChannel::cancel() { closeWithFlags(false, nullptr, zd::Error()); }

// A non-null `expected` acts only on that stream, when it is current, and never closes a listener.
// Returns false when there was nothing to close.
bool HLChannel::closeWithFlags(bool stop, const std::shared_ptr<HLIOChannel>& expected, const zd::Error& endError)
{
    std::shared_ptr<HLIOChannel> stream;
    std::shared_ptr<ListenSource> source;
    {
        std::lock_guard lock(lock_);
        if (connState_ == kConnStateConnecting || connState_ == kConnStateConnected) {
            if (expected && expected != dispatchObj_channel_)
                return false;
            // Marks this generation as closed on purpose, so the hub's end callback for it still
            // notifies the delegate once.
            explicitlyClosedConnectionGeneration_ = connectionGeneration_;
            ++connectionGeneration_;
            // Kept for handleEnd; pending writes still fail with ECANCELED here.
            if (!endError.isNull())
                endError_ = endError;
            stream = std::move(dispatchObj_channel_);
            dispatchObj_channel_.reset();
        } else if (connState_ == kConnStateListening && !expected) {
            source = std::move(dispatchObj_source_);
            dispatchObj_source_.reset();
            explicitlyClosedConnectionGeneration_ = connectionGeneration_;
            ++connectionGeneration_;
        } else {
            return false;
        }
        connState_ = kConnStateNone;
    }
    // The stream is closed after the lock is released.
    if (stream)
        stream->close(stop);
    source.reset(); // the listener stops when its source goes
    failPendingWritesWithError(cancelledWriteError());
    return true;
}

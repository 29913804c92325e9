/*
 * Talks to the hub daemon over a Unix-domain stream socket. openOnQueue connects with a bounded
 * wait, wraps the descriptor in an HLIOChannel and records it. Requests are property-list
 * dictionaries sent with a fresh tag, and their callbacks wait in responseQueue_. A send failure,
 * the timeout or the channel's end removes a callback; whichever removes it first calls it. stop
 * and cancel close the I/O channel. Its end handler closes the descriptor, and
 * channelDidCloseWithError fails every waiting request and write. State shared between threads
 * sits under lock_, and the callbacks here are called only after it is released.
 */
#include "HLUSBChannel.h"

#include "HLPropertyList.h"
#include "HLUSBWriteOperation.h"

#include "platform/Clock.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::mutex g_pathMutex;
// Guarded by g_pathMutex; setSocketPathForTesting may replace it, and each open reads the value
// current at that time.
QByteArray g_socketPath = QByteArrayLiteral("/var/run/usbmuxd");

// The program's name and version, as the daemon's log shows them; read once.
struct ProgramIdentity {
    QString name;
    QString version;
};

const ProgramIdentity& programIdentity()
{
    // Built once, on first use, and thread-safe as a function-local static; later changes to the
    // application's name or version are not picked up.
    static const ProgramIdentity identity = [] {
        ProgramIdentity id;
        id.name = QCoreApplication::applicationName();
        id.version = QCoreApplication::applicationVersion();
        return id;
    }();
    return identity;
}

// The text for a result code the hub sends back in place of 0 (done).
QString hubResultMessage(quint32 code)
{
    // Any code without text here, such as 4 or 5, gets the generic message.
    switch (code) {
    case 1:
        return QStringLiteral("illegal command");
    case 2:
        return QStringLiteral("unknown device");
    case 3:
        return QStringLiteral("connection refused");
    case 6:
        return QStringLiteral("invalid version");
    default:
        return QStringLiteral("Unspecified error");
    }
}

} // namespace

std::shared_ptr<HLUSBChannel> HLUSBChannel::create()
{
    return std::shared_ptr<HLUSBChannel>(new HLUSBChannel);
}

QByteArray HLUSBChannel::socketPath()
{
    std::lock_guard lock(g_pathMutex);
    return g_socketPath;
}

void HLUSBChannel::setSocketPathForTesting(const QByteArray& path)
{
    std::lock_guard lock(g_pathMutex);
    g_socketPath = path;
}

QVariantMap HLUSBChannel::packetDictionary(const QString& type,
                                           const std::optional<QVariantMap>& payload)
{
    // The caller's keys are kept, but MessageType, ProgName and ClientVersionString overwrite keys
    // of the same name.
    QVariantMap packet = payload.value_or(QVariantMap());
    packet.insert(QStringLiteral("MessageType"), type);
    const ProgramIdentity& id = programIdentity();
    // The version is sent only together with a name.
    if (!id.name.isEmpty()) {
        packet.insert(QStringLiteral("ProgName"), id.name);
        if (!id.version.isEmpty())
            packet.insert(QStringLiteral("ClientVersionString"), id.version);
    }
    return packet;
}

bool HLUSBChannel::errorFromPlistResponse(const QVariant& reply, zd::Error* error)
{
    // An error that is already set is left as it is and the reply is not examined; listen relies
    // on this to keep a transport error instead of a reply code.
    if (error && !error->isNull())
        return false;
    zd::Error outcome;
    if (reply.typeId() != QMetaType::QVariantMap) {
        outcome = zd::Error(kHLUSBHubErrorDomain, 1,
                            QStringLiteral("Expected a dictionary plist response"));
    } else {
        const QVariant number = reply.toMap().value(QStringLiteral("Number"));
        // A dictionary without a numeric Number gives code 0 in the hub domain with an empty
        // message, and still returns false.
        if (!hlplist::isNumber(number)) {
            outcome = zd::Error(kHLUSBHubErrorDomain, 0, QString());
        } else {
            // Examples: Number 3 gives "connection refused"; a real 2.9 gives 2, "unknown device";
            // 2^32 keeps only its low bits, reads as 0 and counts as success.
            const quint32 code = hlplist::low32Bits(number);
            if (code == 0)
                return true;
            outcome = zd::Error(kHLUSBHubErrorDomain, code, hubResultMessage(code));
        }
    }
    if (error)
        *error = outcome;
    return false;
}

double HLUSBChannel::effectiveConnectTimeout(double s)
{
    // Examples: 0, NaN or 45 become 5, while 10 stays 10.
    return s > 0 && s <= 30 ? s : 5;
}

double HLUSBChannel::effectiveWriteCompletionTimeout(double s)
{
    return s > 0 && s <= 120 ? s : 15;
}

double HLUSBChannel::effectiveWriteNoProgressTimeout(double s, double completionInForce)
{
    // Example: 8 against a completion time-out of 6 becomes min(5, 6) = 5.
    return s > 0 && s <= completionInForce ? s : std::min(5.0, completionInForce);
}

quint32 HLUSBChannel::tagAfter(quint32 tag)
{
    // Tag 0 is never produced; after UINT32_MAX comes 1.
    return tag == UINT32_MAX ? 1 : tag + 1;
}

quint64 HLUSBChannel::writeIdentifierAfter(quint64 identifier)
{
    return identifier == UINT64_MAX ? 1 : identifier + 1;
}

quint32 HLUSBChannel::nextPacketTag()
{
    std::lock_guard lock(lock_);
    // Advanced under lock_, so concurrent requests get distinct tags.
    nextPacketTag_ = tagAfter(nextPacketTag_);
    return nextPacketTag_;
}

int HLUSBChannel::connectSocket(int fd, const sockaddr* address, socklen_t length)
{
    return ::connect(fd, address, length);
}

int HLUSBChannel::waitForSocket(int fd, int timeoutMilliseconds)
{
    pollfd p{fd, POLLOUT, 0};
    // Greater than 0 when writable, 0 when the wait expires, and -1 with errno set on failure.
    return ::poll(&p, 1, timeoutMilliseconds);
}

int HLUSBChannel::pendingConnectErrorForSocket(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    // If getsockopt itself fails, its errno is returned as though it were the connect error.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

int HLUSBChannel::connectWithTimeout(int fd, const sockaddr* address, socklen_t length)
{
    if (connectSocket(fd, address, length) == 0)
        return 0;
    int error = errno;
    // Any other error is final; these three mean the connect may still complete.
    if (error != EAGAIN && error != EINPROGRESS && error != EALREADY)
        return error;
    const double deadline = HLUSBWriteOperation::monotonicNow() + effectiveConnectTimeout(connectTimeout());
    for (;;) {
        const double remaining = deadline - HLUSBWriteOperation::monotonicNow();
        if (remaining <= 0)
            return ETIMEDOUT;
        // The deadline counts scaled seconds; poll waits real milliseconds.
        const double product = remaining * zd::timeScale() * 1000;
        // Example: 2.5 s left at scale 1 gives 2500 ms. A remainder of 0.0002 s rounds up to 1 ms,
        // because 0 would make poll return at once and read as a timeout. Capping at INT_MAX keeps
        // the conversion in range.
        const int waitMs = product >= 2147483647.0 ? 2147483647 : std::max(1, int(product));
        const int ready = waitForSocket(fd, waitMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Reached only when poll's own wait expires before the socket becomes writable.
        if (ready == 0)
            return ETIMEDOUT;
        if (const int pending = pendingConnectErrorForSocket(fd))
            return pending;
        // A Unix-domain socket here answers EAGAIN when the daemon's backlog is full, without a
        // connection under way, and then polls writable at once: ask again, which either
        // connects or reports that the socket already is connected.
        if (connectSocket(fd, address, length) == 0 || errno == EISCONN)
            return 0;
        // A retry still under way sleeps up to 10 ms before looping, so an immediately writable
        // socket does not spin.
        error = errno;
        if (error != EAGAIN && error != EINPROGRESS && error != EALREADY)
            return error;
        ::poll(nullptr, 0, std::min(waitMs, 10));
    }
}

bool HLUSBChannel::openOnQueue(zd::QueuePtr queue, zd::Error* error, ErrorCallback onEnd)
{
    Q_ASSERT_X(queue, "HLUSBChannel::openOnQueue", "queue != nil");
    {
        std::lock_guard lock(lock_);
        Q_ASSERT_X(!channel_, "HLUSBChannel::openOnQueue", "channel_ == nil");
        if (!queue || channel_) { // preconditions; only reached with assertions compiled out
            if (error)
                *error = zd::Error::posix(EINVAL);
            return false;
        }
        // Recorded before connecting; it stays set if the open then fails.
        queue_ = queue;
    }
    // Closes the descriptor if one was opened, and maps an errno of 0 to ECONNREFUSED so a failure
    // never reports a null error.
    auto fail = [error](int fd, int number) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = zd::Error::posix(number != 0 ? number : ECONNREFUSED);
        return false;
    };

    // Linux has no SO_NOSIGPIPE: the I/O channel sends with MSG_NOSIGNAL instead.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(-1, errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = socketPath();
    // sun_path needs room for a terminating zero, which the zeroed address supplies, so the path
    // must be strictly shorter than the field.
    if (size_t(path.size()) >= sizeof address.sun_path)
        return fail(fd, ENAMETOOLONG);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    // The socket is non-blocking only during the connect, so the wait can be bounded; the original
    // flags are restored afterwards.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return fail(fd, errno);
    if (const int number = connectWithTimeout(fd, reinterpret_cast<const sockaddr*>(&address),
                                              sizeof address))
        return fail(fd, number);
    if (::fcntl(fd, F_SETFL, flags) < 0)
        return fail(fd, errno);

    // Weak, so the I/O channel's end handler does not keep this object alive.
    std::weak_ptr<HLUSBChannel> weak = weak_from_this();
    // Sole owner of closing `fd` once the stream exists. onEnd gets a null error on a clean end,
    // while channelDidCloseWithError turns that into ECANCELED for waiting callers.
    auto endHandler = [weak, fd, onEnd = std::move(onEnd)](int number) {
        ::close(fd);
        const zd::Error error = number != 0 ? zd::Error::posix(number) : zd::Error();
        if (auto self = weak.lock())
            self->channelDidCloseWithError(error);
        if (onEnd)
            onEnd(error);
    };
    auto io = HLIOChannel::createStream(fd, queue, std::move(endHandler));
    // No stream means the end handler will never run, so the descriptor is closed here; errno is
    // read first because close may change it.
    if (!io) {
        const int number = errno;
        ::close(fd);
        if (error)
            *error = zd::Error::posix(number != 0 ? number : ENOMEM);
        return false;
    }
    io->setLowWater(kLowWater);
    std::lock_guard lock(lock_);
    channel_ = std::move(io);
    isClosed_ = false;
    ++writeGeneration_;
    return true;
}

HLUSBChannel::RequestCallback HLUSBChannel::takeRequest(quint32 tag)
{
    std::lock_guard lock(lock_);
    // Whichever path takes the callback first runs it; later paths find nothing, so each callback
    // runs at most once.
    auto it = responseQueue_.find(tag);
    if (it == responseQueue_.end())
        return nullptr;
    RequestCallback callback = std::move(it->second);
    responseQueue_.erase(it);
    return callback;
}

void HLUSBChannel::sendRequest(const QVariantMap& request, RequestCallback callback)
{
    // Without a callback nothing is sent and no tag is used.
    if (!callback)
        return;
    // The tag is drawn before the checks, so a refused request still uses one up.
    const quint32 tag = nextPacketTag();
    zd::Error refusal;
    zd::QueuePtr queue;
    {
        std::lock_guard lock(lock_);
        if (isClosed_ || !channel_)
            refusal = zd::Error::posix(ENOTCONN);
        else if (qsizetype(responseQueue_.size()) >= kMaxWaitingRequests)
            refusal = zd::Error::posix(EAGAIN);
        else
            responseQueue_[tag] = callback;
        // Copied even on refusal; the timeout below uses it, falling back to the main queue when
        // none was recorded.
        queue = queue_;
    }
    if (!refusal.isNull()) {
        callback(refusal, std::nullopt);
        return;
    }
    std::weak_ptr<HLUSBChannel> weak = weak_from_this();
    // A successful send does nothing here because the reply is still awaited; on failure the
    // waiting callback is removed and called.
    sendPacket(request, tag, [weak, tag](const zd::Error& error) {
        if (error.isNull())
            return;
        auto self = weak.lock();
        if (!self)
            return;
        if (RequestCallback waiting = self->takeRequest(tag))
            waiting(error, std::nullopt);
    });
    setNeedsReadingPacket();
    (queue ? queue : zd::Queue::main())->after(zd::secondsToDuration(requestTimeout()), [weak, tag] {
        auto self = weak.lock();
        if (!self)
            return;
        RequestCallback waiting = self->takeRequest(tag);
        if (!waiting)
            return;
        waiting(zd::Error::posix(ETIMEDOUT), std::nullopt);
        self->stop();
    });
}

void HLUSBChannel::listen(BroadcastHandler handler, ErrorCallback completion)
{
    {
        std::lock_guard lock(lock_);
        // Set before the Listen request is sent, so packets arriving after its reply are read and
        // handed to the handler.
        autoReadPackets_ = true;
        broadcastHandler_ = std::move(handler);
    }
    setNeedsReadingPacket();
    sendRequest(packetDictionary(QStringLiteral("Listen"), std::nullopt),
                [completion = std::move(completion)](const zd::Error& error,
                                                     const std::optional<QVariantMap>& reply) {
                    zd::Error outcome = error;
                    // A transport error is kept. Without one, the reply is judged, and a missing
                    // reply gives "Expected a dictionary plist response".
                    errorFromPlistResponse(reply ? QVariant(*reply) : QVariant(), &outcome);
                    if (completion)
                        completion(outcome);
                });
}

void HLUSBChannel::closeChannel(bool stopNow)
{
    std::shared_ptr<HLIOChannel> io;
    {
        std::lock_guard lock(lock_);
        // Set first, so sendRequest refuses new requests with ENOTCONN while the channel is
        // closing.
        isClosed_ = true;
        io = channel_;
    }
    failPendingWritesWithError(zd::Error::posix(ECANCELED));
    if (io)
        io->close(stopNow);
}

void HLUSBChannel::stop() { closeChannel(true); }

void HLUSBChannel::cancel() { closeChannel(false); }

void HLUSBChannel::failPendingWritesWithError(const zd::Error& error)
{
    std::map<quint64, ErrorCallback> callbacks;
    {
        std::lock_guard lock(lock_);
        ++writeGeneration_;
        // Callbacks are taken out under the lock and called after it is released, so a callback
        // may call back into this object.
        callbacks.swap(pendingWriteCallbacks_);
    }
    for (auto& [identifier, callback] : callbacks)
        callback(error);
}

void HLUSBChannel::channelDidCloseWithError(const zd::Error& given)
{
    // A clean end reaches waiting requests and writes as ECANCELED.
    const zd::Error error = given.isNull() ? zd::Error::posix(ECANCELED) : given;
    std::map<quint32, RequestCallback> requests;
    {
        std::lock_guard lock(lock_);
        isClosed_ = true;
        autoReadPackets_ = false;
        // Cleared so that no broadcast is delivered after the channel ends.
        broadcastHandler_ = nullptr;
        requests.swap(responseQueue_);
    }
    failPendingWritesWithError(error);
    for (auto& [tag, callback] : requests)
        callback(error, std::nullopt);
}

std::shared_ptr<HLIOChannel> HLUSBChannel::dispatchChannel() const
{
    std::lock_guard lock(lock_);
    return channel_;
}

int HLUSBChannel::fileDescriptor() const
{
    std::lock_guard lock(lock_);
    // -1 when no channel has been opened.
    return channel_ ? channel_->descriptor() : -1;
}

bool HLUSBChannel::valid() const
{
    std::lock_guard lock(lock_);
    // Needs a channel that has been opened and not closed since.
    return channel_ && !isClosed_;
}

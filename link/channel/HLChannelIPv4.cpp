// Frame channels over TCP on IPv4: a connect to an address and a listener whose accepted
// connections become channels of their own.
#include "HLChannel.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Accepts only the dotted-quad text that inet_pton takes for AF_INET. Anything else, such as a
// host name or an IPv6 address, gives nullopt, which callers report as EINVAL.
std::optional<in_addr> parseIPv4(const QString& text)
{
    in_addr address{};
    if (::inet_pton(AF_INET, text.toLatin1().constData(), &address) != 1)
        return std::nullopt;
    return address;
}

// INET_ADDRSTRLEN holds the longest IPv4 text with its terminator. The port is turned from network
// to host order, so a peer on port 5000 reads 5000 here.
HLAddress addressOf(const sockaddr_in& in)
{
    char name[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in.sin_addr, name, sizeof name);
    return HLAddress{QString::fromLatin1(name), ntohs(in.sin_port)};
}

} // namespace

// The accepting side of a listening socket: a thread of its own waits for connections and hands
// each to the channel on its protocol's queue. Letting the source go stops the thread, which then
// closes the socket.
struct HLChannel::ListenSource {
    // Kept apart from ListenSource so the detached thread can go on holding the descriptors and
    // the flag after the source itself is gone; the thread closes both descriptors as it leaves.
    struct Shared {
        int listenFd = -1;
        int wakeFd = -1;
        // Atomic because the thread reads it without any lock, both in its loop condition and
        // right after each poll.
        std::atomic<bool> stopped{false};
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    // The flag is set before the wake-up, so the thread, once its poll returns, always sees it and
    // leaves its loop. The eventfd write's result is ignored.
    ~ListenSource()
    {
        shared->stopped = true;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(shared->wakeFd, &one, sizeof one);
    }

    // Blocks in poll with no timeout on the listening socket and the wake eventfd. The channel is
    // held only weakly, so a listener whose channel has gone has each accepted descriptor closed
    // on the queue instead of kept open.
    static void run(const std::shared_ptr<Shared>& s, const zd::QueuePtr& queue, const std::weak_ptr<HLChannel>& weak)
    {
        while (!s->stopped) {
            pollfd fds[2] = {{s->listenFd, POLLIN, 0}, {s->wakeFd, POLLIN, 0}};
            // A signal (EINTR) just polls again; any other poll failure ends the loop, which
            // closes both descriptors.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            // A wake-up alone, or a stop, goes back to the loop condition, which ends the loop
            // once stopped is set.
            if (s->stopped || !(fds[0].revents & POLLIN))
                continue;
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd = ::accept4(s->listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            // A failed accept, such as a peer that reset before it was taken, is skipped and
            // waiting resumes.
            if (fd < 0)
                continue;
            const HLAddress address = addressOf(peer);
            queue->async([weak, fd, address] {
                if (auto self = weak.lock())
                    self->acceptIncomingConnection(fd, address);
                else
                    ::close(fd);
            });
        }
        ::close(s->listenFd);
        ::close(s->wakeFd);
    }
};

// The end handler closes the socket before it tells the channel, held weakly, that this attempt's
// connection ended; passing the attempt ties that end to the generation it began under.
std::shared_ptr<HLIOChannel> HLChannel::streamForSocket(int fd, const std::shared_ptr<Attempt>& attempt, zd::Error* error)
{
    const std::weak_ptr<HLChannel> weak = weak_from_this();
    auto stream = HLIOChannel::createStream(fd, protocol()->queue(), [weak, attempt, fd](int) {
        ::close(fd);
        if (auto self = weak.lock())
            self->handleEnd(attempt, zd::Error());
    });
    // createStream sets errno when it fails; if errno is 0 the error falls back to ENOMEM.
    if (!stream && error)
        *error = zd::Error::posix(errno != 0 ? errno : ENOMEM);
    return stream;
}

// The attempt is claimed before the arguments are checked: a channel already connecting, connected
// or listening gets EPERM. A bad address or a port outside 1 to 65535, such as 0 or 70000, rolls
// the claimed generation back and reports EINVAL.
void HLChannel::connectToPort(qint32 port, const QString& ipv4Address, Callback callback)
{
    const std::optional<in_addr> address = parseIPv4(ipv4Address);
    auto attempt = std::make_shared<Attempt>();
    if (!beginAttempt(*attempt)) {
        if (callback)
            callback(zd::Error::posix(EPERM));
        return;
    }
    if (!address || port < 1 || port > 65535) {
        rollbackConnectingGeneration(attempt->generation);
        if (callback)
            callback(zd::Error::posix(EINVAL));
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    to.sin_addr = *address;
    const zd::QueuePtr queue = protocol()->queue();
    const std::weak_ptr<HLChannel> weak = weak_from_this();
    // A blocking connect, off the caller's thread; the result comes back on the protocol's queue.
    zd::Queue::globalDefault()->async([weak, attempt, to, queue, callback] {
        // A failed socket() keeps its errno. A failed connect closes the socket and reports
        // connect's errno; fd -1 then tells finishConnect there is nothing to read from.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int error = fd < 0 ? errno : 0;
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            error = errno;
            ::close(fd);
            fd = -1;
        }
        // If the channel is gone by the time the result reaches the protocol's queue, nothing else
        // owns an open socket, so it is closed here.
        queue->async([weak, attempt, fd, error, callback] {
            if (auto self = weak.lock()) {
                self->finishConnect(attempt, fd, error, callback);
                return;
            }
            if (fd >= 0)
                ::close(fd);
        });
    });
}

// Runs on the protocol's queue. Once a stream exists, the outcome passed to the callback is
// whatever startReadingFromConnectedChannel set.
void HLChannel::finishConnect(const std::shared_ptr<Attempt>& attempt, int fd, int error, const Callback& callback)
{
    auto finish = [&callback](const zd::Error& outcome) {
        if (callback)
            callback(outcome);
    };
    if (fd < 0) {
        rollbackConnectingGeneration(attempt->generation);
        finish(zd::Error::posix(error));
        return;
    }
    std::shared_ptr<HLIOChannel> stream;
    zd::Error outcome;
    {
        std::lock_guard lock(lock_);
        // If the generation or the state has moved on since the attempt began, this result belongs
        // to no current connection: the socket is dropped and the callback gets
        // cancelledWriteError.
        if (connectionGeneration_ != attempt->generation || connState_ != kConnStateConnecting) {
            ::close(fd);
            outcome = cancelledWriteError();
        } else if (!(stream = streamForSocket(fd, attempt, &outcome))) {
            ::close(fd);
        } else {
            attempt->delivered = stream;
            startReadingFromConnectedChannel(stream, attempt->generation, &outcome);
        }
    }
    // The connecting state is undone only when no stream was made; once reading has started, the
    // stream's end governs the channel.
    if (!stream)
        rollbackConnectingGeneration(attempt->generation);
    finish(outcome);
}

// Undoes only an attempt that is still current and still connecting, so a newer attempt or a
// connection that already started is left alone. Bumping the generation makes late callbacks of
// the dropped attempt mismatch.
void HLChannel::rollbackConnectingGeneration(quint64 generation)
{
    std::lock_guard lock(lock_);
    if (connectionGeneration_ == generation && connState_ == kConnStateConnecting) {
        connState_ = kConnStateNone;
        ++connectionGeneration_;
        explicitlyClosedConnectionGeneration_ = 0;
    }
}

// Dropping the source runs its destructor, which wakes the listener thread and has it close the
// socket.
void HLChannel::rollbackListeningGeneration(quint64 generation)
{
    std::lock_guard lock(lock_);
    if (connectionGeneration_ == generation && connState_ == kConnStateListening) {
        dispatchObj_source_.reset();
        connState_ = kConnStateNone;
        ++connectionGeneration_;
    }
}

// The socket is bound and listening before the state is claimed, so every refusal after that point
// has to close it here.
void HLChannel::listenOnPort(quint16 port, const QString& ipv4Address, Callback callback)
{
    auto finish = [&callback](const zd::Error& outcome) {
        if (callback)
            callback(outcome);
    };
    const std::optional<in_addr> address = parseIPv4(ipv4Address);
    if (!address) {
        finish(zd::Error::posix(EINVAL));
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        finish(zd::Error::posix(errno));
        return;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr = *address;
    socklen_t length = sizeof at;
    // getsockname reads back the bound address, so a request for port 0 stores the port the kernel
    // picked.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        const int error = errno;
        ::close(fd);
        finish(zd::Error::posix(error));
        return;
    }
    auto source = std::make_shared<ListenSource>();
    source->shared->listenFd = fd;
    source->shared->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    zd::Error refusal;
    quint64 generation = 0;
    {
        std::lock_guard lock(lock_);
        // Only an idle channel may listen. A failed eventfd reports its own errno; a busy channel
        // gets EPERM.
        if (connState_ != kConnStateNone || source->shared->wakeFd < 0) {
            refusal = zd::Error::posix(source->shared->wakeFd < 0 ? errno : EPERM);
        } else {
            connState_ = kConnStateListening;
            generation = ++connectionGeneration_;
            dispatchObj_source_ = source;
            listeningPort_ = ntohs(at.sin_port);
        }
    }
    // No thread owns the descriptors yet, so both are closed here.
    if (!refusal.isNull()) {
        ::close(fd);
        if (source->shared->wakeFd >= 0)
            ::close(source->shared->wakeFd);
        source->shared->wakeFd = -1;
        finish(refusal);
        return;
    }
    try {
        // std::thread throws system_error when no thread can be started; the listening state is
        // then rolled back and EAGAIN reported.
        std::thread(&ListenSource::run, source->shared, protocol()->queue(), weak_from_this()).detach();
    } catch (const std::system_error&) {
        rollbackListeningGeneration(generation);
        ::close(fd);
        ::close(std::exchange(source->shared->wakeFd, -1));
        finish(zd::Error::posix(EAGAIN));
        return;
    }
    finish(zd::Error());
}

quint16 HLChannel::listeningPort() const
{
    std::lock_guard lock(lock_);
    return listeningPort_;
}

// Runs on the protocol's queue. The new channel shares this listener's protocol and delegate,
// enters connecting under a fresh generation without beginAttempt, and starts reading before the
// delegate hears of it.
void HLChannel::acceptIncomingConnection(int fd, const HLAddress& address)
{
    std::shared_ptr<HLChannelDelegate> delegate;
    std::shared_ptr<HLProtocol> protocol;
    {
        std::lock_guard lock(lock_);
        // A listener closed after the accept was posted no longer wants the connection.
        if (connState_ != kConnStateListening) {
            ::close(fd);
            return;
        }
        delegate = delegate_;
        protocol = protocol_;
    }
    auto accepted = create(protocol, delegate);
    auto attempt = std::make_shared<Attempt>();
    zd::Error error;
    {
        std::lock_guard lock(accepted->lock_);
        accepted->connState_ = kConnStateConnecting;
        attempt->generation = ++accepted->connectionGeneration_;
    }
    auto stream = accepted->streamForSocket(fd, attempt, &error);
    if (!stream) {
        ::close(fd);
        return;
    }
    attempt->delivered = stream;
    accepted->startReadingFromConnectedChannel(stream, attempt->generation, &error);
    if (delegate)
        delegate->ioFrameChannelDidAcceptConnection(shared_from_this(), accepted, address);
}

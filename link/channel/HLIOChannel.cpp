/*
 * Runs each stream on a detached thread of its own that polls the descriptor together with an
 * eventfd used to wake it. Callers queue read and write records under the state's mutex and wake
 * the thread, which serves the front of each queue one system call at a time and posts every
 * handler call to the operation's queue. After close the thread keeps serving until both queues
 * are empty, then closes the eventfd and posts the end handler. The thread holds the state by
 * shared pointer, so the state outlives the channel object.
 */
#include "HLIOChannel.h"

#include <cerrno>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bytes moved by one system call; keeps a reader from starving the writer and bounds the
// scratch buffer.
constexpr size_t kChunk = 65536;
// What a non-socket descriptor is guaranteed to take without blocking once it polls writable.
constexpr size_t kPipeChunk = PIPE_BUF;

// length is the number of bytes wanted; pending gathers bytes not yet reported, and total counts
// every byte read so far.
struct ReadOp {
    size_t length;
    zd::QueuePtr queue;
    HLIOChannel::ReadHandler handler;
    QByteArray pending;
    size_t total = 0;
};

// offset is how much of data has been sent; sinceReport counts bytes sent since the last progress
// report and is compared with lowWater.
struct WriteOp {
    QByteArray data;
    zd::QueuePtr queue;
    HLIOChannel::WriteHandler handler;
    qsizetype offset = 0;
    size_t sinceReport = 0;
};

// Without a handler nobody listens. The data moves into the posted closure, so handlers always run
// on their queue and never on the I/O thread.
void postRead(const ReadOp& op, bool done, QByteArray data, int error)
{
    if (!op.handler)
        return;
    op.queue->async([h = op.handler, done, data = std::move(data), error] { h(done, data, error); });
}

// remaining is taken now, so a progress report shows the bytes left at the moment it was posted.
void postWrite(const WriteOp& op, bool done, int error)
{
    if (!op.handler)
        return;
    const size_t remaining = size_t(op.data.size() - op.offset);
    op.queue->async([h = op.handler, done, remaining, error] { h(done, remaining, error); });
}

} // namespace

// fd, wakeFd, queue and endHandler are set before the thread starts; the fields from mutex down
// are guarded by it.
struct HLIOChannel::State {
    int fd = -1;
    int wakeFd = -1;
    zd::QueuePtr queue;
    EndHandler endHandler;

    std::mutex mutex;
    size_t lowWater = 1;
    bool closed = false;
    bool stopped = false;
    // Assumed true until recv or send fails with ENOTSOCK; from then on plain read and write are
    // used.
    bool isSocket = true;
    bool ended = false; // the thread has left its loop and closes wakeFd
    std::deque<ReadOp> reads;
    std::deque<WriteOp> writes;

    // Once ended is set the thread is about to close wakeFd, so nothing is written to it.
    void wake() // caller holds the mutex
    {
        if (ended)
            return;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    void run();
    void failAll(int error); // caller holds the mutex
    void doRead();    // caller holds the mutex
    void doWrite();   // caller holds the mutex
};

// Each read gets the bytes it had gathered but not yet reported, along with the error.
void HLIOChannel::State::failAll(int error)
{
    for (auto& op : reads)
        postRead(op, true, std::move(op.pending), error);
    for (auto& op : writes)
        postWrite(op, true, error);
    reads.clear();
    writes.clear();
}

// Makes at most one read of up to kChunk bytes. For a length of 100000 with lowWater 1, full
// chunks give a progress report of 65536 bytes, then an ask for 34464 that brings total to 100000
// and ends the read.
void HLIOChannel::State::doRead()
{
    ReadOp& op = reads.front();
    const size_t want = std::min(op.length - op.total, kChunk);
    char buf[kChunk];
    ssize_t n = 0;
    if (want > 0) {
        n = isSocket ? ::recv(fd, buf, want, MSG_DONTWAIT) : ::read(fd, buf, want);
        // A pipe or file is not a socket; the read is retried once with read().
        if (n < 0 && errno == ENOTSOCK) {
            isSocket = false;
            n = ::read(fd, buf, want);
        }
        if (n < 0) {
            // The operation stays at the front and is tried again after the next poll.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            postRead(op, true, std::move(op.pending), errno);
            reads.pop_front();
            return;
        }
    }
    if (n == 0) { // the end of the stream, or nothing asked for
        postRead(op, true, std::move(op.pending), 0);
        reads.pop_front();
        return;
    }
    op.pending.append(buf, n);
    op.total += size_t(n);
    if (op.total == op.length) {
        postRead(op, true, std::move(op.pending), 0);
        reads.pop_front();
    } else if (size_t(op.pending.size()) >= lowWater) {
        postRead(op, false, std::move(op.pending), 0);
        op.pending = QByteArray();
    }
}

// Sockets take up to kChunk per send. Other descriptors take at most PIPE_BUF, so a write after
// POLLOUT does not block. With 200000 bytes, lowWater 100000 and full sends, the second send
// reports progress with 68928 remaining and resets sinceReport.
void HLIOChannel::State::doWrite()
{
    WriteOp& op = writes.front();
    const size_t left = size_t(op.data.size() - op.offset);
    if (left > 0) {
        const char* from = op.data.constData() + op.offset;
        ssize_t n = isSocket ? ::send(fd, from, std::min(left, kChunk), MSG_DONTWAIT | MSG_NOSIGNAL)
                             : ::write(fd, from, std::min(left, kPipeChunk));
        if (n < 0 && errno == ENOTSOCK) {
            isSocket = false;
            n = ::write(fd, from, std::min(left, kPipeChunk));
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            postWrite(op, true, errno);
            writes.pop_front();
            return;
        }
        op.offset += n;
        op.sinceReport += size_t(n);
    }
    // An empty write arrives here with offset 0 equal to size 0 and ends at once.
    if (op.offset == op.data.size()) {
        postWrite(op, true, 0);
        writes.pop_front();
    } else if (op.sinceReport >= lowWater) {
        op.sinceReport = 0;
        postWrite(op, false, 0);
    }
}

// Each pass checks the queues under the mutex and decides what to wait for, polls without the
// mutex, then serves what became ready under the mutex.
void HLIOChannel::State::run()
{
    for (;;) {
        short events = 0;
        {
            std::lock_guard lock(mutex);
            // A hard close ends every queued operation with ECANCELED; the next check then finds
            // both queues empty.
            if (stopped)
                failAll(ECANCELED);
            if (closed && reads.empty() && writes.empty()) {
                ended = true;
                break;
            }
            // Operations asking for nothing end without waiting for the descriptor.
            if (!reads.empty() && reads.front().length == 0) {
                doRead();
                continue;
            }
            if (!writes.empty() && writes.front().data.isEmpty()) {
                doWrite();
                continue;
            }
            if (!reads.empty())
                events |= POLLIN;
            if (!writes.empty())
                events |= POLLOUT;
        }
        // With nothing queued the descriptor slot is -1, which poll ignores, so only the wake
        // eventfd is watched.
        pollfd fds[2] = {{events ? fd : -1, events, 0}, {wakeFd, POLLIN, 0}};
        // Any poll failure other than EINTR ends every queued operation with that error; the loop
        // goes on and leaves once the channel is closed.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            std::lock_guard lock(mutex);
            failAll(error);
            continue;
        }
        // Reading the eventfd resets its counter, so the next poll blocks again.
        if (fds[1].revents) {
            uint64_t value = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd, &value, sizeof value);
        }
        const short ready = fds[0].revents;
        std::lock_guard lock(mutex);
        // Back to the top, where failAll ends the operations.
        if (stopped)
            continue;
        // A descriptor closed under the channel (POLLNVAL) fails the operations with EBADF
        // rather than spinning.
        if ((ready & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) && !reads.empty())
            doRead();
        if ((ready & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) && !writes.empty())
            doWrite();
    }
    ::close(wakeFd);
    wakeFd = -1;
    // The handler is moved out and posted once, with 0. The data descriptor stays open for it to
    // close.
    if (endHandler)
        queue->async([h = std::move(endHandler)] { h(0); });
}

// A negative descriptor or a missing queue sets errno to EINVAL. A failed eventfd leaves its own
// errno.
std::shared_ptr<HLIOChannel> HLIOChannel::createStream(int descriptor, zd::QueuePtr queue,
                                                       EndHandler endHandler)
{
    if (descriptor < 0 || !queue) {
        errno = EINVAL;
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->fd = descriptor;
    state->queue = std::move(queue);
    state->endHandler = std::move(endHandler);
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0)
        return nullptr;
    try {
        // std::thread throws system_error when no thread can be started; the eventfd is then
        // closed and errno set to EAGAIN.
        std::thread([state] { state->run(); }).detach();
    } catch (const std::system_error&) {
        ::close(state->wakeFd);
        errno = EAGAIN;
        return nullptr;
    }
    return std::shared_ptr<HLIOChannel>(new HLIOChannel(std::move(state)));
}

HLIOChannel::HLIOChannel(std::shared_ptr<State> state) : d(std::move(state)) {}

// A soft close: queued operations are still carried out, and the thread ends on its own
// afterwards.
HLIOChannel::~HLIOChannel() { close(false); }

int HLIOChannel::descriptor() const { return d->fd; }

void HLIOChannel::setLowWater(size_t bytes)
{
    std::lock_guard lock(d->mutex);
    d->lowWater = bytes > 0 ? bytes : 1;
}

// A null queue means the channel's queue. On a closed channel the read is not queued: it ends at
// once, through its queue, with ECANCELED.
void HLIOChannel::read(size_t length, zd::QueuePtr queue, ReadHandler handler)
{
    ReadOp op{length, queue ? std::move(queue) : d->queue, std::move(handler), {}, 0};
    std::lock_guard lock(d->mutex);
    if (d->closed) {
        postRead(op, true, {}, ECANCELED);
        return;
    }
    d->reads.push_back(std::move(op));
    d->wake();
}

void HLIOChannel::write(QByteArray data, zd::QueuePtr queue, WriteHandler handler)
{
    WriteOp op{std::move(data), queue ? std::move(queue) : d->queue, std::move(handler), 0, 0};
    std::lock_guard lock(d->mutex);
    if (d->closed) {
        postWrite(op, true, ECANCELED);
        return;
    }
    d->writes.push_back(std::move(op));
    d->wake();
}

// A repeat close is ignored unless it turns a soft close into a stop: close(false) then
// close(true) stops and wakes the thread, while close(true) then close(false) returns at once.
void HLIOChannel::close(bool stop)
{
    std::lock_guard lock(d->mutex);
    if (d->closed && (!stop || d->stopped))
        return;
    d->closed = true;
    d->stopped = d->stopped || stop;
    d->wake();
}

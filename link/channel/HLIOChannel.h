#pragma once

#include "platform/Queue.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <memory>

// A stream I/O channel on one descriptor: reads and writes are queued, carried out on a thread of
// the channel's own and reported on a given queue, so no caller ever blocks on the descriptor.
// Reads run one after another in the order issued, and so do writes; a read and a write may be
// under way together.
//
// Each operation reports through its handler, on its queue, one or more times: with `done` false
// for progress (at least `lowWater` bytes at a time) and finally once with `done` true. A read
// ends when it has its length, at the end of the stream, on an error or when the channel stops;
// a write ends when every byte is written, on an error or when the channel stops. An operation cut
// short by close(true) ends with ECANCELED.
//
// The channel ends once: after close() (or after its last holder lets it go, which closes it
// without stopping) and once every operation has ended, the end handler runs on the channel's
// queue with 0. The channel never closes the descriptor: that is the end handler's job.
//
// Writes never raise SIGPIPE (a peer that has gone is an EPIPE error of the write).
class HLIOChannel {
public:
    using EndHandler = std::function<void(int error)>;
    using ReadHandler = std::function<void(bool done, const QByteArray& data, int error)>;
    using WriteHandler = std::function<void(bool done, size_t remaining, int error)>;

    // Reads whatever comes until the end of the stream.
    static constexpr size_t kToEnd = static_cast<size_t>(-1);

    // Null, with errno set, when the channel's thread cannot be had.
    static std::shared_ptr<HLIOChannel> createStream(int descriptor, zd::QueuePtr queue,
                                                     EndHandler endHandler);
    ~HLIOChannel();
    HLIOChannel(const HLIOChannel&) = delete;
    HLIOChannel& operator=(const HLIOChannel&) = delete;

    int descriptor() const;
    void setLowWater(size_t bytes);

    void read(size_t length, zd::QueuePtr queue, ReadHandler handler);
    void write(QByteArray data, zd::QueuePtr queue, WriteHandler handler);

    // Accepts no further operations. With `stop` the operations under way end at once with
    // ECANCELED; without it they are carried out first.
    void close(bool stop);

private:
    struct State;
    explicit HLIOChannel(std::shared_ptr<State> state);
    std::shared_ptr<State> d;
};

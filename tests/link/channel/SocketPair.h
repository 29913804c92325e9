#pragma once

#include "link/channel/HLIOChannel.h"

#include <QByteArray>
#include <QList>

#include <memory>

#include <sys/socket.h>
#include <unistd.h>

// An I/O channel on the main queue over one end of a socket pair; the test holds the other end.
// Everything the channel reports is counted in a shared record, so late reports never touch a
// finished test.
struct IOPair {
    struct Record {
        int ends = 0;
        int readsDone = 0;
        int readError = -1;
        QByteArray read;
        QList<qsizetype> partials; // sizes of progress reports
        bool endAfterRead = false;
    };

    IOPair()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        auto rec = record;
        const int fd = fds[0];
        channel = HLIOChannel::createStream(fd, zd::Queue::main(), [rec, fd](int) {
            ::close(fd);
            rec->endAfterRead = rec->readsDone > 0;
            ++rec->ends;
        });
    }
    ~IOPair()
    {
        if (channel)
            channel->close(true);
        if (fds[1] >= 0)
            ::close(fds[1]);
    }

    // A read whose outcome lands in the record.
    void read(size_t length)
    {
        auto rec = record;
        channel->read(length, zd::Queue::main(), [rec](bool done, const QByteArray& data, int error) {
            rec->read.append(data);
            if (!done) {
                rec->partials.append(data.size());
                return;
            }
            rec->readError = error;
            ++rec->readsDone;
        });
    }

    void peerWrite(const QByteArray& bytes) const
    {
        [[maybe_unused]] ssize_t n = ::send(fds[1], bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }
    void closePeer()
    {
        ::close(fds[1]);
        fds[1] = -1;
    }

    int fds[2] = {-1, -1};
    std::shared_ptr<Record> record = std::make_shared<Record>();
    std::shared_ptr<HLIOChannel> channel;
};

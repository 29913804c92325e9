// Frames as a device port sends them: 16-byte big-endian headers (version, type, tag, payload
// size) and their payloads, read by a frame channel over a real connection. Whatever the stream,
// the channel must deliver exactly the frames a plain reading finds, read the payloads it accepts
// and skip the others, and end once: cleanly at the end of the stream or at a frame of type 0,
// with an error at a header of another version or a stream that stops inside a frame.
//
// Input: one byte setting the largest payload the channel's owner accepts (times 64 bytes; larger
// ones are skipped unread), then the stream the peer sends before it hangs up.

#include "FuzzSupport.h"

#include "link/channel/HLChannel.h"
#include "link/channel/HLProtocol.h"

#include <QtEndian>

#include <cstdint>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

struct Frame {
    quint32 type = 0;
    quint32 tag = 0;
    std::optional<QByteArray> payload; // absent for a frame of no payload
    bool operator==(const Frame&) const = default;
};

struct Reading {
    std::vector<Frame> frames;
    bool failed = false; // the channel ends with an error
};

// What the channel must make of the stream.
Reading plainReading(QByteArrayView stream, quint32 limit)
{
    Reading reading;
    qsizetype at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < qsizetype(hlframe::kHeaderLength)) {
            reading.failed = true;
            break;
        }
        const char* h = stream.data() + at;
        const quint32 version = qFromBigEndian<quint32>(h);
        const quint32 type = qFromBigEndian<quint32>(h + 4);
        const quint32 tag = qFromBigEndian<quint32>(h + 8);
        const quint32 size = qFromBigEndian<quint32>(h + 12);
        at += qsizetype(hlframe::kHeaderLength);
        if (version != hlframe::kVersion) {
            reading.failed = true;
            break;
        }
        if (type == 0)
            break;
        if (size == 0) {
            reading.frames.push_back({type, tag, std::nullopt});
            continue;
        }
        const qsizetype rest = stream.size() - at;
        if (rest == 0)
            break; // the stream ends cleanly before the payload
        if (quint64(rest) < size) {
            reading.failed = true;
            break;
        }
        if (size <= limit)
            reading.frames.push_back({type, tag, stream.sliced(at, size).toByteArray()});
        at += qsizetype(size);
    }
    return reading;
}

class Owner : public HLChannelDelegate {
public:
    explicit Owner(quint32 limit) : m_limit(limit) {}
    void ioFrameChannelDidReceiveFrame(const std::shared_ptr<HLChannel>&, quint32 type, quint32 tag,
                                       const std::shared_ptr<HLData>& payload) override
    {
        zdfuzz::check(!ended, "a frame arrived after the channel ended");
        reading.frames.push_back({type, tag, payload ? std::optional(payload->dispatchData()) : std::nullopt});
    }
    bool ioFrameChannelShouldAcceptFrame(const std::shared_ptr<HLChannel>&, quint32, quint32,
                                         quint32 payloadSize) override
    {
        return payloadSize <= m_limit;
    }
    void ioFrameChannelDidEnd(const std::shared_ptr<HLChannel>&, const zd::Error& error) override
    {
        zdfuzz::check(!ended, "the channel ended twice");
        ended = true;
        reading.failed = !error.isNull();
    }

    Reading reading;
    bool ended = false;

private:
    quint32 m_limit;
};

// The device port: a loopback listener kept for the whole run.
int listener(quint16* port)
{
    static quint16 s_port = 0;
    static const int s_fd = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(fd, 4) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        zdfuzz::check(ok, "no loopback listener for the device port");
        s_port = ntohs(address.sin_port);
        return fd;
    }();
    *port = s_port;
    return s_fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    if (size < 1)
        return 0;
    const quint32 limit = quint32(data[0]) * 64;
    const QByteArrayView stream = zdfuzz::viewOf(data + 1, size - 1);
    quint16 port = 0;
    const int fd = listener(&port);

    std::thread peer = zdfuzz::servePeer(fd, [stream](int connection) { zdfuzz::sendAndHangUp(connection, stream); });

    auto owner = std::make_shared<Owner>(limit);
    auto channel = HLChannel::create(HLProtocol::create(zd::Queue::main()), owner);
    bool connected = false;
    zd::Error connectError;
    channel->connectToPort(port, QStringLiteral("127.0.0.1"), [&](const zd::Error& error) {
        connected = true;
        connectError = error;
    });
    const bool over = zdfuzz::runEventsUntil([&] { return owner->ended || !connectError.isNull(); }, 30);
    peer.join();
    zdfuzz::check(over, "the frame channel did not end with the stream");
    zdfuzz::check(connected && connectError.isNull(), "the frame channel could not reach the device port");
    const Reading expected = plainReading(stream, limit);
    zdfuzz::check(owner->reading.frames == expected.frames, "the channel delivered other frames than the stream holds");
    zdfuzz::check(owner->reading.failed == expected.failed, "the channel ended otherwise than the stream does");
    channel->setDelegate(nullptr);
    channel->close();
    zdfuzz::drainEvents();
    return 0;
}

#pragma once

#include "HLIOChannel.h"

#include "platform/Error.h"
#include "platform/Queue.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/socket.h>

// Malformed packets and the daemon's reply codes; transport failures are POSIX errors.
inline const QString kHLUSBHubErrorDomain = QStringLiteral("HLUSBHubError");

// One connection to the USB multiplexing daemon over its Unix socket. Requests go out as XML
// property lists in 16-byte little-endian headers and each reply is matched to its request by a
// tag; a listening connection also receives the daemon's broadcasts (tag 0). After a successful
// "Connect" the daemon stops speaking its protocol on the socket and the stream belongs to
// whoever holds dispatchChannel().
//
// Made by the hub, used for one socket connection and then let go. Every callback runs on the
// queue given to openOnQueue() except refusals, which are reported at once on the caller's
// thread. All asynchronous work holds the channel weakly, so a channel that is let go reports
// nothing more.
class HLUSBChannel : public std::enable_shared_from_this<HLUSBChannel> {
public:
    using ErrorCallback = std::function<void(const zd::Error& error)>;
    using BroadcastHandler = std::function<void(const QVariantMap& packet)>;
    using RequestCallback =
        std::function<void(const zd::Error& error, const std::optional<QVariantMap>& reply)>;
    using PacketCallback = std::function<void(
        const zd::Error& error, const std::optional<QVariantMap>& packet, quint32 tag)>;
    using ReadCallback = std::function<void(const zd::Error& error, const QByteArray& data)>;

    static constexpr qsizetype kMaxWaitingRequests = 128;
    static constexpr quint64 kMaxWritesInFlight = 64;
    static constexpr quint64 kMaxBytesInFlight = 33554432;
    static constexpr quint32 kHeaderLength = 16;
    static constexpr quint32 kMaxPacketLength = 16777216;
    static constexpr qsizetype kMaxPayloadLength = kMaxPacketLength - kHeaderLength;
    static constexpr size_t kLowWater = 65536;

    static std::shared_ptr<HLUSBChannel> create();
    virtual ~HLUSBChannel() = default;
    HLUSBChannel(const HLUSBChannel&) = delete;
    HLUSBChannel& operator=(const HLUSBChannel&) = delete;

    // The daemon's socket, "/var/run/usbmuxd". Tests point new channels at a stand-in daemon.
    static QByteArray socketPath();
    static void setSocketPathForTesting(const QByteArray& path);

    // A request: "MessageType", then "ProgName" and "ClientVersionString" of the application
    // where it has them, over the payload's entries.
    static QVariantMap packetDictionary(const QString& type,
                                        const std::optional<QVariantMap>& payload);
    // Interprets a reply's "Number". An error already set stays. True for a success reply.
    static bool errorFromPlistResponse(const QVariant& reply, zd::Error* error);

    // Blocks for at most the connect time-out. The end callback runs once on `queue` when the
    // I/O channel has ended, with its error or none.
    bool openOnQueue(zd::QueuePtr queue, zd::Error* error, ErrorCallback onEnd);
    void listen(BroadcastHandler handler, ErrorCallback completion);
    void sendRequest(const QVariantMap& request, RequestCallback callback);

    void sendPacket(const QVariantMap& packet, quint32 tag, ErrorCallback callback);
    void sendPacketOfType(quint32 type, quint32 protocol, quint32 tag,
                          const std::optional<QByteArray>& payload, ErrorCallback callback);
    void sendDispatchData(const std::optional<QByteArray>& data, ErrorCallback callback);
    void sendData(const QByteArray& data, ErrorCallback callback);
    void writeData(const QByteArray& data, const std::shared_ptr<HLIOChannel>& channel,
                   HLIOChannel::WriteHandler handler);

    void setNeedsReadingPacket();
    void scheduleReadPacketWithBroadcastHandler(BroadcastHandler handler);
    void scheduleReadPacketWithCallback(PacketCallback callback);
    // Reads exactly `length` bytes of the stream (a stream has no offsets: `offset` is unused).
    void readFromOffset(qint64 offset, size_t length, ReadCallback callback);

    void stop();
    void cancel();
    void channelDidCloseWithError(const zd::Error& error);
    void failPendingWritesWithError(const zd::Error& error);

    std::shared_ptr<HLIOChannel> dispatchChannel() const;
    int fileDescriptor() const;
    bool valid() const;
    quint32 nextPacketTag();

    virtual double connectTimeout() const { return 5; }
    virtual double requestTimeout() const { return 10; }
    virtual double writeCompletionTimeout() const { return 15; }
    virtual double writeNoProgressTimeout() const { return 5; }

    // The time-outs in force for given values.
    static double effectiveConnectTimeout(double seconds);
    static double effectiveWriteCompletionTimeout(double seconds);
    static double effectiveWriteNoProgressTimeout(double seconds, double completionInForce);
    // Counters that add 1 and skip 0 when they wrap.
    static quint32 tagAfter(quint32 tag);
    static quint64 writeIdentifierAfter(quint64 identifier);

    // The system calls of the open, one each.
    virtual int connectSocket(int fd, const sockaddr* address, socklen_t length);
    virtual int waitForSocket(int fd, int timeoutMilliseconds);
    virtual int pendingConnectErrorForSocket(int fd);

protected:
    HLUSBChannel() = default;

private:
    int connectWithTimeout(int fd, const sockaddr* address, socklen_t length); // 0 or an errno
    RequestCallback takeRequest(quint32 tag);
    void readInto(std::shared_ptr<QByteArray> buffer, size_t length, ReadCallback callback);
    void closeChannel(bool stop);

    mutable std::recursive_mutex lock_;
    std::shared_ptr<HLIOChannel> channel_;
    zd::QueuePtr queue_;
    quint32 nextPacketTag_ = 0;
    std::map<quint32, RequestCallback> responseQueue_;
    BroadcastHandler broadcastHandler_;
    bool autoReadPackets_ = false;
    bool isReadingPackets_ = false;
    bool isClosed_ = false;
    quint64 writeGeneration_ = 0;
    quint64 nextWriteIdentifier_ = 0;
    std::map<quint64, ErrorCallback> pendingWriteCallbacks_;
    std::map<quint64, quint64> pendingWriteReservations_;
    quint64 pendingWriteOperationCount_ = 0;
    quint64 pendingWriteOperationBytes_ = 0;
};

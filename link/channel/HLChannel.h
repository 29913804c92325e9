#pragma once

#include "HLIOChannel.h"
#include "HLProtocol.h"

#include "platform/Error.h"
#include "platform/Queue.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class HLChannel;
class HLUSBHub;

// One received payload, read in place.
class HLData {
public:
    explicit HLData(QByteArray bytes) : dispatchData_(std::move(bytes)) {}
    const QByteArray& dispatchData() const { return dispatchData_; }
    const char* data() const { return dispatchData_.constData(); }
    quint64 length() const { return quint64(dispatchData_.size()); }
    QString description() const;

private:
    QByteArray dispatchData_;
};

// The peer of an accepted TCP connection.
struct HLAddress {
    QString name; // dotted IPv4 form
    quint16 port = 0;
    QString description() const { return QStringLiteral("%1:%2").arg(name).arg(port); }
};

// The owner's side of a channel. Only the frame delivery is required; by default every frame is
// accepted and the end and new connections are not heard of.
class HLChannelDelegate {
public:
    virtual ~HLChannelDelegate() = default;
    virtual void ioFrameChannelDidReceiveFrame(const std::shared_ptr<HLChannel>& channel, quint32 type,
                                               quint32 tag, const std::shared_ptr<HLData>& payload) = 0;
    // Whether the payload is read and delivered; a refused one is skipped unread.
    virtual bool ioFrameChannelShouldAcceptFrame(const std::shared_ptr<HLChannel>& channel,
                                                 quint32 type, quint32 tag, quint32 payloadSize);
    virtual void ioFrameChannelDidEnd(const std::shared_ptr<HLChannel>& channel, const zd::Error& error);
    virtual void ioFrameChannelDidAcceptConnection(const std::shared_ptr<HLChannel>& channel,
                                                   const std::shared_ptr<HLChannel>& accepted,
                                                   const HLAddress& address);
};

// One framed, two-way connection: to a port of an attached device through the USB multiplexer
// hub, or over TCP to an IPv4 address; or a TCP listener that hands each accepted connection to
// its delegate as a new channel. Accepted frames go to the delegate; frames go out with at most
// 64 writes and 64 MiB in flight. Generation counters keep late callbacks of a closed or replaced
// connection from reaching its successor.
//
// The channel holds its delegate strongly: its owner clears the delegate before closing it.
// Every field is guarded by one recursive lock; delegate calls, callbacks and closes happen with
// it released.
class HLChannel : public std::enable_shared_from_this<HLChannel> {
public:
    enum ConnState : quint8 { kConnStateNone = 0, kConnStateConnecting = 1, kConnStateConnected = 2, kConnStateListening = 3 };
    using Callback = std::function<void(const zd::Error& error)>;

    static constexpr quint64 kMaxPendingWrites = 64;
    static constexpr quint64 kMaxPendingBytes = 67108864;

    // On the main queue's shared protocol.
    static std::shared_ptr<HLChannel> channelWithDelegate(std::shared_ptr<HLChannelDelegate> delegate);
    static std::shared_ptr<HLChannel> create(std::shared_ptr<HLProtocol> protocol = nullptr,
                                             std::shared_ptr<HLChannelDelegate> delegate = nullptr);
    ~HLChannel();
    HLChannel(const HLChannel&) = delete;
    HLChannel& operator=(const HLChannel&) = delete;

    std::shared_ptr<HLChannelDelegate> delegate() const;
    void setDelegate(std::shared_ptr<HLChannelDelegate> delegate);
    std::shared_ptr<HLProtocol> protocol() const;
    void setProtocol(std::shared_ptr<HLProtocol> protocol);
    QVariant userInfo() const;
    void setUserInfo(const QVariant& userInfo);

    bool isConnected() const; // connecting counts as connected
    bool isListening() const;
    quint8 connState() const;

    // The callback runs once, with no error on success.
    void connectToPort(qint32 port, const std::shared_ptr<HLUSBHub>& hub, qint64 deviceID, Callback callback);
    void connectToPort(qint32 port, const QString& ipv4Address, Callback callback);
    // Port 0 picks a free one: listeningPort() tells which.
    void listenOnPort(quint16 port, const QString& ipv4Address, Callback callback);
    quint16 listeningPort() const;

    // The callback (optional) runs once: at once on the caller's thread when the frame is refused,
    // else on the protocol's queue when the write ends.
    void sendFrame(quint32 type, quint32 tag, const std::optional<QByteArray>& payload, Callback callback);

    // Ends the connection; close() interrupts reads and writes under way, cancel() lets them run.
    void close();
    void cancel();
    bool closeWithFlags(bool stop, const std::shared_ptr<HLIOChannel>& expected, const zd::Error& endError);

    bool startReadingFromConnectedChannel(const std::shared_ptr<HLIOChannel>& channel, zd::Error* error);
    bool startReadingFromConnectedChannel(const std::shared_ptr<HLIOChannel>& channel,
                                          quint64 connectionGeneration, zd::Error* error);
    void failPendingWritesWithError(const zd::Error& error);

    void setDispatchChannel(std::shared_ptr<HLIOChannel> channel);
    void setConnState(quint8 state);

    QString description() const;

    // The error of a write that was cut short by a close or an end.
    static zd::Error cancelledWriteError();

private:
    struct ListenSource;
    HLChannel() = default;

    // What one connection's end and start handlers share.
    struct Attempt {
        quint64 generation = 0;
        std::weak_ptr<HLIOChannel> delivered;
    };
    // Moves from no connection to connecting under a new generation, which `attempt` takes;
    // false while a connection is there already.
    bool beginAttempt(Attempt& attempt);
    void handleStart(const std::shared_ptr<Attempt>& attempt, const zd::Error& error,
                     std::shared_ptr<HLIOChannel> stream, const Callback& callback);
    void handleEnd(const std::shared_ptr<Attempt>& attempt, const zd::Error& hubError);
    void onFrame(const std::shared_ptr<HLIOChannel>& stream, const zd::Error& error, quint32 type,
                 quint32 tag, quint32 size, const HLProtocol::Resume& resume);
    // Whether the frame loop must stop.
    bool endCheck(const std::shared_ptr<HLIOChannel>& stream, const zd::Error& error, bool endOfStream);
    void setDispatchChannelLocked(std::shared_ptr<HLIOChannel> channel);
    // IPv4: a connected or accepted socket as a stream whose end is that of `attempt`; the
    // stream closes the socket when it ends.
    std::shared_ptr<HLIOChannel> streamForSocket(int fd, const std::shared_ptr<Attempt>& attempt, zd::Error* error);
    void finishConnect(const std::shared_ptr<Attempt>& attempt, int fd, int error, const Callback& callback);
    void rollbackConnectingGeneration(quint64 generation);
    void rollbackListeningGeneration(quint64 generation);
    void acceptIncomingConnection(int fd, const HLAddress& address);

    mutable std::recursive_mutex lock_;
    std::shared_ptr<HLIOChannel> dispatchObj_channel_;
    std::shared_ptr<ListenSource> dispatchObj_source_;
    zd::Error endError_;
    std::shared_ptr<HLChannelDelegate> delegate_;
    quint8 connState_ = kConnStateNone;
    quint64 writeGeneration_ = 0;
    quint64 nextWriteIdentifier_ = 0;
    std::map<quint64, Callback> pendingWriteCallbacks_;
    std::map<quint64, quint64> pendingWriteReservations_;
    quint64 pendingWriteOperationCount_ = 0;
    quint64 pendingWriteOperationBytes_ = 0;
    quint64 connectionGeneration_ = 0;
    quint64 explicitlyClosedConnectionGeneration_ = 0;
    std::shared_ptr<HLProtocol> protocol_;
    QVariant userInfo_;
    quint16 listeningPort_ = 0;
};

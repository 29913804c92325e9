#pragma once

#include "link/client/YKComPacket.h"
#include "link/client/ZVComTransport.h"
#include "platform/Queue.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class YKComSocket;
class HLChannel;
class HLData;
class HLUSBHub;
struct YKComUSBRoute;
struct YKComUSBTeardown;

namespace zd {
struct Error;
class Timer;
}

// The communication client of one engine connection: owns the socket (a local Unix-domain socket
// or TCP to a host), runs the greeting / hello / password handshake, keeps an established
// connection alive with pings, sends commands once established, and reports four events through
// callbacks. One client serves one connection descriptor for its whole life; every start after the
// first is a reconnect that reuses it, and packet identifiers keep counting across them.
//
// Socket work, decoding, the handshake and keep-alive ticks run on the process-wide
// "YKCM.Communication" queue that was current when the socket or timer was made. Starts and stop
// may come from any thread; sends too. Each connection attempt ends with at most one report,
// either a disconnect or a handshake failure; stop() reports nothing.
class YKComClientManager : public ZVComTransport,
                           public std::enable_shared_from_this<YKComClientManager> {
public:
    enum State : quint64 {
        StateNew = 0,
        StateNotEstablished = 1, // awaiting the greeting
        StateHelloSent = 2,
        StatePasswordSent = 3,
        StateEstablished = 4,
    };

    using ConnectCompleteBlock = std::function<void()>;
    using DisconnectBlock = std::function<void(const QString& message)>;
    using HandshakeFailBlock = std::function<void(qint64 code, const QString& message)>;
    using ReceiveBlock = std::function<void(const YKComPacket& packet)>;
    // Reads the user id of the process at the other end of a connected local socket.
    using PeerUidReader = std::function<std::optional<uid_t>(qintptr descriptor)>;

    static constexpr qsizetype kMaxLocalPathBytes = 103; // sockaddr_un leaves room for 103 + NUL
    static constexpr std::chrono::seconds kLocalConnectTimeout{10};
    static constexpr std::chrono::seconds kWriteTimeout{20};
    static constexpr std::chrono::milliseconds kKeepaliveInterval{2000};
    static constexpr std::chrono::milliseconds kKeepaliveIdle{1500};

    // A new client; makes a fresh "YKCM.Communication" queue the process-wide delivery queue.
    static std::shared_ptr<YKComClientManager> create();
    ~YKComClientManager() override;

    // The delivery queue that sockets and timers made from now on run on.
    static zd::QueuePtr deliveryQueue();

    // The local engine's password is a user setting that the caller reads at each start.
    void startWithSocketPath(const QString& path, const QString& password);
    // A port outside 1 to 65535 is refused with a disconnect report, never cut to 16 bits.
    void startWithHost(const QString& host, qint64 port, const QString& password);
    static bool isValidPort(qint64 port) { return port >= 1 && port <= 65535; }
    static QString invalidPortMessage(qint64 port);
    // Android kind: forwards a free loopback port to `port` on the device through the debug
    // bridge tool, on this client's own queue, then connects over TCP to "127.0.0.1" and that
    // port. A failed forward is reported as a disconnect. stop() removes the forward.
    void startWithAndroidSerial(const QString& serial, qint64 port, const QString& password);
    void stop();

    // The iOS kind (YKComClientManagerUSB.cpp): the engine's port + 1 on the device (absent: any
    // device that attaches), through a USB multiplexer hub of the client's own; connects again by
    // itself when the device comes back. Its callers stop the client first.
    void startWithUSBPort(qint64 port, const QString& password, std::optional<qint64> deviceID);
    std::shared_ptr<HLUSBHub> usbHub() const;

    // ZVComTransport
    qint64 id_() override;
    void sendPacket(const YKComPacket& packet) override;

    void sendRawMessage(const std::optional<QByteArray>& bytes, qint64 tag);
    void sendPing();
    void processReceivedData(const QByteArray& frame);
    void failHandshakeWithPacket(const YKComPacket& packet);

    void setConnectCompleteBlock(ConnectCompleteBlock block);
    void setDisconnectBlock(DisconnectBlock block);
    void setHandshakeFailBlock(HandshakeFailBlock block);
    void setReceiveBlock(ReceiveBlock block);
    ConnectCompleteBlock connectCompleteBlock() const;
    DisconnectBlock disconnectBlock() const;
    HandshakeFailBlock handshakeFailBlock() const;
    ReceiveBlock receiveBlock() const;

    quint64 state() const { return m_state.load(); }
    QString password() const;
    // The identifier the next packet will take, without taking it.
    qint64 peekNextId() const { return m_nextId.load(); }

    // The local engine is accepted only when it runs as this user. The reader is the seam through
    // which tests play a peer of another user; the default asks the kernel (SO_PEERCRED).
    void setPeerUidReader(PeerUidReader reader);
    static std::optional<uid_t> kernelPeerUid(qintptr descriptor);

private:
    YKComClientManager();

    struct Attempt {
        quint64 generation = 0;
        zd::QueuePtr queue;
        YKComSocket* socket = nullptr; // lives on `queue`'s thread
        bool local = false;
    };

    void startSocket(bool local, const QString& target, quint16 port);
    // Android kind (YKComClientManagerAndroid.cpp).
    void finishAndroidForward(quint64 generation, const QString& serial, std::optional<qint64> localPort,
                              const QString& failure, const QString& password);
    void removeAndroidForward();
    void onSocketConnected(quint64 generation);
    void onSocketWrote(quint64 generation, qint64 tag);
    void onSocketEnded(quint64 generation, const QString& error);
    void armRead(quint64 generation);
    void handleFrame(quint64 generation, const QByteArray& frame);
    void failHandshake(quint64 generation, const YKComPacket& packet);

    // Stops when `generation` is still current (always when absent); the new generation, or
    // nothing when a newer start or stop got there first.
    std::optional<quint64> stopIfCurrent(std::optional<quint64> generation);
    void startKeepalive();
    void stopKeepalive();
    void noteSend();
    void keepaliveTick();
    void noteInboundPacket();
    void stopWithFailure(quint64 generation, const QString& text);
    // Moves to `state` when `generation` is still the current attempt; false when it is not.
    bool enterState(quint64 generation, State state);
    // Writes for `generation` only; absent bytes end that attempt with a report.
    void sendRaw(quint64 generation, const std::optional<QByteArray>& bytes, qint64 tag);
    void reportDisconnectOnce(quint64 generation, const QString& message);
    bool isCurrent(quint64 generation) const { return m_generation.load() == generation; }

    // The iOS kind (YKComClientManagerUSB.cpp).
    friend class YKComUSBChannelDelegate;
    void enqueueConnectToUSBDevice();
    void connectToUSBDeviceWithGeneration(quint64 generation);
    void onUSBConnectComplete(quint64 attempt, qint64 deviceID, const std::shared_ptr<HLChannel>& channel,
                              const zd::Error& error);
    void handleUSBAttach(qint64 deviceID);
    void handleUSBDetach(qint64 deviceID);
    void usbFrameReceived(const std::shared_ptr<HLChannel>& channel, quint32 type,
                          const std::shared_ptr<HLData>& payload);
    void sendUSBFrame(quint64 generation, const QByteArray& bytes, qint64 tag);
    void onUSBWriteFailed(const std::shared_ptr<HLChannel>& channel, const zd::Error& error);
    void reportDisconnectOnceFromUSBChannel(const QString& message, const std::shared_ptr<HLChannel>& channel);
    YKComUSBTeardown takeUSBForStop(); // caller holds the lock
    std::shared_ptr<YKComUSBRoute> m_usb; // made by the first USB start

    mutable std::recursive_mutex m_lock;
    std::atomic<quint64> m_state{StateNew};
    std::atomic<qint64> m_nextId{0};
    std::atomic<quint64> m_generation{0};
    Attempt m_attempt;
    bool m_failureReported = false;
    QString m_password;
    std::shared_ptr<zd::Timer> m_keepaliveTimer;
    std::chrono::steady_clock::time_point m_lastSendTime;
    PeerUidReader m_peerUidReader;
    zd::QueuePtr m_androidQueue; // runs the bridge tool, which may take seconds
    QString m_androidForwardSerial;
    qint64 m_androidForwardLocalPort = 0;

    ConnectCompleteBlock m_connectCompleteBlock;
    DisconnectBlock m_disconnectBlock;
    HandshakeFailBlock m_handshakeFailBlock;
    ReceiveBlock m_receiveBlock;
};

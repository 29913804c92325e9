/*
 * Drives one client connection to the engine, over a local socket path or TCP, through a handshake
 * and then packet exchange. A start checks the target and posts socket creation to the shared
 * delivery queue; socket events lead to handleFrame(), whose state machine expects the greeting,
 * answers with an id packet, sends the password when asked and becomes established on success.
 * After that, packets go to the receive block and a keep-alive timer pings an idle link. Every
 * attempt carries a generation number that stopIfCurrent() bumps, so callbacks, writes and reports
 * of an ended attempt are dropped, and failures reach a block at most once per generation.
 */
#include "link/client/YKComClientManager.h"

#include "link/client/YKComHandshake.h"
#include "link/client/YKComSocket.h"
#include "link/client/YKComUSBRoute.h"
#include "platform/Clock.h"
#include "platform/Timer.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// g_deliveryQueue is shared by all managers: create() replaces it, and startSocket() and
// startKeepalive() read it, both under this mutex.
std::mutex g_deliveryQueueMutex;
zd::QueuePtr g_deliveryQueue;

// The interval passes through zd::scaled before the comparison, so the time scale stretches or
// shrinks it.
bool elapsedAtLeast(std::chrono::steady_clock::time_point since, zd::Duration interval)
{
    return std::chrono::steady_clock::now() - since >= zd::scaled(interval);
}

} // namespace

std::shared_ptr<YKComClientManager> YKComClientManager::create()
{
    // Every new client brings a fresh delivery queue; sockets and timers made earlier keep theirs.
    auto queue = zd::Queue::serial(QStringLiteral("YKCM.Communication"));
    {
        std::lock_guard lock(g_deliveryQueueMutex);
        g_deliveryQueue = std::move(queue);
    }
    return std::shared_ptr<YKComClientManager>(new YKComClientManager);
}

zd::QueuePtr YKComClientManager::deliveryQueue()
{
    // Returns a copy of the pointer, so a later create() does not change the queue a caller
    // already holds.
    std::lock_guard lock(g_deliveryQueueMutex);
    return g_deliveryQueue;
}

YKComClientManager::YKComClientManager() = default;

YKComClientManager::~YKComClientManager()
{
    // Nobody can hear a report any more; just release the transport on its own thread.
    removeAndroidForward();
    if (m_keepaliveTimer)
        m_keepaliveTimer->cancel();
    // The socket belongs to its queue's thread, so it is closed and deleted there; the block holds
    // only the socket pointer, not the manager.
    if (m_attempt.socket) {
        m_attempt.queue->async([socket = m_attempt.socket] {
            socket->close();
            delete socket;
        });
    }
}

// ---- starting and stopping ------------------------------------------------------------------

void YKComClientManager::startWithSocketPath(const QString& path, const QString& password)
{
    // Stopping first bumps the generation and clears m_failureReported, so the invalid-path report
    // below goes to the new, current generation and is never suppressed by an earlier report.
    stop();
    const QByteArray native = QFile::encodeName(path);
    // A path that does not come back unchanged from its file-system form has none.
    if (path.isEmpty() || native.isEmpty() || native.contains('\0') ||
        QFile::decodeName(native) != path || native.size() > kMaxLocalPathBytes) {
        reportDisconnectOnce(m_generation.load(),
                             QStringLiteral("Invalid local communication endpoint"));
        return;
    }
    {
        // Stored under the lock because handleFrame() reads it through password() on the delivery
        // queue.
        std::lock_guard lock(m_lock);
        m_password = password;
    }
    // A relative path names a place in the working folder, as it would for connect(2); resolved
    // here, on the caller's thread, because the socket is made later on the delivery queue.
    startSocket(true, QDir::isRelativePath(path) ? QDir::current().absoluteFilePath(path) : path, 0);
}

QString YKComClientManager::invalidPortMessage(qint64 port)
{
    return QStringLiteral("Invalid engine port %1: a port is a number from 1 to 65535").arg(port);
}

void YKComClientManager::startWithHost(const QString& host, qint64 port, const QString& password)
{
    stop();
    // An invalid port ends the start before any socket exists and is reported as a disconnect
    // naming the number.
    if (!isValidPort(port)) {
        reportDisconnectOnce(m_generation.load(), invalidPortMessage(port));
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_password = password;
    }
    // Narrowed to quint16 only after isValidPort() has accepted the value.
    startSocket(false, host, quint16(port));
}

void YKComClientManager::startSocket(bool local, const QString& target, quint16 port)
{
    // The queue is read once and recorded in m_attempt; a later create() that swaps the global
    // queue does not move this attempt.
    const zd::QueuePtr queue = deliveryQueue();
    quint64 generation = 0;
    {
        std::lock_guard lock(m_lock);
        generation = m_generation.load();
        // The attempt is recorded with no socket yet; the socket is filled in on the queue, and
        // only if no stop has moved the generation on meanwhile.
        m_attempt = Attempt{generation, queue, nullptr, local};
    }
    const std::weak_ptr<YKComClientManager> weak = weak_from_this();
    // Only a weak reference crosses to the queue, so if the manager is released before the block
    // runs, the block does nothing.
    queue->async([weak, generation, queue, local, target, port] {
        auto self = weak.lock();
        if (!self)
            return;
        YKComSocket::Callbacks callbacks;
        // Each callback is bound to this attempt's generation, and the handlers check it, so
        // events of a replaced socket are ignored.
        callbacks.connected = [weak, generation] {
            if (auto s = weak.lock())
                s->onSocketConnected(generation);
        };
        callbacks.wrote = [weak, generation](qint64 tag) {
            if (auto s = weak.lock())
                s->onSocketWrote(generation, tag);
        };
        callbacks.read = [weak, generation](const QByteArray& frame) {
            if (auto s = weak.lock())
                s->handleFrame(generation, frame);
        };
        callbacks.ended = [weak, generation](const QString& error) {
            if (auto s = weak.lock())
                s->onSocketEnded(generation, error);
        };
        YKComSocket* socket = nullptr;
        {
            std::lock_guard lock(self->m_lock);
            if (!self->isCurrent(generation))
                return;
            // Made under the lock together with the generation check: a concurrent stop either
            // finds this socket in m_attempt and queues its deletion, or has already moved the
            // generation on and no socket is made.
            socket = new YKComSocket(queue, std::move(callbacks));
            // With a Qt parent, the socket is also deleted if that context object goes first.
            socket->setParent(queue->context());
            self->m_attempt.socket = socket;
        }
        // Outside the lock: a connect that fails at once reports from inside these calls. The
        // socket stays alive for this whole step because its deletion is queued behind it.
        if (local)
            socket->connectToPath(target, kLocalConnectTimeout);
        else
            socket->connectToHost(target, port);
    });
}

void YKComClientManager::stop()
{
    // A nullopt generation stops whatever attempt is current, stale or not.
    stopIfCurrent(std::nullopt);
    removeAndroidForward();
}

// Returns the new generation when it stopped something and nullopt when the given generation is
// stale, so callers report only for a stop they made. With m_generation at 5, fetch_add returns 5
// and next is 6, so a following reportDisconnectOnce(6) passes isCurrent.
std::optional<quint64> YKComClientManager::stopIfCurrent(std::optional<quint64> generation)
{
    std::shared_ptr<zd::Timer> timer;
    Attempt old;
    quint64 next = 0;
    // usb is filled under the lock but, as a local, is destroyed only when the function returns,
    // after the lock is released.
    YKComUSBTeardown usb;
    {
        std::lock_guard lock(m_lock);
        if (generation && !isCurrent(*generation))
            return std::nullopt;
        m_state = StateNotEstablished;
        timer = std::move(m_keepaliveTimer);
        m_keepaliveTimer.reset();
        old = std::exchange(m_attempt, Attempt{});
        next = m_generation.fetch_add(1) + 1;
        // Cleared with the bump so the new generation may report one failure of its own.
        m_failureReported = false;
        usb = takeUSBForStop();
    }
    // Cancel outside the lock: cancel() waits for a running tick, which itself takes the lock.
    if (timer)
        timer->cancel();
    if (old.socket) {
        // The socket belongs to its queue's thread; every callback of it checks the generation,
        // which has moved on, so nothing of it reaches anybody from here on.
        old.queue->async([socket = old.socket, queue = old.queue] {
            socket->close();
            delete socket;
        });
    }
    return next;
}

bool YKComClientManager::enterState(quint64 generation, State state)
{
    // Under the lock that stop() takes, so a stop from another thread cannot be undone by a
    // handshake step of the attempt it ended.
    std::lock_guard lock(m_lock);
    if (!isCurrent(generation))
        return false;
    m_state = state;
    return true;
}

// ---- socket events --------------------------------------------------------------------------

void YKComClientManager::onSocketConnected(quint64 generation)
{
    bool local = false;
    YKComSocket* socket = nullptr;
    PeerUidReader reader;
    {
        std::lock_guard lock(m_lock);
        if (!isCurrent(generation))
            return;
        local = m_attempt.local;
        socket = m_attempt.socket;
        reader = m_peerUidReader;
    }
    if (local) {
        // Whoever can create a socket at the local engine's path would otherwise be handed the
        // engine password: accept only a peer running as this user.
        const std::optional<uid_t> uid = reader ? reader(socket->descriptor())
                                                : kernelPeerUid(socket->descriptor());
        if (!uid || *uid != ::getuid()) {
            stopWithFailure(generation,
                            uid ? QStringLiteral("The local engine's socket belongs to another user; "
                                                 "the connection was refused")
                                : QStringLiteral("The owner of the local engine's socket could not be "
                                                 "checked; the connection was refused"));
            return;
        }
    }
    // Reading starts only after the peer check and only if the attempt is still current; the first
    // frame awaited is the greeting.
    if (enterState(generation, StateNotEstablished))
        armRead(generation);
}

void YKComClientManager::onSocketWrote(quint64 generation, qint64 tag)
{
    // Only handshake writes re-arm the read, as each handshake step awaits one reply; packet
    // writes do not, because the established state re-arms after every frame.
    if (tag == YKComHandshake::kHandshakeWriteTag)
        armRead(generation);
}

void YKComClientManager::onSocketEnded(quint64 generation, const QString& error)
{
    // The state falls back only for the current generation; the generation is not bumped here, so
    // the report below counts as this attempt's single failure.
    if (!enterState(generation, StateNotEstablished))
        return;
    stopKeepalive();
    reportDisconnectOnce(generation, error);
}

void YKComClientManager::armRead(quint64 generation)
{
    YKComSocket* socket = nullptr;
    {
        std::lock_guard lock(m_lock);
        // Both checks are needed: the generation must be current and m_attempt must belong to it,
        // since stop() replaces m_attempt with a default Attempt.
        if (!isCurrent(generation) || m_attempt.generation != generation)
            return;
        socket = m_attempt.socket;
    }
    // Called on the socket's own thread, where its deletion is queued behind us.
    if (socket)
        socket->readToDelimiter();
}

std::optional<uid_t> YKComClientManager::kernelPeerUid(qintptr descriptor)
{
    // SO_PEERCRED gives the credentials of the peer of a connected Unix socket; a negative
    // descriptor, a failed call or a short result gives nullopt, which the caller refuses.
    if (descriptor < 0)
        return std::nullopt;
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 ||
        length != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

void YKComClientManager::setPeerUidReader(PeerUidReader reader)
{
    std::lock_guard lock(m_lock);
    m_peerUidReader = std::move(reader);
}

// ---- receiving and the handshake ------------------------------------------------------------

void YKComClientManager::processReceivedData(const QByteArray& frame)
{
    // A frame fed in from outside the socket callbacks is taken as belonging to whatever attempt
    // is current at the time of the call.
    handleFrame(m_generation.load(), frame);
}

void YKComClientManager::handleFrame(quint64 generation, const QByteArray& frame)
{
    // Checked first, so frames of a replaced attempt neither fail nor advance the new one.
    if (!isCurrent(generation))
        return;
    const std::optional<YKComPacket> packet = YKComPacket::initWithData(frame);
    if (!packet) {
        // A frame that cannot be parsed ends the attempt at any stage, the established one
        // included.
        stopWithFailure(generation, QStringLiteral("Malformed communication packet"));
        return;
    }
    switch (m_state.load()) {
    case StateNotEstablished:
        // The greeting must match the token exactly; the reply goes out with the handshake tag,
        // whose write completion arms the next read in onSocketWrote().
        if (packet->message() == QString(YKComHandshake::kGreetingToken)) {
            // A false result means a stop came in between; nothing is sent then.
            if (!enterState(generation, StateHelloSent))
                return;
            sendRaw(generation, YKComPacket::initWithId(id_()).toData(),
                    YKComHandshake::kHandshakeWriteTag);
        } else {
            stopWithFailure(generation, QStringLiteral("Unexpected handshake message"));
        }
        return;
    case StateHelloSent:
        if (packet->code() == YKComPacket::kCodePasswordWanted) {
            if (!enterState(generation, StatePasswordSent))
                return;
            YKComPacket reply = YKComPacket::initWithId(id_());
            // The password travels as a JSON field of a fresh id packet.
            reply.setData(QJsonObject{{QStringLiteral("password"), password()}});
            sendRaw(generation, reply.toData(), YKComHandshake::kHandshakeWriteTag);
        } else {
            failHandshake(generation, *packet);
        }
        return;
    case StatePasswordSent:
        if (packet->code() == YKComPacket::kCodeSuccess) {
            if (!enterState(generation, StateEstablished))
                return;
            // Keep-alive starts only once the state is Established, which startKeepalive()
            // requires. isCurrent is checked before each block because a block may itself stop or
            // restart the client; the success packet is handed to the receive block too.
            startKeepalive();
            if (auto block = connectCompleteBlock(); block && isCurrent(generation))
                block();
            if (auto block = receiveBlock(); block && isCurrent(generation))
                block(*packet);
            armRead(generation);
        } else {
            failHandshake(generation, *packet);
        }
        return;
    case StateEstablished:
        // Each packet goes to the receive block, may trigger a due ping, and the next read is
        // armed.
        if (auto block = receiveBlock(); block && isCurrent(generation))
            block(*packet);
        noteInboundPacket();
        armRead(generation);
        return;
    // An unknown state drops the frame without arming another read.
    default:
        return;
    }
}

void YKComClientManager::failHandshakeWithPacket(const YKComPacket& packet)
{
    failHandshake(m_generation.load(), packet);
}

void YKComClientManager::failHandshake(quint64 generation, const YKComPacket& packet)
{
    const std::optional<QString> m = packet.message();
    // The packet's message becomes the failure text; a missing or empty one gives the default.
    const QString text = (m && !m->isEmpty()) ? *m : QStringLiteral("Handshake rejected");
    // Without a handshake-fail block the rejection is reported as a plain disconnect; with one,
    // only that block hears of it, never the disconnect block.
    if (!handshakeFailBlock()) {
        stopWithFailure(generation, text);
        return;
    }
    const std::optional<quint64> stopped = stopIfCurrent(generation);
    if (!stopped)
        return;
    HandshakeFailBlock block;
    {
        std::lock_guard lock(m_lock);
        // Shares the once-per-generation flag with reportDisconnectOnce(), on the generation this
        // stop produced.
        if (!isCurrent(*stopped) || m_failureReported)
            return;
        m_failureReported = true;
        block = m_handshakeFailBlock;
    }
    if (block)
        block(packet.code(), text);
}

// ---- sending --------------------------------------------------------------------------------

qint64 YKComClientManager::id_()
{
    // fetch_add returns the previous value, so ids count up from the initial m_nextId and each is
    // handed out once.
    return m_nextId.fetch_add(1);
}

void YKComClientManager::sendPacket(const YKComPacket& packet)
{
    // The attempt is noted before the state is looked at, so that a packet built while a
    // reconnect replaces the connection can neither go out on nor end the new one.
    const quint64 generation = m_generation.load();
    if (m_state.load() != StateEstablished)
        return;
    sendRaw(generation, packet.toData(), YKComHandshake::kPacketWriteTag);
}

void YKComClientManager::sendRawMessage(const std::optional<QByteArray>& bytes, qint64 tag)
{
    sendRaw(m_generation.load(), bytes, tag);
}

void YKComClientManager::sendRaw(quint64 generation, const std::optional<QByteArray>& bytes,
                                 qint64 tag)
{
    if (!bytes) {
        // Stopping silently would leave the receiver believing it is connected while every later
        // request is dropped; tell it the connection is gone instead.
        stopWithFailure(generation, QStringLiteral("A communication packet could not be encoded"));
        return;
    }
    Attempt attempt;
    {
        std::lock_guard lock(m_lock);
        attempt = m_attempt;
    }
    if (!attempt.socket) {
        // An attempt with no socket hands the frame to sendUSBFrame() with the caller's
        // generation.
        sendUSBFrame(generation, *bytes, tag);
        return;
    }
    // A send built for an earlier attempt is dropped rather than written to the newer socket.
    if (attempt.generation != generation)
        return;
    // The send time is noted before writing; keep-alive measures idleness from it.
    noteSend();
    // On the socket's own queue the write is made at once; from any other thread it is posted
    // there, and the generation is checked again when it runs because a stop may come in between.
    if (attempt.queue->isCurrent()) {
        if (isCurrent(attempt.generation))
            attempt.socket->write(*bytes, tag, kWriteTimeout);
        return;
    }
    const std::weak_ptr<YKComClientManager> weak = weak_from_this();
    attempt.queue->async([weak, generation = attempt.generation, socket = attempt.socket,
                          data = *bytes, tag] {
        auto self = weak.lock();
        if (self && self->isCurrent(generation))
            socket->write(data, tag, kWriteTimeout);
    });
}

void YKComClientManager::sendPing()
{
    // Goes through sendPacket(), so a ping is dropped unless the connection is established.
    sendPacket(YKComPacket::ping(id_()));
}

// ---- keep-alive -----------------------------------------------------------------------------

void YKComClientManager::startKeepalive()
{
    std::lock_guard lock(m_lock);
    // At most one timer exists; a call while it runs, or before the handshake has succeeded, does
    // nothing.
    if (m_keepaliveTimer || m_state.load() != StateEstablished)
        return;
    // Resetting the send time makes the first ping due no earlier than kKeepaliveIdle after the
    // handshake succeeds.
    m_lastSendTime = std::chrono::steady_clock::now();
    const std::weak_ptr<YKComClientManager> weak = weak_from_this();
    // The timer holds only a weak reference, so it does not keep the manager alive; it ticks on
    // the current delivery queue.
    m_keepaliveTimer = zd::Timer::create(deliveryQueue(), [weak] {
        if (auto self = weak.lock())
            self->keepaliveTick();
    });
    m_keepaliveTimer->setSchedule(kKeepaliveInterval, kKeepaliveInterval,
                                  std::chrono::milliseconds(100));
    m_keepaliveTimer->resume();
}

void YKComClientManager::stopKeepalive()
{
    // Taken out under the lock and cancelled outside it, for the same reason as in
    // stopIfCurrent().
    std::shared_ptr<zd::Timer> timer;
    {
        std::lock_guard lock(m_lock);
        timer = std::move(m_keepaliveTimer);
        m_keepaliveTimer.reset();
    }
    if (timer)
        timer->cancel();
}

void YKComClientManager::noteSend()
{
    std::lock_guard lock(m_lock);
    m_lastSendTime = std::chrono::steady_clock::now();
}

void YKComClientManager::keepaliveTick()
{
    // A tick that finds the connection no longer established stops its own timer instead of
    // pinging.
    if (m_state.load() != StateEstablished) {
        stopKeepalive();
        return;
    }
    bool due = false;
    {
        std::lock_guard lock(m_lock);
        // A ping is due only when nothing has been sent for kKeepaliveIdle; any send through
        // sendRaw() to a socket resets the clock via noteSend().
        due = elapsedAtLeast(m_lastSendTime, kKeepaliveIdle);
    }
    if (due)
        sendPing();
}

void YKComClientManager::noteInboundPacket()
{
    bool due = false;
    {
        std::lock_guard lock(m_lock);
        // Lets inbound traffic send a due ping between ticks, but only while the timer exists and
        // the state is established.
        due = m_keepaliveTimer && m_state.load() == StateEstablished &&
              elapsedAtLeast(m_lastSendTime, kKeepaliveIdle);
    }
    if (due)
        sendPing();
}

// ---- reports --------------------------------------------------------------------------------

void YKComClientManager::stopWithFailure(quint64 generation, const QString& text)
{
    // Only the caller whose stop moved the generation on reports, and the report goes to that new
    // generation, whose failure flag stopIfCurrent() has just cleared.
    const std::optional<quint64> stopped = stopIfCurrent(generation);
    if (stopped)
        reportDisconnectOnce(*stopped, text);
}

void YKComClientManager::reportDisconnectOnce(quint64 generation, const QString& message)
{
    DisconnectBlock block;
    {
        std::lock_guard lock(m_lock);
        // The flag is set under the lock before the block runs, and the block runs outside the
        // lock so it may restart or stop the client.
        if (!isCurrent(generation) || m_failureReported)
            return;
        m_failureReported = true;
        block = m_disconnectBlock;
    }
    // Keep-alive stops with any report, so no ping goes out after the failure.
    stopKeepalive();
    if (block)
        block(message);
}

// ---- callbacks and fields -------------------------------------------------------------------

void YKComClientManager::setConnectCompleteBlock(ConnectCompleteBlock block)
{
    std::lock_guard lock(m_lock);
    m_connectCompleteBlock = std::move(block);
}

void YKComClientManager::setDisconnectBlock(DisconnectBlock block)
{
    std::lock_guard lock(m_lock);
    m_disconnectBlock = std::move(block);
}

void YKComClientManager::setHandshakeFailBlock(HandshakeFailBlock block)
{
    std::lock_guard lock(m_lock);
    m_handshakeFailBlock = std::move(block);
}

void YKComClientManager::setReceiveBlock(ReceiveBlock block)
{
    std::lock_guard lock(m_lock);
    m_receiveBlock = std::move(block);
}

YKComClientManager::ConnectCompleteBlock YKComClientManager::connectCompleteBlock() const
{
    // The getters return copies taken under the lock, so callers invoke the blocks without holding
    // it.
    std::lock_guard lock(m_lock);
    return m_connectCompleteBlock;
}

YKComClientManager::DisconnectBlock YKComClientManager::disconnectBlock() const
{
    std::lock_guard lock(m_lock);
    return m_disconnectBlock;
}

YKComClientManager::HandshakeFailBlock YKComClientManager::handshakeFailBlock() const
{
    std::lock_guard lock(m_lock);
    return m_handshakeFailBlock;
}

YKComClientManager::ReceiveBlock YKComClientManager::receiveBlock() const
{
    std::lock_guard lock(m_lock);
    return m_receiveBlock;
}

QString YKComClientManager::password() const
{
    std::lock_guard lock(m_lock);
    return m_password;
}

/*
 * Runs a simulated engine endpoint that speaks framed JSON packets over TCP and Unix-domain
 * sockets. All socket work happens in Core on a serial queue. Public methods that touch sockets or
 * sessions run through m_queue->sync, while settings, handlers, the log and listen results sit
 * behind Core's mutex. Each accepted connection is greeted, answers a hello, may check a password,
 * and once established passes each command to its registered handler. Every decoded incoming
 * packet is logged, and test hooks can hold greetings, drop connections, or push pings and bad
 * frames.
 */
#include "tools/enginesim/server/EngineSimServer.h"

#include "link/client/YKComHandshake.h"
#include "link/client/YKComPacket.h"

#include <QHostAddress>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Marks each frame's end: onReadable() cuts incoming data at it, keeping it in the bytes it
// decodes, and the test frames below end with it.
const QByteArray kDelimiter("\xDB\xBC", 2);

// Wraps an object as a packet with id 0 whose dictionary the object replaces; if encoding fails
// the frame is empty and the write sends nothing.
QByteArray frameOf(const QJsonObject& object)
{
    YKComPacket packet = YKComPacket::initWithId(0);
    packet.dic() = object;
    return packet.toData().value_or(QByteArray());
}

// Gives every known command a handler returning a default reply; commands outside the list fall
// through to the unknown-command refusal in answer().
std::map<quint64, EngineSimHandler> defaultHandlers()
{
    std::map<quint64, EngineSimHandler> handlers;
    for (quint64 cmd : EngineSimServer::knownCommands())
        handlers[cmd] = [](const EngineSimRequest&) { return EngineSimReply{}; };
    return handlers;
}

} // namespace

// Built once on first use: 1, 2, 4, 7 to 22, 70 to 73, 80 to 83, 90 to 93 and 104 to 111, 39
// commands in all.
const std::vector<quint64>& EngineSimServer::knownCommands()
{
    static const std::vector<quint64> commands = [] {
        std::vector<quint64> c{1, 2, 4};
        for (quint64 t = 7; t <= 22; ++t)
            c.push_back(t);
        for (quint64 base : {70, 80, 90})
            for (quint64 t = base; t <= base + 3; ++t)
                c.push_back(t);
        for (quint64 t = 104; t <= 111; ++t)
            c.push_back(t);
        return c;
    }();
    return commands;
}

// Everything that touches sockets; lives on the server's queue thread.
class EngineSimServer::Core : public QObject {
public:
    enum class Step { AwaitHello, AwaitPassword, Established };

    // One connection's state, kept in m_sessions under its device pointer.
    struct Session {
        qint64 number = 0;
        QPointer<QIODevice> device;
        QByteArray in;
        qsizetype scanFrom = 0; // where in `in` a delimiter may first be
        Step step = Step::AwaitHello;
        // Id for packets the server starts itself (hello and password replies, pings), counting
        // from 1 in each session.
        qint64 nextId = 1;
    };

    explicit Core(zd::QueuePtr queue) : m_queue(std::move(queue)) {}
    ~Core() override
    {
        // The sockets die with this object as their parent; keep their last signals from reaching
        // a half-destroyed session table.
        for (auto& entry : m_sessions)
            QObject::disconnect(entry.first, nullptr, this, nullptr);
    }

    // Shared with callers on other threads.
    mutable std::mutex m_mutex;
    EngineSimConfig m_config;
    std::map<quint64, EngineSimHandler> m_handlers = defaultHandlers();
    std::vector<EngineSimLogEntry> m_log;
    zd::Duration m_delay{0};
    bool m_silent = false;
    QString m_error;
    quint16 m_tcpPort = 0;
    QString m_unixPath;

    // Queue thread only.
    zd::QueuePtr m_queue;
    QTcpServer* m_tcp = nullptr;
    QLocalServer* m_local = nullptr;
    std::map<QIODevice*, Session> m_sessions;
    qint64 m_nextSession = 1;
    // While set, accepted connections wait in m_ungreeted instead of being greeted.
    bool m_holdGreetings = false;
    std::vector<QPointer<QIODevice>> m_ungreeted; // accepted while greetings were held

    EngineSimConfig config() const
    {
        std::lock_guard lock(m_mutex);
        return m_config;
    }

    // A failure is stored for errorString(). On success the port is read back from the server, so
    // a request for 0 records the port the system picked.
    bool listenTcp(const QString& host, quint16 port)
    {
        m_tcp = new QTcpServer(this);
        if (!m_tcp->listen(QHostAddress(host), port)) {
            std::lock_guard lock(m_mutex);
            m_error = m_tcp->errorString();
            return false;
        }
        connect(m_tcp, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_tcp->nextPendingConnection()) {
                // LowDelayOption turns off Nagle's algorithm so small replies leave at once.
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                accept(s);
            }
        });
        std::lock_guard lock(m_mutex);
        m_tcpPort = m_tcp->serverPort();
        return true;
    }

    bool listenUnix(const QString& path)
    {
        // Removes a leftover socket of the same name that would make listen() fail.
        // UserAccessOption limits connections to the same user.
        QLocalServer::removeServer(path);
        m_local = new QLocalServer(this);
        m_local->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_local->listen(path)) {
            std::lock_guard lock(m_mutex);
            m_error = m_local->errorString();
            return false;
        }
        connect(m_local, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = m_local->nextPendingConnection())
                accept(s);
        });
        std::lock_guard lock(m_mutex);
        m_unixPath = m_local->fullServerName();
        return true;
    }

    void accept(QIODevice* device)
    {
        // Sessions are numbered from 1 in order of acceptance; the number labels log entries and
        // requests.
        Session& session = m_sessions[device];
        session.number = m_nextSession++;
        session.device = device;
        connect(device, &QIODevice::readyRead, this, [this, device] { onReadable(device); });
        // Both socket kinds end in forget() on disconnect, which erases the session and deletes
        // the device later.
        auto gone = [this, device] { forget(device); };
        if (auto* tcp = qobject_cast<QTcpSocket*>(device))
            connect(tcp, &QTcpSocket::disconnected, this, gone);
        else if (auto* local = qobject_cast<QLocalSocket*>(device))
            connect(local, &QLocalSocket::disconnected, this, gone);

        if (m_holdGreetings) {
            m_ungreeted.emplace_back(device);
            return;
        }
        greet(device);
    }

    void greet(QIODevice* device)
    {
        const EngineSimConfig c = config();
        // BeforeGreeting closes without writing anything. AfterGreeting writes the greeting first,
        // and closeSession() flushes before disconnecting, so the greeting still goes out.
        if (c.closeAt == EngineSimConfig::CloseAt::BeforeGreeting) {
            closeSession(device);
            return;
        }
        const QString greeting =
            c.greeting.isEmpty() ? QString(YKComHandshake::kGreetingToken) : c.greeting;
        sendNow(device, {{"v", 1.0}, {"c", 1}, {"i", 0}, {"m", greeting}});
        if (c.closeAt == EngineSimConfig::CloseAt::AfterGreeting)
            closeSession(device);
    }

    void forget(QIODevice* device)
    {
        // erase() returns 0 for a device already forgotten, so a repeated signal cannot schedule a
        // second deletion.
        if (m_sessions.erase(device))
            device->deleteLater();
    }

    // Only asks the socket to close; the session stays in m_sessions until the disconnected signal
    // reaches forget().
    void closeSession(QIODevice* device)
    {
        if (auto* tcp = qobject_cast<QTcpSocket*>(device)) {
            tcp->flush();
            tcp->disconnectFromHost();
        } else if (auto* local = qobject_cast<QLocalSocket*>(device)) {
            local->flush();
            local->disconnectFromServer();
        }
    }

    void onReadable(QIODevice* device)
    {
        auto it = m_sessions.find(device);
        if (it == m_sessions.end())
            return;
        it->second.in.append(device->readAll());
        // Frames are taken from a moving start and the handled ones dropped once at the end, so
        // a burst of many small frames costs time in proportion to its size.
        qsizetype start = 0;
        for (;;) {
            // Looked up again on each pass because handling a frame may close the connection and
            // lead forget() to erase the session.
            it = m_sessions.find(device);
            if (it == m_sessions.end())
                return;
            Session& session = it->second;
            // Example: with 10 frame bytes, the delimiter and 3 more bytes, at is 10 and end 12,
            // so the frame is bytes 0 to 11. The next search finds nothing, 12 bytes are cut off
            // and scanFrom becomes 2.
            const qsizetype at = session.in.indexOf(kDelimiter, std::max(start, session.scanFrom));
            if (at < 0) {
                session.in.remove(0, start);
                // Scanning resumes one byte before the end, since the last byte may be the first
                // half of a delimiter whose second half has not arrived.
                session.scanFrom = std::max<qsizetype>(0, session.in.size() - 1);
                // Unframed data that grows past the frame limit closes the connection.
                if (session.in.size() > YKComPacket::kMaxFrameLength)
                    closeSession(device);
                return;
            }
            const qsizetype end = at + kDelimiter.size();
            const QByteArray frame = session.in.sliced(start, end - start);
            start = end;
            // Start has moved past the old mark; the max() above keeps later searches from going
            // back.
            session.scanFrom = 0;
            handle(session, frame);
        }
    }

    // Logged under the mutex because log() reads from other threads. The command is set only when
    // the packet has a "t" key; otherwise the entry keeps its default.
    void record(const Session& session, const YKComPacket& packet)
    {
        EngineSimLogEntry entry;
        entry.at = std::chrono::steady_clock::now();
        entry.session = session.number;
        if (packet.dic().contains(QStringLiteral("t")))
            entry.cmd = packet.cmd();
        entry.code = packet.code();
        entry.id = packet.id_();
        entry.message = packet.message();
        entry.data = packet.data();
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::move(entry));
    }

    void handle(Session& session, const QByteArray& frame)
    {
        QIODevice* device = session.device;
        const std::optional<YKComPacket> packet = YKComPacket::initWithData(frame);
        // An undecodable frame closes the connection without a reply or a log entry.
        if (!packet) {
            closeSession(device);
            return;
        }
        record(session, *packet);
        const EngineSimConfig c = config();
        switch (session.step) {
        case Step::AwaitHello: {
            // Only hello code 2 moves the session on, to the password step; code 1 adds an empty
            // data object; any other code leaves the step unchanged.
            if (c.closeAt == EngineSimConfig::CloseAt::OnHello) {
                closeSession(device);
                return;
            }
            QJsonObject reply{{"v", 1.0}, {"c", c.helloCode}, {"i", session.nextId++}};
            if (c.helloMessage)
                reply.insert("m", *c.helloMessage);
            if (c.helloCode == 2)
                session.step = Step::AwaitPassword;
            else if (c.helloCode == 1)
                reply.insert("d", QJsonObject{});
            sendNow(device, reply);
            return;
        }
        case Step::AwaitPassword: {
            if (c.closeAt == EngineSimConfig::CloseAt::OnPassword) {
                closeSession(device);
                return;
            }
            // The password must arrive as a string inside a data object and equal the configured
            // one, so a missing password fails even against an empty configured one. A refusal
            // leaves the session at this step, so the client may try again.
            const QString given = packet->data().value_or(QJsonObject{}).value("password").toString();
            if (given == c.password && packet->data() &&
                packet->data()->value("password").isString()) {
                session.step = Step::Established;
                // Both outcomes use the handshake delay, not the reply delay.
                send(device, {{"v", 1.0}, {"c", 1}, {"i", session.nextId++}, {"d", QJsonObject{}}},
                     c.handshakeDelay);
            } else {
                send(device,
                     {{"v", 1.0}, {"c", c.refusalCode}, {"i", session.nextId++}, {"m", c.refusalMessage}},
                     c.handshakeDelay);
            }
            return;
        }
        case Step::Established:
            answer(session, *packet);
            return;
        }
    }

    void answer(Session& session, const YKComPacket& packet)
    {
        // Pings and packets without a command expect nothing back.
        if (!packet.dic().contains(QStringLiteral("t")))
            return;
        // The handler is copied under the lock and called after release, so a handler may call the
        // server's setters without deadlocking on the non-recursive mutex.
        EngineSimHandler handler;
        zd::Duration delay{0};
        {
            std::lock_guard lock(m_mutex);
            if (m_silent)
                return;
            auto it = m_handlers.find(packet.cmd());
            if (it != m_handlers.end())
                handler = it->second;
            delay = m_delay;
        }
        EngineSimRequest request{session.number, packet.cmd(), packet.id_(),
                                 packet.data().value_or(QJsonObject{})};
        // A command with no handler gets code -4 and "Unknown command". A handler that returns
        // nothing sends no reply at all.
        std::optional<EngineSimReply> reply =
            handler ? handler(request)
                    : EngineSimReply{-4, QStringLiteral("Unknown command"), {}};
        if (!reply)
            return;
        QJsonObject object{{"v", 1.0}, {"c", reply->code}, {"i", packet.id_()},
                           {"t", qint64(packet.cmd())}};
        if (reply->message)
            object.insert("m", *reply->message);
        // Data is included when the code is 1, even if empty, or whenever it is not empty.
        if (reply->code == 1 || !reply->data.isEmpty())
            object.insert("d", reply->data);
        send(session.device, object, delay);
    }

    void send(QIODevice* device, const QJsonObject& object, zd::Duration delay)
    {
        if (delay <= zd::Duration::zero()) {
            sendNow(device, object);
            return;
        }
        // Delayed sends run later on the queue; the guards skip the write if the socket or this
        // object was destroyed meanwhile.
        QPointer<QIODevice> guard(device);
        QPointer<Core> self(this);
        m_queue->after(delay, [self, guard, object] {
            if (self && guard)
                self->sendNow(guard, object);
        });
    }

    void sendNow(QIODevice* device, const QJsonObject& object) { device->write(frameOf(object)); }

    template <typename F>
    void forEstablished(F f)
    {
        // Devices are gathered first so f does not run while the session map is being iterated.
        std::vector<QIODevice*> devices;
        for (auto& [device, session] : m_sessions)
            if (session.step == Step::Established)
                devices.push_back(device);
        for (QIODevice* d : devices)
            f(d);
    }
};

EngineSimServer::EngineSimServer(EngineSimConfig config)
    : m_queue(zd::Queue::serial(QStringLiteral("enginesim")))
{
    // Core is created on the queue thread, so it and the sockets it parents belong to that thread.
    // sync blocks until done, which is why capturing config by reference is enough.
    m_queue->sync([this, &config] {
        m_core = new Core(m_queue);
        m_core->m_config = std::move(config);
    });
}

EngineSimServer::~EngineSimServer()
{
    // Deleted on the queue thread, where it lives.
    m_queue->sync([this] { delete m_core; });
}

bool EngineSimServer::listenTcp(const QString& host, quint16 port)
{
    bool ok = false;
    m_queue->sync([&] { ok = m_core->listenTcp(host, port); });
    return ok;
}

bool EngineSimServer::listenUnix(const QString& path)
{
    bool ok = false;
    m_queue->sync([&] { ok = m_core->listenUnix(path); });
    return ok;
}

quint16 EngineSimServer::tcpPort() const
{
    // Read under the mutex without a trip through the queue; stays 0 until listenTcp() succeeds.
    std::lock_guard lock(m_core->m_mutex);
    return m_core->m_tcpPort;
}

QString EngineSimServer::unixPath() const
{
    std::lock_guard lock(m_core->m_mutex);
    return m_core->m_unixPath;
}

QString EngineSimServer::errorString() const
{
    std::lock_guard lock(m_core->m_mutex);
    return m_core->m_error;
}

void EngineSimServer::setConfig(const EngineSimConfig& config)
{
    std::lock_guard lock(m_core->m_mutex);
    m_core->m_config = config;
}

EngineSimConfig EngineSimServer::config() const { return m_core->config(); }

void EngineSimServer::setHandler(quint64 cmd, EngineSimHandler handler)
{
    std::lock_guard lock(m_core->m_mutex);
    // An empty handler erases the entry, so the command then gets the unknown-command refusal.
    if (handler)
        m_core->m_handlers[cmd] = std::move(handler);
    else
        m_core->m_handlers.erase(cmd);
}

void EngineSimServer::setReplyDelay(zd::Duration delay)
{
    std::lock_guard lock(m_core->m_mutex);
    m_core->m_delay = delay;
}

void EngineSimServer::setSilent(bool silent)
{
    std::lock_guard lock(m_core->m_mutex);
    m_core->m_silent = silent;
}

void EngineSimServer::holdGreetings(bool held)
{
    // Releasing greets the held connections in order of acceptance, skipping any that closed or
    // were forgotten meanwhile; the list is emptied as it is taken.
    m_queue->sync([this, held] {
        m_core->m_holdGreetings = held;
        if (held)
            return;
        const auto waiting = std::exchange(m_core->m_ungreeted, {});
        for (const QPointer<QIODevice>& device : waiting)
            if (device && m_core->m_sessions.count(device.data()))
                m_core->greet(device.data());
    });
}

void EngineSimServer::dropConnections()
{
    // Each connection is only asked to close. Sessions leave the table as their disconnects
    // arrive, so sessionCount() may still count them right afterwards.
    m_queue->sync([this] {
        std::vector<QIODevice*> devices;
        for (auto& entry : m_core->m_sessions)
            devices.push_back(entry.first);
        for (QIODevice* d : devices)
            m_core->closeSession(d);
    });
}

void EngineSimServer::sendMalformedFrame()
{
    m_queue->sync([this] {
        // Only established sessions receive the test frames.
        m_core->forEstablished([](QIODevice* d) { d->write(QByteArray("not base64!") + kDelimiter); });
    });
}

void EngineSimServer::sendOversizedFrame()
{
    m_queue->sync([this] {
        // 16 bytes more than YKComPacket::kMaxFrameLength, followed by the delimiter.
        const QByteArray body(YKComPacket::kMaxFrameLength + 16, 'A');
        m_core->forEstablished([&body](QIODevice* d) { d->write(body + kDelimiter); });
    });
}

void EngineSimServer::sendPing(qint64 code)
{
    // Pings carry no "t" key and take each session's next id.
    m_queue->sync([this, code] {
        m_core->forEstablished([this, code](QIODevice* d) {
            auto& session = m_core->m_sessions[d];
            m_core->sendNow(d, {{"v", 1.0}, {"c", code}, {"i", session.nextId++}});
        });
    });
}

void EngineSimServer::push(const QJsonObject& packet)
{
    m_queue->sync([this, packet] {
        // The packet goes out exactly as given, with no id or command added.
        m_core->forEstablished([this, &packet](QIODevice* d) { m_core->sendNow(d, packet); });
    });
}

std::vector<EngineSimLogEntry> EngineSimServer::log() const
{
    std::lock_guard lock(m_core->m_mutex);
    // Returns a copy, so callers may keep it while the server goes on logging.
    return m_core->m_log;
}

void EngineSimServer::clearLog()
{
    std::lock_guard lock(m_core->m_mutex);
    m_core->m_log.clear();
}

int EngineSimServer::sessionCount() const
{
    int n = 0;
    // Counts every session, including those still in the handshake or waiting for a held greeting.
    m_queue->sync([&] { n = int(m_core->m_sessions.size()); });
    return n;
}

int EngineSimServer::establishedCount() const
{
    int n = 0;
    m_queue->sync([&] { m_core->forEstablished([&n](QIODevice*) { ++n; }); });
    return n;
}

/*
 * Runs a local-socket daemon in a temporary folder. It splits incoming bytes into 16-byte
 * little-endian headers plus property-list payloads, records each as a Request and answers it
 * through handle. Connections live in m_connections and are found by id, because socket handlers
 * and callbacks may fire after the list has grown or shrunk. A successful Connect reply turns a
 * connection into a byte stream, whose later bytes are echoed and kept in m_streamed, or given to
 * onStream when that is set. closeConnections and closeStreams take entries out of the list before
 * aborting their sockets.
 */
#include "FakeUsbmuxd.h"

#include "link/channel/HLPropertyList.h"

#include <QLocalSocket>
#include <QtEndian>

#include <cstring>

FakeUsbmuxd::FakeUsbmuxd()
{
    // The socket path is fixed once, inside the temporary folder owned by m_dir.
    m_path = m_dir.filePath(QStringLiteral("usbmuxd")).toLocal8Bit();
    connect(&m_server, &QLocalServer::newConnection, this, &FakeUsbmuxd::accept);
}

FakeUsbmuxd::~FakeUsbmuxd() { stop(); }

bool FakeUsbmuxd::start()
{
    // Removing any existing socket file at the path first lets listen succeed there.
    QLocalServer::removeServer(QString::fromLocal8Bit(m_path));
    return m_server.listen(QString::fromLocal8Bit(m_path));
}

void FakeUsbmuxd::stop()
{
    m_server.close();
    closeConnections();
}

void FakeUsbmuxd::closeConnections()
{
    // The list is copied and cleared before aborting, so a disconnected handler that runs during
    // abort finds no entry, and the loop walks a list nothing changes.
    const auto connections = m_connections;
    m_connections.clear();
    for (const Connection& c : connections) {
        if (c.socket) {
            c.socket->abort();
            c.socket->deleteLater();
        }
    }
}

int FakeUsbmuxd::connectionCount() const
{
    int n = 0;
    // Entries whose socket is gone or no longer connected are not counted, even while they are
    // still in the list.
    for (const Connection& c : m_connections)
        n += c.socket && c.socket->state() == QLocalSocket::ConnectedState ? 1 : 0;
    return n;
}

int FakeUsbmuxd::listeningCount() const
{
    int n = 0;
    // listening is set only when a Listen request got reply code 0.
    for (const Connection& c : m_connections)
        n += c.listening && c.socket && c.socket->state() == QLocalSocket::ConnectedState ? 1 : 0;
    return n;
}

void FakeUsbmuxd::accept()
{
    // Drains every pending connection.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        const int id = m_nextId++;
        m_connections.append(Connection{socket, {}, false, false, id});
        // The handlers capture the id, not the Connection, because entries get removed and the
        // list may reallocate.
        connect(socket, &QLocalSocket::readyRead, this, [this, id] {
            if (Connection* c = byId(id))
                readFrom(*c);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, id] {
            for (qsizetype i = 0; i < m_connections.size(); ++i) {
                if (m_connections[i].id == id) {
                    // Only stream connections report their end.
                    if (m_connections[i].stream && onStreamEnd)
                        onStreamEnd(id);
                    // The socket is deleted later, since this runs inside the socket's own signal.
                    if (m_connections[i].socket)
                        m_connections[i].socket->deleteLater();
                    m_connections.removeAt(i);
                    return;
                }
            }
        });
        // Bytes may already be waiting on the new socket before readyRead is connected, so they
        // are read now.
        readFrom(m_connections.last());
    }
}

FakeUsbmuxd::Connection* FakeUsbmuxd::byId(int id)
{
    for (Connection& c : m_connections)
        if (c.id == id)
            return &c;
    return nullptr;
}

void FakeUsbmuxd::readFrom(Connection& c)
{
    if (!c.socket)
        return;
    const int id = c.id;
    c.in.append(c.socket->readAll());
    // A stream with onStream set hands over everything buffered and keeps nothing.
    if (c.stream && onStream) {
        const QByteArray bytes = std::exchange(c.in, QByteArray());
        onStream(id, bytes);
        return;
    }
    if (c.stream) {
        // Without onStream, the stream echoes its bytes back and records them.
        m_streamed.append(c.in);
        c.socket->write(c.in);
        c.in.clear();
        return;
    }
    // Frames are parsed for as long as a whole header is buffered.
    while (c.in.size() >= 16) {
        char h[16];
        std::memcpy(h, c.in.constData(), sizeof h);
        // The length counts the header too, so a length of 40 means a 24-byte payload.
        const quint32 length = qFromLittleEndian<quint32>(h);
        if (length < 16 || length > 16777216) { // not the protocol: hang up like the daemon
            c.socket->abort();
            return;
        }
        // A partial frame waits for more bytes.
        if (quint32(c.in.size()) < length)
            return;
        Request r;
        r.length = length;
        r.protocol = qFromLittleEndian<quint32>(h + 4);
        r.type = qFromLittleEndian<quint32>(h + 8);
        r.tag = qFromLittleEndian<quint32>(h + 12);
        r.header = c.in.left(16);
        r.payload = c.in.mid(16, length - 16);
        r.connection = id;
        zd::Error ignored;
        // A payload that fails to parse, or is not a dictionary, leaves plist empty.
        if (auto value = hlplist::parse(r.payload.constData(), size_t(r.payload.size()), &ignored))
            r.plist = value->toMap();
        // The frame is consumed before handling, so the bytes after it stay for the next loop or
        // for the stream.
        c.in.remove(0, length);
        m_requests.append(r);
        handle(c, r);
        // Answering may have closed or removed the connection.
        Connection* again = byId(id);
        if (!again || again != &c || !c.socket)
            return;
        // After a successful Connect, the remaining bytes are stream data, not frames; without
        // onStream they wait in in until the next read echoes them.
        if (c.stream) {
            if (!c.in.isEmpty() && onStream) // bytes that came along with the request
                onStream(id, std::exchange(c.in, QByteArray()));
            return;
        }
    }
}

void FakeUsbmuxd::handle(Connection& c, const Request& r)
{
    // An answer callback that returns true replaces the built-in reply entirely.
    if (answer && answer(r))
        return;
    const QString type = r.plist.value(QStringLiteral("MessageType")).toString();
    std::optional<qint64> code;
    if (type == QLatin1String("Listen")) {
        code = listenReply;
        c.listening = listenReply && *listenReply == 0;
    } else if (type == QLatin1String("Connect")) {
        code = connectReply;
    } else {
        // Any other message type is answered with code 1.
        code = 1;
    }
    // An absent reply code leaves the request unanswered.
    if (!code)
        return;
    reply(r, QVariantMap{{QStringLiteral("MessageType"), QStringLiteral("Result")},
                         {QStringLiteral("Number"), *code}});
    // The reply is written before the connection becomes a stream, so the client still gets it
    // framed.
    if (type == QLatin1String("Connect") && *code == 0) {
        c.stream = true;
        if (onStreamStart)
            onStreamStart(c.id);
    }
}

void FakeUsbmuxd::sendRaw(const QByteArray& bytes)
{
    bool sent = false;
    for (Connection& c : m_connections) {
        if (c.listening && c.socket) {
            c.socket->write(bytes);
            sent = true;
        }
    }
    // With no listener, only the newest connection gets the bytes, and only if it still has a
    // socket.
    if (!sent && !m_connections.isEmpty() && m_connections.last().socket)
        m_connections.last().socket->write(bytes);
}

void FakeUsbmuxd::broadcast(const QVariantMap& map, bool asBinary)
{
    // Broadcasts carry tag 0.
    sendRaw(packet(0, asBinary ? binary(map) : xml(map)));
}

void FakeUsbmuxd::reply(const Request& request, const QVariantMap& map, bool asBinary)
{
    // The request's tag is reused so the client can match the reply to it.
    replyRaw(request, packet(request.tag, asBinary ? binary(map) : xml(map)));
}

void FakeUsbmuxd::replyRaw(const Request& request, const QByteArray& bytes)
{
    // Nothing is written when the connection is gone.
    if (Connection* c = byId(request.connection); c && c->socket)
        c->socket->write(bytes);
}

// The fields go out in the order length, protocol, type, tag, which differs from the parameter
// order.
QByteArray FakeUsbmuxd::header(quint32 length, quint32 tag, quint32 protocol, quint32 type)
{
    char h[16];
    qToLittleEndian<quint32>(length, h);
    qToLittleEndian<quint32>(protocol, h + 4);
    qToLittleEndian<quint32>(type, h + 8);
    qToLittleEndian<quint32>(tag, h + 12);
    return QByteArray(h, sizeof h);
}

QByteArray FakeUsbmuxd::packet(quint32 tag, const QByteArray& payload, quint32 protocol, quint32 type)
{
    // The length includes the header, so a 100-byte payload yields 116.
    return header(quint32(16 + payload.size()), tag, protocol, type) + payload;
}

QByteArray FakeUsbmuxd::xml(const QVariantMap& map)
{
    // A map that fails to serialize gives an empty payload, which makes a header-only packet.
    return hlplist::toXml(map).value_or(QByteArray());
}

QByteArray FakeUsbmuxd::binary(const QVariant& value)
{
    return hlplist::toBinary(value).value_or(QByteArray());
}

void FakeUsbmuxd::writeStream(int connection, const QByteArray& bytes)
{
    // Only stream connections receive these bytes.
    if (Connection* c = byId(connection); c && c->stream && c->socket)
        c->socket->write(bytes);
}

void FakeUsbmuxd::closeStreams()
{
    // Ids are collected first, so removals inside the loop don't disturb the walk.
    QList<int> ids = streams();
    for (int id : ids) {
        for (qsizetype i = 0; i < m_connections.size(); ++i) {
            if (m_connections[i].id != id)
                continue;
            // The entry leaves the list before onStreamEnd runs.
            const Connection c = m_connections.takeAt(i);
            if (onStreamEnd)
                onStreamEnd(id);
            if (c.socket) {
                // Detaching this object's handlers keeps the disconnected handler from reporting
                // the same end a second time.
                c.socket->disconnect(this);
                c.socket->abort();
                c.socket->deleteLater();
            }
            break;
        }
    }
}

QList<int> FakeUsbmuxd::streams() const
{
    // Collects stream connections whose socket still exists.
    QList<int> ids;
    for (const Connection& c : m_connections)
        if (c.stream && c.socket)
            ids.append(c.id);
    return ids;
}

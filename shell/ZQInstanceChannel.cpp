/*
 * Runs both ends of the single-instance handshake over a local socket. listen() first probes the
 * path and claims it only when nobody answers there. It then accepts connections whose peer runs
 * as the same user id. Each accepted socket keeps its partial input in a dynamic property, gets a
 * two-second abort timer, and has readFrom() called on it until a newline arrives; that line is
 * then emitted as urlsReceived. handOver() is the blocking client side: it connects, checks the
 * listener's user the same way, and writes one newline-terminated line.
 */
#include "shell/ZQInstanceChannel.h"

#include "engine/util/ZVUtils.h"
#include "platform/Queue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <chrono>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Bounds how long one connection may stay open: acceptConnections() aborts each socket this long
// after accepting it, whether or not a full line arrived.
constexpr auto kReadTimeLimit = std::chrono::seconds(2);
// Name of the dynamic property that carries partial input on each socket between readyRead calls,
// so no per-socket map is needed.
const char* const kBufferProperty = "zqInstanceBuffer";

// Asks the kernel for the credentials of the process at the other end of the Unix-domain socket
// and compares its user id with this process's real user id; a socket without a descriptor or a
// failed query counts as another user.
bool peerIsThisUser(const QLocalSocket* socket)
{
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return false;
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    // A failed or short reply is rejected rather than comparing the zero-initialised struct.
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return false;
    return credentials.uid == ::getuid();
}

// Whether some process accepts at `path` within 500 ms; the probe is dropped at once either way,
// so a live listener only sees a connection that closes.
bool answers(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    const bool connected = probe.waitForConnected(500);
    probe.abort();
    return connected;
}

} // namespace

ZQInstanceChannel::ZQInstanceChannel(QObject* parent) : QObject(parent) {}

ZQInstanceChannel::~ZQInstanceChannel() = default;

QString ZQInstanceChannel::defaultSocketPath()
{
    const auto folder = ZVUtils::getAndCreateTmpFolder();
    if (!folder || folder->isEmpty())
        return {};
    const QString path = QDir(*folder).filePath(QStringLiteral("instance.sock"));
    // sun_path must also hold a terminating zero, so an encoded path of exactly sizeof(sun_path)
    // bytes is already too long; with a 108-byte sun_path the longest accepted path is 107 bytes.
    if (size_t(QFile::encodeName(path).size()) >= sizeof(sockaddr_un::sun_path))
        return {};
    return path;
}

bool ZQInstanceChannel::listen(const QString& path)
{
    if (path.isEmpty())
        return false;
    // With access options Qt binds elsewhere and moves the socket into place, which would take
    // the path from a running instance: whoever answers there keeps it. A socket file left by an
    // instance that ended without removing it answers nobody and is replaced.
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
        if (answers(path))
            return false;
        // Deletes the stale socket file so that the bind below can take the path.
        QLocalServer::removeServer(path);
    }
    // Calling listen() again replaces any earlier server; deleting it closes that server's socket.
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(4);
    connect(m_server, &QLocalServer::newConnection, this, &ZQInstanceChannel::acceptConnections);
    return m_server->listen(path);
}

QString ZQInstanceChannel::path() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void ZQInstanceChannel::acceptConnections()
{
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Each abort below leads to disconnected, so every socket rejected or finished here is
        // deleted later.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The timer may fire after the socket was deleted; the QPointer turns that into a no-op.
        QPointer<QLocalSocket> guard(socket);
        zd::Queue::main()->after(kReadTimeLimit, [guard] {
            if (guard)
                guard->abort();
        });
        // Data may already be buffered before readyRead was connected, so the first read happens
        // right away.
        readFrom(socket);
    }
}

void ZQInstanceChannel::readFrom(QLocalSocket* socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray();
    // Reads at most one byte beyond the limit in total. For example, with 4096 allowed and 4000
    // buffered, up to 97 more bytes are taken, and 4097 bytes without a newline prove the line too
    // long.
    buffer += socket->read(kMaximumMessage + 1 - buffer.size());
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > kMaximumMessage)
            socket->abort();
        else
            socket->setProperty(kBufferProperty, buffer);
        return;
    }
    // One message a connection: whatever follows the line is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->abort();
    const QString url = QString::fromUtf8(buffer.left(end));
    // An empty line, which handOver sends for an empty or rejected URL, arrives as an empty list.
    emit urlsReceived(url.isEmpty() ? QStringList() : QStringList{url});
}

bool ZQInstanceChannel::handOver(const QString& path, const QString& url, int timeoutMs)
{
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Only this user's own instance gets the URL; whoever else listens there is not answered.
    if (!peerIsThisUser(&socket)) {
        socket.abort();
        return false;
    }
    QByteArray message = url.toUtf8();
    // Line breaks would end the message early; an over-long URL would be dropped whole.
    if (message.contains('\n') || message.contains('\r') || message.size() >= kMaximumMessage)
        message.clear();
    // Even a cleared message goes out as a lone newline, so the running instance still hears from
    // this launch.
    message.append('\n');
    socket.write(message);
    // waitForBytesWritten reports false when nothing was pending, so an empty write queue also
    // counts as written.
    const bool written = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    // disconnectFromServer may finish at once; waiting only while still connected avoids a wait
    // that would run to its timeout.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return written;
}

/*
 * Builds a descriptor for one of four kinds of engine endpoint and starts the communication client
 * it owns. Each factory makes a fresh descriptor, whose constructor has already created the
 * client, and fills in only the fields its kind uses. startWithReceiver first binds the receiver
 * to that client through the bridge, then starts it the way the kind needs. For the local kind,
 * the socket path is chosen again at every start: of the candidate paths, the socket with the
 * newest modification time wins. The password is likewise read from the user settings at every
 * start.
 */
#include "link/devices/ZQDeviceConnection.h"

#include "link/client/YKComClientManager.h"
#include "link/client/ZVComTransportReceiver.h"
#include "link/client/ZVYKComClientBridge.h"
#include "link/devices/ZQUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

// The client is made once here and no factory replaces it, so every start of a descriptor reuses
// the same client unless setClient swaps it.
ZQDeviceConnection::ZQDeviceConnection() : m_client(YKComClientManager::create()) {}

ZQDeviceConnection::~ZQDeviceConnection() = default;

std::shared_ptr<ZQDeviceConnection> ZQDeviceConnection::localConnection()
{
    auto c = std::make_shared<ZQDeviceConnection>();
    c->m_kind = KindLocal;
    return c;
}

std::shared_ptr<ZQDeviceConnection> ZQDeviceConnection::connectionToHost(const QString& host, qint64 port,
                                                                         const QString& password)
{
    auto c = std::make_shared<ZQDeviceConnection>();
    c->m_kind = KindHost;
    c->m_host = host;
    c->m_port = port;
    c->m_password = password;
    return c;
}

std::shared_ptr<ZQDeviceConnection> ZQDeviceConnection::connectionToUSBPort(qint64 port, const QString& password,
                                                                            std::optional<qint64> deviceID)
{
    auto c = std::make_shared<ZQDeviceConnection>();
    c->m_kind = KindUSB;
    c->m_port = port;
    c->m_password = password;
    c->m_deviceID = deviceID;
    return c;
}

std::shared_ptr<ZQDeviceConnection> ZQDeviceConnection::connectionToAndroidSerial(const QString& serial,
                                                                                  qint64 port,
                                                                                  const QString& password)
{
    auto c = std::make_shared<ZQDeviceConnection>();
    c->m_kind = KindAndroid;
    c->m_serial = serial;
    c->m_port = port;
    c->m_password = password;
    return c;
}

void ZQDeviceConnection::startWithReceiver(const std::shared_ptr<ZVComTransportReceiver>& receiver)
{
    // A descriptor whose client was cleared through setClient(nullptr) does nothing, not even bind
    // the receiver.
    if (!m_client)
        return;
    // Binding comes before the start, so reports raised while starting already reach the receiver.
    ZVYKComClientBridge::connectClient(*m_client, receiver);
    switch (m_kind) {
    case KindLocal:
        m_client->startWithSocketPath(localSocketPath(), ZQUserDefaults::localEnginePassword());
        return;
    case KindHost:
        // The client refuses a port outside 1 to 65535 with its own disconnect report.
        m_client->startWithHost(m_host, m_port, m_password);
        return;
    case KindUSB:
        // The client is stopped before the port check, so a rejected port leaves it stopped rather
        // than still attached to an earlier target.
        m_client->stop();
        if (!YKComClientManager::isValidPort(m_port)) {
            // No start call follows a rejected port, so the receiver is told directly; a null
            // receiver gets no report at all.
            if (receiver)
                receiver->transportDidDisconnectWithMessage(YKComClientManager::invalidPortMessage(m_port));
            return;
        }
        m_client->startWithUSBPort(m_port, m_password, m_deviceID);
        return;
    case KindAndroid:
        m_client->startWithAndroidSerial(m_serial, m_port, m_password);
        return;
    default:
        // An unknown kind connects nowhere; the callbacks stay bound all the same.
        return;
    }
}

void ZQDeviceConnection::stop()
{
    if (m_client)
        m_client->stop();
}

std::shared_ptr<ZVComTransport> ZQDeviceConnection::transport() const
{
    return m_client;
}

std::optional<bool> ZQDeviceConnection::supportsProcessIcons() const
{
    // Always holds a value: false for USB, true for every other kind, including an unknown one.
    return m_kind != KindUSB;
}

QStringList ZQDeviceConnection::localSocketPathCandidates()
{
    // The order matters: the first path is the fallback when neither is a socket, and it wins a
    // tie.
    return {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
            .filePath(QStringLiteral("com.Marvok.Zelto-Mac/Tmp/db.connect")),
        QDir(QDir::homePath()).filePath(QStringLiteral("Zelto/Tmp/db.connect")),
    };
}

QString ZQDeviceConnection::localSocketPath()
{
    return newestSocket(localSocketPathCandidates());
}

QString ZQDeviceConnection::newestSocket(const QStringList& candidates)
{
    if (candidates.isEmpty())
        return {};
    // best stays -1 until a socket is found; until then bestTime is never compared.
    qsizetype best = -1;
    struct timespec bestTime {};
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        struct stat st {};
        // lstat does not follow links, so a link to a socket is skipped. A missing path fails
        // lstat and is skipped too.
        if (::lstat(QFile::encodeName(candidates[i]).constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        const struct timespec t = st.st_mtim;
        // The comparison is strict, so an equal time keeps the earlier candidate. Example: A at
        // 100 s 500 ns and B at the same time gives A; B at 100 s 700 ns gives B.
        const bool newer = best < 0 || t.tv_sec > bestTime.tv_sec ||
                           (t.tv_sec == bestTime.tv_sec && t.tv_nsec > bestTime.tv_nsec);
        if (newer) {
            best = i;
            bestTime = t;
        }
    }
    // With no socket found, index 0 is returned even if that path does not exist.
    return candidates[best < 0 ? 0 : best];
}

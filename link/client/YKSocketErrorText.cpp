#include "link/client/YKSocketErrorText.h"

namespace {

QString closedByEngine() { return QStringLiteral("The engine closed the connection."); }
QString noEngineListening() { return QStringLiteral("No engine is listening at this address."); }
QString refused() { return QStringLiteral("The engine refused the connection."); }
QString timedOut() { return QStringLiteral("The connection to the engine timed out."); }
QString denied() { return QStringLiteral("Permission to reach the engine was denied."); }
QString failed() { return QStringLiteral("The connection to the engine failed."); }

} // namespace

QString YKSocketErrorText::forLocalSocket(QLocalSocket::LocalSocketError error)
{
    switch (error) {
    case QLocalSocket::PeerClosedError: return closedByEngine();
    // A missing socket file, or a path that is no socket: nothing listens there.
    case QLocalSocket::ServerNotFoundError: return noEngineListening();
    case QLocalSocket::ConnectionRefusedError: return refused();
    case QLocalSocket::SocketTimeoutError: return timedOut();
    case QLocalSocket::SocketAccessError: return denied();
    default: return failed();
    }
}

QString YKSocketErrorText::forTcpSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError: return closedByEngine();
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("The engine's host could not be found.");
    case QAbstractSocket::ConnectionRefusedError: return refused();
    case QAbstractSocket::SocketTimeoutError: return timedOut();
    case QAbstractSocket::SocketAccessError: return denied();
    case QAbstractSocket::NetworkError: return QStringLiteral("The network is unreachable.");
    default: return failed();
    }
}

#pragma once

#include <QAbstractSocket>
#include <QLocalSocket>
#include <QString>

// What a failed or ended connection to the engine says to the user: a plain sentence for each
// kind of failure the transport reports, never the socket library's own wording (which names its
// classes and calls, "QLocalSocket::connectToServer: Invalid name" for a missing socket file).
namespace YKSocketErrorText {

QString forLocalSocket(QLocalSocket::LocalSocketError error);
QString forTcpSocket(QAbstractSocket::SocketError error);

} // namespace YKSocketErrorText

#pragma once

#include <QAbstractSocket>
#include <QList>
#include <QLocalSocket>
#include <QString>

// What a failed or ended connection to the engine says to the user: a plain sentence for each
// kind of failure the transport reports, never the socket library's own wording (which names its
// classes and calls, "QLocalSocket::connectToServer: Invalid name" for a missing socket file).
// The sentences are English here, below the localization layer; the board shows each in the
// user's language through its key.
namespace YKSocketErrorText {

struct Sentence {
    const char* key;
    const char* english;
};
// Every sentence the two functions below give.
const QList<Sentence>& sentences();

QString forLocalSocket(QLocalSocket::LocalSocketError error);
QString forTcpSocket(QAbstractSocket::SocketError error);
// A connect or a write that the engine did not take in time, whatever the transport.
QString timedOut();

} // namespace YKSocketErrorText

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// Keeps the program to one running instance per user and cache folder. The running instance
// listens on a local socket that only its user can reach; a later launch hands its first URL over
// that socket and exits. The listener accepts only peers of its own user, reads one line of at
// most kMaximumMessage bytes from each and drops anything longer or slower.
class ZQInstanceChannel : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaximumMessage = 4096;

    explicit ZQInstanceChannel(QObject* parent = nullptr);
    ~ZQInstanceChannel() override;

    // The socket of the instance using this cache folder; empty when there is no cache folder or
    // the path is too long for a local socket.
    static QString defaultSocketPath();

    // Listens at `path`, replacing a socket file that nobody answers on; whether it listens.
    bool listen(const QString& path);
    QString path() const;

    // Hands `url` (possibly empty) to the instance listening at `path`, waiting at most
    // `timeoutMs` for each step; whether it was handed over. A listener of another user gets
    // nothing. Blocks: for a launch that ends straight afterwards, never for the running program.
    static bool handOver(const QString& path, const QString& url, int timeoutMs);

signals:
    // One message from a later launch, as a list of URLs (empty when it gave none).
    void urlsReceived(const QStringList& urls);

private:
    void acceptConnections();
    void readFrom(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
};

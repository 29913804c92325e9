#pragma once

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <optional>

class QLocalSocket;

// A stand-in multiplexing daemon on a Unix socket in a temporary folder, on the test thread.
// It reads 16-byte little-endian packets with property-list payloads, writes each request down
// and answers "Listen" and "Connect" with the configured reply codes (or not at all). After a
// successful "Connect" the connection becomes a plain stream that echoes what it gets, like a
// device port would answer, or hands what it gets to `onStream` when that is set.
class FakeUsbmuxd : public QObject {
public:
    struct Request {
        quint32 length = 0;
        quint32 protocol = 0;
        quint32 type = 0;
        quint32 tag = 0;
        QByteArray header; // the 16 bytes as they came
        QByteArray payload;
        QVariantMap plist; // empty when the payload does not parse as a dictionary
        int connection = 0;
    };

    FakeUsbmuxd();
    ~FakeUsbmuxd() override;

    QByteArray path() const { return m_path; }
    bool start();
    // Like a daemon that is killed: no more listening, every connection closed.
    void stop();
    void closeConnections();

    // The reply code of each request type; absent: no reply at all.
    std::optional<qint64> listenReply = 0;
    std::optional<qint64> connectReply = 0;
    // Replaces the reply to one request: return true when it answered itself.
    std::function<bool(const Request&)> answer;

    const QList<Request>& requests() const { return m_requests; }
    int connectionCount() const;
    int acceptedCount() const { return m_accepted; }
    int listeningCount() const;
    // Bytes received on echoing streams.
    QByteArray streamed() const { return m_streamed; }

    // Replaces the echo: the bytes each stream connection receives, as they come.
    std::function<void(int connection, const QByteArray& bytes)> onStream;
    // Told when a connection becomes a stream, and when a stream connection ends, from either side.
    std::function<void(int connection)> onStreamStart;
    std::function<void(int connection)> onStreamEnd;
    void writeStream(int connection, const QByteArray& bytes);
    // Like an unplugged device: every stream connection is closed, listening ones stay.
    void closeStreams();
    QList<int> streams() const;

    // Writes to every listening connection (or to the newest connection when none listens).
    void sendRaw(const QByteArray& bytes);
    void broadcast(const QVariantMap& packet, bool binary = false);
    // Replies on the connection of `request`.
    void reply(const Request& request, const QVariantMap& packet, bool binary = false);
    void replyRaw(const Request& request, const QByteArray& bytes);

    static QByteArray packet(quint32 tag, const QByteArray& payload, quint32 protocol = 1,
                             quint32 type = 8);
    // The header alone with a declared length that need not match.
    static QByteArray header(quint32 length, quint32 tag, quint32 protocol = 1, quint32 type = 8);
    static QByteArray xml(const QVariantMap& map);
    static QByteArray binary(const QVariant& value);

private:
    struct Connection {
        QPointer<QLocalSocket> socket;
        QByteArray in;
        bool listening = false;
        bool stream = false;
        int id = 0;
    };

    void accept();
    void readFrom(Connection& c);
    void handle(Connection& c, const Request& r);
    Connection* byId(int id);

    QTemporaryDir m_dir{QStringLiteral("/tmp/zdu-XXXXXX")};
    QByteArray m_path;
    QLocalServer m_server;
    QList<Connection> m_connections;
    QList<Request> m_requests;
    QByteArray m_streamed;
    int m_accepted = 0;
    int m_nextId = 1;
};

#pragma once

#include "link/client/YKComHighWater.h"
#include "platform/Queue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QIODevice;
class QLocalSocket;
class QTcpSocket;

namespace zd {
class Timer;
}

// An asynchronous stream socket (TCP or Unix-domain) in the shape the communication client needs:
// connect with an optional time-out, tagged writes each with a time-out, and reads of one frame up
// to the 0xDB 0xBC delimiter with a maximum length. A read is armed explicitly and delivers one
// frame; nothing is read while no read is armed.
//
// Lives on the thread of the queue it is created on and must be used only there. Every callback
// runs on that thread. The socket ends at most once: a failure, a time-out or the peer's close is
// reported through `ended`; close() ends it without any callback.
class YKComSocket : public QObject {
public:
    struct Callbacks {
        std::function<void()> connected;
        std::function<void(qint64 tag)> wrote;
        std::function<void(const QByteArray& frame)> read;
        std::function<void(const QString& error)> ended;
    };

    static constexpr qsizetype kMaxReadLength = 4194304;

    YKComSocket(zd::QueuePtr queue, Callbacks callbacks);
    ~YKComSocket() override;

    // `path` must be absolute: Qt looks for a relative one in the temporary folder.
    void connectToPath(const QString& path, zd::Duration timeout);
    void connectToHost(const QString& host, quint16 port);
    void write(const QByteArray& bytes, qint64 tag, zd::Duration timeout);
    void readToDelimiter();
    void close();
    // Reads frames from a device that is already open and stays the caller's, as if connected:
    // lets tests hand the frame reader bytes in any split without a peer.
    void readFrom(QIODevice* device);

    // The connected socket's descriptor, -1 before connecting.
    qintptr descriptor() const;

private:
    struct PendingWrite {
        qint64 end;
        qint64 tag;
        std::chrono::steady_clock::time_point issued;
        zd::Duration timeout;
    };

    void attach(QIODevice* device);
    void onConnected();
    void onBytesWritten(qint64 n);
    // Hands the system as much of `bytes` as it takes without waiting; how much that was.
    qsizetype sendNow(QByteArrayView bytes);
    void drainReads();
    void fail(const QString& error);
    void armWriteTimer();
    void writeTimerFired();

    zd::QueuePtr m_queue;
    Callbacks m_cb;
    QIODevice* m_device = nullptr;
    QTcpSocket* m_tcp = nullptr;
    QLocalSocket* m_local = nullptr;
    bool m_connected = false;
    bool m_ended = false;
    bool m_readArmed = false;
    bool m_draining = false;
    QByteArray m_in;
    qsizetype m_inPos = 0;  // start of the unread bytes in m_in
    qsizetype m_scanFrom = 0; // how far past m_inPos the delimiter is known to be absent
    QByteArray m_frame;       // the last frame handed on
    YKComHighWater m_water;
    bool m_shrinkIn = false;  // m_in is to give back its memory once emptied
    qint64 m_queued = 0;
    qint64 m_written = 0;
    std::deque<PendingWrite> m_writes;
    std::shared_ptr<zd::Timer> m_connectTimer;
    std::shared_ptr<zd::Timer> m_writeTimer;
    bool m_writeTimerArmed = false;
};

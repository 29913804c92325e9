#include "link/client/YKComSocket.h"
#include "platform/Clock.h"
#include "tests/common/TestMain.h"
#include "tests/link/client/FrameDelimiter.h"
#include "tests/link/client/UnixAddress.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {


// A YKComSocket on its own serial queue, with every callback written down.
class SocketRig {
public:
    SocketRig()
    {
        queue->sync([this] {
            YKComSocket::Callbacks cb;
            cb.connected = [this] { add("connected"); };
            cb.wrote = [this](qint64 tag) { add(QByteArray("wrote ") + QByteArray::number(tag)); };
            cb.read = [this](const QByteArray& frame) { add("read " + frame); };
            cb.ended = [this](const QString& error) { add("ended " + error.toUtf8()); };
            socket = new YKComSocket(queue, std::move(cb));
        });
    }
    ~SocketRig()
    {
        queue->sync([this] { delete socket; });
    }

    void run(const std::function<void(YKComSocket&)>& f)
    {
        queue->sync([&] { f(*socket); });
    }

    QList<QByteArray> events() const
    {
        std::lock_guard lock(mutex);
        return log;
    }

    zd::QueuePtr queue = zd::Queue::serial(QStringLiteral("socket-test"));
    YKComSocket* socket = nullptr;

private:
    void add(const QByteArray& e)
    {
        std::lock_guard lock(mutex);
        log.push_back(e);
    }
    mutable std::mutex mutex;
    QList<QByteArray> log;
};

// A local server on the test thread that keeps its one accepted peer.
struct Peer {
    Peer()
    {
        server.listen(dir.filePath("p.sock"));
        QObject::connect(&server, &QLocalServer::newConnection, [this] { socket = server.nextPendingConnection(); });
    }
    QTemporaryDir dir{QStringLiteral("/tmp/zds-XXXXXX")};
    QLocalServer server;
    QPointer<QLocalSocket> socket;
};

// A peer of bare system calls, so that a test can see what has reached the system rather than
// what an event loop has got round to.
class RawPeer {
public:
    explicit RawPeer(bool tcp) : m_tcp(tcp)
    {
        m_listener = ::socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM, 0);
        if (tcp) {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof addr;
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length);
            m_port = ntohs(addr.sin_port);
        } else {
            const sockaddr_un addr = unixAddress(QFile::encodeName(path()));
            ::bind(m_listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        }
        ::listen(m_listener, 4);
    }
    ~RawPeer()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_listener);
    }
    void connect(YKComSocket& s)
    {
        if (m_tcp)
            s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        else
            s.connectToPath(path(), std::chrono::seconds(10));
    }
    // Blocks until the client's connection is there; a stuck test ends on the receive time-out.
    int accept()
    {
        m_peer = ::accept(m_listener, nullptr, nullptr);
        const timeval limit{30, 0};
        ::setsockopt(m_peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return m_peer;
    }
    // What the system holds for the peer right now, without waiting.
    QByteArray pending() const
    {
        char buffer[256];
        const ssize_t n = ::recv(m_peer, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
    }
    QByteArray receive(qsizetype length) const
    {
        QByteArray got(length, Qt::Uninitialized);
        qsizetype have = 0;
        while (have < length) {
            const ssize_t n = ::recv(m_peer, got.data() + have, size_t(length - have), 0);
            if (n <= 0)
                break;
            have += n;
        }
        got.truncate(have);
        return got;
    }

private:
    QString path() const { return m_dir.filePath(QStringLiteral("raw.sock")); }
    QTemporaryDir m_dir{QStringLiteral("/tmp/zds-XXXXXX")};
    bool m_tcp;
    int m_listener = -1;
    int m_peer = -1;
    quint16 m_port = 0;
};

} // namespace

class TstYKComSocket : public QObject {
    Q_OBJECT

private slots:
    // The ends the user meets, in words of their own: never the socket library's texts.
    void endsSayWhatHappened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("no socket file") << "missing" << QByteArray("ended No engine is listening at this address.");
        QTest::newRow("a socket file nobody listens on")
            << "unbound" << QByteArray("ended The engine refused the connection.");
        QTest::newRow("the engine closes") << "closed" << QByteArray("ended The engine closed the connection.");
        QTest::newRow("a TCP port nobody listens on") << "tcp" << QByteArray("ended The engine refused the connection.");
    }
    void endsSayWhatHappened()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, said);
        Peer peer;
        SocketRig rig;
        const QString path = peer.dir.filePath(QStringLiteral("other.sock"));
        int unbound = -1;
        if (kind == QLatin1String("unbound")) {
            // Bound, never listening: connecting is refused.
            unbound = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un addr = unixAddress(QFile::encodeName(path));
            QCOMPARE(::bind(unbound, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        }
        if (kind == QLatin1String("tcp")) {
            // A port just freed: nothing listens there.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            probe.close();
            rig.run([port](YKComSocket& s) { s.connectToHost(QStringLiteral("127.0.0.1"), port); });
        } else {
            const QString target = kind == QLatin1String("closed") ? peer.server.fullServerName() : path;
            rig.run([&](YKComSocket& s) { s.connectToPath(target, std::chrono::seconds(10)); });
        }
        if (kind == QLatin1String("closed")) {
            QTRY_VERIFY(peer.socket);
            QTRY_COMPARE(rig.events(), QList<QByteArray>{"connected"});
            rig.run([](YKComSocket& s) { s.readToDelimiter(); });
            peer.socket->close();
        }
        QTRY_VERIFY(!rig.events().isEmpty() && rig.events().last().startsWith("ended"));
        QCOMPARE(rig.events().last(), said);
        if (unbound >= 0)
            ::close(unbound);
    }

    void oneFramePerArmedRead()
    {
        Peer peer;
        SocketRig rig;
        rig.run([&](YKComSocket& s) { s.connectToPath(peer.server.fullServerName(), std::chrono::seconds(10)); });
        QTRY_VERIFY(peer.socket);
        QTRY_COMPARE(rig.events(), QList<QByteArray>{"connected"});

        // The delimiter split across two writes, and two frames in one.
        peer.socket->write("AAA\xDB");
        peer.socket->flush();
        QTest::qWait(20);
        peer.socket->write("\xBC" "BB\xDB\xBC" "CC");
        peer.socket->flush();
        QTest::qWait(20);
        QCOMPARE(rig.events().size(), 1); // nothing is read before a read is armed

        rig.run([](YKComSocket& s) { s.readToDelimiter(); });
        QTRY_COMPARE(rig.events().size(), 2);
        QCOMPARE(rig.events().last(), "read AAA" + kDelimiter);
        rig.run([](YKComSocket& s) { s.readToDelimiter(); });
        QTRY_COMPARE(rig.events().size(), 3);
        QCOMPARE(rig.events().last(), "read BB" + kDelimiter);
        rig.run([](YKComSocket& s) { s.readToDelimiter(); });
        QTest::qWait(20);
        QCOMPARE(rig.events().size(), 3); // "CC" has no end yet
        peer.socket->write(kDelimiter);
        peer.socket->flush();
        QTRY_COMPARE(rig.events().size(), 4);
        QCOMPARE(rig.events().last(), "read CC" + kDelimiter);
    }

    void unreadBytesWaitWithThePeer()
    {
        Peer peer;
        zd::QueuePtr queue = zd::Queue::serial(QStringLiteral("socket-test"));
        const QByteArray frame = QByteArray(1022, 'A') + kDelimiter;
        constexpr int kFrames = 16384; // 16 MiB, far more than the kernel holds for one socket
        std::atomic<int> frames{0};
        YKComSocket* socket = nullptr;
        queue->sync([&] {
            YKComSocket::Callbacks cb;
            cb.read = [&](const QByteArray& f) {
                frames += f == frame;
                socket->readToDelimiter(); // as the client does once it has handled a packet
            };
            socket = new YKComSocket(queue, std::move(cb));
            socket->connectToPath(peer.server.fullServerName(), std::chrono::seconds(10));
        });
        QTRY_VERIFY(peer.socket);
        QByteArray all;
        all.reserve(frame.size() * kFrames);
        for (int i = 0; i < kFrames; ++i)
            all += frame;
        peer.socket->write(all);
        // Wait until the sender makes no more headway. No read is armed, so all the receiving side
        // may hold is the kernel's buffer and the socket's own bounded one, far less than was sent.
        qint64 left = -1;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const qint64 now = peer.socket->bytesToWrite();
                                     const bool settled = now == left;
                                     left = now;
                                     return settled;
                                 }()),
                                 10000);
        QVERIFY2(all.size() - left < 4 * 1024 * 1024, qPrintable(QString::number(all.size() - left)));
        QCOMPARE(frames.load(), 0);

        // Reading resumes where it stopped, and every frame arrives whole.
        queue->sync([&] { socket->readToDelimiter(); });
        QTRY_COMPARE_WITH_TIMEOUT(frames.load(), kFrames, 20000);
        QCOMPARE(peer.socket->bytesToWrite(), 0);
        queue->sync([&] { delete socket; });
    }

    void frameLengthLimit_data()
    {
        QTest::addColumn<int>("length"); // delimiter included
        QTest::addColumn<bool>("accepted");
        QTest::newRow("4 MiB exactly") << 4194304 << true;
        QTest::newRow("one byte over") << 4194305 << false;
    }

    void frameLengthLimit()
    {
        QFETCH(int, length);
        QFETCH(bool, accepted);
        Peer peer;
        SocketRig rig;
        rig.run([&](YKComSocket& s) {
            s.connectToPath(peer.server.fullServerName(), std::chrono::seconds(10));
            s.readToDelimiter();
        });
        QTRY_VERIFY(peer.socket);
        peer.socket->write(QByteArray(length - 2, 'A') + kDelimiter);
        QTRY_COMPARE_WITH_TIMEOUT(rig.events().size(), 2, 10000);
        const QByteArray last = rig.events().last();
        if (accepted)
            QCOMPARE(last.size(), qsizetype(5 + length));
        else
            QCOMPARE(last, QByteArray("ended Read operation reached its maximum length"));
    }

    void writesReportTheirTagsInOrder()
    {
        Peer peer;
        SocketRig rig;
        rig.run([&](YKComSocket& s) { s.connectToPath(peer.server.fullServerName(), std::chrono::seconds(10)); });
        QTRY_COMPARE(rig.events(), QList<QByteArray>{"connected"});
        rig.run([](YKComSocket& s) {
            s.write("one", 898, std::chrono::seconds(20));
            s.write(QByteArray(300000, 'x'), 999, std::chrono::seconds(20));
            s.write("three", 898, std::chrono::seconds(20));
        });
        QTRY_VERIFY(peer.socket);
        QByteArray got;
        QTRY_VERIFY((got += peer.socket->readAll(), got.size() == 300008));
        QTRY_COMPARE(rig.events(), (QList<QByteArray>{"connected", "wrote 898", "wrote 999", "wrote 898"}));
    }

    // A frame is with the system when write() returns, reported written at once: a request waits
    // for no further turn of the queue's event loop before it leaves.
    void aWriteLeavesWithinTheCall_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::newRow("local") << false;
        QTest::newRow("tcp") << true;
    }
    void aWriteLeavesWithinTheCall()
    {
        QFETCH(bool, tcp);
        RawPeer peer(tcp);
        SocketRig rig;
        rig.run([&](YKComSocket& s) { peer.connect(s); });
        QVERIFY(peer.accept() >= 0);
        QTRY_COMPARE(rig.events(), QList<QByteArray>{"connected"});
        QByteArray seen;
        QList<QByteArray> reported;
        rig.run([&](YKComSocket& s) {
            s.write("frame", 898, std::chrono::seconds(20));
            seen = peer.pending();
            reported = rig.events();
        });
        QCOMPARE(seen, QByteArray("frame"));
        QCOMPARE(reported, (QList<QByteArray>{"connected", "wrote 898"}));
    }

    // Once the system takes no more, what follows waits behind what it refused, never ahead of it.
    void aWriteBehindAHeldOneKeepsItsPlace()
    {
        RawPeer peer(false);
        SocketRig rig;
        rig.run([&](YKComSocket& s) { peer.connect(s); });
        QVERIFY(peer.accept() >= 0);
        QTRY_COMPARE(rig.events(), QList<QByteArray>{"connected"});
        const QByteArray big(8 * 1024 * 1024, 'x'); // far more than the system holds for a socket
        rig.run([&](YKComSocket& s) { s.write(big, 999, std::chrono::seconds(20)); });
        // Room in the system again, while most of the big write still waits in the socket.
        QByteArray got = peer.receive(64 * 1024);
        rig.run([&](YKComSocket& s) { s.write("tail", 898, std::chrono::seconds(20)); });
        got += peer.receive(big.size() + 4 - got.size());
        QCOMPARE(got.size(), big.size() + 4);
        QVERIFY(got == big + "tail");
        QTRY_COMPARE(rig.events(), (QList<QByteArray>{"connected", "wrote 999", "wrote 898"}));
    }

    void writeTimesOutWhenThePeerStopsReading()
    {
        // A peer left in the listen queue: connected, but nobody ever reads.
        QTemporaryDir dir(QStringLiteral("/tmp/zds-XXXXXX"));
        const QByteArray path = QFile::encodeName(dir.filePath("deaf.sock"));
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = unixAddress(path);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        QCOMPARE(::listen(listener, 4), 0);

        SocketRig rig;
        rig.run([&](YKComSocket& s) { s.connectToPath(QFile::decodeName(path), std::chrono::seconds(10)); });
        QTRY_COMPARE(rig.events(), QList<QByteArray>{"connected"});
        zd::ScopedTimeScale scale(0.001); // 20 s is now 20 ms
        rig.run([](YKComSocket& s) { s.write(QByteArray(16 * 1024 * 1024, 'x'), 999, std::chrono::seconds(20)); });
        QTRY_COMPARE_WITH_TIMEOUT(rig.events().size(), 2, 5000);
        QCOMPARE(rig.events().last(), QByteArray("ended The connection to the engine timed out."));
        ::close(listener);
    }

    // A queue kept busy past the deadline has not handed its write to the system yet: that is no
    // peer refusing it, and the write goes out once the queue is free.
    void aBusyQueueIsNoStuckPeer()
    {
        Peer peer;
        SocketRig rig;
        rig.run([&](YKComSocket& s) { s.connectToPath(peer.server.fullServerName(), std::chrono::seconds(10)); });
        QTRY_VERIFY(peer.socket);
        QTRY_COMPARE(rig.events(), QList<QByteArray>{"connected"});
        zd::ScopedTimeScale scale(0.001); // 20 s is now 20 ms
        rig.run([](YKComSocket& s) {
            s.write("late", 898, std::chrono::seconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        QByteArray got;
        QTRY_VERIFY((got += peer.socket->readAll(), got == "late"));
        QTRY_COMPARE(rig.events(), (QList<QByteArray>{"connected", "wrote 898"}));
    }

    void closeSilencesEverything()
    {
        Peer peer;
        SocketRig rig;
        rig.run([&](YKComSocket& s) {
            s.connectToPath(peer.server.fullServerName(), std::chrono::seconds(10));
            s.readToDelimiter();
        });
        QTRY_VERIFY(peer.socket);
        QTRY_COMPARE(rig.events().size(), 1);
        rig.run([](YKComSocket& s) {
            s.close();
            s.write("late", 898, std::chrono::seconds(20));
        });
        peer.socket->write("X" + kDelimiter);
        peer.socket->disconnectFromServer();
        QTest::qWait(50);
        QCOMPARE(rig.events(), QList<QByteArray>{"connected"});
    }
};

ZD_REGISTER_TEST(TstYKComSocket)
#include "TstYKComSocket.moc"

// Round trips per second: one request, wait for its reply, repeat. The client path runs the whole
// protocol (identifier, JSON, base64, framing, reply decoding and delivery to a receiver); the
// baseline moves frames of the same size through a bare QTcpSocket to an echo server, with the
// same thread hand-offs, so the ratio shows what the protocol layers cost.

#include "link/client/YKComClientManager.h"
#include "link/client/ZVComTransportReceiver.h"
#include "link/client/ZVYKComClientBridge.h"
#include "platform/Queue.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

namespace {

// Counts replies and lets the benchmark thread wait for the next one.
class Signal {
public:
    // Increments under the lock and wakes one waiter; the benchmark thread is the only one that
    // waits on a Signal.
    void post()
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_cv.notify_one();
    }
    // Waits until the running total reaches count, not just until the next post, so a reply that
    // lands before the wait starts is not missed. Returns false after 10 seconds without it, and
    // the benchmarks turn that into a skip.
    bool waitFor(quint64 count)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
    }
    // Locked like post, so a reading taken while replies arrive sees a whole count.
    quint64 count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Only grows; callers wait for an absolute total and never reset it.
    quint64 m_count = 0;
};

// Signals the connection and counts replies. Disconnects and handshake failures are ignored, so
// the benchmark sees them only as a wait that times out.
class CountingReceiver : public ZVComTransportReceiver {
public:
    Signal connected;
    Signal replies;
    void transportDidConnect() override { connected.post(); }
    void transportDidReceiveCommand(qint64 cmd, qint64, qint64, const std::optional<QString>&,
                                    const std::optional<QJsonObject>&) override
    {
        // Only command 12 is counted, the number the baseline's request frame also carries; other
        // commands delivered here do not advance the count.
        if (cmd == 12)
            replies.post();
    }
    void transportDidDisconnectWithMessage(const std::optional<QString>&) override {}
    void transportHandshakeDidFailWithCode(qint64, const std::optional<QString>&) override {}
};

// Server, client and receiver live for one benchmark run. Each iteration sends one request and
// waits for exactly one more counted reply.
void BM_ClientRoundTrip(benchmark::State& state)
{
    EngineSimConfig config;
    config.password = QStringLiteral("bench");
    EngineSimServer server(config);
    // Port 0 lets the system pick a free port, which tcpPort() reports afterwards.
    if (!server.listenTcp(QStringLiteral("127.0.0.1"), 0)) {
        state.SkipWithError("cannot listen");
        return;
    }
    auto client = YKComClientManager::create();
    auto receiver = std::make_shared<CountingReceiver>();
    ZVYKComClientBridge::connectClient(*client, receiver);
    client->startWithHost(QStringLiteral("127.0.0.1"), server.tcpPort(), config.password);
    // Requests are sent only after transportDidConnect, so no iteration times the connection
    // itself.
    if (!receiver->connected.waitFor(1)) {
        state.SkipWithError("no connection");
        return;
    }
    // Starts from the replies already counted, so each request expects exactly one more: with 2
    // counted, the first iteration waits for 3.
    quint64 expected = receiver->replies.count();
    for (auto _ : state) {
        client->requestTrafficInfo();
        if (!receiver->replies.waitFor(++expected)) {
            state.SkipWithError("reply lost");
            break;
        }
    }
    // One item per round trip, so items per second reads as round trips per second.
    state.SetItemsProcessed(state.iterations());
    client->stop();
}
BENCHMARK(BM_ClientRoundTrip)->UseRealTime();

// Same shape as the client run without the protocol: an echo server on one serial queue, a raw
// socket on another, and the benchmark thread posting writes and waiting.
void BM_BareSocketEcho(benchmark::State& state)
{
    // The frame a traffic request makes, and the reply's, for the size to move.
    YKComPacket request = YKComPacket::initWithId(123456);
    request.setCmd(12);
    const QByteArray frame = request.toData().value_or(QByteArray());

    zd::QueuePtr serverQueue = zd::Queue::serial(QStringLiteral("bench.echo"));
    zd::QueuePtr clientQueue = zd::Queue::serial(QStringLiteral("bench.bare"));
    QTcpServer* listener = nullptr;
    quint16 port = 0;
    // sync returns only after the listener is listening, so port is set before the client connects
    // to it.
    serverQueue->sync([&] {
        listener = new QTcpServer(serverQueue->context());
        listener->listen(QHostAddress::LocalHost, 0);
        port = listener->serverPort();
        QObject::connect(listener, &QTcpServer::newConnection, listener, [listener] {
            // Drains every pending connection. Each accepted socket writes back whatever it reads,
            // with the low-delay option set so small frames are not held back.
            while (QTcpSocket* s = listener->nextPendingConnection()) {
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
            }
        });
    });

    Signal echoed;
    Signal connected;
    QTcpSocket* socket = nullptr;
    // Bytes received that do not yet make a whole frame; touched only in the client queue's
    // handlers.
    qint64 received = 0;
    clientQueue->sync([&] {
        socket = new QTcpSocket(clientQueue->context());
        QObject::connect(socket, &QTcpSocket::connected, socket, [&] {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connected.post();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&] {
            received += socket->readAll().size();
            // Echoes may arrive split or merged, so bytes are counted and one echo is posted per
            // whole frame: with a 100-byte frame, reads of 60 and then 140 post nothing and then
            // two, leaving 0.
            while (received >= frame.size()) {
                received -= frame.size();
                echoed.post();
            }
        });
        socket->connectToHost(QHostAddress::LocalHost, port);
    });
    if (!connected.waitFor(1)) {
        state.SkipWithError("no connection");
        return;
    }
    quint64 expected = 0;
    for (auto _ : state) {
        // The write is posted to the client queue, where the socket was made; the benchmark thread
        // only waits.
        clientQueue->async([&] { socket->write(frame); });
        if (!echoed.waitFor(++expected)) {
            state.SkipWithError("echo lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Each object is deleted inside sync on the queue that made it, so deletion finishes before
    // the handlers' by-reference captures go out of scope.
    clientQueue->sync([&] { delete socket; });
    serverQueue->sync([&] { delete listener; });
}
BENCHMARK(BM_BareSocketEcho)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The application object exists before any benchmark runs and lives until main returns.
    QCoreApplication app(argc, argv);
    // Initialize takes the benchmark library's own flags out of argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#pragma once

// The client tests' set-up: one simulated engine and one client bound to a recording receiver.

#include "link/client/YKComClientManager.h"
#include "link/client/ZVYKComClientBridge.h"
#include "tests/link/client/RecordingReceiver.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <vector>

namespace clienttest {

inline const QString kPassword = QStringLiteral("s3cret-pw");

// One simulated engine, one client bound to a recording receiver, over TCP or a Unix socket.
struct Rig {
    explicit Rig(bool overUnix, EngineSimConfig config = defaultConfig(), const QString& socketPath = {})
        : unix(overUnix), server(std::make_unique<EngineSimServer>(config))
    {
        if (unix)
            listening = server->listenUnix(socketPath.isEmpty() ? dir.filePath("engine.sock") : socketPath);
        else
            listening = server->listenTcp(QStringLiteral("127.0.0.1"), 0);
        ZVYKComClientBridge::connectClient(*client, receiver);
    }
    ~Rig() { client->stop(); }

    static EngineSimConfig defaultConfig()
    {
        EngineSimConfig c;
        c.password = kPassword;
        return c;
    }

    void start(const QString& password = kPassword)
    {
        if (unix)
            client->startWithSocketPath(server->unixPath(), password);
        else
            client->startWithHost(QStringLiteral("127.0.0.1"), server->tcpPort(), password);
    }

    // Called once a failure has been reported: the engine closing as well must not add a report
    // to the `reports` seen so far, and the client stays down. Meant to end a test. The engine
    // has closed once dropConnections returns, and a socket still open would hear of it on the
    // client's queue: after two passes of that queue's loop, whatever it would report is in.
    void expectNoFurtherReport(qsizetype reports)
    {
        server->dropConnections();
        const auto passed = std::make_shared<std::atomic<bool>>(false);
        const zd::QueuePtr queue = YKComClientManager::deliveryQueue();
        queue->async([queue, passed] { queue->async([passed] { *passed = true; }); });
        QVERIFY(QTest::qWaitFor([&] { return passed->load(); }, 20000));
        QCOMPARE(receiver->count(), reports);
        QCOMPARE(client->state(), quint64(YKComClientManager::StateNotEstablished));
    }

    std::vector<EngineSimLogEntry> pings() const
    {
        std::vector<EngineSimLogEntry> out;
        for (const auto& e : server->log())
            if (!e.cmd && e.code == 777)
                out.push_back(e);
        return out;
    }

    bool unix;
    QTemporaryDir dir{QStringLiteral("/tmp/zdc-XXXXXX")};
    std::unique_ptr<EngineSimServer> server;
    bool listening = false;
    std::shared_ptr<YKComClientManager> client = YKComClientManager::create();
    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
};

inline const QStringList kEstablished{QStringLiteral("connect"), QStringLiteral("receive t=0 c=1 d={}")};

inline void addTransports()
{
    QTest::addColumn<bool>("overUnix");
}

// For a test with no other column: one row per transport.
inline void addTransportRows()
{
    addTransports();
    QTest::newRow("tcp") << false;
    QTest::newRow("unix") << true;
}

} // namespace clienttest

#pragma once

// A simulated engine on a free loopback TCP port and a processer connected to it through the real
// client, for the end-to-end tests.

#include "ProcesserTestSupport.h"
#include "link/devices/ZQDeviceConnection.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

namespace proctest {

struct LiveRig {
    std::unique_ptr<EngineSimServer> server;
    std::unique_ptr<zd::enginesim::LiveEngine> engine;
    std::shared_ptr<ZVDataProcesser> p;
    std::shared_ptr<ZQDeviceConnection> connection;
    QString password = QStringLiteral("rig-secret");

    ~LiveRig() { tearDown(); }

    // Also between the tests of a class that keeps one rig for all of them.
    void tearDown() {
        if (engine)
            engine->stop();
        if (p)
            p->disconnect();
        drainMain();
        p.reset();
        connection.reset();
        server.reset(); // before the engine that answers for it
        engine.reset();
    }

    // Each step reports through its result, for the test to check: a failed check inside a
    // helper would return only from the helper.
    [[nodiscard]] bool startEngine(const zd::enginesim::LiveEngineConfig& config) {
        EngineSimConfig serverConfig;
        serverConfig.password = password;
        server = std::make_unique<EngineSimServer>(serverConfig);
        engine = std::make_unique<zd::enginesim::LiveEngine>(config);
        engine->install(*server);
        return server->listenTcp(QStringLiteral("127.0.0.1"), 0);
    }

    // Connects the processer, made by the first call with polling paused or not, and waits until
    // the client is connected.
    [[nodiscard]] bool connectOnly(bool paused) {
        if (!p) {
            p = ZVDataProcesser::create();
            p->setUpdatesPaused(paused);
        }
        connection = ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), server->tcpPort(), password);
        p->connectWith(connection);
        return waitFor([&] { return p->connectStatus() == ZVDataProcesser::StatusConnected; });
    }

    // Paused: no polling, so the log holds only what the test asked for.
    [[nodiscard]] bool connectProcesser() {
        if (!connectOnly(true))
            return false;
        // The information and configuration replies are in: what follows is the test's.
        const bool settled = waitFor([&] {
            for (const quint64 cmd : {1u, 2u})
                if (!commands().contains(cmd))
                    return false;
            return !p->mitMHosts().isEmpty();
        });
        drainMain();
        return settled;
    }

    [[nodiscard]] bool startConnected(const zd::enginesim::LiveEngineConfig& config) {
        return startEngine(config) && connectProcesser();
    }

    // The commands the engine received, in order.
    QList<quint64> commands() const {
        QList<quint64> cmds;
        for (const auto& e : server->log())
            if (e.cmd)
                cmds.append(*e.cmd);
        return cmds;
    }
};

} // namespace proctest

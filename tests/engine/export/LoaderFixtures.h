#pragma once

// A board for the loader's tests: a processer registered under its own id, connected through a
// stand-in transport that records every command, and fed replies as if from the engine.

#include "ExportFixtures.h"
#include "tests/engine/processer/ProcesserTestSupport.h"

#include "engine/export/ZVCapturedBodyLoader.h"
#include "engine/processer/ZVDataManager.h"

namespace zd::test {

struct LoaderBoard {
    QString id;
    std::shared_ptr<ZVDataProcesser> p;
    std::shared_ptr<proctest::FakeConnection> connection = std::make_shared<proctest::FakeConnection>();

    explicit LoaderBoard(const QString& boardId, bool connected = true) : id(boardId) {
        p = ZVDataManager::bindProcesserId(id);
        p->setUpdatesPaused(true);
        p->connectWith(connection);
        if (connected) {
            p->transportDidConnect();
            proctest::waitFor([&] { return p->connectStatus() == ZVDataProcesser::StatusConnected; });
        }
        proctest::drainMain();
        connection->recorder().clear();
    }
    ~LoaderBoard() {
        p->disconnect();
        ZVDataManager::removeId(id);
        proctest::drainMain();
    }

    // Body requests the engine got for a direction, as record ids in order.
    QList<qint64> asked(bool request) const {
        QList<qint64> ids;
        for (const proctest::SentCommand& c : connection->recorder().sent(request ? 20 : 21))
            ids.append(c.data.value("tunnel_id").toInteger());
        return ids;
    }
    // Every body request in the order sent: record id and whether it asked for the request body.
    QList<QPair<qint64, bool>> bodyRequests() const {
        QList<QPair<qint64, bool>> list;
        for (const proctest::SentCommand& c : connection->recorder().sent())
            if (c.cmd == 20 || c.cmd == 21)
                list.append({c.data.value("tunnel_id").toInteger(), c.cmd == 20});
        return list;
    }
    void answer(qint64 record, bool request, const QByteArray& message) {
        p->processPacket(proctest::reply(request ? 20 : 21, {{"tunnel_id", record},
                                                             {"data", QString::fromLatin1(message.toBase64())}}));
    }
    void refuse(bool request, std::optional<qint64> record) {
        QJsonObject data;
        if (record)
            data.insert("tunnel_id", *record);
        p->processPacket(proctest::reply(request ? 20 : 21, data, -9, QStringLiteral("too large")));
    }
};

// A record with a request header block; `open` leaves it active.
inline ZVTunnelInfoPtr loaderTunnel(qint64 id, bool open = false, bool hasSend = true, bool hasReceive = true) {
    QJsonObject fields{{"headerString", "POST /p HTTP/1.1\r\nHost: h\r\n\r\n"},
                       {"hasSend", hasSend},
                       {"hasReceive", hasReceive}};
    if (open) {
        fields.insert("t_end", 0);
        fields.insert("closeReason", 0);
    }
    return exportTunnel(id, fields);
}

inline QByteArray httpResponse(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

inline QByteArray httpRequest(const QByteArray& body) {
    return "POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// What a load handed back, and how.
struct LoadOutcome {
    int completions = 0;
    bool completedInsideCall = false;
    ZVCapturedBodies bodies;
    QList<QPair<quint64, quint64>> progress;
};

inline std::shared_ptr<LoadOutcome> startLoad(ZVCapturedBodyLoader& loader, const QList<ZVTunnelInfoPtr>& tunnels,
                                             bool requests, bool responses, quint64* jobs = nullptr) {
    auto outcome = std::make_shared<LoadOutcome>();
    const quint64 count = loader.loadBodiesOfTunnels(
        tunnels, requests, responses,
        [outcome](quint64 done, quint64 total) { outcome->progress.append({done, total}); },
        [outcome](const ZVCapturedBodies& bodies) {
            ++outcome->completions;
            outcome->bodies = bodies;
        });
    outcome->completedInsideCall = outcome->completions > 0;
    if (jobs)
        *jobs = count;
    return outcome;
}

} // namespace zd::test

/*
 * Tests EngineSimServer on its own, without a live engine. The Established fixture starts a server
 * with a password on a system-picked loopback port and connects a client. Its RecordingReceiver
 * logs events as text such as "receive t=1 c=1 d={}". Each test first waits for the two handshake
 * events, then checks default answers to every known command, replaced or removed handlers,
 * silence, held greetings, reply delays, pings and pushes, frames split or merged on a raw socket,
 * and the command-line binary's listening line. The server's log records every packet it received,
 * the hello and password included, which several tests count.
 */
#include "link/client/YKComClientManager.h"
#include "link/client/ZVYKComClientBridge.h"
#include "tests/common/TestMain.h"
#include "tests/link/client/RecordingReceiver.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

namespace {

const QString kPassword = QStringLiteral("sim-pw");

// A simulator on a free TCP port with one client established against it.
struct Established {
    // The members with default initializers, client and receiver, exist before this body runs. The
    // server is listening before tcpPort() is read, and the result is kept in listening so each
    // test can assert on it.
    Established()
    {
        EngineSimConfig config;
        config.password = kPassword;
        server = std::make_unique<EngineSimServer>(config);
        listening = server->listenTcp(QStringLiteral("127.0.0.1"), 0);
        ZVYKComClientBridge::connectClient(*client, receiver);
        client->startWithHost(QStringLiteral("127.0.0.1"), server->tcpPort(), kPassword);
    }
    // Stops the client first; members are then destroyed in reverse order, so the server goes
    // last.
    ~Established() { client->stop(); }

    std::unique_ptr<EngineSimServer> server;
    bool listening = false;
    std::shared_ptr<YKComClientManager> client = YKComClientManager::create();
    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
};

constexpr int kHandshakeEvents = 2; // connect, then the accepting packet

} // namespace

class TstEngineSimServer : public QObject {
    Q_OBJECT

private slots:
    // Sends every known command as a bare packet and expects each answered in order with code 1
    // and empty data, echoing the id the server logged for that request.
    void everyKnownCommandGetsAnAnswerWithData()
    {
        Established e;
        QVERIFY(e.listening);
        QTRY_COMPARE(e.receiver->count(), kHandshakeEvents);
        const auto& commands = EngineSimServer::knownCommands();
        // Pins the count so adding or dropping a known command shows up here.
        QCOMPARE(commands.size(), size_t(39));
        for (quint64 t : commands) {
            YKComPacket p = YKComPacket::initWithId(e.client->id_());
            p.setCmd(t);
            e.client->sendPacket(p);
        }
        QTRY_COMPARE(e.receiver->count(), kHandshakeEvents + qsizetype(commands.size()));
        const QStringList events = e.receiver->events().mid(kHandshakeEvents);
        for (size_t i = 0; i < commands.size(); ++i)
            QCOMPARE(events[qsizetype(i)], QStringLiteral("receive t=%1 c=1 d={}").arg(commands[i]));
        // Replies carry the request's identifier.
        const auto log = e.server->log();
        // The first received id belongs to the handshake and log entries 0 and 1 are the hello and
        // password, so index i lines up on both sides.
        const auto ids = e.receiver->receivedIds().mid(1);
        for (size_t i = 0; i < commands.size(); ++i)
            QCOMPARE(ids[qsizetype(i)], log[2 + i].id);
    }

    void handlersCanBeReplaced()
    {
        Established e;
        QVERIFY(e.listening);
        QTRY_COMPARE(e.receiver->count(), kHandshakeEvents);
        // Handler 20 echoes tunnel_id from the request data, here 44 from
        // getTunnelRequestData(44), beside fixed data.
        e.server->setHandler(20, [](const EngineSimRequest& r) {
            return EngineSimReply{1, std::nullopt, QJsonObject{{"tunnel_id", r.data.value("tunnel_id")}, {"data", "aGk="}}};
        });
        e.server->setHandler(21, [](const EngineSimRequest&) {
            return EngineSimReply{-10, QStringLiteral("Tunnel not found"), {}};
        });
        e.server->setHandler(7, nullptr);                                        // unknown now
        e.server->setHandler(12, [](const EngineSimRequest&) { return std::nullopt; }); // never answered
        e.client->getTunnelRequestData(44);
        e.client->getTunnelResponseData(44);
        e.client->requestTrafficInfo();
        e.client->requestCurrentTunnels();
        // Only three answers come, for 20, 21 and 7; command 12 gets none.
        QTRY_COMPARE(e.receiver->count(), kHandshakeEvents + 3);
        QCOMPARE(e.receiver->events().mid(kHandshakeEvents),
                 (QStringList{R"(receive t=20 c=1 d={"data":"aGk=","tunnel_id":44})",
                              "receive t=21 c=-10 m=Tunnel not found",
                              "receive t=7 c=-4 m=Unknown command"}));
        // Waits briefly so a late answer to 12 would be counted.
        QTest::qWait(50);
        QCOMPARE(e.receiver->count(), kHandshakeEvents + 3);
        QCOMPARE(e.server->log().size(), size_t(2 + 4)); // every command was logged all the same
    }

    void silentEngineLogsButAnswersNothing()
    {
        Established e;
        QVERIFY(e.listening);
        QTRY_COMPARE(e.receiver->count(), kHandshakeEvents);
        e.server->setSilent(true);
        e.client->requestInfo();
        // Silent mode still logs the request, as the third entry after hello and password, but
        // sends no reply.
        QTRY_COMPARE(e.server->log().size(), size_t(3));
        QCOMPARE(e.server->log().back().cmd, std::optional<quint64>(1));
        QTest::qWait(50);
        QCOMPARE(e.receiver->count(), kHandshakeEvents);
        e.server->setSilent(false);
        e.client->requestInfo();
        // Turning silence off answers the next request again.
        QTRY_COMPARE(e.receiver->count(), kHandshakeEvents + 1);
    }

    void heldGreetingsLetNoHandshakeStartUntilReleased()
    {
        EngineSimConfig config;
        config.password = kPassword;
        EngineSimServer server(config);
        QVERIFY(server.listenTcp(QStringLiteral("127.0.0.1"), 0));
        // Held before the client connects, so the first session gets no greeting until released.
        server.holdGreetings(true);
        auto client = YKComClientManager::create();
        auto receiver = std::make_shared<RecordingReceiver>();
        ZVYKComClientBridge::connectClient(*client, receiver);
        client->startWithHost(QStringLiteral("127.0.0.1"), server.tcpPort(), kPassword);
        QTRY_COMPARE(server.sessionCount(), 1);
        // Accepted, but without a greeting the client says nothing.
        QTest::qWait(50);
        QVERIFY(server.log().empty());
        QCOMPARE(receiver->count(), 0);
        server.holdGreetings(false);
        QTRY_COMPARE(receiver->count(), kHandshakeEvents);
        QCOMPARE(receiver->events().first(), QStringLiteral("connect"));
        // Releasing the greeting runs the handshake to an established session.
        QCOMPARE(server.establishedCount(), 1);
        client->stop();
    }

    void delayedRepliesKeepTheirOrder()
    {
        Established e;
        QVERIFY(e.listening);
        QTRY_COMPARE(e.receiver->count(), kHandshakeEvents);
        // With every reply held back 30 ms, the three answers still come in send order: 1, 2, 13.
        e.server->setReplyDelay(std::chrono::milliseconds(30));
        e.client->requestInfo();
        e.client->requestConfiguration();
        e.client->requestDNSRecords();
        QTRY_COMPARE(e.receiver->count(), kHandshakeEvents + 3);
        QCOMPARE(e.receiver->events().mid(kHandshakeEvents),
                 (QStringList{"receive t=1 c=1 d={}", "receive t=2 c=1 d={}", "receive t=13 c=1 d={}"}));
    }

    void pingsAndPushesReachTheReceiver()
    {
        Established e;
        QVERIFY(e.listening);
        QTRY_COMPARE(e.receiver->count(), kHandshakeEvents);
        QCOMPARE(e.server->establishedCount(), 1);
        // A ping arrives as a packet with command 0 and the ping value as its code.
        e.server->sendPing(777);
        e.server->sendPing(888);
        // A pushed object is sent as a packet, and its "t", "c" and "d" show up in the receiver's
        // event as given.
        e.server->push(QJsonObject{{"v", 1.0}, {"c", 1}, {"i", 0}, {"t", 15}, {"d", QJsonObject{{"list", 0}}}});
        QTRY_COMPARE(e.receiver->count(), kHandshakeEvents + 3);
        QCOMPARE(e.receiver->events().mid(kHandshakeEvents),
                 (QStringList{"receive t=0 c=777", "receive t=0 c=888", R"(receive t=15 c=1 d={"list":0})"}));
    }

    void framesSplitAcrossReadsOrSharingOne()
    {
        EngineSimConfig config;
        config.password = kPassword;
        EngineSimServer server(config);
        QVERIFY(server.listenTcp(QStringLiteral("127.0.0.1"), 0));
        QTcpSocket raw;
        raw.connectToHost(QStringLiteral("127.0.0.1"), server.tcpPort());
        QVERIFY(raw.waitForConnected(5000));
        // Serializes one packet: the id always, and the command and data only when given; a failed
        // serialization yields empty bytes.
        const auto frame = [](qint64 id, std::optional<quint64> cmd, const QJsonObject& data) {
            YKComPacket p = YKComPacket::initWithId(id);
            if (cmd)
                p.setCmd(*cmd);
            if (!data.isEmpty())
                p.setData(data);
            return p.toData().value_or(QByteArray());
        };
        // Each write is flushed and followed by 20 ms, giving the server a chance to read each
        // piece on its own.
        const auto sendSlowly = [&raw](const QByteArray& bytes) {
            raw.write(bytes);
            raw.flush();
            QTest::qWait(20);
        };

        // The hello cut inside its delimiter, then the password and three commands in one write.
        const QByteArray hello = frame(0, std::nullopt, {});
        sendSlowly(hello.first(hello.size() - 1));
        sendSlowly(hello.last(1));
        QByteArray burst = frame(1, std::nullopt, {{"password", kPassword}});
        for (qint64 id = 2; id <= 4; ++id)
            burst += frame(id, 7, {{"n", id}});
        sendSlowly(burst);

        // Five logged packets with ids 0 to 4 show no frame was lost or merged: the hello, the
        // password, then the three commands.
        QTRY_COMPARE(server.log().size(), size_t(5));
        const auto log = server.log();
        for (qint64 i = 0; i < 5; ++i)
            QCOMPARE(log[size_t(i)].id, i);
        QCOMPARE(log[1].data->value("password").toString(), kPassword);
        QCOMPARE(log[4].cmd, std::optional<quint64>(7));
        // The last command's data arrived intact, with "n" equal to its id, 4.
        QCOMPARE(log[4].data->value("n").toInteger(), 4);
        // The password inside the burst still establishes the session.
        QCOMPARE(server.establishedCount(), 1);
    }

    // Starts the built simulator with "--tcp 0" and reads its first output line, which must name
    // loopback and the port it picked; a client then completes the handshake on that port.
    void commandLineServerSaysWhereItListens()
    {
        QProcess process;
        process.start(QStringLiteral(ZD_ENGINESIM_PATH),
                      {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--password"), kPassword});
        QVERIFY(process.waitForStarted());
        // Allows up to 10 s for the process to start and print.
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 10000);
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        const auto match = QRegularExpression(QStringLiteral(R"(^listening on tcp 127\.0\.0\.1:(\d+)$)")).match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));

        auto client = YKComClientManager::create();
        auto receiver = std::make_shared<RecordingReceiver>();
        ZVYKComClientBridge::connectClient(*client, receiver);
        client->startWithHost(QStringLiteral("127.0.0.1"), match.captured(1).toLongLong(), kPassword);
        QTRY_COMPARE(receiver->count(), kHandshakeEvents);
        QCOMPARE(receiver->events().first(), QStringLiteral("connect"));
        client->stop();
        // Kills the process and waits, so it does not outlive the test.
        process.kill();
        process.waitForFinished();
    }
};

ZD_REGISTER_TEST(TstEngineSimServer)
#include "TstEngineSimServer.moc"

/*
 * Checks the engine client manager against a simulated engine over TCP and Unix sockets: handshake
 * acceptance and refusal, one end report per failure, silence after stop, identifier numbering
 * across connections, sends from several threads, connect timeouts, refusal of unusable ports and
 * local paths, and the owner check on the local peer. Each test builds a Rig holding a server, a
 * client and a RecordingReceiver, verifies that the server is listening, starts the client, and
 * waits with QTRY for the receiver's events. Results are read from two sides: the receiver's event
 * list and end reports, and the server's log of packets it received.
 */
#include "link/client/YKComClientManager.h"
#include "link/client/YKComHandshake.h"
#include "link/client/ZVYKComClientBridge.h"
#include "platform/Clock.h"
#include "tests/common/TestMain.h"
#include "tests/link/client/EngineClientRig.h"
#include "tests/link/client/RecordingReceiver.h"
#include "tests/link/client/UnixAddress.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace clienttest;

class TstYKComClientManager : public QObject {
    Q_OBJECT

private slots:
    void handshakeAccepted_data()
    {
        // The rows fill the bool overUnix column that the test fetches, so the same checks run
        // once per transport row.
        addTransportRows();
    }

    void handshakeAccepted()
    {
        QFETCH(bool, overUnix);
        Rig rig(overUnix);
        QVERIFY(rig.listening);
        rig.start();
        // The accepting packet reaches the receiver right after the connect event.
        QTRY_COMPARE(rig.receiver->events(), kEstablished);
        QCOMPARE(rig.client->state(), quint64(YKComClientManager::StateEstablished));

        // Establishment leaves exactly two logged packets: the hello (id 0, no command, no data,
        // code 1) and the password packet (id 1), whose data carries only the password.
        const auto log = rig.server->log();
        QCOMPARE(log.size(), size_t(2));
        QVERIFY(!log[0].cmd && !log[0].data && log[0].code == 1);
        QCOMPARE(log[0].id, 0);
        QCOMPARE(log[1].id, 1);
        QCOMPARE(log[1].data, std::optional<QJsonObject>(QJsonObject{{"password", kPassword}}));

        // The first command after the handshake takes the next identifier, 2, goes out as command
        // 1, and its reply becomes the third receiver event after the two in kEstablished.
        rig.client->requestInfo();
        QTRY_COMPARE(rig.receiver->count(), 3);
        QCOMPARE(rig.receiver->events().last(), QStringLiteral("receive t=1 c=1 d={}"));
        QCOMPARE(rig.receiver->receivedIds().last(), 2);
        QCOMPARE(rig.server->log().back().cmd, std::optional<quint64>(1));
    }

    void greetingTokenHasTheEnginesForm()
    {
        // Engines greet with 32 lowercase hexadecimal characters; a token of another form could
        // never match one.
        const QString token(YKComHandshake::kGreetingToken);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch(), qPrintable(token));
    }

    void handshakeRefusedReportsOnce_data()
    {
        // This adds only the overUnix column; the rows below supply it by hand because two of them
        // exist for TCP only.
        addTransports();
        QTest::addColumn<qint64>("helloCode");
        QTest::addColumn<QString>("helloMessage");
        QTest::addColumn<QString>("refusalMessage");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");

        for (bool overUnix : {false, true}) {
            const char* t = overUnix ? "unix" : "tcp";
            // With the hello answered by code 2 the client goes on to send the password, which the
            // engine refuses; the report then carries -3 and the engine's refusal text.
            QTest::addRow("%s wrong password", t) << overUnix << qint64(2) << QString() << "Password does not match"
                                                  << "guess" << "handshake failed -3: Password does not match";
            // A hello answered with 1 is still a failure, reported with that code and the fallback
            // text, since the row gives no hello text.
            QTest::addRow("%s hello answered with 1", t)
                << overUnix << qint64(1) << QString() << QString() << kPassword << "handshake failed 1: Handshake rejected";
        }
        QTest::newRow("tcp hello refused with text")
            << false << qint64(-2) << "Protocol version does not match" << QString() << kPassword
            << "handshake failed -2: Protocol version does not match";
        // An empty refusal text is treated like none, so the fallback text appears in the report.
        QTest::newRow("tcp refusal without text")
            << false << qint64(2) << QString() << "" << "guess" << "handshake failed -3: Handshake rejected";
    }

    void handshakeRefusedReportsOnce()
    {
        QFETCH(bool, overUnix);
        QFETCH(qint64, helloCode);
        QFETCH(QString, helloMessage);
        QFETCH(QString, refusalMessage);
        QFETCH(QString, password);
        QFETCH(QString, expected);

        EngineSimConfig config = Rig::defaultConfig();
        config.helloCode = helloCode;
        // A null message keeps the default config's hello text, while the refusal text at the next
        // step is always set, empty or not.
        if (!helloMessage.isNull())
            config.helloMessage = helloMessage;
        config.refusalMessage = refusalMessage;
        Rig rig(overUnix, config);
        QVERIFY(rig.listening);
        rig.start(password);
        QTRY_COMPARE(rig.receiver->count(), 1);
        QCOMPARE(rig.receiver->events(), QStringList{expected});
        // The engine closing afterwards is not a second report.
        rig.expectNoFurtherReport(1);
    }

    void refusalWithoutHandshakeCallbackIsADisconnect_data()
    {
        QTest::addColumn<QString>("refusalMessage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("engine's text") << "Password does not match" << "disconnect: Password does not match";
        QTest::newRow("no text") << "" << "disconnect: Handshake rejected";
    }

    void refusalWithoutHandshakeCallbackIsADisconnect()
    {
        QFETCH(QString, refusalMessage);
        QFETCH(QString, expected);
        EngineSimConfig config = Rig::defaultConfig();
        config.refusalMessage = refusalMessage;
        Rig rig(false, config);
        QVERIFY(rig.listening);
        // Without a handshake-fail callback the same refusal reaches the receiver as a disconnect
        // carrying the refusal text, again reported only once.
        rig.client->setHandshakeFailBlock(nullptr);
        rig.start(QStringLiteral("guess"));
        QTRY_COMPARE(rig.receiver->count(), 1);
        QCOMPARE(rig.receiver->events(), QStringList{expected});
        rig.expectNoFurtherReport(1);
    }

    void endsWithOneDisconnect_data()
    {
        addTransports();
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QString>("expected"); // exact text; empty: any text
        // The enumerators' values are the indices endsWithOneDisconnect tests: 0 for the greeting,
        // 1 to 4 for the closeAt table, 5 to 7 for the cases after establishment.
        enum { WrongGreeting, BeforeGreeting, AfterGreeting, OnHello, OnPassword, Malformed, Oversized, Dropped };
        const std::vector<std::tuple<const char*, int, QString>> cases = {
            {"wrong greeting", WrongGreeting, "Unexpected handshake message"},
            {"closed before greeting", BeforeGreeting, {}},
            {"closed after greeting", AfterGreeting, {}},
            {"closed at hello", OnHello, {}},
            {"closed at password", OnPassword, {}},
            {"malformed frame", Malformed, "Malformed communication packet"},
            {"oversized frame", Oversized, "Read operation reached its maximum length"},
            {"closed when established", Dropped, {}},
        };
        for (bool overUnix : {false, true})
            for (const auto& [name, scenario, text] : cases)
                QTest::addRow("%s %s", overUnix ? "unix" : "tcp", name) << overUnix << scenario << text;
    }

    void endsWithOneDisconnect()
    {
        QFETCH(bool, overUnix);
        QFETCH(int, scenario);
        QFETCH(QString, expected);

        EngineSimConfig config = Rig::defaultConfig();
        using C = EngineSimConfig::CloseAt;
        // Indexed by scenario for 1 to 4; entry 0 is never read, because scenario 0 takes the
        // greeting branch.
        const C closeAt[] = {C::Never, C::BeforeGreeting, C::AfterGreeting, C::OnHello, C::OnPassword};
        // Only the greeting the engine sends changes, and the client answers it with the
        // "Unexpected handshake message" disconnect.
        if (scenario == 0)
            config.greeting = QStringLiteral("00000000000000000000000000000000");
        else if (scenario <= 4)
            config.closeAt = closeAt[scenario];
        Rig rig(overUnix, config);
        QVERIFY(rig.listening);
        rig.start();

        // Scenarios 5 to 7 act on an established connection, so the two kEstablished events come
        // before the one disconnect.
        const bool afterEstablished = scenario >= 5;
        if (afterEstablished) {
            QTRY_COMPARE(rig.receiver->events(), kEstablished);
            if (scenario == 5)
                rig.server->sendMalformedFrame();
            else if (scenario == 6)
                rig.server->sendOversizedFrame();
            else
                rig.server->dropConnections();
        }
        // For the malformed frame, before is kEstablished.size(), so exactly one event beyond
        // establishment is awaited, and it must be the disconnect.
        const qsizetype before = afterEstablished ? kEstablished.size() : 0;
        QTRY_COMPARE(rig.receiver->count(), before + 1);
        const QString last = rig.receiver->events().last();
        QVERIFY2(last.startsWith(QLatin1String("disconnect: ")), qPrintable(last));
        // The close scenarios leave expected empty, so any text after the "disconnect: " prefix is
        // accepted for them.
        if (!expected.isEmpty())
            QCOMPARE(last, QStringLiteral("disconnect: ") + expected);
        rig.expectNoFurtherReport(before + 1);
    }

    void stopReportsNothing_data()
    {
        addTransportRows();
    }

    void stopReportsNothing()
    {
        QFETCH(bool, overUnix);
        Rig rig(overUnix);
        QVERIFY(rig.listening);
        rig.start();
        QTRY_COMPARE(rig.receiver->events(), kEstablished);
        // A second stop is a no-op; after stop, neither the engine's ping, its dropping the
        // connection, nor a new command yields any event.
        rig.client->stop();
        rig.client->stop();
        rig.server->sendPing();
        rig.server->dropConnections();
        rig.client->requestInfo();
        QTest::qWait(100);
        QCOMPARE(rig.receiver->events(), kEstablished);
        // No logged packet carries a command, so the requestInfo after stop never reached the
        // engine.
        for (const auto& e : rig.server->log())
            QVERIFY(!e.cmd);

        // Harmless on a client that never started.
        auto idle = YKComClientManager::create();
        idle->stop();
        idle->stop();
        QCOMPARE(idle->state(), quint64(YKComClientManager::StateNotEstablished));
    }

    void sendsBeforeEstablishmentAreDroppedButTakeIdentifiers()
    {
        Rig rig(false);
        QVERIFY(rig.listening);
        // requestInfo and closeTunnel take identifiers 0 and 1 although nothing is sent, while
        // requestIcon with an empty name leaves the next identifier at 2.
        rig.client->requestInfo();
        rig.client->closeTunnel(3);
        QCOMPARE(rig.client->peekNextId(), 2);
        rig.client->requestIcon(QString());
        QCOMPARE(rig.client->peekNextId(), 2);

        rig.start();
        QTRY_COMPARE(rig.receiver->events(), kEstablished);
        auto log = rig.server->log();
        QCOMPARE(log.size(), size_t(2));
        QCOMPARE(log[0].id, 2); // the hello comes after the two dropped commands
        QCOMPARE(log[1].id, 3);

        // After the engine goes away, commands are dropped again; identifiers keep counting into
        // the next connection.
        rig.server->dropConnections();
        // Waiting for the end report first makes sure the command below is made with no
        // connection.
        QTRY_COMPARE(rig.receiver->endReports(), 1);
        rig.client->requestTrafficInfo();
        // The hello and password took 2 and 3, so the dropped traffic request took 4 and the next
        // is 5.
        QCOMPARE(rig.client->peekNextId(), 5);
        rig.start();
        // Five events: the two of the first establishment, its end report, and the two of the
        // second.
        QTRY_COMPARE(rig.receiver->count(), 5);
        log = rig.server->log();
        QCOMPARE(log.size(), size_t(4));
        // The new hello takes 5, the identifier right after the dropped command.
        QCOMPARE(log[2].id, 5);
        for (const auto& e : log)
            QVERIFY(!e.cmd);
    }

    void unencodablePacketEndsTheConnectionWithAReport()
    {
        Rig rig(false);
        QVERIFY(rig.listening);
        rig.start();
        QTRY_COMPARE(rig.receiver->events(), kEstablished);
        // Too long for one frame: the client cannot send it and must not go on pretending.
        rig.client->addMitMHost(QString(3 * 1024 * 1024 + 1, QLatin1Char('h')));
        QTRY_COMPARE(rig.receiver->count(), kEstablished.size() + 1);
        QCOMPARE(rig.receiver->events().last(),
                 QStringLiteral("disconnect: A communication packet could not be encoded"));
        QCOMPARE(rig.client->state(), quint64(YKComClientManager::StateNotEstablished));
        // A second unencodable packet after the connection has ended causes no further report.
        rig.client->addMitMHost(QString(3 * 1024 * 1024 + 1, QLatin1Char('h')));
        rig.server->dropConnections();
        QTest::qWait(100);
        QCOMPARE(rig.receiver->count(), kEstablished.size() + 1);
        for (const auto& e : rig.server->log())
            QVERIFY(!e.cmd);
    }

    // Four serial queues send 50 closeTunnel commands each at the same time; each must get its own
    // identifier and draw exactly one receiver event.
    void sendsFromManyThreadsEachArriveOnce()
    {
        Rig rig(false);
        QVERIFY(rig.listening);
        rig.start();
        QTRY_COMPARE(rig.receiver->events(), kEstablished);
        constexpr int kThreads = 4;
        constexpr int kEach = 50;
        std::vector<zd::QueuePtr> queues;
        for (int t = 0; t < kThreads; ++t) {
            queues.push_back(zd::Queue::serial(QStringLiteral("sender")));
            queues.back()->async([client = rig.client] {
                for (int i = 0; i < kEach; ++i)
                    client->closeTunnel(i);
            });
        }
        // 202 events in all: the two of establishment plus one reply per command.
        QTRY_COMPARE_WITH_TIMEOUT(rig.receiver->count(), kEstablished.size() + kThreads * kEach, 10000);
        // Only entries with command 18 are gathered, so the hello and password identifiers stay
        // out of the set.
        std::set<qint64> ids;
        for (const auto& e : rig.server->log())
            if (e.cmd == std::optional<quint64>(18))
                ids.insert(e.id);
        QCOMPARE(ids.size(), size_t(kThreads * kEach));
        // With 200 distinct identifiers, a spread of exactly 199 from lowest to highest leaves
        // room for no gap.
        QCOMPARE(*ids.rbegin() - *ids.begin(), qint64(kThreads * kEach - 1)); // no gaps, no repeats
        QCOMPARE(rig.receiver->endReports(), 0);
    }

    void localConnectGivesUpAfterItsTimeout()
    {
        // A listener that never accepts and whose queue is full: the connect can only wait.
        QTemporaryDir dir(QStringLiteral("/tmp/zdt-XXXXXX"));
        const QByteArray path = QFile::encodeName(dir.filePath("busy.sock"));
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = unixAddress(path);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // A backlog of 0 and no accept call leave the listener unable to take more than a few
        // pending connections.
        QCOMPARE(::listen(listener, 0), 0);
        std::vector<int> fillers;
        // Non-blocking connects queue up until one fails, at most eight of them; every descriptor
        // is kept so that it can be closed at the end.
        for (int i = 0; i < 8; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const bool queued = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            fillers.push_back(fd);
            if (!queued)
                break; // the backlog is full now
        }

        // A hundredth of real time shrinks the client's connect timeout, so the disconnect arrives
        // well within the 5 s wait.
        zd::ScopedTimeScale scale(0.01);
        auto client = YKComClientManager::create();
        auto receiver = std::make_shared<RecordingReceiver>();
        ZVYKComClientBridge::connectClient(*client, receiver);
        client->startWithSocketPath(QFile::decodeName(path), kPassword);
        QTRY_COMPARE_WITH_TIMEOUT(receiver->count(), 1, 5000);
        QCOMPARE(receiver->events().first(), QStringLiteral("disconnect: The connection to the engine timed out."));
        client->stop();
        for (int fd : fillers)
            ::close(fd);
        ::close(listener);
    }

    void localPathLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("tried");
        // The boundary: a path of 103 encoded bytes is tried, one of 104 or more is refused.
        QTest::newRow("103 bytes is tried") << 103 << true;
        QTest::newRow("104 bytes is refused") << 104 << false;
        QTest::newRow("200 bytes is refused") << 200 << false;
    }

    void localPathLength()
    {
        QFETCH(int, length);
        QFETCH(bool, tried);
        QTemporaryDir dir(QStringLiteral("/tmp/zdl-XXXXXX"));
        const QString prefix = dir.path() + QLatin1Char('/');
        // The temporary folder's name is plain ASCII, so padding with 's' to length characters
        // gives exactly length bytes, as the next check confirms.
        const QString path = prefix + QString(length - prefix.size(), QLatin1Char('s'));
        QCOMPARE(QFile::encodeName(path).size(), length);

        // The server listens at the long path only when the client is expected to reach it there.
        Rig rig(true, Rig::defaultConfig(), tried ? path : QString());
        QVERIFY(rig.listening);
        rig.client->startWithSocketPath(path, kPassword);
        if (tried) {
            QTRY_COMPARE(rig.receiver->events(), kEstablished);
        } else {
            // Refused on the spot, on the caller's thread, before any socket exists.
            QCOMPARE(rig.receiver->events(),
                     QStringList{QStringLiteral("disconnect: Invalid local communication endpoint")});
            // Waiting shows that no session appears later and no second report follows the
            // synchronous refusal.
            QTest::qWait(50);
            QCOMPARE(rig.server->sessionCount(), 0);
            QCOMPARE(rig.receiver->count(), 1);
        }
    }

    // A port is never cut to 16 bits: one beyond the range would land on another port, one that
    // an engine may well be listening on.
    void portsOutsideTheRangeAreRefused_data()
    {
        QTest::addColumn<qint64>("offset"); // added to the listening port
        QTest::addColumn<qint64>("port");   // used as is when the offset is 0
        // With the listening port at 40000, for example, 40000 + 65536 = 105536 keeps 40000 in its
        // low 16 bits, so a cut port would reach the simulated engine.
        QTest::newRow("wraps onto the engine's port") << qint64(65536) << qint64(0);
        QTest::newRow("wraps from below") << qint64(-65536) << qint64(0);
        QTest::newRow("zero") << qint64(0) << qint64(0);
        QTest::newRow("one past the last") << qint64(0) << qint64(65536);
        QTest::newRow("far beyond") << qint64(0) << std::numeric_limits<qint64>::max();
    }

    void portsOutsideTheRangeAreRefused()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, port);
        Rig rig(false);
        QVERIFY(rig.listening);
        // Rows with an offset derive the port from the server's real port; the others use their
        // fixed value.
        if (offset != 0)
            port = qint64(rig.server->tcpPort()) + offset;
        rig.client->startWithHost(QStringLiteral("127.0.0.1"), port, kPassword);
        // The refusal is reported synchronously, before startWithHost returns, with the rejected
        // number in its text.
        QCOMPARE(rig.receiver->events(),
                 QStringList{QStringLiteral("disconnect: Invalid engine port %1: a port is a number "
                                            "from 1 to 65535").arg(port)});
        QTest::qWait(50);
        QCOMPARE(rig.server->sessionCount(), 0);
        QCOMPARE(rig.receiver->count(), 1);
    }

    void unusableLocalPathsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        // Each of these paths is refused synchronously, before any socket is made, with the same
        // text and no second report.
        QTest::newRow("empty") << QString();
        QTest::newRow("embedded NUL") << QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b.sock");
        QTest::newRow("lone surrogate") << QStringLiteral("/tmp/") + QChar(0xD800) + QStringLiteral(".sock");
    }

    void unusableLocalPathsAreRefused()
    {
        QFETCH(QString, path);
        auto client = YKComClientManager::create();
        auto receiver = std::make_shared<RecordingReceiver>();
        ZVYKComClientBridge::connectClient(*client, receiver);
        client->startWithSocketPath(path, kPassword);
        QCOMPARE(receiver->events(), QStringList{QStringLiteral("disconnect: Invalid local communication endpoint")});
        QTest::qWait(50);
        QCOMPARE(receiver->count(), 1);
    }

    void relativeLocalPathIsInTheWorkingFolder()
    {
        QTemporaryDir dir(QStringLiteral("/tmp/zdr-XXXXXX"));
        Rig rig(true, Rig::defaultConfig(), dir.filePath(QStringLiteral("engine.sock")));
        QVERIFY(rig.listening);
        // The working folder is set back right after startWithSocketPath, before establishment, so
        // the relative path must be resolved during that call.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        rig.client->startWithSocketPath(QStringLiteral("engine.sock"), kPassword);
        QDir::setCurrent(previous);
        QTRY_COMPARE(rig.receiver->events(), kEstablished);
    }

    void localPeerMustBeThisUser_data()
    {
        QTest::addColumn<int>("peer"); // 0 this user, 1 another user, 2 unknown
        QTest::addColumn<QString>("refusal");
        QTest::newRow("this user") << 0 << QString();
        QTest::newRow("another user")
            << 1 << "The local engine's socket belongs to another user; the connection was refused";
        QTest::newRow("credentials unavailable")
            << 2 << "The owner of the local engine's socket could not be checked; the connection was refused";
    }

    void localPeerMustBeThisUser()
    {
        QFETCH(int, peer);
        QFETCH(QString, refusal);
        Rig rig(true);
        QVERIFY(rig.listening);
        // The injected reader replaces the kernel's answer about the peer, so each of the three
        // cases can be produced from one process.
        rig.client->setPeerUidReader([peer](qintptr fd) -> std::optional<uid_t> {
            if (peer == 2)
                return std::nullopt;
            // The real peer is this very process; pretend otherwise for the other-user case.
            const std::optional<uid_t> real = YKComClientManager::kernelPeerUid(fd);
            if (!real)
                return std::nullopt;
            // Adding 1 gives a user id that differs from the real one, which counts as another
            // user.
            return peer == 0 ? *real : *real + 1;
        });
        rig.start();
        if (peer == 0) {
            QTRY_COMPARE(rig.receiver->events(), kEstablished);
            return;
        }
        QTRY_COMPARE(rig.receiver->count(), 1);
        QCOMPARE(rig.receiver->events().first(), QStringLiteral("disconnect: ") + refusal);
        // The password never went out.
        QTest::qWait(50);
        // Not even the hello is logged, so the check happened before any packet went out.
        QCOMPARE(rig.server->log().size(), size_t(0));
        QCOMPARE(rig.receiver->count(), 1);
    }
};

ZD_REGISTER_TEST(TstYKComClientManager)
#include "TstYKComClientManager.moc"

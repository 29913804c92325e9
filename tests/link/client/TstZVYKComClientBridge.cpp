/*
 * Exercises ZVYKComClientBridge::connectClient without a socket. Each test builds a client with
 * YKComClientManager::create and hooks a RecordingReceiver to it. It then calls the client's
 * stored callbacks by hand and checks what the receiver recorded. The tests cover forwarding of
 * each event kind, a receiver released while still hooked up, and a second connectClient call on
 * the same client.
 */
#include "link/client/YKComClientManager.h"
#include "link/client/ZVYKComClientBridge.h"
#include "tests/common/TestMain.h"
#include "tests/link/client/RecordingReceiver.h"

#include <QTest>

namespace {

// Wraps a JSON object as a packet with id 0, so a test can feed receiveBlock any fields it likes.
YKComPacket packetOf(const QJsonObject& object)
{
    YKComPacket p = YKComPacket::initWithId(0);
    p.dic() = object;
    return p;
}

} // namespace

// The forwarders alone, driven through the client's callbacks without any socket.
class TstZVYKComClientBridge : public QObject {
    Q_OBJECT

private slots:
    void forwardsEachEvent()
    {
        auto client = YKComClientManager::create();
        auto receiver = std::make_shared<RecordingReceiver>();
        ZVYKComClientBridge::connectClient(*client, receiver);

        client->connectCompleteBlock()();
        // The id comes as the string "12" here and as the number 9 below, yet receivedIds expects
        // 12 and 9. This packet has no t and is recorded as t=0.
        client->receiveBlock()(packetOf({{"c", 777}, {"i", "12"}}));
        client->receiveBlock()(packetOf({{"c", -10}, {"i", 9}, {"t", 21}, {"m", "Tunnel not found"}, {"d", QJsonObject{{"a", 1}}}}));
        client->disconnectBlock()(QString());
        client->handshakeFailBlock()(-3, QStringLiteral("Password does not match"));

        QCOMPARE(receiver->events(), (QStringList{
                                         "connect",
                                         "receive t=0 c=777",
                                         "receive t=21 c=-10 m=Tunnel not found d={\"a\":1}",
                                         "disconnect: ",
                                         "handshake failed -3: Password does not match",
                                     }));
        QCOMPARE(receiver->receivedIds(), (QList<qint64>{12, 9}));
    }

    void releasedReceiverHearsNothing()
    {
        auto client = YKComClientManager::create();
        auto receiver = std::make_shared<RecordingReceiver>();
        std::weak_ptr<RecordingReceiver> weak = receiver;
        ZVYKComClientBridge::connectClient(*client, receiver);
        // This drops the only strong reference. The callbacks below then have no receiver to
        // deliver to, and the test passes as long as they return.
        receiver.reset();
        QVERIFY(weak.expired()); // the bridge did not keep it alive
        client->connectCompleteBlock()();
        client->receiveBlock()(packetOf({{"c", 1}}));
        client->disconnectBlock()(QStringLiteral("gone"));
        client->handshakeFailBlock()(1, QString());
    }

    void latestReceiverTakesOver()
    {
        auto client = YKComClientManager::create();
        auto first = std::make_shared<RecordingReceiver>();
        auto second = std::make_shared<RecordingReceiver>();
        ZVYKComClientBridge::connectClient(*client, first);
        client->connectCompleteBlock()();
        // The second receiver replaces the first, which keeps only the connect it heard before the
        // swap.
        ZVYKComClientBridge::connectClient(*client, second);
        client->connectCompleteBlock()();
        client->disconnectBlock()(QStringLiteral("bye"));
        QCOMPARE(first->events(), QStringList{"connect"});
        QCOMPARE(second->events(), (QStringList{"connect", "disconnect: bye"}));
    }
};

ZD_REGISTER_TEST(TstZVYKComClientBridge)
#include "TstZVYKComClientBridge.moc"

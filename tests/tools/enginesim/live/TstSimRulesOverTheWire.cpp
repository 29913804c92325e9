/*
 * Installs a LiveEngine on an EngineSimServer on a system-picked loopback port, then drives it
 * through the real client with twenty commands. These are four each for MitM hosts and for the
 * header, body, mock and URL rule families. ReplyRecorder stores every reply under a lock, and the
 * test waits for twenty command replies before checking each one's command number, code 1 and
 * exact data keys in send order. It then checks the host lists' contents, that listed header, mock
 * and URL rules carry a numeric id and a string rule, and that body rules carry exactly the parsed
 * fields.
 */
#include "link/client/YKComClientManager.h"
#include "link/client/ZVComTransportReceiver.h"
#include "link/client/ZVYKComClientBridge.h"
#include "tests/common/TestMain.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QTest>

#include <mutex>

using zd::enginesim::LiveEngine;
using zd::enginesim::LiveEngineConfig;

namespace {

// One recorded reply: its command number, its code and its data, which is an empty object when the
// packet had none.
struct Received {
    qint64 cmd = 0;
    qint64 code = 0;
    QJsonObject data;
};

// Keeps every reply as it came, keys and all.
class ReplyRecorder : public ZVComTransportReceiver {
public:
    // Atomic because the test polls it while the transport sets it.
    void transportDidConnect() override { connected = true; }
    void transportDidReceiveCommand(qint64 cmd, qint64, qint64 code, const std::optional<QString>&,
                                    const std::optional<QJsonObject>& data) override {
        std::lock_guard guard(m_lock);
        // Missing data is stored as an empty object so key checks simply find no keys.
        m_replies.push_back({cmd, code, data.value_or(QJsonObject())});
    }
    void transportDidDisconnectWithMessage(const std::optional<QString>&) override {}
    void transportHandshakeDidFailWithCode(qint64, const std::optional<QString>&) override {}

    // The answers to commands, without the handshake's.
    std::vector<Received> replies() const {
        // Copies under the lock so the caller gets a stable list while more replies may still be
        // stored.
        std::lock_guard guard(m_lock);
        // Entries with command 0 are skipped, so index i is the answer to the i-th command sent.
        std::vector<Received> answers;
        for (const Received& r : m_replies)
            if (r.cmd != 0)
                answers.push_back(r);
        return answers;
    }
    std::atomic<bool> connected{false};

private:
    mutable std::mutex m_lock;
    std::vector<Received> m_replies;
};

// Sorted so the comparison against the expected key lists does not depend on the order they come
// in.
QStringList keysOf(const QJsonObject& object) {
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

// A client of its own, not a board's processer, drives every rule family of the simulated engine
// over TCP: each answer carries the keys a board reads.
class TstSimRulesOverTheWire : public QObject {
    Q_OBJECT

private slots:
    void everyFamilyAnswersWithItsKeys() {
        const QString password = QStringLiteral("wire");
        EngineSimConfig serverConfig;
        serverConfig.password = password;
        EngineSimServer server(serverConfig);
        LiveEngineConfig config;
        config.initialHistory = 5;
        config.openTarget = 2;
        LiveEngine engine(config);
        engine.install(server);
        // Port 0 lets the system pick a free port, read back below through tcpPort().
        QVERIFY(server.listenTcp(QStringLiteral("127.0.0.1"), 0));
        auto client = YKComClientManager::create();
        auto receiver = std::make_shared<ReplyRecorder>();
        ZVYKComClientBridge::connectClient(*client, receiver);
        client->startWithHost(QStringLiteral("127.0.0.1"), server.tcpPort(), password);
        // Waits for the connection so all twenty commands go over an established session.
        QTRY_VERIFY(receiver->connected);

        client->requestMitMHosts();
        client->addMitMHost(QStringLiteral("wire.test"));
        client->removeMitMHost(QStringLiteral("wire.test"));
        client->clearMitMHosts();
        client->requestHeaderRewrites();
        client->addHeaderRewrite(QStringLiteral("^https://w\\.test/ header-add X-W 1"));
        // Each family's remove uses id 1 and, per the table below, must still be answered with
        // code 1 and an "id" key.
        client->removeHeaderRewriteById(1);
        client->clearHeaderRewrites();
        client->requestBodyRewrites();
        client->addBodyRewrite(QStringLiteral("http-response ^https://w\\.test/ a b"));
        client->removeBodyRewriteById(1);
        client->clearBodyRewrites();
        client->requestMockRules();
        client->addMockRule(QStringLiteral("^https://w\\.test/m data=\"{}\""));
        client->removeMockRuleById(1);
        client->clearMockRules();
        client->requestURLRewrites();
        client->addURLRewrite(QStringLiteral("^http://w\\.test/ http://v.test/ 302"));
        client->removeURLRewriteById(1);
        client->clearURLRewrites();
        // All twenty replies must arrive before any is checked.
        QTRY_COMPARE(receiver->replies().size(), size_t(20));

        const QStringList hosts{"hosts"}, rules{"rules"}, id{"id"}, count{"count"};
        // The one key each reply must hold: each MitM command answers the whole host list, each
        // family's list command answers "rules", add and remove answer "id", and clear answers
        // "count".
        const QList<QPair<qint64, QStringList>> expected{
            {70, hosts},  {71, hosts},  {72, hosts},  {73, hosts},
            {80, rules},  {81, id},     {82, id},     {83, count},
            {90, rules},  {91, id},     {92, id},     {93, count},
            {104, rules}, {105, id},    {106, id},    {107, count},
            {108, rules}, {109, id},    {110, id},    {111, count},
        };
        const auto replies = receiver->replies();
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(replies[i].cmd, expected[i].first);
            QCOMPARE(replies[i].code, 1);
            QCOMPARE(keysOf(replies[i].data), expected[i].second);
        }
        // Lists come whole; rules carry numeric ids, body rules their parsed fields.
        QCOMPARE(replies[0].data.value("hosts").toArray(), QJsonArray({"*.example.com", "api.example.net"}));
        // After the clear (73) the host list is empty, although an add and a remove came in
        // between.
        QCOMPARE(replies[3].data.value("hosts").toArray(), QJsonArray());
        // Replies 4, 12 and 16 are the header, mock and URL lists (commands 80, 104 and 108).
        for (const qsizetype at : {4, 12, 16}) {
            for (const QJsonValue& rule : replies[at].data.value("rules").toArray()) {
                QVERIFY(rule.toObject().value("id").isDouble());
                QVERIFY(rule.toObject().value("rule").isString());
            }
        }
        // Each body rule has no "rule" text but exactly these seven parsed fields, given in sorted
        // order to match keysOf.
        const QStringList bodyKeys{"id", "jsonPath", "jsonValue", "pattern", "replacement", "type", "urlRegex"};
        for (const QJsonValue& rule : replies[8].data.value("rules").toArray())
            QCOMPARE(keysOf(rule.toObject()), bodyKeys);
        client->stop();
    }
};

ZD_REGISTER_TEST(TstSimRulesOverTheWire)
#include "TstSimRulesOverTheWire.moc"

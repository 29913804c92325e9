/*
 * Checks that each ZVComTransport operation builds exactly one packet with the right command
 * number and data, using a subclass that hands out identifiers from 40 upward and keeps packets
 * instead of sending them. A table of 46 operations drives a data-driven test, with each row
 * giving the expected command number and the compact JSON of its data. That test inspects the
 * packet's dictionary, then sends the packet through toData and YKComPacket::initWithData and
 * checks it comes back the same. Other tests check that an icon request with no identifier sends
 * nothing and takes no identifier, and that a process request without a cursor carries only its
 * count. A last test checks that running the whole table hands out identifiers 40, 41, 42 and so
 * on, in order.
 */
#include "link/client/ZVComTransport.h"
#include "tests/common/TestMain.h"

#include <QJsonDocument>
#include <QTest>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace {

// Keeps what the operations hand over instead of sending it.
class RecordingTransport : public ZVComTransport {
public:
    // Returns the current value and then advances it, so the first packet gets 40 and the number
    // of identifiers taken is next minus 40.
    qint64 id_() override { return next++; }
    // Packets are kept in call order, so the nth one can be matched against the nth table row.
    void sendPacket(const YKComPacket& packet) override { sent.push_back(packet); }

    // Tests compare next against 40 and 41 to see whether an operation took no identifier or
    // exactly one.
    qint64 next = 40;
    std::vector<YKComPacket> sent;
};

using Operation = std::function<void(ZVComTransport&)>;

// One operation under test: name becomes the data row's tag, op makes the call on the transport,
// and t is the command number its packet must carry.
struct Row {
    const char* name;
    Operation op;
    quint64 t;
    const char* d; // compact JSON of "d", or nullptr when the packet carries none
};

// The command set in its declared order: operation, command number, data.
const std::vector<Row>& commandTable()
{
    // Built once on first use and returned by reference, so the index stored in each data row
    // always names the same entry. The expected JSON lists keys alphabetically, because
    // QJsonObject keeps its keys sorted and compact output follows that order. 9007199254740993 is
    // 2^53 + 1, which a double cannot hold, so that row shows the before identifier survives as an
    // exact integer.
    static const std::vector<Row> rows = {
        {"requestInfo", [](ZVComTransport& c) { c.requestInfo(); }, 1, nullptr},
        {"requestConfiguration", [](ZVComTransport& c) { c.requestConfiguration(); }, 2, nullptr},
        {"requestCurrentTunnels", [](ZVComTransport& c) { c.requestCurrentTunnels(); }, 7, nullptr},
        {"requestHistoryTunnels", [](ZVComTransport& c) { c.requestHistoryTunnels(); }, 8, nullptr},
        {"requestHistoryTunnelLastCount", [](ZVComTransport& c) { c.requestHistoryTunnelLastCount(100); }, 8,
         R"({"cmd":"last_count","count":100})"},
        {"requestHistoryTunnelLastCount:beforeId", [](ZVComTransport& c) { c.requestHistoryTunnelLastCount(100, 9007199254740993); }, 8,
         R"({"before":9007199254740993,"cmd":"last_count","count":100})"},
        {"requestHistoryTunnelStartId:endId", [](ZVComTransport& c) { c.requestHistoryTunnelStartId(3, 17); }, 8,
         R"({"cmd":"from_to","from":3,"to":17})"},
        {"requestHistoryTunnelStartId:count", [](ZVComTransport& c) { c.requestHistoryTunnelStartIdCount(250, 100); }, 8,
         R"({"cmd":"from_count","count":100,"from":250})"},
        {"requestHistoryTunnelStartId", [](ZVComTransport& c) { c.requestHistoryTunnelStartId(-1); }, 8,
         R"({"cmd":"from_to_last","from":-1})"},
        {"requestHistoryTunnelStartId:beforeId:count", [](ZVComTransport& c) { c.requestHistoryTunnelStartId(5, 80, 20); }, 8,
         R"({"before":80,"cmd":"from_to_last","count":20,"from":5})"},
        {"requestRecentProcesses", [](ZVComTransport& c) { c.requestRecentProcesses(); }, 9, nullptr},
        {"requestRecentProcessesAfter:count", [](ZVComTransport& c) { c.requestRecentProcessesAfter(QStringLiteral("c-9"), 30); }, 9,
         R"({"count":30,"cursor":"c-9"})"},
        {"requestTrafficInfo", [](ZVComTransport& c) { c.requestTrafficInfo(); }, 12, nullptr},
        {"requestIcon", [](ZVComTransport& c) { c.requestIcon(QStringLiteral("com.example.Mail")); }, 19,
         R"({"bundleId":"com.example.Mail"})"},
        {"changeOutboundMode", [](ZVComTransport& c) { c.changeOutboundMode(2); }, 4, R"({"mode":2})"},
        {"changeTrafficRecord", [](ZVComTransport& c) { c.changeTrafficRecord(true); }, 10, R"({"switch":true})"},
        {"changeMitMEnable", [](ZVComTransport& c) { c.changeMitMEnable(false); }, 11, R"({"switch":false})"},
        {"changeAutoPushTunnel", [](ZVComTransport& c) { c.changeAutoPushTunnel(true); }, 14, R"({"switch":true})"},
        {"changeAutoPushDNS", [](ZVComTransport& c) { c.changeAutoPushDNS(false); }, 15, R"({"switch":false})"},
        {"changeAutoPushUDP", [](ZVComTransport& c) { c.changeAutoPushUDP(true); }, 22, R"({"switch":true})"},
        {"requestDNSRecords", [](ZVComTransport& c) { c.requestDNSRecords(); }, 13, nullptr},
        {"purgeDNSRecords", [](ZVComTransport& c) { c.purgeDNSRecords(); }, 16, nullptr},
        {"removeDNSRecordOfDomain", [](ZVComTransport& c) { c.removeDNSRecordOfDomain(QStringLiteral("api.example.org")); }, 17,
         R"({"domain":"api.example.org"})"},
        {"closeTunnel", [](ZVComTransport& c) { c.closeTunnel(812); }, 18, R"({"tunnel_id":812})"},
        {"getTunnelRequestData", [](ZVComTransport& c) { c.getTunnelRequestData(813); }, 20, R"({"tunnel_id":813})"},
        {"getTunnelResponseData", [](ZVComTransport& c) { c.getTunnelResponseData(814); }, 21, R"({"tunnel_id":814})"},
        {"requestMitMHosts", [](ZVComTransport& c) { c.requestMitMHosts(); }, 70, nullptr},
        {"addMitMHost", [](ZVComTransport& c) { c.addMitMHost(QStringLiteral("*.example.com:443")); }, 71,
         R"({"host":"*.example.com:443"})"},
        {"removeMitMHost", [](ZVComTransport& c) { c.removeMitMHost(QStringLiteral("example.com")); }, 72,
         R"({"host":"example.com"})"},
        {"clearMitMHosts", [](ZVComTransport& c) { c.clearMitMHosts(); }, 73, nullptr},
        {"requestHeaderRewrites", [](ZVComTransport& c) { c.requestHeaderRewrites(); }, 80, nullptr},
        {"addHeaderRewrite", [](ZVComTransport& c) { c.addHeaderRewrite(QStringLiteral("add  X-A  \"b c\"")); }, 81,
         R"({"rule":"add  X-A  \"b c\""})"},
        {"removeHeaderRewriteById", [](ZVComTransport& c) { c.removeHeaderRewriteById(4); }, 82, R"({"id":4})"},
        {"clearHeaderRewrites", [](ZVComTransport& c) { c.clearHeaderRewrites(); }, 83, nullptr},
        {"requestBodyRewrites", [](ZVComTransport& c) { c.requestBodyRewrites(); }, 90, nullptr},
        {"addBodyRewrite", [](ZVComTransport& c) { c.addBodyRewrite(QStringLiteral("res a b")); }, 91, R"({"rule":"res a b"})"},
        {"removeBodyRewriteById", [](ZVComTransport& c) { c.removeBodyRewriteById(5); }, 92, R"({"id":5})"},
        {"clearBodyRewrites", [](ZVComTransport& c) { c.clearBodyRewrites(); }, 93, nullptr},
        {"requestMockRules", [](ZVComTransport& c) { c.requestMockRules(); }, 104, nullptr},
        {"addMockRule", [](ZVComTransport& c) { c.addMockRule(QStringLiteral("mock ü")); }, 105, R"({"rule":"mock ü"})"},
        {"removeMockRuleById", [](ZVComTransport& c) { c.removeMockRuleById(6); }, 106, R"({"id":6})"},
        {"clearMockRules", [](ZVComTransport& c) { c.clearMockRules(); }, 107, nullptr},
        {"requestURLRewrites", [](ZVComTransport& c) { c.requestURLRewrites(); }, 108, nullptr},
        {"addURLRewrite", [](ZVComTransport& c) { c.addURLRewrite(QStringLiteral("reject ^http://ads")); }, 109,
         R"({"rule":"reject ^http://ads"})"},
        {"removeURLRewriteById", [](ZVComTransport& c) { c.removeURLRewriteById(7); }, 110, R"({"id":7})"},
        {"clearURLRewrites", [](ZVComTransport& c) { c.clearURLRewrites(); }, 111, nullptr},
    };
    return rows;
}

} // namespace

class TstZVComTransport : public QObject {
    Q_OBJECT

private slots:
    void tableCoversTheWholeCommandSet()
    {
        // 46 rows but 39 distinct numbers: command 8 is shared by seven history operations and
        // command 9 by two process operations, so 46 minus 6 minus 1 leaves 39.
        QCOMPARE(commandTable().size(), size_t(46));
        std::set<quint64> numbers;
        for (const Row& row : commandTable())
            numbers.insert(row.t);
        QCOMPARE(numbers.size(), size_t(39));
    }

    void eachOperationBuildsItsPacket_data()
    {
        QTest::addColumn<int>("row");
        // Each data row holds only the table index and is tagged with the operation's name, so a
        // failure names the operation that broke.
        for (size_t i = 0; i < commandTable().size(); ++i)
            QTest::newRow(commandTable()[i].name) << int(i);
    }

    void eachOperationBuildsItsPacket()
    {
        QFETCH(int, row);
        const Row& r = commandTable()[size_t(row)];
        // A fresh transport for each row, so next and sent reflect this one operation alone.
        RecordingTransport transport;
        r.op(transport);
        QCOMPARE(transport.sent.size(), size_t(1));
        QCOMPARE(transport.next, 41); // exactly one identifier taken
        // The keys i, c, v and t are checked on every packet; c and v are the same for all rows,
        // while i and t depend on the call.
        const QJsonObject& dic = transport.sent.front().dic();
        QCOMPARE(dic.value("i").toInteger(), 40);
        QCOMPARE(dic.value("c").toInteger(), 1);
        QCOMPARE(dic.value("v").toDouble(), 1.0);
        QCOMPARE(dic.value("t").toInteger(), qint64(r.t));
        // A packet without data must lack the d key entirely, not carry null or an empty object;
        // the whole dictionary is printed if it fails.
        if (!r.d) {
            QVERIFY2(!dic.contains("d"), qPrintable(QJsonDocument(dic).toJson()));
        } else {
            QVERIFY(dic.value("d").isObject());
            // Compact output is compared as text, so key order, number formatting and string
            // escaping, including the quotes and the non-ASCII letter in some rules, must all
            // match the table exactly.
            const QByteArray d = QJsonDocument(dic.value("d").toObject()).toJson(QJsonDocument::Compact);
            QCOMPARE(QString::fromUtf8(d), QString::fromUtf8(r.d));
        }
        // It must also survive the trip through a frame unchanged.
        const std::optional<QByteArray> frame = transport.sent.front().toData();
        QVERIFY(frame);
        const std::optional<YKComPacket> back = YKComPacket::initWithData(*frame);
        QVERIFY(back);
        QCOMPARE(back->cmd(), r.t);
        // data() must be present exactly when the table gives JSON, so d comes back present or
        // absent just as it was sent.
        QCOMPARE(back->data().has_value(), r.d != nullptr);
        if (r.d)
            QCOMPARE(*back->data(), dic.value("d").toObject());
    }

    void iconRequestWithoutIdentifierSendsNothing()
    {
        RecordingTransport transport;
        // A null string and an empty one both count as no identifier; next staying at 40 shows
        // that neither call even took an identifier.
        transport.requestIcon(QString());
        transport.requestIcon(QStringLiteral(""));
        QVERIFY(transport.sent.empty());
        QCOMPARE(transport.next, 40);
    }

    void processesWithoutCursorSendCountOnly()
    {
        RecordingTransport transport;
        // With no cursor, the d object holds only count and has no cursor key.
        transport.requestRecentProcessesAfter(std::nullopt, 12);
        QCOMPARE(transport.sent.size(), size_t(1));
        QCOMPARE(*transport.sent.front().data(), (QJsonObject{{"count", 12}}));
    }

    void everyOperationTakesItsOwnIdentifier()
    {
        RecordingTransport transport;
        // Running all 46 operations on one transport must give identifiers 40 to 85 in table
        // order, one for each packet.
        for (const Row& row : commandTable())
            row.op(transport);
        QCOMPARE(transport.sent.size(), commandTable().size());
        for (size_t i = 0; i < transport.sent.size(); ++i)
            QCOMPARE(transport.sent[i].id_(), qint64(40 + i));
    }
};

ZD_REGISTER_TEST(TstZVComTransport)
#include "TstZVComTransport.moc"

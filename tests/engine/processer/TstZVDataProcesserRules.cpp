#include "ProcesserTestSupport.h"
#include "tests/common/TestMain.h"

#include <QLoggingCategory>
#include <QTest>

#include <thread>

using namespace proctest;

namespace {

QJsonObject rule(qint64 id, const QString& line = QStringLiteral("^https://a\\.test/ header-add X-A 1")) {
    return QJsonObject{{"id", id}, {"rule", line}};
}

QJsonArray rules(const QList<qint64>& ids) {
    QJsonArray list;
    for (qint64 id : ids)
        list.append(rule(id));
    return list;
}

QStringList rulesNotifications() {
    return {kZQMitMHostsRefreshed, kZQHeaderRewriteRefreshed, kZQBodyRewriteRefreshed,
            kZQMockRulesRefreshed, kZQURLRewriteRefreshed,    kZVRuntimeRulesCleared,
            kZQServerErrorReceived};
}

// One rule family as the tests drive it.
struct Family {
    QString name;
    quint64 list, add, remove, clear;
    QString refreshed;
    std::function<void(ZVDataProcesser&)> refresh;
    std::function<void(ZVDataProcesser&, const QString&)> addRule;
    std::function<void(ZVDataProcesser&, qint64)> removeRule;
    std::function<void(ZVDataProcesser&)> clearRules;
    std::function<const QJsonArray&(const ZVDataProcesser&)> listOf;
};

Family ruleFamily(const QString& name) {
    if (name == QLatin1String("header"))
        return {name, 80, 81, 82, 83, kZQHeaderRewriteRefreshed,
                [](ZVDataProcesser& p) { p.refreshHeaderRewrites(); },
                [](ZVDataProcesser& p, const QString& r) { p.addHeaderRewriteRule(r); },
                [](ZVDataProcesser& p, qint64 id) { p.removeHeaderRewriteRule(id); },
                [](ZVDataProcesser& p) { p.clearHeaderRewriteRules(); },
                [](const ZVDataProcesser& p) -> const QJsonArray& { return p.headerRewriteRules(); }};
    if (name == QLatin1String("body"))
        return {name, 90, 91, 92, 93, kZQBodyRewriteRefreshed,
                [](ZVDataProcesser& p) { p.refreshBodyRewrites(); },
                [](ZVDataProcesser& p, const QString& r) { p.addBodyRewriteRule(r); },
                [](ZVDataProcesser& p, qint64 id) { p.removeBodyRewriteRule(id); },
                [](ZVDataProcesser& p) { p.clearBodyRewriteRules(); },
                [](const ZVDataProcesser& p) -> const QJsonArray& { return p.bodyRewriteRules(); }};
    if (name == QLatin1String("mock"))
        return {name, 104, 105, 106, 107, kZQMockRulesRefreshed,
                [](ZVDataProcesser& p) { p.refreshMockRules(); },
                [](ZVDataProcesser& p, const QString& r) { p.addMockRule(r); },
                [](ZVDataProcesser& p, qint64 id) { p.removeMockRule(id); },
                [](ZVDataProcesser& p) { p.clearMockRules(); },
                [](const ZVDataProcesser& p) -> const QJsonArray& { return p.mockRules(); }};
    return {name, 108, 109, 110, 111, kZQURLRewriteRefreshed,
            [](ZVDataProcesser& p) { p.refreshURLRewrites(); },
            [](ZVDataProcesser& p, const QString& r) { p.addURLRewriteRule(r); },
            [](ZVDataProcesser& p, qint64 id) { p.removeURLRewriteRule(id); },
            [](ZVDataProcesser& p) { p.clearURLRewriteRules(); },
            [](const ZVDataProcesser& p) -> const QJsonArray& { return p.urlRewriteRules(); }};
}

void addFamilyRows() {
    QTest::addColumn<QString>("family");
    for (const char* name : {"header", "body", "mock", "url"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

} // namespace

// The rule families against a recording connection: what is sent, how replies replace the lists,
// and which rules count as this board's own. Replies are fed on the main thread unless a test
// says otherwise, so their main steps run inline.
class TstZVDataProcesserRules : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<ZVDataProcesser> p;
    std::shared_ptr<FakeConnection> connection;

    RecordingTransport& sent() { return connection->recorder(); }

    // Every family holds one list, one rule of it this board's own ("mine.test", else id 1).
    void ownOneRuleOfEachFamily() {
        p->addMitMHost(QStringLiteral("mine.test"));
        p->processPacket(reply(70, {{"hosts", QJsonArray{"mine.test"}}}));
        for (const char* name : {"header", "body", "mock", "url"}) {
            const Family f = ruleFamily(name);
            f.addRule(*p, QStringLiteral("x"));
            p->processPacket(reply(f.list, {{"rules", rules({1})}}));
        }
    }

private slots:
    void init() {
        p = ZVDataProcesser::create();
        connection = std::make_shared<FakeConnection>();
        p->connectWith(connection);
    }

    void cleanup() {
        p->disconnect();
        drainMain();
        p.reset();
        connection.reset();
    }

    void commandsOfEachFamily_data() { addFamilyRows(); }
    void commandsOfEachFamily() {
        QFETCH(QString, family);
        const Family f = ruleFamily(family);
        f.refresh(*p);
        f.addRule(*p, QStringLiteral("a rule line"));
        f.removeRule(*p, 42);
        f.clearRules(*p);
        const auto all = sent().sent();
        QCOMPARE(all.size(), size_t(4));
        QCOMPARE(all[0].cmd, f.list);
        QCOMPARE(all[0].data, QJsonObject());
        QCOMPARE(all[1].cmd, f.add);
        QCOMPARE(all[1].data, (QJsonObject{{"rule", "a rule line"}}));
        QCOMPARE(all[2].cmd, f.remove);
        QCOMPARE(all[2].data, (QJsonObject{{"id", 42}}));
        QCOMPARE(all[3].cmd, f.clear);
        QCOMPARE(all[3].data, QJsonObject());
    }

    void mitmHostCommands() {
        p->refreshMitMHosts();
        p->addMitMHost(QStringLiteral("api.test:8443"));
        p->removeMitMHost(QStringLiteral("*.test"));
        p->clearMitMHosts();
        const auto all = sent().sent();
        QCOMPARE(all.size(), size_t(4));
        QCOMPARE(all[0].cmd, 70u);
        QCOMPARE(all[1].cmd, 71u);
        QCOMPARE(all[1].data, (QJsonObject{{"host", "api.test:8443"}}));
        QCOMPARE(all[2].cmd, 72u);
        QCOMPARE(all[2].data, (QJsonObject{{"host", "*.test"}}));
        QCOMPARE(all[3].cmd, 73u);
    }

    // An addition, the engine's success, the list asked again, the new rule owned; then the
    // engine reloads its profile and the rule is reported gone, once.
    void addedRuleIsOwnedAndItsLossReported_data() { addFamilyRows(); }
    void addedRuleIsOwnedAndItsLossReported() {
        QFETCH(QString, family);
        const Family f = ruleFamily(family);
        p->processPacket(reply(f.list, {{"rules", rules({1, 2})}}));
        NotificationRecorder rec(rulesNotifications());
        f.addRule(*p, QStringLiteral("new rule"));
        QCOMPARE(sent().count(f.add), 1);
        p->processPacket(reply(f.add, {{"id", 42}}));
        QCOMPARE(sent().count(f.list), 1); // asked again at once
        QVERIFY(rec.names().isEmpty());

        p->processPacket(reply(f.list, {{"rules", rules({1, 2, 42})}}));
        QCOMPARE(f.listOf(*p), rules({1, 2, 42}));
        QCOMPARE(rec.names(), QStringList{f.refreshed});
        QCOMPARE(p->runtimeRules().ownRules(family), QSet<QString>{QStringLiteral("#42")});

        // The same list again: nothing new is owned, nothing lost.
        p->processPacket(reply(f.list, {{"rules", rules({1, 2, 42})}}));
        QCOMPARE(rec.names(), (QStringList{f.refreshed, f.refreshed}));

        rec.clear();
        p->processPacket(reply(f.list, {{"rules", rules({1, 2})}}));
        QCOMPARE(rec.names(), (QStringList{kZVRuntimeRulesCleared, f.refreshed}));
        const Posted cleared = rec.posted()[0];
        QCOMPARE(cleared.sender, static_cast<const void*>(p.get()));
        QCOMPARE(cleared.userInfo.value("family").toString(), family);
        QCOMPARE(cleared.userInfo.value("count").toULongLong(), 1ull);
        QCOMPARE(cleared.userInfo.value("count").metaType(), QMetaType::fromType<quint64>());
        // Reported once: the rule is no longer own.
        rec.clear();
        p->processPacket(reply(f.list, {{"rules", rules({1})}}));
        QCOMPARE(rec.names(), QStringList{f.refreshed});
    }

    // The engine answers in order: a list owed to a command sent before an addition was made
    // before the engine took it, whenever it comes, so it neither owns its new rules nor settles
    // the addition; the list asked for after the addition does both. A list request refused or
    // answered without a readable list is an owed answer too, and what the previous connection
    // owed is never answered.
    void aListOwedBeforeAnAdditionSettlesNothing_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("before");
        for (const char* name : {"header", "body", "mock", "url"}) {
            for (const char* before : {"a list asked for", "the list after a change", "a refused list request",
                                       "a list request answered without data", "a list that is not an array",
                                       "a list the previous connection asked for", "an earlier addition"})
                QTest::newRow(QByteArray(name).append(", ").append(before).constData())
                    << QString::fromLatin1(name) << QString::fromLatin1(before);
        }
    }
    void aListOwedBeforeAnAdditionSettlesNothing() {
        QFETCH(QString, family);
        QFETCH(QString, before);
        const Family f = ruleFamily(family);
        p->processPacket(reply(f.list, {{"rules", rules({1})}}));
        // The owed list shows rule 5: another's rule, or the earlier addition's.
        const bool earlierAddition = before == QLatin1String("an earlier addition");
        if (before == QLatin1String("the list after a change")) {
            f.removeRule(*p, 7);
            p->processPacket(reply(f.remove, {{"id", 7}}));
        } else if (earlierAddition) {
            f.addRule(*p, QStringLiteral("earlier rule"));
            p->processPacket(reply(f.add, {{"id", 5}}));
        } else {
            f.refresh(*p);
        }
        QCOMPARE(sent().count(f.list), 1);
        if (before == QLatin1String("a list the previous connection asked for")) {
            p->disconnect();
            p->connectWith(connection);
        }
        f.addRule(*p, QStringLiteral("new rule"));
        QList<qint64> standing{1};
        if (before == QLatin1String("a refused list request")) {
            p->processPacket(reply(f.list, {}, -5, QStringLiteral("busy")));
        } else if (before == QLatin1String("a list request answered without data")) {
            p->processPacket(ZVComMessage::messageWithCommand(f.list, 0, 1, std::nullopt, std::nullopt));
        } else if (before == QLatin1String("a list that is not an array")) {
            p->processPacket(reply(f.list, {{"rules", "id=5"}}));
        } else if (before != QLatin1String("a list the previous connection asked for")) {
            standing.append(5);
            p->processPacket(reply(f.list, {{"rules", rules(standing)}}));
        }
        const QSet<QString> ownBefore = earlierAddition ? QSet<QString>{"#5"} : QSet<QString>();
        QCOMPARE(p->runtimeRules().ownRules(family), ownBefore);
        QVERIFY(p->runtimeRules().isExpectingAddition(family));

        p->processPacket(reply(f.add, {{"id", 42}}));
        QCOMPARE(sent().count(f.list), 2);
        p->processPacket(reply(f.list, {{"rules", rules(standing + QList<qint64>{42})}}));
        QCOMPARE(p->runtimeRules().ownRules(family), ownBefore + QSet<QString>{"#42"});
        QVERIFY(!p->runtimeRules().isExpectingAddition(family));
        // Settled: a rule that turns up later is another's.
        p->processPacket(reply(f.list, {{"rules", rules(standing + QList<qint64>{42, 50})}}));
        QCOMPARE(p->runtimeRules().ownRules(family), ownBefore + QSet<QString>{"#42"});
        // A profile reload reports what this board added.
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(f.list, {{"rules", rules({1})}}));
        QCOMPARE(rec.names(), (QStringList{kZVRuntimeRulesCleared, f.refreshed}));
        QCOMPARE(rec.posted()[0].userInfo.value("count").toULongLong(), quint64(ownBefore.size() + 1));
    }

    // An addition still unanswered when the connection ended may or may not have been taken: the
    // first list of the next connection settles it, whatever the old one owed.
    void anAdditionOverAReconnectIsSettledByTheNextList_data() { addFamilyRows(); }
    void anAdditionOverAReconnectIsSettledByTheNextList() {
        QFETCH(QString, family);
        const Family f = ruleFamily(family);
        p->processPacket(reply(f.list, {{"rules", rules({1})}}));
        f.refresh(*p);
        f.addRule(*p, QStringLiteral("new rule"));
        p->disconnect();
        p->connectWith(connection);
        f.refresh(*p);
        p->processPacket(reply(f.list, {{"rules", rules({1, 42})}}));
        QCOMPARE(p->runtimeRules().ownRules(family), QSet<QString>{"#42"});
        QVERIFY(!p->runtimeRules().isExpectingAddition(family));
    }

    // A host is own once a host list after its addition shows it, not before.
    void mitmHostIsOwnOnceAListShowsIt() {
        p->addMitMHost(QStringLiteral("api.test"));
        QVERIFY(p->runtimeRules().ownRules("mitm").isEmpty());
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(71, {{"hosts", QJsonArray{"*.example.com", "api.test"}}}));
        QCOMPARE(p->mitMHosts(), (QJsonArray{"*.example.com", "api.test"}));
        QCOMPARE(p->runtimeRules().ownRules("mitm"), QSet<QString>{QStringLiteral("$api.test")});
        QCOMPARE(rec.names(), QStringList{kZQMitMHostsRefreshed});
        QCOMPARE(sent().count(70), 0); // host answers carry the list; nothing is asked again
        p->processPacket(reply(70, {{"hosts", QJsonArray{"*.example.com"}}}));
        QCOMPARE(rec.names(), (QStringList{kZQMitMHostsRefreshed, kZVRuntimeRulesCleared, kZQMitMHostsRefreshed}));
        QCOMPARE(rec.posted()[1].userInfo.value("family").toString(), QStringLiteral("mitm"));
        QCOMPARE(rec.posted()[1].userInfo.value("count").toULongLong(), 1ull);
    }

    // What never reached the engine's list is never reported lost: a refused addition, and one
    // removed again before the engine answered it.
    void mitmHostNeverListedIsNeverOwn_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << true;
        QTest::newRow("removed before the answer") << false;
    }
    void mitmHostNeverListedIsNeverOwn() {
        QFETCH(bool, refused);
        p->addMitMHost(QStringLiteral("api.test"));
        NotificationRecorder rec(rulesNotifications());
        if (refused) {
            p->processPacket(reply(71, {}, -5, QStringLiteral("bad host")));
            p->processPacket(reply(70, {{"hosts", QJsonArray{"*.example.com"}}}));
        } else {
            p->removeMitMHost(QStringLiteral("api.test"));
            p->processPacket(reply(71, {{"hosts", QJsonArray{"*.example.com", "api.test"}}}));
            p->processPacket(reply(72, {{"hosts", QJsonArray{"*.example.com"}}}));
        }
        QVERIFY(p->runtimeRules().ownRules("mitm").isEmpty());
        // Settled: the host listed later, then gone, is another's doing and not reported.
        p->processPacket(reply(70, {{"hosts", QJsonArray{"api.test"}}}));
        p->processPacket(reply(70, {{"hosts", QJsonArray()}}));
        QCOMPARE(rec.names().count(kZVRuntimeRulesCleared), 0);
    }

    // The engine answers in order: an answer owed to a host command sent before an addition,
    // a list or a refusal, cannot show it and leaves it expected; the addition's own answer
    // settles it, owned when it shows it, refused when not. What the previous connection still
    // owed is never answered and holds back nothing.
    void anAnswerOwedBeforeAnAdditionLeavesItExpected_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a list asked for") << "list" << true;
        QTest::newRow("a refused addition") << "refused" << false;
        QTest::newRow("a list the previous connection asked for") << "reconnected" << false;
    }
    void anAnswerOwedBeforeAnAdditionLeavesItExpected() {
        QFETCH(QString, before);
        QFETCH(bool, shown);
        if (before == QLatin1String("refused"))
            p->addMitMHost(QStringLiteral("bad.test"));
        else
            p->refreshMitMHosts();
        if (before == QLatin1String("reconnected")) {
            p->disconnect();
            p->connectWith(connection);
        }
        p->addMitMHost(QStringLiteral("late.test"));
        if (before == QLatin1String("list"))
            p->processPacket(reply(70, {{"hosts", QJsonArray{"*.example.com"}}}));
        else if (before == QLatin1String("refused"))
            p->processPacket(reply(71, {}, -5, QStringLiteral("bad host")));
        if (before != QLatin1String("reconnected"))
            QVERIFY(p->runtimeRules().expectedRules("mitm").contains(QStringLiteral("$late.test")));

        QJsonArray hosts{"*.example.com"};
        if (shown)
            hosts.append("late.test");
        p->processPacket(reply(71, {{"hosts", hosts}}));
        QVERIFY(p->runtimeRules().expectedRules("mitm").isEmpty());
        QCOMPARE(p->runtimeRules().ownRules("mitm"), shown ? QSet<QString>{QStringLiteral("$late.test")} : QSet<QString>());
        // A profile reload reports what was own.
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(70, {{"hosts", QJsonArray{"*.example.com"}}}));
        QCOMPARE(rec.names().count(kZVRuntimeRulesCleared), shown ? 1 : 0);
    }

    void hostAnswerWithoutHostsEmptiesTheList() {
        p->addMitMHost(QStringLiteral("api.test"));
        p->addMitMHost(QStringLiteral("b.test"));
        p->processPacket(reply(70, {{"hosts", QJsonArray{"api.test", "b.test"}}}));
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(71, {{"ok", true}}));
        QVERIFY(p->mitMHosts().isEmpty());
        QCOMPARE(rec.names(), (QStringList{kZVRuntimeRulesCleared, kZQMitMHostsRefreshed}));
        QCOMPARE(rec.posted()[0].userInfo.value("count").toULongLong(), 2ull);
    }

    // Removing (or clearing) disowns before the command goes out: the rule's disappearance is
    // never reported.
    void removalDisownsBeforeSending_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("clear");
        for (const char* name : {"header", "body", "mock", "url"}) {
            QTest::addRow("%s, removed", name) << QString::fromLatin1(name) << false;
            QTest::addRow("%s, cleared", name) << QString::fromLatin1(name) << true;
        }
    }
    void removalDisownsBeforeSending() {
        QFETCH(QString, family);
        QFETCH(bool, clear);
        const Family f = ruleFamily(family);
        p->processPacket(reply(f.list, {{"rules", rules({1})}}));
        f.addRule(*p, QStringLiteral("x"));
        p->processPacket(reply(f.list, {{"rules", rules({1, 42})}}));
        QCOMPARE(p->runtimeRules().ownRules(family).size(), 1);
        std::optional<qsizetype> ownWhenSent;
        sent().onSend = [&](const YKComPacket& packet) {
            if (packet.cmd() == (clear ? f.clear : f.remove))
                ownWhenSent = p->runtimeRules().ownRules(family).size();
        };
        if (clear)
            f.clearRules(*p);
        else
            f.removeRule(*p, 42);
        sent().onSend = nullptr;
        QCOMPARE(ownWhenSent, std::optional<qsizetype>(0));
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(clear ? f.clear : f.remove, {{"id", 42}}));
        QCOMPARE(sent().count(f.list), 1);
        p->processPacket(reply(f.list, {{"rules", clear ? QJsonArray() : rules({1})}}));
        QCOMPARE(rec.names(), QStringList{f.refreshed});
    }

    void mitmRemovalDisowns() {
        p->addMitMHost(QStringLiteral("a.test"));
        p->processPacket(reply(71, {{"hosts", QJsonArray{"a.test"}}}));
        QCOMPARE(p->runtimeRules().ownRules("mitm").size(), 1);
        std::optional<qsizetype> ownWhenSent;
        sent().onSend = [&](const YKComPacket&) { ownWhenSent = p->runtimeRules().ownRules("mitm").size(); };
        p->removeMitMHost(QStringLiteral("a.test"));
        sent().onSend = nullptr;
        QCOMPARE(ownWhenSent, std::optional<qsizetype>(0));
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(72, {{"hosts", QJsonArray()}}));
        QCOMPARE(rec.names(), QStringList{kZQMitMHostsRefreshed});
    }

    // A refused addition: the banner hears of it, nothing is asked, and the family stays
    // expecting, so the next list's new rules are owned.
    void refusedChangeAsksNothing() {
        const Family f = ruleFamily("header");
        p->processPacket(reply(80, {{"rules", rules({1})}}));
        f.addRule(*p, QStringLiteral("bad"));
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(81, {}, -5, QStringLiteral("bad rule")));
        p->processPacket(reply(82, {{"id", 3}}, -10));
        QCOMPARE(sent().count(80), 0);
        QCOMPARE(rec.names(), (QStringList{kZQServerErrorReceived, kZQServerErrorReceived}));
        QCOMPARE(rec.posted()[0].userInfo.value("cmd").toLongLong(), 81);
        QVERIFY(p->runtimeRules().isExpectingAddition("header"));
        // A success without data is not read at all.
        p->processPacket(ZVComMessage::messageWithCommand(81, 0, 1, std::nullopt, std::nullopt));
        QCOMPARE(sent().count(80), 0);

        p->processPacket(reply(80, {{"rules", rules({1, 5, 6})}}));
        QCOMPARE(p->runtimeRules().ownRules("header"), (QSet<QString>{"#5", "#6"}));
        QVERIFY(!p->runtimeRules().isExpectingAddition("header"));
    }

    void firstListWithNothingExpectedOwnsNothing() {
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(104, {{"rules", rules({1, 2, 3})}}));
        QVERIFY(p->runtimeRules().ownRules("mock").isEmpty());
        QCOMPARE(p->runtimeRules().knownRules("mock").size(), 3);
        QCOMPARE(rec.names(), QStringList{kZQMockRulesRefreshed});
    }

    void missingRulesEmptyTheListAndReportOwnRules() {
        p->processPacket(reply(108, {{"rules", rules({1})}}));
        p->addURLRewriteRule(QStringLiteral("a"));
        p->addURLRewriteRule(QStringLiteral("b"));
        p->processPacket(reply(108, {{"rules", rules({1, 7, 8})}}));
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(108, {{"other", 1}}));
        QVERIFY(p->urlRewriteRules().isEmpty());
        QCOMPARE(rec.names(), (QStringList{kZVRuntimeRulesCleared, kZQURLRewriteRefreshed}));
        QCOMPARE(rec.posted()[0].userInfo.value("count").toULongLong(), 2ull);
    }

    // Rules without a numeric "id" are known by their "rule" text; mixed lists keep both apart.
    void identityOfElements_data() {
        QTest::addColumn<QJsonValue>("element");
        QTest::addColumn<QString>("identity");
        QTest::newRow("host") << QJsonValue("a.test") << "$a.test";
        QTest::newRow("numeric id") << QJsonValue(QJsonObject{{"id", 42}, {"rule", "r"}}) << "#42";
        QTest::newRow("integral double id") << QJsonValue(QJsonObject{{"id", 42.0}}) << "#42";
        QTest::newRow("large id keeps every digit")
            << QJsonValue(QJsonObject{{"id", qint64(9007199254740993)}}) << "#9007199254740993";
        QTest::newRow("fractional id") << QJsonValue(QJsonObject{{"id", 4.5}}) << "#4.5";
        QTest::newRow("id as text: the rule text") << QJsonValue(QJsonObject{{"id", "42"}, {"rule", "r"}}) << "$r";
        QTest::newRow("text that looks like an id") << QJsonValue("#42") << "$#42";
        QTest::newRow("none") << QJsonValue(QJsonObject{{"id", "42"}}) << QString();
        QTest::newRow("number") << QJsonValue(42) << QString();
    }
    void identityOfElements() {
        QFETCH(QJsonValue, element);
        QFETCH(QString, identity);
        QCOMPARE(ZVRuntimeRules::identityOf(element).value_or(QString()), identity);
    }

    void ruleTextIdentifiesRulesWithoutIds() {
        const QJsonArray before{QJsonObject{{"rule", "keep"}}};
        p->processPacket(reply(80, {{"rules", before}}));
        p->addHeaderRewriteRule(QStringLiteral("added"));
        p->processPacket(reply(80, {{"rules", QJsonArray{QJsonObject{{"rule", "keep"}}, QJsonObject{{"rule", "added"}}}}}));
        QCOMPARE(p->runtimeRules().ownRules("header"), QSet<QString>{QStringLiteral("$added")});
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(80, {{"rules", before}}));
        QCOMPARE(rec.names(), (QStringList{kZVRuntimeRulesCleared, kZQHeaderRewriteRefreshed}));
    }

    // A list that is not an array replaces nothing.
    void listsThatAreNoArraysChangeNothing_data() {
        QTest::addColumn<quint64>("cmd");
        QTest::addColumn<QJsonObject>("data");
        QTest::newRow("rules as text") << quint64(80) << QJsonObject{{"rules", "id=1"}};
        QTest::newRow("rules as an object") << quint64(90) << QJsonObject{{"rules", QJsonObject{{"id", 1}}}};
        QTest::newRow("hosts as text") << quint64(71) << QJsonObject{{"hosts", "a.test"}};
    }
    void listsThatAreNoArraysChangeNothing() {
        QFETCH(quint64, cmd);
        QFETCH(QJsonObject, data);
        ownOneRuleOfEachFamily();
        const QJsonArray hosts = p->mitMHosts();
        const QJsonArray header = p->headerRewriteRules(), body = p->bodyRewriteRules(),
                         mock = p->mockRules(), url = p->urlRewriteRules();
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(cmd, data));
        drainMain();
        QVERIFY(rec.names().isEmpty());
        QCOMPARE(p->mitMHosts(), hosts);
        QCOMPARE(p->headerRewriteRules(), header);
        QCOMPARE(p->bodyRewriteRules(), body);
        QCOMPARE(p->mockRules(), mock);
        QCOMPARE(p->urlRewriteRules(), url);
        for (const char* name : {"mitm", "header", "body", "mock", "url"})
            QCOMPARE(p->runtimeRules().ownRules(name).size(), 1);
    }

    // One odd element does not hide the list: it is kept as received, and only the bookkeeping
    // passes over elements without an identity.
    void elementsWithoutIdentityAreKeptAndNotCounted_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QJsonArray>("list");
        QTest::addColumn<QSet<QString>>("known");
        QTest::addColumn<bool>("ownLost");
        QTest::newRow("a rule that is a number") << "mock" << QJsonArray{rule(1), 2}
                                                 << QSet<QString>{"#1"} << false;
        QTest::newRow("a rule whose id is text, without rule text")
            << "url" << QJsonArray{rule(1), QJsonObject{{"id", "x"}}, rule(3)} << QSet<QString>{"#1", "#3"} << false;
        QTest::newRow("a host that is not text") << "mitm" << QJsonArray{"mine.test", 5, QJsonValue()}
                                                 << QSet<QString>{"$mine.test"} << false;
        QTest::newRow("only odd elements: the own rule is gone")
            << "header" << QJsonArray{QJsonObject{{"id", true}}, QJsonArray{1}} << QSet<QString>{} << true;
    }
    void elementsWithoutIdentityAreKeptAndNotCounted() {
        QFETCH(QString, family);
        QFETCH(QJsonArray, list);
        QFETCH(QSet<QString>, known);
        QFETCH(bool, ownLost);
        ownOneRuleOfEachFamily();
        const bool hosts = family == QLatin1String("mitm");
        const Family f = ruleFamily(hosts ? QStringLiteral("header") : family);
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(hosts ? 70 : f.list, {{hosts ? "hosts" : "rules", list}}));
        QCOMPARE(hosts ? p->mitMHosts() : f.listOf(*p), list);
        QCOMPARE(p->runtimeRules().knownRules(family), known);
        QCOMPARE(p->runtimeRules().ownRules(family).size(), ownLost ? 0 : 1);
        const QString refreshed = hosts ? kZQMitMHostsRefreshed : f.refreshed;
        const QStringList notified = ownLost ? QStringList{kZVRuntimeRulesCleared, refreshed} : QStringList{refreshed};
        QCOMPARE(rec.names(), notified);
    }

    // The program writes no log: a list it ignores is told only when the category is turned on,
    // and then by its shape alone.
    void ignoredListIsToldOnlyWhenAskedFor() {
        static QStringList told;
        told.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext& context, const QString& text) {
                if (QLatin1String(context.category) == QLatin1String("zd.engine.rules"))
                    told.append(text);
            });
        p->processPacket(reply(80, {{"rules", "secret=1"}}));
        const QStringList byDefault = told;
        QLoggingCategory::setFilterRules(QStringLiteral("zd.engine.rules.warning=true"));
        p->processPacket(reply(80, {{"rules", "secret=1"}}));
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        QCOMPARE(byDefault, QStringList());
        QCOMPARE(told.size(), 1);
        QVERIFY(told.first().contains(QLatin1String("\"header\" rule list")));
        QVERIFY(!told.first().contains(QLatin1String("secret")));
    }

    void nullRulesReadAsNone() {
        p->processPacket(reply(90, {{"rules", rules({1})}}));
        NotificationRecorder rec(rulesNotifications());
        p->processPacket(reply(90, {{"rules", QJsonValue()}}));
        QVERIFY(p->bodyRewriteRules().isEmpty());
        QCOMPARE(rec.names(), QStringList{kZQBodyRewriteRefreshed});
    }

    void repliesFromTheDeliveringThreadApplyOnMain() {
        p->addMitMHost(QStringLiteral("a.test"));
        p->processPacket(reply(71, {{"hosts", QJsonArray{"a.test"}}}));
        p->addMockRule(QStringLiteral("m"));
        NotificationRecorder rec(rulesNotifications());
        // The list is asked again from the main thread, where every command answered with a list
        // is counted in the order it goes out.
        std::atomic<int> askedOffMain = 0;
        sent().onSend = [&askedOffMain](const YKComPacket&) {
            if (QThread::currentThread() != qApp->thread())
                ++askedOffMain;
        };
        std::thread delivering([this] {
            p->processPacket(reply(105, {{"id", 9}}));
            p->processPacket(reply(104, {{"rules", rules({9})}}));
            p->processPacket(reply(70, {{"hosts", QJsonArray()}}));
        });
        delivering.join();
        QVERIFY(rec.names().isEmpty());
        QVERIFY(p->mockRules().isEmpty());
        QVERIFY(waitFor([&] { return rec.posted().size() == 3; }));
        sent().onSend = nullptr;
        QCOMPARE(sent().count(104), 1);
        QCOMPARE(askedOffMain.load(), 0);
        QCOMPARE(rec.names(), (QStringList{kZQMockRulesRefreshed, kZVRuntimeRulesCleared, kZQMitMHostsRefreshed}));
        QVERIFY(rec.allOnMain());
        QCOMPARE(p->mockRules(), rules({9}));
        QCOMPARE(p->runtimeRules().ownRules("mock"), QSet<QString>{QStringLiteral("#9")});
    }

    // Each answer of the engine to an addition of a decrypted host goes to that addition, in the
    // order they went out, whatever additions without a callback stand between; the additions
    // still unanswered are lost with the connection.
    void eachMitMAdditionGetsItsOwnAnswer() {
        using Answer = ZVDataProcesser::MitMHostAnswer;
        p->setUpdatesPaused(true);
        p->transportDidConnect();
        QStringList answers;
        QJsonArray lastHosts;
        const auto record = [&answers, &lastHosts](const QString& name) {
            return [&answers, &lastHosts, name](Answer answer, const QJsonArray& hosts) {
                const char* words[] = {"listed", "refused", "lost"};
                answers << name + u' ' + QLatin1String(words[int(answer)]);
                lastHosts = hosts;
            };
        };
        p->addMitMHost(QStringLiteral("a.test"), record("a"));
        p->addMitMHost(QStringLiteral("b.test")); // a sheet's addition: nobody waits for it
        p->addMitMHost(QStringLiteral("c.test"), record("c"));
        p->addMitMHost(QStringLiteral("d.test"), record("d"));
        p->addMitMHost(QStringLiteral("e.test"), record("e"));
        p->addMitMHost(QStringLiteral("f.test"), record("f"));
        QCOMPARE(sent().count(71), 6);
        p->processPacket(reply(71, {{"hosts", QJsonArray{"a.test"}}}));
        QCOMPARE(answers, QStringList{"a listed"});
        QCOMPARE(lastHosts, (QJsonArray{"a.test"}));
        p->processPacket(reply(71, {}, -5, QStringLiteral("bad host")));
        QCOMPARE(answers, QStringList{"a listed"});
        p->processPacket(reply(71, {}, -5, QStringLiteral("bad host")));
        QCOMPARE(answers, (QStringList{"a listed", "c refused"}));
        p->processPacket(reply(71, {{"hosts", QJsonArray{"a.test", "d.test"}}}));
        QCOMPARE(answers, (QStringList{"a listed", "c refused", "d listed"}));
        // A success without data: the list stands as it was.
        p->processPacket(ZVComMessage::messageWithCommand(71, 0, 1, std::nullopt, std::nullopt));
        QCOMPARE(answers, (QStringList{"a listed", "c refused", "d listed", "e listed"}));
        QCOMPARE(lastHosts, (QJsonArray{"a.test", "d.test"}));
        p->disconnect();
        QCOMPARE(answers, (QStringList{"a listed", "c refused", "d listed", "e listed", "f lost"}));
        // Nothing is left to take a later answer.
        p->processPacket(reply(71, {{"hosts", QJsonArray{}}}));
        QCOMPARE(answers.size(), 5);
    }

    // A reconnect forgets the answers the old connection owed, yet one its queue was still
    // delivering can reach the main thread after an addition on the new connection, and settle
    // that addition with a list made before it. The addition's own answer still makes the host
    // own, so a reload that drops it is reported.
    void anAdditionsOwnAnswerOwnsItsHost() {
        p->setUpdatesPaused(true);
        p->refreshMitMHosts();
        p->connectWith(connection);
        p->transportDidConnect();
        p->addMitMHost(QStringLiteral("a.test"));
        p->processPacket(reply(70, {{"hosts", QJsonArray{"x.test"}}})); // the old connection's answer
        p->processPacket(reply(71, {{"hosts", QJsonArray{"x.test", "a.test"}}}));
        QCOMPARE(p->runtimeRules().ownRules("mitm"), QSet<QString>{QStringLiteral("$a.test")});
        NotificationRecorder rec({kZVRuntimeRulesCleared});
        p->processPacket(reply(70, {{"hosts", QJsonArray{"x.test"}}}));
        QCOMPARE(rec.names(), QStringList{kZVRuntimeRulesCleared});
    }

    // Without a connection the commands go nowhere, and no addition is noted: nothing the
    // engine never heard of can be reported lost.
    void withoutConnectionNothingIsNoted() {
        p->disconnect();
        p->addMitMHost(QStringLiteral("a.test"));
        p->addHeaderRewriteRule(QStringLiteral("r"));
        QCOMPARE(sent().sent().size(), size_t(0));
        QVERIFY(p->runtimeRules().expectedRules("mitm").isEmpty());
        QVERIFY(!p->runtimeRules().isExpectingAddition("header"));
    }
};

ZD_REGISTER_TEST(TstZVDataProcesserRules)
#include "TstZVDataProcesserRules.moc"

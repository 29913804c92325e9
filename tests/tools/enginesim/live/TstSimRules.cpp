/*
 * Exercises the simulated engine's rule store, SimRules, directly and through LiveEngine. Each
 * rule family answers four commands in a row: a list command, an add one higher, a remove-by-id
 * two higher and a clear three higher, as familyLifeCycle checks per row. An added rule's id is
 * new to the list, and one added after reloadProfile is greater than the one before. MitM host
 * patterns decide which host and port pairs are decrypted, and a refused body rule line shows as
 * code -5. LiveEngine answers the same commands itself and reloads its profile after
 * profileReloadTicks ticks.
 */
#include "tests/common/TestMain.h"
#include "tools/enginesim/live/LiveEngine.h"
#include "tools/enginesim/live/SimRules.h"

#include <QTest>

using zd::enginesim::LiveEngine;
using zd::enginesim::LiveEngineConfig;
using zd::enginesim::SimRules;

namespace {

// Gathers each rule's "id" in list order so whole lists can be compared by id alone; a rule
// without one contributes 0, the default of toInteger.
QList<qint64> idsOf(const QJsonArray& rules) {
    QList<qint64> ids;
    for (const QJsonValue& r : rules)
        ids.append(r.toObject().value("id").toInteger());
    return ids;
}

} // namespace

// The simulated engine's rule families: stateful lists, ids, refusals and profile reloads.
class TstSimRules : public QObject {
    Q_OBJECT

private slots:
    // Each row names a family, its list command number in "first" and a line that family accepts;
    // the test reaches the other commands as first+1 to first+3.
    void familyLifeCycle_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<QString>("line");
        QTest::newRow("header") << "header" << quint64(80) << "^https://a\\.test/ header-add X-A 1";
        QTest::newRow("body") << "body" << quint64(90) << "http-request ^https://a\\.test/ foo bar";
        QTest::newRow("mock") << "mock" << quint64(104) << "^https://a\\.test/m data=\"{}\"";
        QTest::newRow("url") << "url" << quint64(108) << "^http://a\\.test/(.*) http://b.test/$1 302";
    }
    void familyLifeCycle() {
        QFETCH(QString, family);
        QFETCH(quint64, first);
        QFETCH(QString, line);
        SimRules rules;
        // The list command with no data answers the family's profile, which must equal what
        // rules() reports for the same family.
        const QJsonArray profile = rules.reply(first, {})->data.value("rules").toArray();
        QVERIFY(!profile.isEmpty());
        QCOMPARE(profile, rules.rules(family));

        // Adding answers code 1 with the new id, and the list then holds the profile ids in order
        // followed by that id.
        const auto added = rules.reply(first + 1, {{"rule", line}});
        QCOMPARE(added->code, 1);
        const qint64 id = added->data.value("id").toInteger();
        QVERIFY(!idsOf(profile).contains(id));
        QCOMPARE(idsOf(rules.rules(family)), idsOf(profile) << id);
        // Body rules are compared by id only, since their records hold parsed fields instead of a
        // "rule" text.
        if (family != QLatin1String("body"))
            QCOMPARE(rules.rules(family).last().toObject().value("rule").toString(), line);

        // Reloading drops what was added; a new addition never reuses the id.
        rules.reloadProfile();
        QCOMPARE(rules.rules(family), profile);
        // The same line is added again after the reload; its id must exceed the id given before
        // the reload.
        const auto again = rules.reply(first + 1, {{"rule", line}});
        QVERIFY(again->data.value("id").toInteger() > id);

        const qint64 newest = again->data.value("id").toInteger();
        // Removing by id answers with just that id, and the list is the profile again since the
        // re-added rule was the only extra.
        QCOMPARE(rules.reply(first + 2, {{"id", newest}})->data, (QJsonObject{{"id", newest}}));
        QCOMPARE(rules.rules(family), profile);
        QCOMPARE(rules.reply(first + 2, {{"id", newest}})->code, -5); // gone already
        // An id sent as a string is refused with -5 instead of being converted.
        QCOMPARE(rules.reply(first + 2, {{"id", "1"}})->code, -5);    // not an integer
        // A rule line of blanks only is refused the same way.
        QCOMPARE(rules.reply(first + 1, {{"rule", "  "}})->code, -5);
        // Clearing reports how many rules it dropped, here the profile's size since the extra rule
        // was already removed, and leaves the family empty.
        QCOMPARE(rules.reply(first + 3, {})->data, (QJsonObject{{"count", profile.size()}}));
        QVERIFY(rules.rules(family).isEmpty());
    }

    // Which HTTPS connections the patterns decrypt; the profile holds "*.example.com" and
    // "api.example.net", the rows add their own pattern.
    void mitmPatternsCoverHosts_data() {
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<bool>("decrypted");
        // An empty "added" means the row checks the profile patterns alone.
        QTest::newRow("wildcard") << QString() << "push.example.com" << qint64(443) << true;
        // Matching ignores letter case, so "*.example.com" covers "API.Example.COM".
        QTest::newRow("letter case") << QString() << "API.Example.COM" << qint64(443) << true;
        QTest::newRow("no pattern") << QString() << "cdn.example.net" << qint64(443) << false;
        QTest::newRow("the bare domain is no subdomain") << QString() << "example.com" << qint64(443) << false;
        // Port 8443 stays encrypted even though "*.example.com" names the host, because that
        // pattern carries no port.
        QTest::newRow("a pattern without port is 443 only") << QString() << "api.example.com" << qint64(8443) << false;
        QTest::newRow("a pattern with its port") << "cdn.example.net:8443" << "cdn.example.net" << qint64(8443) << true;
        QTest::newRow("the port pattern leaves 443") << "cdn.example.net:8443" << "cdn.example.net" << qint64(443) << false;
        // A leading "-" excludes one host, which beats the wildcard covering it but leaves the
        // other hosts under that wildcard.
        QTest::newRow("an exclusion wins") << "-mail.example.com" << "mail.example.com" << qint64(443) << false;
        QTest::newRow("an exclusion of another host") << "-mail.example.com" << "api.example.com" << qint64(443) << true;
    }
    void mitmPatternsCoverHosts() {
        QFETCH(QString, added);
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(bool, decrypted);
        SimRules rules;
        // Command 71 adds the row's pattern, an excluding one included, and must accept it with
        // code 1.
        if (!added.isEmpty())
            QCOMPARE(rules.reply(71, {{"host", added}})->code, 1);
        QCOMPARE(rules.decrypts(host, port), decrypted);
    }

    // Command 70 lists the patterns and 71 adds one, both answering with the whole resulting list;
    // adding the same pattern twice leaves a single copy.
    void hostsAnswerWithTheList() {
        SimRules rules;
        const QJsonArray profile = rules.hosts();
        QCOMPARE(rules.reply(70, {})->data.value("hosts").toArray(), profile);
        QJsonArray withNew = profile;
        withNew.append("new.test:8443");
        QCOMPARE(rules.reply(71, {{"host", "new.test:8443"}})->data.value("hosts").toArray(), withNew);
        QCOMPARE(rules.reply(71, {{"host", "new.test:8443"}})->data.value("hosts").toArray(), withNew);
        // 71 without a "host" field is refused with -5.
        QCOMPARE(rules.reply(71, {})->code, -5);
        rules.reloadProfile();
        QCOMPARE(rules.hosts(), profile);
        // Command 72 removes one pattern, shrinking the list by one, and 73 clears it and answers
        // with the empty list.
        QCOMPARE(rules.reply(72, {{"host", profile.first()}})->data.value("hosts").toArray().size(), profile.size() - 1);
        QCOMPARE(rules.reply(73, {})->data.value("hosts").toArray(), QJsonArray());
    }

    void bodyRuleLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QJsonObject>("parsed"); // without "id"; empty: refused
        // Builds an expected record with unused fields left empty. The rows show type 0 and 1 for
        // response and request replacements, and 2 and 3 for jsonpath response and request.
        const auto record = [](int type, const char* url, const char* pattern, const char* replacement,
                               const char* path, const QJsonValue& value) {
            return QJsonObject{{"type", type},           {"urlRegex", url},  {"pattern", pattern},
                               {"replacement", replacement}, {"jsonPath", path}, {"jsonValue", value}};
        };
        QTest::newRow("http-response") << "http-response ^https://a/ old new" << record(0, "^https://a/", "old", "new", "", QJsonValue());
        QTest::newRow("http-request, no replacement") << "http-request ^https://a/ old" << record(1, "^https://a/", "old", "", "", QJsonValue());
        // The URL may come first, "regex" is a keyword before the pattern, and a quoted pattern
        // keeps its space.
        QTest::newRow("url first, regex keyword") << "^https://a/ response regex \"a b\" c" << record(0, "^https://a/", "a b", "c", "", QJsonValue());
        QTest::newRow("url first, request") << "^https://a/ request x y" << record(1, "^https://a/", "x", "y", "", QJsonValue());
        // A jsonpath value is read as JSON when it parses, as the number 5 or an object, and is
        // otherwise kept as text, as with "plain".
        QTest::newRow("jsonpath number") << "^https://a/ jsonpath-response $.limit 5" << record(2, "^https://a/", "", "", "$.limit", 5);
        QTest::newRow("jsonpath text") << "^https://a/ jsonpath-request $.name plain" << record(3, "^https://a/", "", "", "$.name", "plain");
        QTest::newRow("jsonpath object") << "^https://a/ jsonpath-response $.o {\"k\":true}" << record(2, "^https://a/", "", "", "$.o", QJsonObject{{"k", true}});
        // A path without a leading "$", an unknown keyword or a missing pattern all make the line
        // refused.
        QTest::newRow("jsonpath without $") << "^https://a/ jsonpath-response limit 5" << QJsonObject();
        QTest::newRow("unknown form") << "^https://a/ sideways x y" << QJsonObject();
        QTest::newRow("too short") << "http-response ^https://a/" << QJsonObject();
    }
    void bodyRuleLines() {
        QFETCH(QString, line);
        QFETCH(QJsonObject, parsed);
        const auto got = SimRules::parseBodyRule(line);
        QCOMPARE(got.value_or(QJsonObject()), parsed);
        SimRules rules;
        // The static parser and add command 91 must agree: a refused parse answers -5 and an
        // accepted one answers 1.
        QCOMPARE(rules.reply(91, {{"rule", line}})->code, parsed.isEmpty() ? -5 : 1);
    }

    // LiveEngine puts its current MitM patterns in command 1's reply under "mitm_hosts". The
    // header profile holds two rules, so command 81 makes three, and a reload drops that rule
    // together with the added host.
    void engineServesTheRulesAndNamesItsHosts() {
        LiveEngineConfig config;
        config.initialHistory = 5;
        config.openTarget = 2;
        LiveEngine engine(config);
        QCOMPARE(engine.reply(1, {})->data.value("mitm_hosts").toArray(), engine.mitmHosts());
        QCOMPARE(engine.reply(81, {{"rule", "r"}})->code, 1);
        QCOMPARE(engine.rules("header").size(), 3);
        QCOMPARE(engine.reply(71, {{"host", "x.test"}})->code, 1);
        QCOMPARE(engine.reply(1, {})->data.value("mitm_hosts").toArray(), engine.mitmHosts());
        engine.reloadProfile();
        QCOMPARE(engine.rules("header").size(), 2);
        QVERIFY(!engine.mitmHosts().contains(QJsonValue("x.test")));
    }

    // With profileReloadTicks at 3, the mock rule added through 105 survives two ticks and is gone
    // after the third, leaving the one-rule mock profile.
    void ticksReloadTheProfileWhenAsked() {
        LiveEngineConfig config;
        config.initialHistory = 5;
        config.openTarget = 2;
        config.profileReloadTicks = 3;
        LiveEngine engine(config);
        QCOMPARE(engine.reply(105, {{"rule", "m"}})->code, 1);
        engine.tick();
        engine.tick();
        QCOMPARE(engine.rules("mock").size(), 2);
        engine.tick();
        QCOMPARE(engine.rules("mock").size(), 1);
    }
};

// Registers the class with the shared test main; the moc include below supplies its Q_OBJECT code.
ZD_REGISTER_TEST(TstSimRules)
#include "TstSimRules.moc"

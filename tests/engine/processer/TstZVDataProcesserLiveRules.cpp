#include "LiveRig.h"
#include "platform/Clock.h"
#include "tests/common/TestMain.h"
#include "tools/enginesim/live/SimBodies.h"

#include <QTemporaryDir>
#include <QTest>

using namespace proctest;
using zd::enginesim::LiveEngineConfig;
using zd::enginesim::SimBodies;

namespace {

struct FamilyOps {
    QString name;
    quint64 list, add;
    QString refreshed;
    void (ZVDataProcesser::*refresh)();
    void (ZVDataProcesser::*addRule)(const QString&);
    void (ZVDataProcesser::*removeRule)(qint64);
    const QJsonArray& (ZVDataProcesser::*rules)() const;
    QString line;
};

QList<FamilyOps> ruleFamilies() {
    return {
        {"header", 80, 81, kZQHeaderRewriteRefreshed, &ZVDataProcesser::refreshHeaderRewrites,
         &ZVDataProcesser::addHeaderRewriteRule, &ZVDataProcesser::removeHeaderRewriteRule,
         &ZVDataProcesser::headerRewriteRules, "^https://a\\.test/ header-add X-Run 1"},
        {"body", 90, 91, kZQBodyRewriteRefreshed, &ZVDataProcesser::refreshBodyRewrites,
         &ZVDataProcesser::addBodyRewriteRule, &ZVDataProcesser::removeBodyRewriteRule,
         &ZVDataProcesser::bodyRewriteRules, "^https://a\\.test/ jsonpath-response $.ads false"},
        {"mock", 104, 105, kZQMockRulesRefreshed, &ZVDataProcesser::refreshMockRules,
         &ZVDataProcesser::addMockRule, &ZVDataProcesser::removeMockRule, &ZVDataProcesser::mockRules,
         "^https://a\\.test/m data=\"{}\""},
        {"url", 108, 109, kZQURLRewriteRefreshed, &ZVDataProcesser::refreshURLRewrites,
         &ZVDataProcesser::addURLRewriteRule, &ZVDataProcesser::removeURLRewriteRule,
         &ZVDataProcesser::urlRewriteRules, "^http://a\\.test/(.*) http://b.test/$1 302"},
    };
}

QStringList ruleNotifications() {
    return {kZQMitMHostsRefreshed, kZQHeaderRewriteRefreshed, kZQBodyRewriteRefreshed,
            kZQMockRulesRefreshed, kZQURLRewriteRefreshed,    kZVRuntimeRulesCleared,
            kZQServerErrorReceived};
}

// An engine with a history of the given length and three open connections.
LiveEngineConfig fewOpen(int history) {
    LiveEngineConfig config;
    config.initialHistory = history;
    config.openTarget = 3;
    return config;
}

int countOf(const QStringList& names, const QString& name) {
    return int(names.count(name));
}

} // namespace

// Rule families and bodies between a processer and the simulated engine, through the real client
// over TCP. Time runs 20 times faster.
class TstZVDataProcesserLiveRules : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<zd::ScopedTimeScale> scale;
    QTemporaryDir cacheHome;

private slots:
    void initTestCase() { qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8()); }
    void init() { scale = std::make_unique<zd::ScopedTimeScale>(0.05); }
    void cleanup() { scale.reset(); }

    // For each family: the profile's list arrives; an addition goes out as its add command and
    // brings the list again; the new rule is this board's; the engine reloads its profile across
    // a reconnect and the next list reports the rule lost.
    void addedRulesAreLostOnAProfileReload() {
        LiveRig rig;
        QVERIFY(rig.startConnected(fewOpen(10)));
        ZVDataProcesser& p = *rig.p;
        for (const FamilyOps& f : ruleFamilies()) {
            NotificationRecorder rec(ruleNotifications());
            (p.*f.refresh)();
            QVERIFY(waitFor([&] { return rec.names() == QStringList{f.refreshed}; }));
            QCOMPARE((p.*f.rules)(), rig.engine->rules(f.name));

            rec.clear();
            rig.server->clearLog();
            const qsizetype profileSize = (p.*f.rules)().size();
            (p.*f.addRule)(f.line);
            QVERIFY(waitFor([&] { return (p.*f.rules)().size() == profileSize + 1; }));
            QCOMPARE(rig.commands(), (QList<quint64>{f.add, f.list}));
            drainMain();
            QCOMPARE(rec.names(), QStringList{f.refreshed});
            QCOMPARE((p.*f.rules)(), rig.engine->rules(f.name));
            const qint64 added = (p.*f.rules)().last().toObject().value("id").toInteger();
            QCOMPARE(p.runtimeRules().ownRules(f.name), QSet<QString>{QStringLiteral("#%1").arg(added)});
        }
        rig.p->addMitMHost(QStringLiteral("run.test:8443"));
        QVERIFY(p.runtimeRules().ownRules("mitm").isEmpty()); // own once the list shows it
        QVERIFY(waitFor([&] { return p.mitMHosts().contains(QJsonValue("run.test:8443")); }));
        QCOMPARE(p.runtimeRules().ownRules("mitm"), QSet<QString>{QStringLiteral("$run.test:8443")});

        // The engine reloads its profile while the board is away.
        p.disconnect();
        rig.engine->reloadProfile();
        QVERIFY(rig.connectProcesser());
        NotificationRecorder rec(ruleNotifications());
        p.refreshMitMHosts();
        for (const FamilyOps& f : ruleFamilies())
            (p.*f.refresh)();
        QVERIFY(waitFor([&] { return countOf(rec.names(), kZVRuntimeRulesCleared) == 5; }));
        drainMain();
        QStringList families;
        for (const Posted& posted : rec.posted()) {
            if (posted.name != kZVRuntimeRulesCleared)
                continue;
            QCOMPARE(posted.sender, static_cast<const void*>(rig.p.get()));
            QCOMPARE(posted.userInfo.value("count").toULongLong(), 1ull);
            families.append(posted.userInfo.value("family").toString());
        }
        QCOMPARE(families, (QStringList{"mitm", "header", "body", "mock", "url"}));
        QVERIFY(rec.allOnMain());
        QCOMPARE(p.headerRewriteRules(), rig.engine->rules("header"));
        QCOMPARE(p.mitMHosts(), rig.engine->mitmHosts());
        // Reported once.
        rec.clear();
        p.refreshHeaderRewrites();
        QVERIFY(waitFor([&] { return !rec.names().isEmpty(); }));
        drainMain();
        QCOMPARE(rec.names(), QStringList{kZQHeaderRewriteRefreshed});
    }

    // For each family, an addition sent right behind a list request, before its answer: that
    // answer was made before the engine took the addition and leaves it expected; the list the
    // addition brings makes its rule this board's. The engine hears the same commands as ever.
    void anAdditionBehindAListRequestIsOwned() {
        LiveRig rig;
        QVERIFY(rig.startConnected(fewOpen(10)));
        ZVDataProcesser& p = *rig.p;
        for (const FamilyOps& f : ruleFamilies()) {
            rig.server->clearLog();
            NotificationRecorder rec(ruleNotifications());
            (p.*f.refresh)();
            (p.*f.addRule)(f.line);
            QVERIFY(waitFor([&] { return countOf(rec.names(), f.refreshed) == 2; }));
            drainMain();
            QCOMPARE(rig.commands(), (QList<quint64>{f.list, f.add, f.list}));
            QCOMPARE(rec.names(), (QStringList{f.refreshed, f.refreshed}));
            QCOMPARE((p.*f.rules)(), rig.engine->rules(f.name));
            const qint64 added = (p.*f.rules)().last().toObject().value("id").toInteger();
            QCOMPARE(p.runtimeRules().ownRules(f.name), QSet<QString>{QStringLiteral("#%1").arg(added)});
            QVERIFY(!p.runtimeRules().isExpectingAddition(f.name));
        }
    }

    void removalAndRefusal() {
        LiveRig rig;
        QVERIFY(rig.startConnected(fewOpen(10)));
        ZVDataProcesser& p = *rig.p;
        p.refreshMockRules();
        p.addMockRule(QStringLiteral("^https://m\\.test/ data=\"x\""));
        QVERIFY(waitFor([&] { return p.mockRules().size() == 2; }));
        const qint64 added = p.mockRules().last().toObject().value("id").toInteger();

        NotificationRecorder rec(ruleNotifications());
        p.removeMockRule(added);
        QVERIFY(waitFor([&] { return p.mockRules().size() == 1; }));
        drainMain();
        QCOMPARE(rec.names(), QStringList{kZQMockRulesRefreshed}); // never reported lost

        // A line the engine cannot read: the banner hears of it and nothing is asked again.
        rec.clear();
        rig.server->clearLog();
        p.addBodyRewriteRule(QStringLiteral("nonsense"));
        QVERIFY(waitFor([&] { return !rec.names().isEmpty(); }));
        drainMain();
        QCOMPARE(rec.names(), QStringList{kZQServerErrorReceived});
        const QVariantMap error = rec.posted()[0].userInfo;
        QCOMPARE(error.value("cmd").toLongLong(), 91);
        QCOMPARE(error.value("code").toLongLong(), -5);
        QCOMPARE(error.value("message").toString(), QStringLiteral("Invalid body rewrite rule"));
        // A refresh would go out before the error reaches the main thread: a marker sent now
        // arrives after it.
        p.refreshURLRewrites();
        QVERIFY(waitFor([&] { return rig.commands().contains(108); }));
        QCOMPARE(rig.commands(), (QList<quint64>{91, 108}));
        QVERIFY(p.runtimeRules().isExpectingAddition("body"));
    }

    // Bodies of every kind the engine records, fetched as the inspector does, and the engine's
    // refusal of one over its limit.
    void bodiesOfEveryKind() {
        LiveRig rig;
        QVERIFY(rig.startConnected(fewOpen(150)));
        ZVDataProcesser& p = *rig.p;
        p.reloadRecentRecord();
        QVERIFY(waitFor([&] { return p.recentTunnelInfos().size() == 100; }));
        // ids 51 to 150: every turn of kinds, a large one (149) and one over the limit (99).
        QList<ZVTunnelInfoPtr> chosen;
        for (const auto& t : p.recentTunnelInfos())
            if (t->id_() <= 56 || t->id_() == 149 || t->id_() == 99)
                chosen.append(t);
        QCOMPARE(chosen.size(), 8);

        NotificationRecorder rec({kZQDumpRequestReceived, kZQDumpResponseReceived, kZQServerErrorReceived});
        int completions = 0;
        for (const auto& t : chosen)
            for (const bool request : {true, false})
                p.getDumpDataOfTunnel(*t, request, [&](const auto&) { ++completions; });
        // Sixteen bodies, a large one among them, read under the sanitizers: on a loaded machine
        // that takes a while, and the answers are what the test waits for.
        QVERIFY(waitFor([&] { return rec.posted().size() == size_t(2 * chosen.size()); }, 60000));
        drainMain();
        int expectedCompletions = 0;
        for (const auto& t : chosen)
            expectedCompletions += t->status() == ZVTunnelStatus::Completed ? 0 : 2;
        QCOMPARE(completions, expectedCompletions);
        int errors = 0;
        for (const Posted& posted : rec.posted()) {
            QCOMPARE(posted.userInfo.value("manager").value<void*>(), static_cast<void*>(&p.dumpManager()));
            if (posted.name == kZQServerErrorReceived) {
                ++errors;
                QCOMPARE(posted.userInfo.value("code").toLongLong(), -9);
                QCOMPARE(posted.userInfo.value("tunnel_id").toLongLong(), 99);
                QCOMPARE(posted.userInfo.value("message").toString(), QStringLiteral("too large"));
            }
        }
        QCOMPARE(errors, 2);
        for (const auto& t : chosen) {
            for (const bool request : {true, false}) {
                const auto stored = p.dumpManager().dataForRecord(t->id_(), request);
                if (t->id_() == 99)
                    QVERIFY(!stored);
                else
                    QCOMPARE(stored.value_or(QByteArray()), rig.engine->recordedMessage(t->id_(), request));
            }
        }

        // A completed connection's stored body is served from the store, without a request.
        ZVTunnelInfoPtr completed;
        for (const auto& t : chosen)
            if (t->status() == ZVTunnelStatus::Completed && t->id_() != 99)
                completed = t;
        QVERIFY(completed);
        rig.server->clearLog();
        std::optional<QByteArray> got;
        p.getDumpDataOfTunnel(*completed, false, [&](const auto& data) { got = data; });
        QVERIFY(waitFor([&] { return got.has_value(); }));
        QCOMPARE(*got, rig.engine->recordedMessage(completed->id_(), false));
        // Nothing was asked: the marker is the first command the engine sees.
        p.refreshMockRules();
        QVERIFY(waitFor([&] { return !rig.commands().isEmpty(); }));
        QCOMPARE(rig.commands(), QList<quint64>{104});
    }
};

ZD_REGISTER_TEST(TstZVDataProcesserLiveRules)
#include "TstZVDataProcesserLiveRules.moc"

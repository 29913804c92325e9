/*
 * Tests the enginesim command line. The server's EngineSimCommandLine and the live engine's
 * LiveCommandLine register their options on one QCommandLineParser, which parses the arguments
 * once, and then each reads its own values. parse() follows that order and keeps the first fault.
 * The tests check that faults name the option at fault, the defaults, the reading of every option,
 * the close steps, and that listen reports a port already taken.
 */
#include "tests/common/TestMain.h"
#include "tools/enginesim/live/LiveCommandLine.h"
#include "tools/enginesim/server/EngineSimCommandLine.h"

#include <QCommandLineParser>
#include <QTest>

using zd::enginesim::LiveCommandLine;

// The enginesim program's command line: the server's shared options and the live engine's own,
// read from one parser as the program does.
class TstLiveCommandLine : public QObject {
    Q_OBJECT

private:
    // fault holds the first error text; when a read fails, the other fields are still filled from
    // the readers.
    struct Parsed {
        std::optional<QString> fault;
        EngineSimConfig server;
        zd::Duration delay{0};
        QString host;
        std::optional<quint16> tcp;
        std::optional<QString> unixPath;
        zd::enginesim::LiveEngineConfig live;
    };

    // Both readers register their options on the parser before parse runs, so none of their
    // options counts as unknown. "enginesim" fills the program-name position that
    // QCommandLineParser skips. The live options are read only when the server's read succeeded.
    static Parsed parse(const QStringList& arguments) {
        QCommandLineParser parser;
        EngineSimCommandLine serverOptions(parser);
        LiveCommandLine liveOptions(parser);
        Parsed parsed;
        // A parse error returns at once with only fault filled in.
        if (!parser.parse(QStringList{QStringLiteral("enginesim")} + arguments)) {
            parsed.fault = parser.errorText();
            return parsed;
        }
        parsed.fault = serverOptions.read();
        if (!parsed.fault)
            parsed.fault = liveOptions.read();
        parsed.server = serverOptions.config();
        parsed.delay = serverOptions.replyDelay();
        parsed.host = serverOptions.tcpHost();
        parsed.tcp = serverOptions.tcpPort();
        parsed.unixPath = serverOptions.unixPath();
        parsed.live = liveOptions.config();
        return parsed;
    }

private slots:
    // Each row gives arguments and a text the fault must contain. Every row but the first passes
    // --tcp 0, so the option under test is the only fault; the first row gives neither --tcp nor
    // --unix. The range rows mark the bounds: port above 65535 or below 0, tick of 0, large share
    // of 51 and odd texts of 101.
    void faultsAreNamed_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("nowhere to listen") << QStringList{"--password", "x"} << "--tcp PORT or --unix PATH";
        QTest::newRow("port not a number") << QStringList{"--tcp", "http"} << "--tcp";
        QTest::newRow("port too high") << QStringList{"--tcp", "65536"} << "--tcp";
        QTest::newRow("port below zero") << QStringList{"--tcp", "-1"} << "--tcp";
        QTest::newRow("hello code text") << QStringList{"--tcp", "0", "--hello-code", "two"} << "--hello-code";
        QTest::newRow("refusal code text") << QStringList{"--tcp", "0", "--refusal-code", "x"} << "--refusal-code";
        QTest::newRow("negative delay") << QStringList{"--tcp", "0", "--delay-ms", "-5"} << "--delay-ms";
        QTest::newRow("delay past a day") << QStringList{"--tcp", "0", "--delay-ms", "999999999999"} << "--delay-ms";
        QTest::newRow("unknown close step") << QStringList{"--tcp", "0", "--close-at", "later"} << "--close-at";
        QTest::newRow("connections text") << QStringList{"--tcp", "0", "--connections", "many"} << "--connections";
        QTest::newRow("negative churn") << QStringList{"--tcp", "0", "--churn", "-1"} << "--churn";
        QTest::newRow("history too large") << QStringList{"--tcp", "0", "--history", "5000000"} << "--history";
        QTest::newRow("zero tick") << QStringList{"--tcp", "0", "--tick-ms", "0"} << "--tick-ms";
        QTest::newRow("reload ticks below zero") << QStringList{"--tcp", "0", "--reload-profile-ticks", "-1"} << "--reload-profile-ticks";
        QTest::newRow("seed text") << QStringList{"--tcp", "0", "--seed", "abc"} << "--seed";
        QTest::newRow("unknown option") << QStringList{"--tcp", "0", "--bogus"} << "bogus";
        QTest::newRow("large share past half") << QStringList{"--tcp", "0", "--large-percent", "51"} << "--large-percent";
        QTest::newRow("too-large share text") << QStringList{"--tcp", "0", "--too-large-percent", "some"} << "--too-large-percent";
        QTest::newRow("mitm neither on nor off") << QStringList{"--tcp", "0", "--mitm", "yes"} << "--mitm";
        QTest::newRow("odd texts past a hundred") << QStringList{"--tcp", "0", "--odd-texts-percent", "101"}
                                                  << "--odd-texts-percent";
    }

    // The front end starts with MitM and capture on and one id in a hundred for each large share;
    // each can be set.
    void sharesAndSwitches() {
        // --tcp 0 alone parses without fault, leaving every live value at its default.
        const Parsed defaults = parse({"--tcp", "0"});
        QVERIFY(!defaults.fault);
        QVERIFY(defaults.live.mitm && defaults.live.recording);
        QCOMPARE(defaults.live.bodyShares.largePercent, 1);
        QCOMPARE(defaults.live.bodyShares.tooLargePercent, 1);
        QCOMPARE(defaults.live.oddTextsPercent, 0);
        const Parsed set = parse({"--tcp", "0", "--large-percent", "0", "--too-large-percent", "50", "--mitm", "off",
                                  "--capture", "off", "--odd-texts-percent", "100"});
        QVERIFY2(!set.fault, qPrintable(set.fault.value_or(QString())));
        QVERIFY(!set.live.mitm && !set.live.recording);
        QCOMPARE(set.live.bodyShares.largePercent, 0);
        QCOMPARE(set.live.bodyShares.tooLargePercent, 50);
        QCOMPARE(set.live.oddTextsPercent, 100);
    }
    // The fault must exist and contain the row's text, so each message names what went wrong.
    void faultsAreNamed() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, mentions);
        const Parsed parsed = parse(arguments);
        QVERIFY(parsed.fault);
        QVERIFY2(parsed.fault->contains(mentions), qPrintable(*parsed.fault));
    }

    // --unix alone is enough to listen and leaves tcp unset; every other value keeps its default.
    void defaults() {
        const Parsed parsed = parse({"--unix", "/tmp/engine.sock"});
        QVERIFY2(!parsed.fault, qPrintable(parsed.fault.value_or(QString())));
        QVERIFY(!parsed.tcp);
        QCOMPARE(parsed.unixPath.value_or(QString()), QStringLiteral("/tmp/engine.sock"));
        QCOMPARE(parsed.server.helloCode, 2);
        QCOMPARE(parsed.server.refusalCode, -3);
        QCOMPARE(parsed.server.refusalMessage, QStringLiteral("Password does not match"));
        QVERIFY(parsed.server.closeAt == EngineSimConfig::CloseAt::Never);
        QCOMPARE(parsed.delay, zd::Duration(0));
        QCOMPARE(parsed.live.openTarget, 40);
        QCOMPARE(parsed.live.churnPerTick, 4);
        QCOMPARE(parsed.live.initialHistory, 300);
        QCOMPARE(parsed.live.tickInterval, std::chrono::milliseconds(1000));
        QCOMPARE(parsed.live.seed, quint64(1));
        QVERIFY(parsed.live.iconFolder.isEmpty());
        QCOMPARE(parsed.live.profileReloadTicks, 0);
    }

    // Every option is given once. The seed of 18446744073709551615 is quint64's largest value and
    // must be read exactly, and a history of 0 is accepted.
    void everyOptionIsRead() {
        const Parsed parsed = parse({"--tcp", "4242", "--host", "::1", "--unix", "/tmp/e.sock", "--password", "pw",
                                     "--greeting", "HI", "--hello-code", "-2", "--delay-ms", "15",
                                     "--refusal-code", "-7", "--refusal-message", "No", "--close-at", "password",
                                     "--connections", "3000", "--churn", "20", "--history", "0", "--tick-ms", "100",
                                     "--icon-folder", "/tmp/icons", "--seed", "18446744073709551615",
                                     "--reload-profile-ticks", "30"});
        QVERIFY2(!parsed.fault, qPrintable(parsed.fault.value_or(QString())));
        QCOMPARE(parsed.tcp.value_or(0), quint16(4242));
        QCOMPARE(parsed.host, QStringLiteral("::1"));
        QCOMPARE(parsed.unixPath.value_or(QString()), QStringLiteral("/tmp/e.sock"));
        QCOMPARE(parsed.server.password, QStringLiteral("pw"));
        QCOMPARE(parsed.server.greeting, QStringLiteral("HI"));
        QCOMPARE(parsed.server.helloCode, -2);
        QCOMPARE(parsed.delay, zd::Duration(std::chrono::milliseconds(15)));
        QCOMPARE(parsed.server.refusalCode, -7);
        QCOMPARE(parsed.server.refusalMessage, QStringLiteral("No"));
        QVERIFY(parsed.server.closeAt == EngineSimConfig::CloseAt::OnPassword);
        QCOMPARE(parsed.live.openTarget, 3000);
        QCOMPARE(parsed.live.churnPerTick, 20);
        QCOMPARE(parsed.live.initialHistory, 0);
        QCOMPARE(parsed.live.tickInterval, std::chrono::milliseconds(100));
        QCOMPARE(parsed.live.iconFolder, QStringLiteral("/tmp/icons"));
        QCOMPARE(parsed.live.seed, std::numeric_limits<quint64>::max());
        QCOMPARE(parsed.live.profileReloadTicks, 30);
    }

    // Each --close-at text and the CloseAt value it should give, stored as int in the data.
    void closeSteps_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("closeAt");
        using C = EngineSimConfig::CloseAt;
        QTest::newRow("before-greeting") << "before-greeting" << int(C::BeforeGreeting);
        QTest::newRow("after-greeting") << "after-greeting" << int(C::AfterGreeting);
        QTest::newRow("hello") << "hello" << int(C::OnHello);
        QTest::newRow("password") << "password" << int(C::OnPassword);
    }
    void closeSteps() {
        QFETCH(QString, step);
        QFETCH(int, closeAt);
        const Parsed parsed = parse({"--tcp", "0", "--close-at", step});
        QVERIFY(!parsed.fault);
        QCOMPARE(int(parsed.server.closeAt), closeAt);
    }

    // Port 0 lets listen pick a free port, which server.tcpPort() then reports. listen returns
    // nothing on success and a text on failure, and the second server asks for the same port while
    // the first still holds it.
    void listensWhereAskedAndSaysWhere() {
        QCommandLineParser parser;
        EngineSimCommandLine options(parser);
        QVERIFY(parser.parse({"enginesim", "--tcp", "0"}));
        QVERIFY(!options.read());
        EngineSimServer server(options.config());
        QVERIFY(!options.listen(server));
        QVERIFY(server.tcpPort() != 0);
        // A port taken already is a failure with the reason, not a silent start.
        QCommandLineParser second;
        EngineSimCommandLine taken(second);
        QVERIFY(second.parse({"enginesim", "--tcp", QString::number(server.tcpPort())}));
        QVERIFY(!taken.read());
        EngineSimServer other(taken.config());
        const auto failure = taken.listen(other);
        QVERIFY(failure);
        QVERIFY2(failure->contains(QStringLiteral("TCP")), qPrintable(*failure));
    }
};

ZD_REGISTER_TEST(TstLiveCommandLine)
#include "TstLiveCommandLine.moc"

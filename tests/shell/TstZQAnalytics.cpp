/*
 * Qt Test cases for the static ZQAnalytics front end and the file-backed ZQFileAnalyticsClient.
 * The usual flow is setClient, then setConfigurationResourcePath, then configureIfResourcePresent,
 * then logEvent. writeConfiguration produces the JSON configuration that names an events file, and
 * readLines parses the events file one JSON object per line. cleanup clears the client and the
 * resource path after every test function, so static state does not leak between tests.
 */
#include "shell/ZQAnalytics.h"
#include "shell/ZQFileAnalyticsClient.h"
#include "tests/common/TestMain.h"
#include "tests/shell/ShellTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes {"events_file": eventsFile} to analytics.json in the directory and returns its path. It
// returns an empty QString when the file cannot be opened.
QString writeConfiguration(const QTemporaryDir& dir, const QString& eventsFile)
{
    const QString path = dir.filePath(QStringLiteral("analytics.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("events_file"), eventsFile}}).toJson());
    return path;
}

QList<QJsonObject> readLines(const QString& path)
{
    QFile f(path);
    QList<QJsonObject> result;
    if (!f.open(QIODevice::ReadOnly))
        return result;
    // Each non-empty line is parsed as its own JSON object, which skips the empty piece after a
    // trailing newline. A line that does not parse yields an empty object.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

} // namespace

class TstZQAnalytics : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function, including ones that fail partway through.
    void cleanup();
    void withoutResourceNothingIsConfiguredOrLogged();
    void configuredClientGetsEvents();
    void runMarkerTellsACrashedRun_data();
    void runMarkerTellsACrashedRun();
    void fileClientWritesEventLines();
};

void TstZQAnalytics::cleanup()
{
    ZQAnalytics::setClient(nullptr);
    ZQAnalytics::setConfigurationResourcePath(QString());
}

void TstZQAnalytics::withoutResourceNothingIsConfiguredOrLogged()
{
    auto client = std::make_shared<RecordingAnalyticsClient>();
    client->crashed = true;
    ZQAnalytics::setClient(client);
    QTemporaryDir dir;
    ZQAnalytics::setConfigurationResourcePath(dir.filePath(QStringLiteral("absent.json")));

    // With the configuration file missing, configure returns false and the client's configure is
    // never called.
    QVERIFY(!ZQAnalytics::configureIfResourcePresent());
    QCOMPARE(client->configureCalls, 0);
    // The client reports a crash, but the front end still answers false because it was never
    // configured. The event is likewise dropped.
    QVERIFY(!ZQAnalytics::previousRunCrashed());
    ZQAnalytics::logEvent(QStringLiteral("dashboard_started"));
    QVERIFY(client->events.isEmpty());
    // The shipped build looks for a resource that does not ship.
    ZQAnalytics::setConfigurationResourcePath(QString());
    ZQAnalytics::setClient(nullptr);
    // After reset, the default resource path names a file that is not present.
    QVERIFY(!QFileInfo::exists(ZQAnalytics::configurationResourcePath()));
}

void TstZQAnalytics::configuredClientGetsEvents()
{
    auto client = std::make_shared<RecordingAnalyticsClient>();
    ZQAnalytics::setClient(client);
    QTemporaryDir dir;
    ZQAnalytics::setConfigurationResourcePath(writeConfiguration(dir, dir.filePath(QStringLiteral("e"))));

    QVERIFY(ZQAnalytics::configureIfResourcePresent());
    ZQAnalytics::logEvent(QStringLiteral("dashboard_started"));
    // An event with an empty name is dropped along with its parameters, so only two names are
    // recorded.
    ZQAnalytics::logEvent(QString(), QVariantMap{{QStringLiteral("k"), 1}});
    ZQAnalytics::logEvent(QStringLiteral("connection_failed"),
                          QVariantMap{{QStringLiteral("connection_type"), QStringLiteral("usb")}});
    QCOMPARE(client->names(), (QStringList{QStringLiteral("dashboard_started"), QStringLiteral("connection_failed")}));
    // An event logged without parameters reaches the client with an empty map.
    QVERIFY(client->events[0].second.isEmpty());
    QCOMPARE(client->events[1].second.value(QStringLiteral("connection_type")).toString(), QStringLiteral("usb"));
}

void TstZQAnalytics::runMarkerTellsACrashedRun_data()
{
    QTest::addColumn<bool>("endedCleanly");
    QTest::newRow("previous run ended cleanly") << true;
    QTest::newRow("previous run crashed") << false;
}

void TstZQAnalytics::runMarkerTellsACrashedRun()
{
    QFETCH(bool, endedCleanly);
    QTemporaryDir dir;
    const QString config = writeConfiguration(dir, dir.filePath(QStringLiteral("events.jsonl")));
    const QString marker = dir.filePath(ZQFileAnalyticsClient::markerFileName());
    {
        ZQFileAnalyticsClient first(dir.path());
        QVERIFY(first.configure(config));
        QVERIFY(!first.didCrashOnPreviousExecution());
        // Configuring leaves a marker file in the directory. applicationWillTerminate removes it.
        // A marker found by the next run means the previous run did not end cleanly.
        QVERIFY(QFileInfo::exists(marker));
        if (endedCleanly)
            first.applicationWillTerminate();
    }
    QCOMPARE(QFileInfo::exists(marker), !endedCleanly);
    ZQFileAnalyticsClient second(dir.path());
    QVERIFY(second.configure(config));
    QCOMPARE(second.didCrashOnPreviousExecution(), !endedCleanly);
}

void TstZQAnalytics::fileClientWritesEventLines()
{
    QTemporaryDir dir;
    const QString events = dir.filePath(QStringLiteral("events.jsonl"));
    ZQFileAnalyticsClient unconfigured(dir.path());
    // A missing configuration file makes configure return false and leaves the client
    // unconfigured.
    QVERIFY(!unconfigured.configure(dir.filePath(QStringLiteral("absent.json"))));
    QVERIFY(!unconfigured.isConfigured());

    auto client = std::make_shared<ZQFileAnalyticsClient>(dir.path());
    ZQAnalytics::setClient(client);
    ZQAnalytics::setConfigurationResourcePath(writeConfiguration(dir, events));
    QVERIFY(ZQAnalytics::configureIfResourcePresent());
    ZQAnalytics::logEvent(QStringLiteral("dashboard_started"));
    ZQAnalytics::logEvent(QStringLiteral("mitm_toggled"), QVariantMap{{QStringLiteral("on"), true}});
    // The test waits until both lines are in the file, allowing for writes that complete after
    // logEvent returns.
    QTRY_COMPARE(readLines(events).size(), 2);
    const QList<QJsonObject> lines = readLines(events);
    QCOMPARE(lines[0].value(QStringLiteral("event")).toString(), QStringLiteral("dashboard_started"));
    QCOMPARE(lines[1].value(QStringLiteral("event")).toString(), QStringLiteral("mitm_toggled"));
    // Each line holds the event name under "event" and its parameters as a nested object under
    // "parameters".
    QCOMPARE(lines[1].value(QStringLiteral("parameters")).toObject().value(QStringLiteral("on")).toBool(), true);
}

ZD_REGISTER_TEST(TstZQAnalytics)
#include "TstZQAnalytics.moc"

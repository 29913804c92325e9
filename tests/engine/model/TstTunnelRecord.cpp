/*
 * Exercises how a tunnel record is built from one engine connection record, given as JSON text or
 * as a JSON object, and what it derives from it. Each test builds a record through the fixtures or
 * the two factory functions, then reads its accessors. Data-driven slots feed rows of raw JSON
 * values and expected results into one checking slot. Times are given with an engine start time
 * that the record adds to its own relative seconds to make dates and durations. One test switches
 * the global language and restores it before comparing, so the rest of the suite keeps the
 * previous language.
 */
#include "ModelFixtures.h"
#include "TestMain.h"

#include "engine/localization/ZVLocalization.h"
#include "engine/model/ZVProcessInfo.h"
#include "engine/model/ZVTunnelInfo.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>

#include <limits>

using zd::test::tunnelFrom;
using zd::test::tunnelFromText;

// Each slot named with a _data suffix fills a row table that QtTest runs its partner slot against,
// once per row.
class TstTunnelRecord : public QObject {
    Q_OBJECT

private slots:
    void integersAndSeconds_data();
    void integersAndSeconds();
    void booleans_data();
    void booleans();
    void unparsableTextGivesNoRecord_data();
    void unparsableTextGivesNoRecord();
    void missingKeysGiveDefaults();
    void engineKeyNames();
    void textAndObjectInputAgree();
    void status_data();
    void status();
    void openDurationFollowsLocalClock();
    void closedDurationAndStartTime();
    void startTimeRounding_data();
    void startTimeRounding();
    void extremeTimes_data();
    void extremeTimes();
    void code_data();
    void code();
    void rewriteHits_data();
    void rewriteHits();
    void rewriteHitDescriptions();
    void typeCheckedKeys();
    void addressesAndTitles_data();
    void addressesAndTitles();
    void processInfoCarriesClient();
    void writesRefreshDerivedValues();
    void localizedTextsFollowTheLanguage();
};

// Each row's value is placed under three keys at once, so one table checks integer reading (id and
// port) and seconds reading (t_start) of the same JSON.
void TstTunnelRecord::integersAndSeconds_data() {
    QTest::addColumn<QString>("value");  // JSON text of the value under "id" and "t_start"
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<double>("seconds");

    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    QTest::newRow("number") << "42" << qint64(42) << 42.0;
    // The integer reading drops the fraction towards zero (12.75 to 12, -3.5 to -3), while the
    // seconds keep it.
    QTest::newRow("fraction truncates") << "12.75" << qint64(12) << 12.75;
    QTest::newRow("negative fraction") << "-3.5" << qint64(-3) << -3.5;
    QTest::newRow("largest 64-bit number") << "9223372036854775807" << max << 9223372036854775807.0;
    QTest::newRow("smallest 64-bit number") << "-9223372036854775808" << min << -9223372036854775808.0;
    // Numbers beyond the 64-bit range clamp to the nearest limit rather than wrapping; the seconds
    // keep the full double.
    QTest::newRow("above 64 bits saturates") << "1e30" << max << 1e30;
    QTest::newRow("numeric text") << "\"1234\"" << qint64(1234) << 1234.0;
    QTest::newRow("largest 64-bit text") << "\"9223372036854775807\"" << max << 9223372036854775807.0;
    QTest::newRow("text above 64 bits saturates") << "\"99999999999999999999\"" << max << 1e20;
    QTest::newRow("negative text beyond 64 bits") << "\"-99999999999999999999\"" << min << -1e20;
    // Text is read from its leading number and the rest is ignored: "-42abc" gives -42, and
    // leading blanks are skipped.
    QTest::newRow("text with trailing letters") << "\"-42abc\"" << qint64(-42) << -42.0;
    QTest::newRow("text with leading blanks") << "\"  7\"" << qint64(7) << 7.0;
    QTest::newRow("fractional text") << "\"2.5\"" << qint64(2) << 2.5;
    // Text with no leading number, null and non-scalar values all read as zero.
    QTest::newRow("letters only") << "\"abc\"" << qint64(0) << 0.0;
    QTest::newRow("empty text") << "\"\"" << qint64(0) << 0.0;
    QTest::newRow("null") << "null" << qint64(0) << 0.0;
    QTest::newRow("array") << "[1]" << qint64(0) << 0.0;
    // Words a number parser might take for numbers are not decimal numbers.
    QTest::newRow("text inf") << "\"inf\"" << qint64(0) << 0.0;
    QTest::newRow("text -Infinity") << "\"-Infinity\"" << qint64(0) << 0.0;
    QTest::newRow("text nan") << "\"nan\"" << qint64(0) << 0.0;
    // A leading plus sign is accepted, so "+2.5" reads as 2 and 2.5 like "2.5" does.
    QTest::newRow("text with a plus sign") << "\"+2.5\"" << qint64(2) << 2.5;
    // With no digit before the point the integer reading finds nothing and gives 0, while the
    // seconds reading still gives -0.5.
    QTest::newRow("text beginning with the point") << "\"-.5\"" << qint64(0) << -0.5;
    // The integer reading stops at the "e" and gives 1; the seconds reading overflows the double
    // range and gives 0 rather than infinity.
    QTest::newRow("text beyond doubles") << "\"1e400\"" << qint64(1) << 0.0;
}

void TstTunnelRecord::integersAndSeconds() {
    QFETCH(QString, value);
    QFETCH(qint64, integer);
    QFETCH(double, seconds);
    // The same placeholder fills all three members, so a single row drives the id, port and start
    // time together.
    const auto info = tunnelFromText(QStringLiteral("{\"id\": %1, \"t_start\": %1, \"port\": %1}").arg(value));
    QVERIFY(info);
    QCOMPARE(info->id_(), integer);
    QCOMPARE(info->port(), integer);
    QCOMPARE(info->t_start(), seconds);
}

// Every row sets the same value under all seven boolean keys, so the table checks the reading
// rules, not which key feeds which accessor.
void TstTunnelRecord::booleans_data() {
    QTest::addColumn<QString>("value");  // JSON text of the value under every boolean key
    QTest::addColumn<bool>("truth");
    QTest::newRow("true") << "true" << true;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("one") << "1" << true;
    QTest::newRow("zero") << "0" << false;
    // Any non-zero number is true, fractions included; text counts only when it reads as true or
    // 1, and null or an object is false.
    QTest::newRow("fraction") << "0.5" << true;
    QTest::newRow("text 1") << "\"1\"" << true;
    QTest::newRow("text 0") << "\"0\"" << false;
    QTest::newRow("text true") << "\"true\"" << true;
    QTest::newRow("text no") << "\"no\"" << false;
    QTest::newRow("null") << "null" << false;
    QTest::newRow("object") << "{}" << false;
}

void TstTunnelRecord::booleans() {
    QFETCH(QString, value);
    QFETCH(bool, truth);
    const QStringList keys = {"headerModified", "responseModified", "SSLHeaderModified",
                              "SSLResponseModified", "hasReceive", "hasSend", "bodyModified"};
    QStringList members;
    for (const QString& key : keys)
        members.append(QStringLiteral("\"%1\": %2").arg(key, value));
    const auto info = tunnelFromText(QLatin1Char('{') + members.join(u',') + QLatin1Char('}'));
    QVERIFY(info);
    QCOMPARE(info->headerModified(), truth);
    QCOMPARE(info->responseModified(), truth);
    QCOMPARE(info->SSLHeaderModified(), truth);
    QCOMPARE(info->SSLResponseModified(), truth);
    QCOMPARE(info->hasReceive(), truth);
    QCOMPARE(info->hasSend(), truth);
    QCOMPARE(info->bodyModified(), truth);
    // isHeaderModified() is checked against the same truth; with every key set alike this shows it
    // agrees with the flags, not which one it reads.
    QCOMPARE(info->isHeaderModified(), truth);
}

// Each row must be rejected by both factory overloads: anything but a single complete JSON object
// gives no record at all.
void TstTunnelRecord::unparsableTextGivesNoRecord_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("truncated object") << "{\"id\": 1, \"host\": \"a";
    QTest::newRow("not JSON") << "id=1&host=a";
    QTest::newRow("top-level array") << "[{\"id\": 1}]";
    // A JSON string holding object text is still a string at the top level, so it is not
    // unwrapped.
    QTest::newRow("top-level string") << "\"{\\\"id\\\": 1}\"";
    QTest::newRow("trailing garbage") << "{\"id\": 1} x";
}

void TstTunnelRecord::unparsableTextGivesNoRecord() {
    QFETCH(QString, text);
    QVERIFY(!ZVTunnelInfo::initWithJSONString(text, 1000.0));
    // The UTF-8 byte overload must reject exactly what the QString overload rejects.
    QVERIFY(!ZVTunnelInfo::initWithJSONString(text.toUtf8(), 1000.0));
}

// An empty object still yields a record; each field falls back to its own default, and the engine
// start time passed in is kept.
void TstTunnelRecord::missingKeysGiveDefaults() {
    const auto info = tunnelFromText(QStringLiteral("{}"), 500.0);
    QVERIFY(info);
    QCOMPARE(info->id_(), 0);
    QCOMPARE(info->initTime(), 500.0);
    QCOMPARE(info->rawData(), QStringLiteral("{}"));
    QVERIFY(info->host().isNull());
    QVERIFY(info->headerString().isNull());
    QVERIFY(!info->hasReceive());
    QVERIFY(info->rewriteHits().isEmpty());
    QVERIFY(info->filterKey().isNull());
    // An absent response code is -1, distinct from the 0 that unreadable code text gives in the
    // code table.
    QCOMPARE(info->code(), -1);
    QCOMPARE(info->method(), QStringLiteral("UNKNOWN"));
    QCOMPARE(info->serverString(), QStringLiteral("--"));
    // With no end time the connection counts as still active.
    QCOMPARE(info->status(), ZVTunnelStatus::Active);
    QVERIFY(!info->iconKey().has_value());
    QVERIFY(info->httpMethod().isNull());
    QVERIFY(info->requestHeaderBlock().isNull());
    QCOMPARE(info->urlString(), QString(""));

    // A record built from an empty object gets the same raw text as one parsed from "{}".
    const auto fromObject = ZVTunnelInfo::initWithJSONObject(QJsonObject(), 500.0);
    QVERIFY(fromObject);
    QCOMPARE(fromObject->rawData(), QStringLiteral("{}"));
}

void TstTunnelRecord::engineKeyNames() {
    // The engine names two fields differently from the record; the record's own names mean nothing.
    const auto info = tunnelFrom({{"ipAddr", "198.51.100.7"}, {"processIdentifier", 812},
                                  {"toHost", "10.9.9.9"}, {"processId", 99}});
    // The engine's names win: the values under the record's own accessor names are ignored.
    QVERIFY(info);
    QCOMPARE(info->toHost(), QStringLiteral("198.51.100.7"));
    QCOMPARE(info->processId(), 812);
}

// The same object goes through both entry points, and their derived values must match.
void TstTunnelRecord::textAndObjectInputAgree() {
    const QJsonObject object{{"id", 7}, {"type", 2}, {"host", "api.example.com"}, {"port", 443},
                             {"responseCode", "204"}, {"t_start", 3.5}, {"t_end", 4.0},
                             {"closeReason", 2}, {"rewriteHits", QJsonArray{QJsonObject{{"kind", "mock"}}}}};
    const auto fromObject = ZVTunnelInfo::initWithJSONObject(object, 100.0);
    const auto fromText = tunnelFrom(object, 100.0);
    QVERIFY(fromObject && fromText);
    QCOMPARE(fromObject->id_(), fromText->id_());
    QCOMPARE(fromObject->urlString(), fromText->urlString());
    // The response code arrives as text ("204") and is read as the integer 204 for type 2.
    QCOMPARE(fromObject->code(), 204);
    QCOMPARE(fromObject->status(), fromText->status());
    QCOMPARE(fromObject->rewriteHitCount(), 1);
    // The raw text of an object record is its compact JSON, which parses back to the same object.
    QCOMPARE(QJsonDocument::fromJson(fromObject->rawData().toUtf8()).object(), object);
}

// Rows pair start, end and close reason with the expected status (0 Active, 1 Completed, 2
// Suspend) and its English texts.
void TstTunnelRecord::status_data() {
    QTest::addColumn<double>("tStart");
    QTest::addColumn<double>("tEnd");
    QTest::addColumn<qint64>("closeReason");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("reasonText");

    QTest::newRow("open, no end") << 5.0 << 0.0 << qint64(0) << 0 << "Active" << "Complete";
    // An end time not after the start means the connection is still open, whatever close reason
    // was sent.
    QTest::newRow("end equal to start with a timeout") << 5.0 << 5.0 << qint64(4) << 0 << "Active" << "Timeout";
    QTest::newRow("end before start") << 5.0 << 4.0 << qint64(2) << 0 << "Active" << "Complete";
    // With a real end, reason 1 and reasons 4 to 10 mean Suspend; 0, 2, 3 and values outside 1 to
    // 10 mean Completed.
    QTest::newRow("reason 0") << 5.0 << 6.0 << qint64(0) << 1 << "Completed" << "Complete";
    QTest::newRow("reason 11") << 5.0 << 6.0 << qint64(11) << 1 << "Completed" << "Complete";
    QTest::newRow("negative reason") << 5.0 << 6.0 << qint64(-1) << 1 << "Completed" << "Complete";
    // The reason text follows the reason number even for Active records, and unknown numbers read
    // as "Complete".
    QTest::newRow("1 manual close") << 5.0 << 6.0 << qint64(1) << 2 << "Suspend" << "Manual Close";
    QTest::newRow("2 complete") << 5.0 << 6.0 << qint64(2) << 1 << "Completed" << "Complete";
    QTest::newRow("3 complete") << 5.0 << 6.0 << qint64(3) << 1 << "Completed" << "Complete";
    QTest::newRow("4 timeout") << 5.0 << 6.0 << qint64(4) << 2 << "Suspend" << "Timeout";
    QTest::newRow("5 memory warning") << 5.0 << 6.0 << qint64(5) << 2 << "Suspend" << "Memory Warning";
    QTest::newRow("6 reject") << 5.0 << 6.0 << qint64(6) << 2 << "Suspend" << "Reject";
    QTest::newRow("7 dns failure") << 5.0 << 6.0 << qint64(7) << 2 << "Suspend" << "DNS Failure";
    QTest::newRow("8 ipv6 disabled") << 5.0 << 6.0 << qint64(8) << 2 << "Suspend" << "IPv6 Disabled";
    QTest::newRow("9 proxy failure") << 5.0 << 6.0 << qint64(9) << 2 << "Suspend" << "Proxy Failure";
    QTest::newRow("10 network changed") << 5.0 << 6.0 << qint64(10) << 2 << "Suspend" << "Network Changed";
}

void TstTunnelRecord::status() {
    QFETCH(double, tStart);
    QFETCH(double, tEnd);
    QFETCH(qint64, closeReason);
    QFETCH(int, status);
    QFETCH(QString, statusText);
    QFETCH(QString, reasonText);
    const auto info = tunnelFrom({{"t_start", tStart}, {"t_end", tEnd}, {"closeReason", closeReason}});
    QVERIFY(info);
    QCOMPARE(int(info->status()), status);
    QCOMPARE(info->statusString(), statusText);
    QCOMPARE(info->closeReasonString(), reasonText);
    // Without a table for the language, the localized texts are the English ones.
    QCOMPARE(info->localizedStatusString(), statusText);
    QCOMPARE(info->localizedCloseReasonString(), reasonText);
}

// Start time is the engine start plus t_start: now minus 100 plus 40 is 60 s ago, so the first
// duration should be about 60.
void TstTunnelRecord::openDurationFollowsLocalClock() {
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // The engine started 100 s ago; the connection opened 40 s after that.
    const auto open = tunnelFrom({{"t_start", 40.0}, {"t_end", 40.0}, {"closeReason", 4}}, now - 100.0);
    QVERIFY(open);
    const double first = open->duration();
    // The upper bound of 70 leaves room for a slow machine between taking now and reading the
    // duration.
    QVERIFY2(first >= 59.0 && first <= 70.0, qPrintable(QString::number(first)));
    // Still open: the duration keeps growing with this computer's clock.
    QTRY_VERIFY(open->duration() > first);

    // Started "in the future" by this computer's clock: never a negative duration.
    const auto future = tunnelFrom({{"t_start", 3600.0}}, now);
    QVERIFY(future);
    QCOMPARE(future->duration(), 0.0);
}

// A closed record's duration is t_end minus t_start: 3.75 minus 2.25 is 1.5 s, independent of the
// local clock.
void TstTunnelRecord::closedDurationAndStartTime() {
    const auto info = tunnelFrom({{"t_start", 2.25}, {"t_end", 3.75}, {"closeReason", 2}},
                                 1700000000.0);
    QVERIFY(info);
    QCOMPARE(info->duration(), 1.5);
    // The start date is the engine start plus t_start: 1700000000 plus 2.25 s is 1700000002250 ms.
    QCOMPARE(info->startTime().toMSecsSinceEpoch(), qint64(1700000002250));
}

void TstTunnelRecord::startTimeRounding_data() {
    QTest::addColumn<double>("initTime");
    QTest::addColumn<double>("tStart");
    QTest::addColumn<qint64>("msecs");
    // 1.005 s is just below itself in binary; the date is the nearest millisecond, not the one
    // below. An engine start of 0 is what a record parsed before the information reply gets.
    QTest::newRow("no engine start yet") << 0.0 << 1.005 << qint64(1005);
    // 1699999999.7 plus 12.001 is 1700000011.701 s, expected as 1700000011701 ms after rounding to
    // the nearest millisecond.
    QTest::newRow("engine start with a fraction") << 1699999999.7 << 12.001 << qint64(1700000011701);
    QTest::newRow("start of the epoch") << 0.0 << 0.0 << qint64(0);
}

void TstTunnelRecord::startTimeRounding() {
    QFETCH(double, initTime);
    QFETCH(double, tStart);
    QFETCH(qint64, msecs);
    const auto info = tunnelFrom({{"t_start", tStart}}, initTime);
    QVERIFY(info);
    QCOMPARE(info->startTime().toMSecsSinceEpoch(), msecs);
}

// Each row's times overflow a date: the record must give no valid start date, yet still a status
// and a non-negative duration.
void TstTunnelRecord::extremeTimes_data() {
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<double>("initTime");
    QTest::addColumn<bool>("open");
    QTest::newRow("start far in the future") << QJsonObject{{"t_start", 1e300}} << 1000.0 << true;
    // A start far in the past with a later end is closed, whereas the rows without an end stay
    // open.
    QTest::newRow("start far in the past") << QJsonObject{{"t_start", -1e300}, {"t_end", 1.0}} << 1000.0 << false;
    QTest::newRow("largest double")
        << QJsonObject{{"t_start", 1.7976931348623157e308}} << 1.7976931348623157e308 << true;
    QTest::newRow("huge engine start") << QJsonObject{{"t_start", 1.0}} << 1e20 << true;
    // Times as numeric text go through the same seconds reading as numbers, and 9e18 and 1e19 are
    // still too large for a date.
    QTest::newRow("times as huge text") << QJsonObject{{"t_start", "9e18"}, {"t_end", "1e19"}} << 1000.0 << false;
}

void TstTunnelRecord::extremeTimes() {
    // Times an engine should never send: no date, and no duration that is negative or not a
    // number, rather than an out-of-range conversion.
    QFETCH(QJsonObject, record);
    QFETCH(double, initTime);
    QFETCH(bool, open);
    const auto info = tunnelFrom(record, initTime);
    QVERIFY(info);
    QVERIFY(!info->startTime().isValid());
    QCOMPARE(info->status() == ZVTunnelStatus::Active, open);
    const double duration = info->duration();
    QVERIFY2(duration >= 0, qPrintable(QString::number(duration)));
}

// Rows pair a record with the response code it must report: -1 when none applies, 0 when the text
// has no leading digits.
void TstTunnelRecord::code_data() {
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<qint64>("code");

    // Types 3, 4 and unknown types report no code even when a code key is present.
    QTest::newRow("SOCK with a response code") << QJsonObject{{"type", 3}, {"responseCode", "200"}} << qint64(-1);
    QTest::newRow("TCP") << QJsonObject{{"type", 4}, {"SSLResponseCode", "200"}} << qint64(-1);
    QTest::newRow("unknown type") << QJsonObject{{"type", 9}, {"responseCode", "200"}} << qint64(-1);
    // For type 2 the SSL code is used first; an empty SSL code falls back to the plain response
    // code.
    QTest::newRow("HTTPS, empty SSL code, plain 404")
        << QJsonObject{{"type", 2}, {"SSLResponseCode", ""}, {"responseCode", "404"}} << qint64(404);
    QTest::newRow("SSL code first")
        << QJsonObject{{"type", 2}, {"SSLResponseCode", "301"}, {"responseCode", "200"}} << qint64(301);
    QTest::newRow("letters only") << QJsonObject{{"type", 1}, {"responseCode", "OK"}} << qint64(0);
    QTest::newRow("leading digits") << QJsonObject{{"type", 1}, {"responseCode", "204 No Content"}} << qint64(204);
    QTest::newRow("no code") << QJsonObject{{"type", 1}} << qint64(-1);
    // The type may come as numeric text and still selects the type-2 reading.
    QTest::newRow("type as text") << QJsonObject{{"type", "2"}, {"responseCode", "500"}} << qint64(500);
}

void TstTunnelRecord::code() {
    QFETCH(QJsonObject, record);
    QFETCH(qint64, code);
    const auto info = tunnelFrom(record);
    QVERIFY(info);
    QCOMPARE(info->code(), code);
}

// Columns: entries kept in rewriteHits(), the reported count, and the three derived flags.
void TstTunnelRecord::rewriteHits_data() {
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<int>("kept");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("hasHits");
    QTest::addColumn<bool>("mocked");
    QTest::addColumn<bool>("nonMock");

    const QJsonObject mock{{"kind", "mock"}, {"rule", "a"}};
    const QJsonObject header{{"kind", "header"}, {"rule", "b"}};
    // Only object entries are kept, so the stray string drops out; a numeric rewriteHitCount
    // overrides the kept-entry count of 2.
    QTest::newRow("two dictionaries and a string, count 5")
        << QJsonObject{{"rewriteHits", QJsonArray{mock, "stray", header}}, {"rewriteHitCount", 5}}
        << 2 << qint64(5) << true << true << true;
    // A count given as text is ignored and the number of kept entries, 1, is used instead.
    QTest::newRow("count as text is ignored")
        << QJsonObject{{"rewriteHits", QJsonArray{header}}, {"rewriteHitCount", "3"}}
        << 1 << qint64(1) << true << false << true;
    QTest::newRow("empty array") << QJsonObject{{"rewriteHits", QJsonArray{}}} << 0 << qint64(0)
                                 << false << false << false;
    // A positive count with no entries still reports hits, though neither mock nor non-mock ones.
    QTest::newRow("empty array with a count") << QJsonObject{{"rewriteHits", QJsonArray{}}, {"rewriteHitCount", 2}}
                                              << 0 << qint64(2) << true << false << false;
    QTest::newRow("not an array") << QJsonObject{{"rewriteHits", mock}} << 0 << qint64(0) << false
                                  << false << false;
    // An entry without a kind counts as a non-mock hit.
    QTest::newRow("hit without kind") << QJsonObject{{"rewriteHits", QJsonArray{QJsonObject{{"action", "rule"}}}}}
                                      << 1 << qint64(1) << true << false << true;
    QTest::newRow("only mocks") << QJsonObject{{"rewriteHits", QJsonArray{mock, mock}}} << 2 << qint64(2)
                                << true << true << false;
}

void TstTunnelRecord::rewriteHits() {
    QFETCH(QJsonObject, record);
    QFETCH(int, kept);
    QFETCH(qint64, count);
    QFETCH(bool, hasHits);
    QFETCH(bool, mocked);
    QFETCH(bool, nonMock);
    const auto info = tunnelFrom(record);
    QVERIFY(info);
    QCOMPARE(info->rewriteHits().size(), kept);
    QCOMPARE(info->rewriteHitCount(), count);
    QCOMPARE(info->hasRewriteHits(), hasHits);
    QCOMPARE(info->isMocked(), mocked);
    QCOMPARE(info->hasNonMockRewriteHits(), nonMock);
}

// Descriptions read "kind (direction, action): rule"; a missing or empty kind becomes "rule", an
// action equal to that label is left out, and an empty rule becomes "(unnamed rule)".
void TstTunnelRecord::rewriteHitDescriptions() {
    const auto info = tunnelFrom({{"rewriteHits", QJsonArray{
        QJsonObject{{"kind", "mock"}, {"rule", "^https://a mock.json"}, {"action", "mock"}, {"direction", "response"}},
        QJsonObject{{"action", "rule"}, {"rule", "r1"}},
        QJsonObject{{"kind", "header"}, {"action", "add"}, {"direction", "request"}},
        QJsonObject{{"kind", ""}, {"rule", ""}, {"action", "replace"}},
    }}});
    QVERIFY(info);
    const QStringList expected = {
        "mock (response): ^https://a mock.json",
        "rule: r1",
        "header (request, add): (unnamed rule)",
        "rule (replace): (unnamed rule)",
    };
    QCOMPARE(info->rewriteHitDescriptions(), expected);
}

// A key holding the wrong JSON type reads as absent, giving a null string.
void TstTunnelRecord::typeCheckedKeys() {
    const auto wrong = tunnelFrom({{"chainPath", ""}, {"selectedPolicyName", 3}, {"dnsSource", 1},
                                   {"host", 12}});
    QVERIFY(wrong);
    // An empty chainPath also reads as absent, unlike selectedPolicyName below.
    QVERIFY(wrong->chainPath().isNull());
    QVERIFY(wrong->selectedPolicyName().isNull());
    QVERIFY(wrong->dnsSource().isNull());
    QVERIFY(wrong->host().isNull());

    const auto right = tunnelFrom({{"chainPath", "A -> B"}, {"selectedPolicyName", ""}, {"dnsSource", "fake"},
                                   {"SSLHost", ""}});
    QVERIFY(right);
    QCOMPARE(right->chainPath(), QStringLiteral("A -> B"));
    // An empty text is kept as given, unlike an absent one.
    QVERIFY(!right->selectedPolicyName().isNull());
    QVERIFY(right->selectedPolicyName().isEmpty());
    QCOMPARE(right->dnsSource(), QStringLiteral("fake"));
    // An empty SSLHost does not mark the record as intercepted.
    QVERIFY(!right->isMitMIntercepted());
}

// Rows pair a record with the client address text, the server text, and the two process titles.
void TstTunnelRecord::addressesAndTitles_data() {
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("fromString");
    QTest::addColumn<QString>("serverString");
    QTest::addColumn<QString>("processTitle");
    QTest::addColumn<QString>("detailTitle");

    // An IPv6 client is lower-cased and bracketed in the address text, but the detail title keeps
    // the host as sent; with no process name both titles fall back to the client address.
    QTest::newRow("IPv6 client, no name")
        << QJsonObject{{"fromHost", "FE80::1"}, {"fromPort", 5353}}
        << "[fe80::1]:5353" << "--" << "[fe80::1]:5353" << "FE80::1:5353";
    // A zero process id adds nothing to the title.
    QTest::newRow("named, no pid")
        << QJsonObject{{"processName", "curl"}, {"processIdentifier", 0}, {"fromHost", "127.0.0.1"},
                       {"fromPort", 5000}, {"host", "example.com"}, {"port", 80}}
        << "127.0.0.1:5000" << "example.com:80" << "curl" << "curl";
    // A missing client reads as ":0", and a non-zero process id is appended in parentheses to the
    // list title only.
    QTest::newRow("named with pid")
        << QJsonObject{{"processName", "curl"}, {"processIdentifier", 812}, {"host", "2001:DB8::1"},
                       {"port", 443}}
        << ":0" << "[2001:db8::1]:443" << "curl(812)" << "curl";
    // Texts from the engine are written as they are, whatever placeholders they hold.
    QTest::newRow("placeholders in the name")
        << QJsonObject{{"processName", "a%1b%2"}, {"processIdentifier", 7}, {"host", "%1"}, {"port", 9}}
        << ":0" << "%1:9" << "a%1b%2(7)" << "a%1b%2";
    QTest::newRow("placeholders in the client address")
        << QJsonObject{{"fromHost", "h%1%2"}, {"fromPort", 5}}
        << "h%1%2:5" << "--" << "h%1%2:5" << "h%1%2:5";
}

void TstTunnelRecord::addressesAndTitles() {
    QFETCH(QJsonObject, record);
    QFETCH(QString, fromString);
    QFETCH(QString, serverString);
    QFETCH(QString, processTitle);
    QFETCH(QString, detailTitle);
    const auto info = tunnelFrom(record);
    QVERIFY(info);
    QCOMPARE(info->fromString(), fromString);
    QCOMPARE(info->serverString(), serverString);
    QCOMPARE(info->processTitle(), processTitle);
    QCOMPARE(info->processDetailTitle(), detailTitle);
}

// The icon key comes from the bundle identifier, and the process row copies the process and client
// fields from the record.
void TstTunnelRecord::processInfoCarriesClient() {
    const auto info = tunnelFrom({{"processName", "Mail"}, {"processIdentifier", 518},
                                  {"bundleIdentifier", "com.example.mail"}, {"processPath", "/A/Mail"},
                                  {"fromHost", "::1"}, {"fromPort", 6000}});
    QVERIFY(info);
    QCOMPARE(info->iconKey(), std::optional<QString>(QStringLiteral("com.example.mail")));
    const ZVProcessInfoPtr row = info->processInfo();
    QVERIFY(row);
    QCOMPARE(row->processName(), QStringLiteral("Mail"));
    QCOMPARE(row->processId(), 518);
    QCOMPARE(row->bundleIdentifier(), QStringLiteral("com.example.mail"));
    QCOMPARE(row->processPath(), QStringLiteral("/A/Mail"));
    QCOMPARE(row->fromHost(), QStringLiteral("::1"));
    QCOMPARE(row->fromPort(), 6000);
    QVERIFY(row->filterKey().isNull());
    QVERIFY(row->_localIPs().isEmpty());

    // An Android client is keyed by its package name.
    const auto android = tunnelFrom({{"processName", "com.example.mobile"}});
    QCOMPARE(android->iconKey(), std::optional<QString>(QStringLiteral("com.example.mobile")));
}

// Setters must recompute derived values: the URL, method and server text follow the latest header,
// host and port.
void TstTunnelRecord::writesRefreshDerivedValues() {
    const auto info = tunnelFrom({{"type", 1}, {"host", "a.example"}, {"port", 80},
                                  {"headerString", "GET /x HTTP/1.1\r\nHost: a\r\n\r\n"}});
    QVERIFY(info);
    QCOMPARE(info->urlString(), QStringLiteral("http://a.example/x"));
    // Once an SSL header and SSL host are set, the method and path come from the SSL header and
    // the scheme becomes https.
    info->setSSLHeaderString(QStringLiteral("POST /y HTTP/1.1\r\n\r\n"));
    info->setSSLHost(QStringLiteral("a.example"));
    info->setPort(443);
    QCOMPARE(info->httpMethod(), QStringLiteral("POST"));
    QCOMPARE(info->urlString(), QStringLiteral("https://a.example/y"));
    QCOMPARE(info->serverString(), QStringLiteral("a.example:443"));
    info->setResponseHeader(QStringLiteral("HTTP/1.1 200 OK\r\nContent-Type: Text/HTML\r\n"));
    // The content type is taken from the response header and lower-cased.
    QCOMPARE(info->responseContentType(), QStringLiteral("text/html"));
    info->setFilterKey(QStringLiteral("com.example.browser"));
    QCOMPARE(info->filterKey(), QStringLiteral("com.example.browser"));
}

void TstTunnelRecord::localizedTextsFollowTheLanguage() {
    const auto info = tunnelFrom({{"t_start", 1.0}, {"t_end", 2.0}, {"closeReason", 4},
                                  {"headerString", "GET / HTTP/1.1"},
                                  {"rewriteHits", QJsonArray{QJsonObject{{"kind", "body"}}}}});
    QVERIFY(info);
    // The previous language is restored before any comparison, so a failing check cannot leave
    // German set for later tests.
    const QString previous = ZVLocalization::language();
    ZVLocalization::setLanguage(QStringLiteral("de"));
    const QString status = info->localizedStatusString();
    const QString reason = info->localizedCloseReasonString();
    const QString headers = info->requestHeaderString();
    const QStringList hits = info->rewriteHitDescriptions();
    ZVLocalization::setLanguage(previous);

    QCOMPARE(status, QStringLiteral("Unterbrochen"));
    QCOMPARE(reason, QStringLiteral("Zeitüberschreitung"));
    // Only the prefix is checked, since the header text itself follows it unchanged.
    QVERIFY(headers.startsWith(QStringLiteral("Request-Header:\n\n")));
    QCOMPARE(hits, QStringList{QStringLiteral("body: (unbenannte Regel)")});
    // The English texts do not follow the language.
    QCOMPARE(info->closeReasonString(), QStringLiteral("Timeout"));
    QCOMPARE(info->localizedCloseReasonString(), QStringLiteral("Timeout"));
}

ZD_REGISTER_TEST(TstTunnelRecord)
#include "TstTunnelRecord.moc"

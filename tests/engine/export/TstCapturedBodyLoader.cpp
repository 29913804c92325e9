// The captured-body loader against a board whose engine the test plays: which bodies it asks
// for, how it waits, what it keeps, and that it always finishes.

#include "LoaderFixtures.h"
#include "TestMain.h"

#include "engine/decoded/ZVDecoderClient.h"
#include "engine/export/ZVHARExporter.h"
#include "platform/Clock.h"
#include "platform/Queue.h"

#include <QTest>

using namespace zd::test;
using proctest::drainMain;

namespace {

// The engine-wait in real time under the scale the slow tests use.
constexpr double kFast = 0.01;

// Runs the main queue until a marker scheduled one engine wait (plus a margin) from now has run:
// by then any time-out set before it has fired or been passed over.
void passOneEngineWait() {
    bool passed = false;
    // The extra second is margin, so the marker runs after any time-out armed just before it. QTRY
    // keeps the main queue turning for up to 10 seconds meanwhile.
    zd::Queue::main()->after(ZVCapturedBodyLoader::kEngineTimeout + std::chrono::seconds(1), [&] { passed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(passed, 10000);
}

// Repeats a to z, so a body that is cut or shifted fails the byte comparison, not only a wrong
// length.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// Turns a body into comparable text: none when absent, "length N" when only the length was kept,
// and "bytes N" when the bytes were kept.
QString entryText(const std::optional<ZVCapturedBody>& body) {
    if (!body)
        return QStringLiteral("none");
    return body->isLeftOut() ? QStringLiteral("length %1").arg(body->length())
                             : QStringLiteral("bytes %1").arg(body->length());
}

} // namespace

class TstCapturedBodyLoader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyLoadsCompleteLater_data();
    void emptyLoadsCompleteLater();
    void jobsFollowTheRecords_data();
    void jobsFollowTheRecords();
    void completedRecordsComeFromTheStore();
    void activeRecordIsAskedAtOnce();
    void silentEngineIsAskedThreeTimesOnly();
    void answersFromElsewhereAreIgnored();
    void engineErrorTakesTheStoredBody();
    void anotherBoardsErrorIsIgnored();
    void limits_data();
    void limits();
    void decodingDecidesWhatIsKept_data();
    void decodingDecidesWhatIsKept();
    void cancelDuringWait();
    void boardGoneCompletesEmpty();
    void runsWithoutTheCallerHoldingIt();
};

void TstCapturedBodyLoader::initTestCase() {
    // The service built beside this test executable, with room for a slow sanitizer build.
    ZVDecoderClient::setServiceName(ZVDecoderClient::defaultServiceName());
    ZVDecoderClient::setServiceDirectory(QString());
    ZVDecoderClient::setTimeout(60);
}

void TstCapturedBodyLoader::emptyLoadsCompleteLater_data() {
    QTest::addColumn<bool>("withRecords");
    QTest::newRow("empty list") << false;
    QTest::newRow("records without request blocks") << true;
}

// Even with no work, the completion must not run inside loadBodiesOfTunnels but later on the main
// queue. jobs starts at 99 to show the call overwrites it with 0. No progress is reported.
void TstCapturedBodyLoader::emptyLoadsCompleteLater() {
    QFETCH(bool, withRecords);
    LoaderBoard board("LOADER-EMPTY");
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
    QList<ZVTunnelInfoPtr> tunnels;
    if (withRecords)
        tunnels = {exportTunnel(1, {{"type", 4}, {"hasSend", true}}), exportTunnel(2, {{"hasReceive", true}})};
    quint64 jobs = 99;
    const auto outcome = startLoad(*loader, tunnels, true, true, &jobs);
    QCOMPARE(jobs, quint64(0));
    QVERIFY(!outcome->completedInsideCall);
    QTRY_COMPARE(outcome->completions, 1);
    QVERIFY(outcome->bodies.isEmpty());
    QVERIFY(outcome->progress.isEmpty());
    QVERIFY(!loader->isLoading());
}

void TstCapturedBodyLoader::jobsFollowTheRecords_data() {
    QTest::addColumn<bool>("hasSend");
    QTest::addColumn<bool>("hasReceive");
    QTest::addColumn<bool>("requests");
    QTest::addColumn<bool>("responses");
    QTest::addColumn<QList<qint64>>("askedRequests");
    QTest::addColumn<QList<qint64>>("askedResponses");
    // Per record, a request body is a job when requests are asked for and hasSend is set, and
    // likewise a response with hasReceive. There are two records, so each list holds both ids or
    // none.
    QTest::newRow("both asked, both recorded") << true << true << true << true << QList<qint64>{1, 2} << QList<qint64>{1, 2};
    QTest::newRow("no request body recorded") << false << true << true << true << QList<qint64>{} << QList<qint64>{1, 2};
    QTest::newRow("requests only (curl)") << true << true << true << false << QList<qint64>{1, 2} << QList<qint64>{};
    QTest::newRow("nothing recorded") << false << false << true << true << QList<qint64>{} << QList<qint64>{};
}

void TstCapturedBodyLoader::jobsFollowTheRecords() {
    QFETCH(bool, hasSend);
    QFETCH(bool, hasReceive);
    QFETCH(bool, requests);
    QFETCH(bool, responses);
    QFETCH(QList<qint64>, askedRequests);
    QFETCH(QList<qint64>, askedResponses);
    LoaderBoard board("LOADER-JOBS");
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
    const QList<ZVTunnelInfoPtr> tunnels{loaderTunnel(1, true, hasSend, hasReceive),
                                         loaderTunnel(2, true, hasSend, hasReceive)};
    quint64 jobs = 0;
    const auto outcome = startLoad(*loader, tunnels, requests, responses, &jobs);
    // For the first row this is 2 + 2 = 4 jobs.
    QCOMPARE(jobs, quint64(askedRequests.size() + askedResponses.size()));
    // Open records go to the engine one at a time; each answer lets the next one go.
    for (quint64 i = 0; i < jobs; ++i) {
        // The next command appears only after the previous answer, so the i-th wait sees exactly
        // i+1 requests. Answering the last one sent lets the chain go on.
        QTRY_COMPARE(board.bodyRequests().size(), qsizetype(i + 1));
        const auto [record, request] = board.bodyRequests().last();
        board.answer(record, request, request ? httpRequest("q") : httpResponse("s"));
    }
    QTRY_COMPARE(outcome->completions, 1);
    QCOMPARE(board.asked(true), askedRequests);
    QCOMPARE(board.asked(false), askedResponses);
    // In input order: a record's request before its response.
    if (requests && responses && hasSend && hasReceive)
        QCOMPARE(board.bodyRequests(), (QList<QPair<qint64, bool>>{{1, true}, {1, false}, {2, true}, {2, false}}));
    // Progress comes once per finished job as (done, total), from (1, jobs) up to (jobs, jobs).
    QCOMPARE(quint64(outcome->progress.size()), jobs);
    for (quint64 i = 0; i < jobs; ++i)
        QCOMPARE(outcome->progress.at(qsizetype(i)), (QPair<quint64, quint64>{i + 1, jobs}));
}

// A closed record is read from the processer's dump store with no engine command. keptLength
// counts decoded body bytes: 6 for form=1 plus 11 for the JSON, not the whole HTTP messages.
void TstCapturedBodyLoader::completedRecordsComeFromTheStore() {
    LoaderBoard board("LOADER-STORE");
    board.p->dumpManager().storeRequestData(httpRequest("form=1"), 1);
    board.p->dumpManager().storeResponseData(httpResponse("{\"ok\":true}"), 1);
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
    const auto outcome = startLoad(*loader, {loaderTunnel(1)}, true, true);
    QTRY_COMPARE(outcome->completions, 1);
    QVERIFY(board.asked(true).isEmpty());
    QVERIFY(board.asked(false).isEmpty());
    QCOMPARE(outcome->bodies.size(), 1);
    QCOMPARE(outcome->bodies.value(1).request, std::optional<ZVCapturedBody>(QByteArray("form=1")));
    QCOMPARE(outcome->bodies.value(1).response, std::optional<ZVCapturedBody>(QByteArray("{\"ok\":true}")));
    QCOMPARE(loader->keptLength(), quint64(6 + 11));
}

void TstCapturedBodyLoader::activeRecordIsAskedAtOnce() {
    LoaderBoard board("LOADER-ACTIVE");
    // The record is open, so the engine is asked even though the store holds an older response,
    // and the engine's answer is the one kept. misses stays 0 because that answer came in time.
    board.p->dumpManager().storeResponseData(httpResponse("old"), 4);
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
    const auto outcome = startLoad(*loader, {loaderTunnel(4, true, false, true)}, true, true);
    QTRY_COMPARE(board.asked(false), QList<qint64>{4});
    board.answer(4, false, httpResponse("newer and longer"));
    QTRY_COMPARE(outcome->completions, 1);
    QCOMPARE(outcome->bodies.value(4).response, std::optional<ZVCapturedBody>(QByteArray("newer and longer")));
    QCOMPARE(loader->misses(), quint64(0));
}

void TstCapturedBodyLoader::silentEngineIsAskedThreeTimesOnly() {
    // kFast shortens each engine wait, so three time-outs pass well inside the 20 second limit.
    const zd::ScopedTimeScale scale(kFast);
    LoaderBoard board("LOADER-SILENT");
    // The last record's body is stored: the store still serves once the engine is given up.
    board.p->dumpManager().storeResponseData(httpResponse("kept"), 15);
    QList<ZVTunnelInfoPtr> tunnels;
    // Six closed records with only a response body. Records 10 to 14 have nothing stored, so the
    // loader turns to the engine for them.
    for (qint64 id = 10; id <= 15; ++id)
        tunnels.append(loaderTunnel(id, false, false, true));
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
    const auto outcome = startLoad(*loader, tunnels, true, true);
    QTRY_COMPARE_WITH_TIMEOUT(outcome->completions, 1, 20000);
    // Each unanswered ask ends in a time-out and counts as a miss. After the third, the engine is
    // asked no more, so 13 and 14 get no entry while 15 still comes from the store.
    QCOMPARE(board.asked(false), (QList<qint64>{10, 11, 12}));
    QCOMPARE(loader->misses(), quint64(3));
    QCOMPARE(outcome->bodies.size(), 1);
    QCOMPARE(outcome->bodies.value(15).response, std::optional<ZVCapturedBody>(QByteArray("kept")));
}

void TstCapturedBodyLoader::answersFromElsewhereAreIgnored() {
    LoaderBoard board("LOADER-MINE");
    LoaderBoard other("LOADER-OTHER");
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
    const auto outcome = startLoad(*loader, {loaderTunnel(7, true, false, true)}, true, true);
    QTRY_COMPARE(board.asked(false), QList<qint64>{7});
    // Three wrong answers: the right record and direction on another board, the other direction
    // here, and another record here. None may end the load.
    other.answer(7, false, httpResponse("other board"));
    board.answer(7, true, httpRequest("other direction"));
    board.answer(8, false, httpResponse("other record"));
    drainMain();
    // Waits until the other board has stored the answer meant for it, so that packet has surely
    // been handled before the load is checked as still running.
    QTRY_COMPARE(other.p->dumpManager().dataForRecord(7, false).has_value(), true);
    drainMain();
    QCOMPARE(outcome->completions, 0);
    QVERIFY(loader->isLoading());
    board.answer(7, false, httpResponse("mine"));
    QTRY_COMPARE(outcome->completions, 1);
    // Only record 7 has an entry; the answer for record 8 added nothing.
    QCOMPARE(outcome->bodies.keys(), QList<qint64>{7});
    QCOMPARE(outcome->bodies.value(7).response, std::optional<ZVCapturedBody>(QByteArray("mine")));
}

void TstCapturedBodyLoader::engineErrorTakesTheStoredBody() {
    LoaderBoard board("LOADER-ERROR");
    board.p->dumpManager().storeRequestData(httpRequest("stored"), 5);
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
    const auto outcome = startLoad(*loader, {loaderTunnel(5, true, true, false)}, true, true);
    QTRY_COMPARE(board.asked(true), QList<qint64>{5});
    board.refuse(false, 5);  // a refusal of the other command
    board.refuse(true, 6);   // of another record
    drainMain();
    QCOMPARE(outcome->completions, 0);
    // A refusal for the pending record and direction ends that job. The load then takes what the
    // store holds for it.
    board.refuse(true, 5);
    QTRY_COMPARE(outcome->completions, 1);
    QCOMPARE(outcome->bodies.value(5).request, std::optional<ZVCapturedBody>(QByteArray("stored")));
}

void TstCapturedBodyLoader::anotherBoardsErrorIsIgnored() {
    LoaderBoard board("LOADER-MINE");
    LoaderBoard other("LOADER-OTHER");
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
    const auto outcome = startLoad(*loader, {loaderTunnel(5, true, true, false)}, true, true);
    QTRY_COMPARE(board.asked(true), QList<qint64>{5});
    other.refuse(true, std::nullopt);  // names no record, but comes from another board
    drainMain();
    QCOMPARE(outcome->completions, 0);
    board.refuse(true, std::nullopt);  // this board's, naming no record: taken as the pending one's
    QTRY_COMPARE(outcome->completions, 1);
    // Nothing is stored, so the refused job leaves no entry and the load ends empty.
    QVERIFY(outcome->bodies.isEmpty());
}

void TstCapturedBodyLoader::limits_data() {
    QTest::addColumn<quint64>("perBody");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<quint64>("kept");
    // 0 means no limit. Per body, 600000 is over 524288, so only its length is kept, while the
    // 10-byte body is kept whole.
    QTest::newRow("over the per-body limit") << quint64(524288) << quint64(0) << QList<int>{600000, 10}
                                             << QStringList{"length 600000", "bytes 10"} << quint64(10);
    // With a total of 100: 60 fits, 50 would make 110 and is left out as a length, and 40 brings
    // the total to exactly 100. A left-out body does not stop later ones.
    QTest::newRow("total: a later smaller body still fits")
        << quint64(0) << quint64(100) << QList<int>{60, 50, 40}
        << QStringList{"bytes 60", "length 50", "bytes 40"} << quint64(100);
    // A body equal to a limit is kept. After that, one more byte goes over the total.
    QTest::newRow("exactly at both limits") << quint64(100) << quint64(100) << QList<int>{100, 1}
                                            << QStringList{"bytes 100", "length 1"} << quint64(100);
    QTest::newRow("no limits") << quint64(0) << quint64(0) << QList<int>{600000} << QStringList{"bytes 600000"}
                               << quint64(600000);
}

void TstCapturedBodyLoader::limits() {
    QFETCH(quint64, perBody);
    QFETCH(quint64, total);
    QFETCH(QList<int>, sizes);
    QFETCH(QStringList, entries);
    QFETCH(quint64, kept);
    LoaderBoard board("LOADER-LIMITS");
    QList<ZVTunnelInfoPtr> tunnels;
    for (int i = 0; i < sizes.size(); ++i) {
        // Ids start at 100. Each record is closed with only a response, so every body comes from
        // the store.
        board.p->dumpManager().storeResponseData(httpResponse(pattern(sizes[i])), 100 + i);
        tunnels.append(loaderTunnel(100 + i, false, false, true));
    }
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
    loader->setMaximumBodyLength(perBody);
    loader->setMaximumTotalLength(total);
    const auto outcome = startLoad(*loader, tunnels, true, true);
    QTRY_COMPARE_WITH_TIMEOUT(outcome->completions, 1, 30000);
    QStringList got;
    for (int i = 0; i < sizes.size(); ++i) {
        const ZVCapturedBodyPair pair = outcome->bodies.value(100 + i);
        got.append(entryText(pair.response));
        // Kept bytes must match the pattern exactly, not only in length.
        if (const QByteArray* bytes = zv_capturedBytes(pair.response))
            QCOMPARE(*bytes, pattern(sizes[i]));
    }
    QCOMPARE(got, entries);
    // keptLength sums kept bytes only, for example 60 + 40 = 100 in the total row.
    QCOMPARE(loader->keptLength(), kept);
}

void TstCapturedBodyLoader::decodingDecidesWhatIsKept_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("body");
    // The chunk framing is removed: 5 + 6 bytes give the 11-byte body.
    QTest::newRow("chunked HTTP: body without framing")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
        << "bytes 11" << QByteArray("hello world");
    QTest::newRow("HTTP with an empty body") << httpResponse(QByteArray()) << "none" << QByteArray();
    QTest::newRow("bare text the decoder leaves alone") << QByteArray("just some text") << "none" << QByteArray();
    // For a 4 MiB body, the left-out entry carries the length of the whole message, headers
    // included, as huge.size() shows.
    const QByteArray huge = httpResponse(QByteArray(4 * 1024 * 1024, 'x'));
    QTest::newRow("too long for the decoder: length kept")
        << huge << QStringLiteral("length %1").arg(huge.size()) << QByteArray();
}

void TstCapturedBodyLoader::decodingDecidesWhatIsKept() {
    QFETCH(QByteArray, message);
    QFETCH(QString, entry);
    QFETCH(QByteArray, body);
    LoaderBoard board("LOADER-DECODE");
    board.p->dumpManager().storeResponseData(message, 3);
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
    const auto outcome = startLoad(*loader, {loaderTunnel(3, false, false, true)}, true, true);
    QTRY_COMPARE_WITH_TIMEOUT(outcome->completions, 1, 30000);
    const ZVCapturedBodyPair pair = outcome->bodies.value(3);
    QCOMPARE(entryText(pair.response), entry);
    if (!body.isEmpty())
        QCOMPARE(pair.response, std::optional<ZVCapturedBody>(body));
    // An entry exists only when something was kept, bytes or a length. A none response leaves the
    // record out of bodies.
    QCOMPARE(outcome->bodies.contains(3), entry != QLatin1String("none"));
    // Left-out lengths don't count toward keptLength, so only the chunked row gives a nonzero 11.
    QCOMPARE(loader->keptLength(), quint64(body.size()));
}

void TstCapturedBodyLoader::cancelDuringWait() {
    const zd::ScopedTimeScale scale(kFast);
    LoaderBoard board("LOADER-CANCEL");
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
    // Both records are open, so the engine is asked for record 9's request first and the loader
    // waits.
    const auto outcome = startLoad(*loader, {loaderTunnel(9, true), loaderTunnel(10, true)}, true, true);
    QTRY_COMPARE(board.asked(true), QList<qint64>{9});
    loader->cancel();
    QVERIFY(!loader->isLoading());
    passOneEngineWait();
    QCOMPARE(loader->misses(), quint64(0));  // the time-out found the counter changed
    // An answer after cancel neither completes the load nor releases the next command. Record 10
    // and record 9's response are never asked for.
    board.answer(9, true, httpRequest("late"));
    drainMain();
    QCOMPARE(outcome->completions, 0);
    QCOMPARE(board.asked(true), QList<qint64>{9});
    QVERIFY(board.asked(false).isEmpty());
}

void TstCapturedBodyLoader::boardGoneCompletesEmpty() {
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId("LOADER-NEVER-BOUND");
    quint64 jobs = 0;
    // No processer is bound under this id. The job count is still two records times two
    // directions, 4, and each job reports progress before the empty completion.
    const auto outcome = startLoad(*loader, {loaderTunnel(1), loaderTunnel(2, true)}, true, true, &jobs);
    QCOMPARE(jobs, quint64(4));
    QTRY_COMPARE(outcome->completions, 1);
    QVERIFY(outcome->bodies.isEmpty());
    QCOMPARE(outcome->progress.size(), 4);
}

void TstCapturedBodyLoader::runsWithoutTheCallerHoldingIt() {
    LoaderBoard board("LOADER-ALONE");
    board.p->dumpManager().storeRequestData(httpRequest("alone"), 1);
    std::weak_ptr<ZVCapturedBodyLoader> weak;
    std::shared_ptr<LoadOutcome> outcome;
    {
        const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.id);
        // The HAR exporter's per-body limit, as an export would set it.
        loader->setMaximumBodyLength(ZVHARExporter::maximumBodyLength());
        weak = loader;
        outcome = startLoad(*loader, {loaderTunnel(1, false, true, false)}, true, false);
    }
    // The caller's shared pointer is gone, yet the loader is still alive while loading, so the
    // load itself holds a reference.
    QVERIFY(!weak.expired());
    QTRY_COMPARE(outcome->completions, 1);
    QCOMPARE(outcome->bodies.value(1).request, std::optional<ZVCapturedBody>(QByteArray("alone")));
    drainMain();
    QVERIFY(weak.expired());  // let go once done
}

ZD_REGISTER_TEST(TstCapturedBodyLoader)
#include "TstCapturedBodyLoader.moc"

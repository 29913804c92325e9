/*
 * Tests the size-bounded body store on its own and as filled by a processer. The direct tests
 * store bodies under record ids and read them back, either at once through dataForRecord or
 * through readRequestDataForRecord and readResponseDataForRecord, whose completions run later, so
 * results are checked only after waitFor or drainMain. The eviction cases store bodies in order
 * under a small limit, then compare the ids that survive and check that totalBytes equals their
 * sum. The processer tests feed body replies 20 (request) and 21 (response) to processPacket,
 * check the store and the posted notifications, and count what getDumpDataOfTunnel sends over a
 * FakeConnection.
 */
#include "ProcesserTestSupport.h"
#include "engine/processer/ZVBodyStore.h"
#include "tests/common/TestMain.h"

#include <QTest>

#include <thread>

using namespace proctest;

namespace {

using Bodies = QList<QPair<qint64, int>>; // record id, body size

QByteArray bytes(qsizetype size, char fill) {
    return QByteArray(size, fill);
}

// A connection record of the given state: open, ended normally (reason 2) or ended by the user
// (reason 1).
ZVTunnelInfoPtr tunnelWithStatus(qint64 id, ZVTunnelStatus status) {
    QJsonObject t = tunnel(id);
    // An active record gets no end time; every other status adds t_end and a closeReason, and
    // fetchingByStatus checks that the parsed record reports the status that was asked for.
    if (status != ZVTunnelStatus::Active) {
        t.insert("t_end", 5.0);
        t.insert("closeReason", status == ZVTunnelStatus::Completed ? 2 : 1);
    }
    return ZVTunnelInfo::initWithJSONObject(t, 0);
}

// Body replies carry their payload in "data" as base64 text, and the store is later checked to
// hold the decoded bytes.
QString base64(const QByteArray& data) {
    return QString::fromLatin1(data.toBase64());
}

} // namespace

// The size-bounded store of recorded bodies, and how a board's processer fills it and reads it.
class TstZVBodyStore : public QObject {
    Q_OBJECT

private slots:
    // Runs work still queued for the main thread, so completions and notifications from one test
    // do not arrive during the next.
    void cleanup() { drainMain(); }

    void keysAndDirections() {
        // The key is "q" for a request or "s" for a response, followed by the id in decimal, minus
        // sign included.
        QCOMPARE(ZVBodyStore::keyFor(true, 7), QStringLiteral("q7"));
        QCOMPARE(ZVBodyStore::keyFor(false, -12), QStringLiteral("s-12"));
        ZVBodyStore store;
        // The default limit is 32 × 1024 × 1024 bytes.
        QCOMPARE(store.byteLimit(), qint64(33554432));
        QCOMPARE(store.cache().name(), QStringLiteral("ZVBodyStore"));
        store.storeRequestData(bytes(10, 'a'), 7);

        int calls = 0;
        std::optional<QByteArray> request, response;
        // Only the request body was stored, so the response read must still complete, with an
        // empty optional.
        store.readRequestDataForRecord(7, [&](const auto& d) { ++calls; request = d; });
        store.readResponseDataForRecord(7, [&](const auto& d) { ++calls; response = d; });
        QCOMPARE(calls, 0); // never inline
        QVERIFY(waitFor([&] { return calls == 2; }));
        QCOMPARE(request.value_or(QByteArray()), bytes(10, 'a'));
        // A missing body arrives as no value at all, not as an empty array.
        QVERIFY(!response);
        // Nobody to tell: nothing happens.
        store.readDataForRecord(7, true, nullptr);
    }

    void emptyDataStoresNothingAndNewerReplaces() {
        ZVBodyStore store;
        // An empty body is not stored, so the record stays absent and the cache holds no entry.
        store.storeResponseData(QByteArray(), 3);
        QVERIFY(!store.dataForRecord(3, false));
        QCOMPARE(store.cache().count(), 0);
        store.storeResponseData("old body", 3);
        store.storeResponseData("new", 3);
        QCOMPARE(store.dataForRecord(3, false).value_or(QByteArray()), QByteArray("new"));
        // Only the replacing body counts: 3 bytes, not the 8 of "old body" plus 3.
        QCOMPARE(store.totalBytes(), qint64(3));
        // An empty newer body leaves the older one in place.
        store.storeResponseData(QByteArray(), 3);
        QCOMPARE(store.dataForRecord(3, false).value_or(QByteArray()), QByteArray("new"));
    }

    // Bodies stored in order under a 1000-byte limit (each a record id and a size), the ids read
    // once in between (a read counts as a use), and the ids kept at the end.
    void evictionByCost_data() {
        QTest::addColumn<Bodies>("stores");
        QTest::addColumn<qint64>("readAfterSecond");
        QTest::addColumn<QList<qint64>>("kept");
        QTest::newRow("all fit") << Bodies{{1, 300}, {2, 300}, {3, 400}} << qint64(-1) << QList<qint64>{1, 2, 3};
        // 400 + 400 + 400 = 1200 exceeds 1000, so storing 3 evicts the least recently used body,
        // 1, leaving 800.
        QTest::newRow("oldest goes first") << Bodies{{1, 400}, {2, 400}, {3, 400}} << qint64(-1) << QList<qint64>{2, 3};
        // Reading 1 after 2 was stored makes 2 the least recently used, so storing 3 evicts 2
        // instead.
        QTest::newRow("a read keeps a body") << Bodies{{1, 400}, {2, 400}, {3, 400}} << qint64(1) << QList<qint64>{1, 3};
        // 300 × 3 + 900 = 1800; dropping 1, then 2, then 3 gives 1500, 1200 and finally 900, which
        // fits.
        QTest::newRow("a big body pushes out several") << Bodies{{1, 300}, {2, 300}, {3, 300}, {4, 900}} << qint64(-1) << QList<qint64>{4};
        // Adding 1500 to 500 gives 2000; dropping 1 leaves 1500, still over the limit, yet body 2
        // stays as the only entry.
        QTest::newRow("one body over the whole limit is kept alone")
            << Bodies{{1, 500}, {2, 1500}} << qint64(-1) << QList<qint64>{2};
        // 1500 + 10 = 1510; dropping 1 leaves 10.
        QTest::newRow("and gives way to the next")
            << Bodies{{1, 1500}, {2, 10}} << qint64(-1) << QList<qint64>{2};
    }
    void evictionByCost() {
        QFETCH(Bodies, stores);
        QFETCH(qint64, readAfterSecond);
        QFETCH(QList<qint64>, kept);
        ZVBodyStore store(1000);
        for (qsizetype i = 0; i < stores.size(); ++i) {
            // Each store uses its own fill character, so a surviving body is the one stored last
            // under its id.
            store.storeRequestData(bytes(stores[i].second, char('a' + i)), stores[i].first);
            // readAfterSecond of -1 means no read. Otherwise the read happens right after the
            // second store, before any later store can evict.
            if (i == 1 && readAfterSecond >= 0)
                QVERIFY(store.dataForRecord(readAfterSecond, true));
        }
        QList<qint64> held;
        qint64 total = 0;
        for (const auto& [id, size] : stores) {
            if (const auto data = store.dataForRecord(id, true)) {
                held.append(id);
                QCOMPARE(data->size(), qsizetype(size));
                total += size;
            }
        }
        QCOMPARE(held, kept);
        // The running total must match what is actually held, so an evicted body's bytes were
        // subtracted.
        QCOMPARE(store.totalBytes(), total);
    }

    void concurrentWritesAndReads() {
        // The 1200 bodies of writers 1 to 3 are each at least 60 bytes (three or more digits
        // repeated at least 20 times), 72,000 bytes or more together, above the 65,536-byte limit,
        // so eviction runs while the readers read.
        ZVBodyStore store(64 * 1024);
        constexpr int kWriters = 4;
        constexpr int kBodies = 400;
        std::atomic<bool> wrong{false};
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w) {
            threads.emplace_back([&store, w] {
                for (int i = 0; i < kBodies; ++i) {
                    const qint64 id = w * kBodies + i;
                    // Every body is its id's text repeated, so a read can tell whose it is.
                    store.storeResponseData(QByteArray::number(id).repeated(20 + i % 50), id);
                }
            });
            threads.emplace_back([&store, &wrong, w] {
                for (int i = 0; i < kBodies; ++i) {
                    // 7 and 400 share no factor, so (i * 7) % 400 visits each of the writer's 400
                    // ids exactly once, in an order that differs from the writing order.
                    const qint64 id = w * kBodies + (i * 7) % kBodies;
                    // A miss is expected: the body may not be written yet or may already have been
                    // evicted.
                    if (const auto data = store.dataForRecord(id, false)) {
                        // A body written for another id, or a torn one, would fail either the
                        // prefix check or the whole-repetition length check.
                        if (!data->startsWith(QByteArray::number(id)) ||
                            data->size() % QByteArray::number(id).size() != 0)
                            wrong = true;
                    }
                }
            });
        }
        // The main thread reads through the asynchronous path meanwhile.
        int completions = 0;
        // Ids 0 to 99 may or may not be held; every completion is counted either way, found or
        // not.
        for (int i = 0; i < 100; ++i)
            store.readResponseDataForRecord(i, [&](const auto&) { ++completions; });
        for (auto& t : threads)
            t.join();
        // Completions are delivered on the main thread, so they are counted only while waitFor
        // lets queued work run.
        QVERIFY(waitFor([&] { return completions == 100; }));
        QVERIFY(!wrong);
        QVERIFY(store.totalBytes() <= store.byteLimit());
        // The running total matches what is held: no write was lost to a race.
        qint64 held = 0;
        for (qint64 id = 0; id < kWriters * kBodies; ++id)
            held += store.dataForRecord(id, false).value_or(QByteArray()).size();
        QCOMPARE(store.totalBytes(), held);
        // Eviction frees only as much as is needed, so more than half of the limit stays filled.
        QVERIFY(held > store.byteLimit() / 2);
    }

    void bodyRepliesNameTheirBoardsStore() {
        auto p = ZVDataProcesser::create();
        auto other = ZVDataProcesser::create();
        NotificationRecorder rec({kZQDumpRequestReceived, kZQDumpResponseReceived});
        // The same id 5 goes to two processers, as a response body to p and as a request body to
        // other.
        p->processPacket(reply(21, {{"tunnel_id", 5}, {"data", base64("mine")}}));
        other->processPacket(reply(20, {{"tunnel_id", 5}, {"data", base64("theirs")}}));
        QVERIFY(waitFor([&] { return rec.posted().size() == 2; }));
        const auto posted = rec.posted();
        QCOMPARE(posted[0].name, kZQDumpResponseReceived);
        // "manager" carries the address of the store of the processer that took the reply, which
        // lets a listener tell two boards apart.
        QCOMPARE(posted[0].userInfo.value("manager").value<void*>(), static_cast<void*>(&p->dumpManager()));
        QCOMPARE(posted[1].name, kZQDumpRequestReceived);
        QCOMPARE(posted[1].userInfo.value("manager").value<void*>(), static_cast<void*>(&other->dumpManager()));
        QCOMPARE(posted[1].userInfo.value("id").toLongLong(), 5);
        // Both notifications are posted on the main thread, even though the bodies were stored
        // from processPacket.
        QVERIFY(posted[0].onMain && posted[1].onMain);
        QCOMPARE(p->dumpManager().dataForRecord(5, false).value_or(QByteArray()), QByteArray("mine"));
        // The response body stays on the response side; the request side of id 5 in p is empty.
        QVERIFY(!p->dumpManager().dataForRecord(5, true));
        QCOMPARE(other->dumpManager().dataForRecord(5, true).value_or(QByteArray()), QByteArray("theirs"));
        drainMain();
    }

    // Body replies that cannot be tied to a connection or read store nothing, but are still
    // announced, with the id as read (0 when there is none).
    void malformedBodyRepliesStoreNothing_data() {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<qint64>("announcedId");
        QTest::addColumn<bool>("logged");
        const QString body = base64("payload");
        QTest::newRow("no id") << QJsonObject{{"data", body}} << qint64(0) << true;
        // A true id is announced as 1, but the reply is still logged and stores nothing.
        QTest::newRow("id of the wrong type") << QJsonObject{{"tunnel_id", true}, {"data", body}} << qint64(1) << true;
        // Its leading digits announce 7, but the text is still refused, logged, and stores
        // nothing.
        QTest::newRow("id text that is no number") << QJsonObject{{"tunnel_id", "7x"}, {"data", body}} << qint64(7) << true;
        QTest::newRow("data of the wrong type") << QJsonObject{{"tunnel_id", 7}, {"data", 12}} << qint64(7) << true;
        QTest::newRow("data after the padding") << QJsonObject{{"tunnel_id", 7}, {"data", "aGk=aGk="}} << qint64(7) << true;
        // These last two rows store nothing without a warning, since an absent or empty body is
        // not an error.
        QTest::newRow("no data: no body, nothing wrong") << QJsonObject{{"tunnel_id", 7}} << qint64(7) << false;
        QTest::newRow("empty body") << QJsonObject{{"tunnel_id", 7}, {"data", ""}} << qint64(7) << false;
    }
    void malformedBodyRepliesStoreNothing() {
        QFETCH(QJsonObject, data);
        QFETCH(qint64, announcedId);
        QFETCH(bool, logged);
        auto p = ZVDataProcesser::create();
        NotificationRecorder rec({kZQDumpRequestReceived});
        // ignoreMessage also fails the row if the warning is never printed, so rows marked logged
        // must produce it.
        if (logged)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Stored no request body from the engine: "));
        p->processPacket(reply(20, data));
        QVERIFY(waitFor([&] { return rec.posted().size() == 1; }));
        QCOMPARE(rec.posted()[0].userInfo.value("id").toLongLong(), announcedId);
        QCOMPARE(p->dumpManager().cache().count(), 0);
    }

    void idAsNumericTextIsAccepted() {
        auto p = ZVDataProcesser::create();
        // The id's leading blank is accepted and it is read as 42.
        p->processPacket(reply(21, {{"tunnel_id", " 42"}, {"data", base64("ok")}}));
        QCOMPARE(p->dumpManager().dataForRecord(42, false).value_or(QByteArray()), QByteArray("ok"));
        drainMain();
    }

    // What getDumpDataOfTunnel asks of the engine and gives its completion, by the connection's
    // state and whether its body is already stored.
    void fetchingByStatus_data() {
        QTest::addColumn<ZVTunnelStatus>("status");
        QTest::addColumn<bool>("stored");
        // request picks the request body (command 20) or the response body (command 21). asked
        // counts commands sent; completed says whether the completion ran before drainMain
        // returned.
        QTest::addColumn<bool>("request");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("completed");
        // A completed connection with its body stored is answered from the store without asking
        // the engine.
        QTest::newRow("completed, stored") << ZVTunnelStatus::Completed << true << true << 0 << true;
        // A completed connection without a stored body asks the engine once and leaves the
        // completion for later.
        QTest::newRow("completed, not stored") << ZVTunnelStatus::Completed << false << true << 1 << false;
        QTest::newRow("completed, response not stored") << ZVTunnelStatus::Completed << false << false << 1 << false;
        // An active or suspended connection is asked for again each time, and the completion runs
        // at once with whatever is stored, which may be nothing.
        QTest::newRow("active, stored") << ZVTunnelStatus::Active << true << false << 1 << true;
        QTest::newRow("active, not stored") << ZVTunnelStatus::Active << false << true << 1 << true;
        QTest::newRow("suspended, stored") << ZVTunnelStatus::Suspend << true << true << 1 << true;
        QTest::newRow("suspended, not stored") << ZVTunnelStatus::Suspend << false << false << 1 << true;
    }
    void fetchingByStatus() {
        QFETCH(ZVTunnelStatus, status);
        QFETCH(bool, stored);
        QFETCH(bool, request);
        QFETCH(int, asked);
        QFETCH(bool, completed);
        auto p = ZVDataProcesser::create();
        auto connection = std::make_shared<FakeConnection>();
        p->connectWith(connection);
        const auto record = tunnelWithStatus(9, status);
        QCOMPARE(record->status(), status);
        if (stored) {
            p->dumpManager().storeRequestData("request body", 9);
            p->dumpManager().storeResponseData("response body", 9);
        }
        int calls = 0;
        std::optional<QByteArray> got;
        p->getDumpDataOfTunnel(*record, request, [&](const auto& data) { ++calls; got = data; });
        QCOMPARE(calls, 0); // never inline
        drainMain();
        QCOMPARE(calls, completed ? 1 : 0);
        const quint64 cmd = request ? 20 : 21;
        QCOMPARE(connection->recorder().count(cmd), asked);
        // Only the side that was asked for is requested.
        QCOMPARE(connection->recorder().count(request ? 21 : 20), 0);
        if (asked)
            QCOMPARE(connection->recorder().sent(cmd)[0].data, (QJsonObject{{"tunnel_id", 9}}));
        if (completed && stored)
            QCOMPARE(got.value_or(QByteArray()), request ? QByteArray("request body") : QByteArray("response body"));
        // Here the completion ran without a body, so it received no value.
        if (completed && !stored)
            QVERIFY(!got);
        p->disconnect();
    }

    void unansweredFetchCompletesThroughTheNotification() {
        auto p = ZVDataProcesser::create();
        auto connection = std::make_shared<FakeConnection>();
        p->connectWith(connection);
        const auto record = tunnelWithStatus(11, ZVTunnelStatus::Completed);
        NotificationRecorder rec({kZQDumpResponseReceived});
        int calls = 0;
        p->getDumpDataOfTunnel(*record, false, [&](const auto&) { ++calls; });
        drainMain();
        QCOMPARE(connection->recorder().count(21), 1);
        // The late answer is stored and announced through kZQDumpResponseReceived, but the earlier
        // completion is not called, so a caller waiting on it must listen for that notification.
        p->processPacket(reply(21, {{"tunnel_id", 11}, {"data", base64("late")}}));
        QVERIFY(waitFor([&] { return rec.posted().size() == 1; }));
        QCOMPARE(rec.posted()[0].userInfo.value("id").toLongLong(), 11);
        QCOMPARE(calls, 0);
        QCOMPARE(p->dumpManager().dataForRecord(11, false).value_or(QByteArray()), QByteArray("late"));
        p->disconnect();
    }
};

ZD_REGISTER_TEST(TstZVBodyStore)
#include "TstZVBodyStore.moc"

#include "ProcesserTestSupport.h"
#include "tests/common/TestMain.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace proctest;

// Chunked snapshots (replies 53 and 55) from an engine that does not stop sending: what is
// gathered stays within bounds. Replies go straight into processPacket() on the main thread.
class TstChunkedSnapshotBounds : public QObject, private DirectProcesser {
    Q_OBJECT

private slots:
    void initTestCase() { useOwnCacheHome(); }
    void init() { createProcesser(); }
    void cleanup() { dropProcesser(); }

    // A snapshot that outgrows the gathering bounds is dropped whole, with a log line; its
    // remaining chunks are not taken for a new snapshot, and the next one applies.
    void oversizedChunkedSnapshotsAreDropped_data() {
        QTest::addColumn<qint64>("cmd");
        // Records per chunk, in order; the last chunk ends the snapshot. Chunks are built as they
        // are sent, so that the table itself stays small.
        QTest::addColumn<QList<qsizetype>>("records");
        // Instead: as many chunks of one frame-sized text as it takes to pass the byte bound.
        QTest::addColumn<bool>("heavy");
        const qsizetype limit = ZVDataProcesser::kSnapshotRecordLimit;
        for (const qint64 cmd : {53, 55}) {
            const char* list = cmd == 53 ? "live" : "UDP";
            QTest::addRow("%s: records past the bound, then the rest", list)
                << cmd << QList<qsizetype>{limit, 1, 2} << false;
            QTest::addRow("%s: the last chunk goes past the bound", list)
                << cmd << QList<qsizetype>{limit - 1, 2} << false;
        }
        QTest::newRow("live: bytes past the bound") << qint64(53) << QList<qsizetype>{} << true;
    }
    void oversizedChunkedSnapshotsAreDropped() {
        QFETCH(qint64, cmd);
        QFETCH(QList<qsizetype>, records);
        QFETCH(bool, heavy);
        const auto element = [&](qint64 id) -> QJsonValue { return cmd == 53 ? tunnel(id) : udpFlow(id); };
        const auto ids = [&] {
            QList<qint64> list = cmd == 53 ? idsOf(p->currentTunnelInfos()) : idsOf(p->udpTunnelInfos());
            std::sort(list.begin(), list.end());
            return list;
        };
        const auto chunk = [&](qint64 firstId, qsizetype count, bool first, bool more) {
            QJsonArray array;
            for (qsizetype i = 0; i < count; ++i)
                array.append(element(firstId + i));
            QJsonObject data{{"tunnels", array}, {"has_more", more}};
            if (first)
                data.insert("reset", true);
            return reply(cmd, data);
        };
        p->processPacket(chunk(500, 1, true, false));
        QCOMPARE(ids(), QList<qint64>{500});

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Dropped a chunked (live|UDP) snapshot of more than")));
        if (heavy) {
            // Few records, but each as long as a frame allows.
            const QString text(3 * 1024 * 1024, QLatin1Char('x'));
            for (qsizetype bytes = 0; bytes <= ZVDataProcesser::kSnapshotByteLimit; bytes += text.size())
                p->processPacket(reply(cmd, {{"reset", bytes == 0}, {"tunnels", QJsonArray{text}}, {"has_more", true}}));
            p->processPacket(chunk(20001, 1, false, false));
        } else {
            qint64 next = 1;
            for (qsizetype i = 0; i < records.size(); ++i) {
                p->processPacket(chunk(next, records[i], i == 0, i + 1 < records.size()));
                next += records[i];
            }
        }
        QCOMPARE(ids(), QList<qint64>{500});
        // A chunk without "reset" after the dropped snapshot ended starts the next one.
        p->processPacket(chunk(600, 1, false, true));
        p->processPacket(chunk(601, 1, false, false));
        QCOMPARE(ids(), (QList<qint64>{600, 601}));
        p->processPacket(chunk(700, 1, true, false));
        QCOMPARE(ids(), QList<qint64>{700});
    }
};

ZD_REGISTER_TEST(TstChunkedSnapshotBounds)
#include "TstChunkedSnapshotBounds.moc"

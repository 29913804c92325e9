// The loader end to end: the real processer and client against the simulated engine, which
// records a body of every kind for each connection and refuses those over its limit.

#include "HarValidator.h"
#include "TestMain.h"
#include "tests/engine/processer/LiveRig.h"

#include "engine/decoded/ZVDecoderClient.h"
#include "engine/export/ZVCapturedBodyLoader.h"
#include "engine/export/ZVHARExporter.h"
#include "engine/processer/ZVDataManager.h"
#include "tools/enginesim/live/SimBodies.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace proctest;
using zd::enginesim::LiveEngineConfig;
using zd::enginesim::SimBodies;
using zd::enginesim::SimBodyKind;

class TstCapturedBodyLoaderLive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        ZVDecoderClient::setServiceName(ZVDecoderClient::defaultServiceName());
        ZVDecoderClient::setServiceDirectory(QString());
        ZVDecoderClient::setTimeout(60);
    }

    void bodiesOfEveryKindForAHarExport() {
        const QString boardId = QStringLiteral("LOADER-LIVE");
        LiveRig rig;
        LiveEngineConfig config;
        config.initialHistory = 150;
        config.openTarget = 3;
        config.seed = 9;  // 149 (large) has a recorded response and no request body, 99 (refused) both bodies
        QVERIFY(rig.startEngine(config));
        rig.p = ZVDataManager::bindProcesserId(boardId);
        rig.p->setUpdatesPaused(true);
        QVERIFY(rig.connectProcesser());
        rig.p->reloadRecentRecord();
        QVERIFY(waitFor([&] { return rig.p->recentTunnelInfos().size() == 100; }));
        // ids 51 to 150: every turn of kinds, a large one (149) and one over the engine's limit (99).
        const QList<ZVTunnelInfoPtr> chosen = rig.p->recentTunnelInfos();

        const auto loader = ZVCapturedBodyLoader::initWithProcesserId(boardId);
        loader->setMaximumBodyLength(ZVHARExporter::maximumBodyLength());
        loader->setMaximumTotalLength(ZVHARExporter::maximumTotalBodyLength());
        std::optional<ZVCapturedBodies> result;
        quint64 progressCalls = 0;
        const quint64 jobs = loader->loadBodiesOfTunnels(
            chosen, true, true, [&](quint64, quint64) { ++progressCalls; },
            [&](const ZVCapturedBodies& bodies) { result = bodies; });
        QVERIFY(waitFor([&] { return result.has_value(); }, 60000));
        QCOMPARE(progressCalls, jobs);
        QCOMPARE(loader->misses(), quint64(0));

        int kept = 0, leftOut = 0;
        QSet<int> kinds;
        quint64 jobsExpected = 0;
        for (const ZVTunnelInfoPtr& t : chosen) {
            if (t->requestHeaderBlock().isNull())
                continue;
            for (const bool request : {true, false}) {
                const bool recorded = request ? t->hasSend() : t->hasReceive();
                jobsExpected += recorded ? 1 : 0;
                const std::optional<ZVCapturedBody> got = result->value(t->id_()).member(request);
                const QByteArray body = SimBodies::body(t->id_(), request);
                const QString where = QStringLiteral("%1 %2").arg(t->id_()).arg(request ? "request" : "response");
                // An HTTPS connection the engine did not decrypt gives TLS bytes, no body to keep.
                const bool encrypted = t->type() == ZVTunnelType::HTTPS && !t->isMitMIntercepted();
                if (!recorded || encrypted || body.isEmpty() || SimBodies::kindOf(t->id_()) == SimBodyKind::TooLarge) {
                    QVERIFY2(!got, qPrintable(where));
                } else if (quint64(body.size()) > ZVHARExporter::maximumBodyLength()) {
                    QVERIFY2(got && got->isLeftOut(), qPrintable(where));
                    QCOMPARE(got->length(), quint64(body.size()));
                    ++leftOut;
                } else {
                    QVERIFY2(got, qPrintable(where));
                    QCOMPARE(got->bytes(), body);
                    kinds.insert(int(SimBodies::kindOf(t->id_())));
                    ++kept;
                }
            }
        }
        QCOMPARE(jobs, jobsExpected);
        const QString counts = QStringLiteral("kept %1, left out %2, jobs %3").arg(kept).arg(leftOut).arg(jobs);
        QVERIFY2(kinds.size() == 6 && leftOut == 1, qPrintable(counts));
        QVERIFY(!result->contains(99));

        // The export carries what was kept and notes what was left out.
        const QJsonArray entries = ZVHARExporter::harFromTunnelInfos(chosen, *result).value("log")["entries"].toArray();
        bool noted = false;
        for (const QJsonValue& entry : entries)
            noted = noted || entry["comment"].toString().contains(QLatin1String("exceeds the 524288 byte per-entry limit"));
        QVERIFY(noted);
        ZVDataManager::removeId(boardId);

        // The file of this traffic passes the outside validator, where one is installed.
        QTemporaryDir dir;
        const QString path = dir.filePath("session.har");
        QVERIFY(ZVHARExporter::exportTunnels(chosen, *result, path).isNull());
        QString problem;
        if (!zd::test::validateHar(path, &problem))
            QSKIP("node or the har-validator package is not installed (scripts/setup installs them)");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

ZD_REGISTER_TEST(TstCapturedBodyLoaderLive)
#include "TstCapturedBodyLoaderLive.moc"

// HAR of a fixed set of simulated connections: compared with a golden file, checked by an outside
// HAR 1.2 validator when one is installed, and read back by an independent JSON reader to show
// that every kept body comes back byte for byte.

#include "ExportFixtures.h"
#include "HarValidator.h"
#include "TestMain.h"

#include "engine/export/ZVHARExporter.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using zd::enginesim::ClientKind;
using zd::enginesim::TrafficGenerator;
using zd::enginesim::TunnelShape;

namespace {

// The golden file sits in a directory fixed at build time through ZD_EXPORT_GOLDEN_DIR.
const QString kGolden = QStringLiteral(ZD_EXPORT_GOLDEN_DIR "/simulator.har");

QList<ZVTunnelInfoPtr> simulatorTunnels() {
    // A fixed seed and start time make the generated records identical on every run, which the
    // golden comparison relies on.
    TrafficGenerator generator(2026, zd::test::kEngineStart);
    QList<TunnelShape> shapes;
    for (int type : {1, 2, 3, 4}) {
        TunnelShape shape;
        shape.type = type;
        shapes.append(shape);
    }
    TunnelShape mitm;
    mitm.type = 2;
    mitm.mitm = true;
    TunnelShape modified;
    modified.modified = true;
    modified.rewriteHits = 2;
    TunnelShape absolute;
    absolute.absoluteTarget = true;
    absolute.client = ClientKind::RemoteIPv6;
    TunnelShape remote;
    remote.client = ClientKind::Remote;
    remote.closeReason = 4;
    // Adds four variants to the plain types 1 to 4: mitm, modified with rewrite hits, absolute
    // target from a remote IPv6 client, and a remote client with a close reason.
    shapes += {mitm, modified, absolute, remote};
    QList<ZVTunnelInfoPtr> tunnels;
    // Two rounds of eight shapes give 16 records, so the four-case body cycle runs four times.
    for (int round = 0; round < 2; ++round) {
        for (const TunnelShape& shape : shapes) {
            const QJsonObject object = generator.tunnel(shape);
            // Each object goes through compact JSON text and initWithJSONString, so the records
            // are built by the parser rather than by hand.
            tunnels.append(ZVTunnelInfo::initWithJSONString(QJsonDocument(object).toJson(QJsonDocument::Compact),
                                                            generator.serviceStartTime()));
        }
    }
    return tunnels;
}

// Every kind of body the loader hands over: text, text with a byte-order mark, escapes, NULs and
// line separators, binary with NULs, and lengths left out by either limit.
ZVCapturedBodies simulatorBodies(const QList<ZVTunnelInfoPtr>& tunnels) {
    ZVCapturedBodies bodies;
    int i = 0;
    for (const ZVTunnelInfoPtr& info : tunnels) {
        ZVCapturedBodyPair pair;
        // Bodies rotate by position. With eight shapes per round, each shape meets the same case
        // in both rounds.
        switch (i++ % 4) {
        case 0:
            pair.response = QByteArray(R"({"id":1,"name":"caf\u00e9","list":[1,2,3]})");
            break;
        case 1:
            pair.request = QByteArray("a=1&b=%20two&c=\xc3\xa9");
            pair.response = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff", 17);
            break;
        case 2:
            pair.request = QByteArray("\xef\xbb\xbf<x>\"quoted\" \\ \t</x>\n");
            // 600000 is over the per-entry limit while the 1000 below is not, so both kinds of
            // omission note appear.
            pair.response = quint64(600000);
            break;
        default:
            pair.request = quint64(1000);
            // The first part has an explicit length of 9 so its NUL bytes are kept rather than
            // ending the string.
            pair.response = QByteArray("NUL\0text ", 9)
                + QByteArray("line\u2028sep \x01\x1f ctrl \xe2\x80\xa8 \xf0\x9f\x98\x80 end\n");
            break;
        }
        bodies.insert(info->id_(), pair);
    }
    return bodies;
}

// A file that cannot be opened reads as empty, so a missing golden file fails the comparison
// instead of stopping the run.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstHARGolden : public QObject {
    Q_OBJECT

private slots:
    void matchesGoldenFileInAnyLocale_data();
    void matchesGoldenFileInAnyLocale();
    void validatorAcceptsItAndBodiesRoundTrip();
};

void TstHARGolden::matchesGoldenFileInAnyLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("C, UTC") << "C" << QByteArray("UTC");
    QTest::newRow("German, Kolkata") << "de_DE" << QByteArray("Asia/Kolkata");
    QTest::newRow("Arabic, Los Angeles") << "ar_EG" << QByteArray("America/Los_Angeles");
}

void TstHARGolden::matchesGoldenFileInAnyLocale() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, zone);
    const QLocale oldLocale;
    // TZ is saved so the process environment can be put back afterwards.
    const QByteArray oldZone = qgetenv("TZ");
    QLocale::setDefault(QLocale(locale));
    qputenv("TZ", zone);
    // tzset makes the C library reread TZ; without it the new zone would not take effect.
    tzset();
    const QList<ZVTunnelInfoPtr> tunnels = simulatorTunnels();
    QTemporaryDir dir;
    const QString path = dir.filePath("export.har");
    const zd::Error error = ZVHARExporter::exportTunnels(tunnels, simulatorBodies(tunnels), path);
    // Locale and zone are restored before any check, so a failing row cannot leak them into later
    // tests.
    QLocale::setDefault(oldLocale);
    if (oldZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    tzset();
    QVERIFY2(error.isNull(), qPrintable(error.localizedDescription));
    const QByteArray written = readAll(path);
    // Setting ZD_UPDATE_GOLDEN rewrites the golden file from this run, after which the comparison
    // passes trivially.
    if (qEnvironmentVariableIsSet("ZD_UPDATE_GOLDEN")) {
        QFile golden(kGolden);
        QVERIFY(golden.open(QIODevice::WriteOnly));
        golden.write(written);
    }
    // Byte-for-byte equality, so any locale or zone leaking into numbers or dates fails the row.
    QCOMPARE(written, readAll(kGolden));
}

void TstHARGolden::validatorAcceptsItAndBodiesRoundTrip() {
    const QList<ZVTunnelInfoPtr> tunnels = simulatorTunnels();
    const ZVCapturedBodies bodies = simulatorBodies(tunnels);
    QTemporaryDir dir;
    const QString path = dir.filePath("export.har");
    QVERIFY(ZVHARExporter::exportTunnels(tunnels, bodies, path).isNull());
    QString problem;
    // Returns nullopt when the validator cannot run; otherwise returns its output, with any
    // complaint written to problem.
    const std::optional<QByteArray> output = zd::test::validateHar(path, &problem);
    if (!output)
        QSKIP("node or the har-validator package is not installed (scripts/setup installs them)");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The output is read as an array of objects, each naming its connection and holding base64 of
    // the request and response bodies it read back.
    const QJsonArray entries = QJsonDocument::fromJson(*output).array();
    int checked = 0;
    for (const ZVTunnelInfoPtr& info : tunnels) {
        // Records without a request header block have no entry, so they are skipped.
        if (info->requestHeaderBlock().isNull())
            continue;
        QJsonObject read;
        for (const QJsonValue& entry : entries)
            if (entry["connection"].toString() == QString::number(info->id_()))
                read = entry.toObject();
        QVERIFY2(!read.isEmpty(), "every record with a request has its entry");
        const ZVCapturedBodyPair pair = bodies.value(info->id_());
        for (bool request : {true, false}) {
            const QString key = request ? "request" : "response";
            // A left-out or absent body gives null here, and the reader's output must then lack
            // that side.
            const QByteArray* kept = zv_capturedBytes(pair.member(request));
            if (!kept) {
                QVERIFY2(!read.contains(key), qPrintable(key));
                continue;
            }
            QCOMPARE(QByteArray::fromBase64(read[key].toString().toLatin1()), *kept);
            ++checked;
        }
    }
    // The total of bodies checked shows that none was silently dropped.
    QCOMPARE(checked, 16);
}

ZD_REGISTER_TEST(TstHARGolden)
#include "TstHARGolden.moc"

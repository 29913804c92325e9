#include "RecordCompare.h"
#include "TestMain.h"

#include "engine/model/ZVTunnelInfo.h"
#include "tools/enginesim/traffic/TrafficGenerator.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// A connection record read in one pass from an element's text against the same element read
// through the tree, beyond the model tests' own records (which their fixtures compare too).
class TstTunnelOnePass : public QObject {
    Q_OBJECT

private slots:
    void fuzzSeedsReadAlike();
    void generatedTrafficReadsAlike_data();
    void generatedTrafficReadsAlike();
    void lenientValuesReadAlike_data();
    void lenientValuesReadAlike();
};

namespace {

constexpr double kInitTime = 1.7e9;

// The element read both ways; the one-pass record also gives the tree's compact text.
void expectAlike(const QByteArray& element) {
    const QJsonDocument document = QJsonDocument::fromJson(element);
    QVERIFY(document.isObject());
    const ZVTunnelInfoPtr tree = ZVTunnelInfo::initWithJSONObject(document.object(), kInitTime);
    const ZVTunnelInfoPtr onePass = ZVTunnelInfo::initWithJSONElement(element, kInitTime);
    QVERIFY(onePass);
    QCOMPARE(zd::test::tunnelDifference(*tree, *onePass), QByteArray());
    QCOMPARE(onePass->rawData(), tree->rawData());
    QCOMPARE(onePass->sourceJson(), element);
}

} // namespace

void TstTunnelOnePass::fuzzSeedsReadAlike() {
    const QDir corpus(QStringLiteral(ZD_RECORD_CORPUS));
    const QStringList seeds = corpus.entryList(QDir::Files);
    QVERIFY(!seeds.isEmpty());
    for (const QString& seed : seeds) {
        QFile file(corpus.filePath(seed));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first byte chooses the fuzzed record; every seed's text is an object all the same.
        expectAlike(file.readAll().mid(1));
        if (QTest::currentTestFailed())
            qWarning("seed %s", qPrintable(seed));
    }
}

void TstTunnelOnePass::generatedTrafficReadsAlike_data() {
    QTest::addColumn<bool>("numericText");
    QTest::newRow("numbers") << false;
    QTest::newRow("numbers as text") << true;
}

void TstTunnelOnePass::generatedTrafficReadsAlike() {
    QFETCH(bool, numericText);
    zd::enginesim::TrafficGenerator generator(36, kInitTime);
    generator.setNumericText(numericText);
    const QJsonArray tunnels = generator.tunnels(400);
    for (const QJsonValue& tunnel : tunnels) {
        expectAlike(QJsonDocument(tunnel.toObject()).toJson(QJsonDocument::Compact));
        if (QTest::currentTestFailed())
            return;
    }
}

void TstTunnelOnePass::lenientValuesReadAlike_data() {
    QTest::addColumn<QByteArray>("element");
    QTest::newRow("integers beyond 64 bits and fractions")
        << QByteArray(R"({"id":18446744073709551615,"endId":-9.5e30,"rx":12.9,"tx":-3.5,"port":"  +443x"})");
    QTest::newRow("seconds as text, booleans and null")
        << QByteArray(R"({"t_start":" 12.5","t_end":true,"t_close":null,"t_dns_resolved":"inf","t_rule_found":"-0"})");
    QTest::newRow("booleans of every kind")
        << QByteArray(R"({"headerModified":"yes","responseModified":2,"SSLHeaderModified":"00","hasSend":"-1","hasReceive":[],"bodyModified":0.0001})");
    QTest::newRow("texts of other types are absent, empty ones present")
        << QByteArray(R"({"host":"","processName":7,"fromHost":{"a":1},"SSLHost":null,"chainPath":"","dnsSource":"fake"})");
    QTest::newRow("a key given twice counts with its last value")
        << QByteArray(R"({"id":1,"host":"a.example","id":2,"host":"b.example","rewriteHits":[{"kind":"mock"}],"rewriteHits":7})");
    // The header texts are read again from the element when asked for, by the same rule.
    QTest::newRow("a header text given twice counts with its last value")
        << QByteArray(R"({"headerString":"GET /a HTTP/1.1","responseHeader":1,"headerString":7,"responseHeader":"HTTP/1.1 200 OK","SSLHeaderString":"x","SSLHeaderString":"PUT /b HTTP/1.1"})");
    QTest::newRow("escaped keys and texts")
        << QByteArray(R"({"\u0069d":5,"headerString":"GET /\u00e9?q=\ud83d\ude00 HTTP/1.1\r\nHost: x","h\u006fst":"\u0000x"})");
    QTest::newRow("rule hits: objects kept, others dropped, count as text ignored")
        << QByteArray(R"({"rewriteHits":[{"kind":"mock","rule":{"n":[1,2.5,null]}},3,"x",{"kind":"header"}],"rewriteHitCount":"9"})");
    // U+FEFF written as an escape is the first character of a text, not a mark to drop.
    QTest::newRow("texts that begin with U+FEFF")
        << QByteArray(R"({"host":"\ufeffx","processName":"\ufeffcurl","fromHost":"\ufeff","headerString":"\ufeffGET / HTTP/1.1\r\nHost: x","responseCode":"\ufeff200"})");
    QTest::newRow("rule hits whose kind or key begins with U+FEFF")
        << QByteArray(R"({"rewriteHits":[{"kind":"\ufeffmock"},{"\ufeffkind":"mock","rule":"\ufeffr"}]})");
    QTest::newRow("rule hit count above the list")
        << QByteArray(R"({"type":2,"rewriteHits":[],"rewriteHitCount":4.7,"SSLResponseCode":"204 No Content","responseCode":"500"})");
}

void TstTunnelOnePass::lenientValuesReadAlike() {
    QFETCH(QByteArray, element);
    expectAlike(element);
}

ZD_REGISTER_TEST(TstTunnelOnePass)
#include "TstTunnelOnePass.moc"

/*
 * Tests the decoder service object directly, with no child process and no pipe. Fixture wires
 * together a counters object, a watchdog whose one-hour deadline never passes within a test, and a
 * decode step. That decode step records each call, with its length, response flag, content type
 * and the started count at that moment, and returns the first 8 bytes as a binary body.
 * decodeMessage is called directly for the size limit. handle() is fed CBOR payloads, or null for
 * an oversized frame, and its reply is read back with decodeReply.
 */
#include "TestMain.h"

#include "bodydecoder/service/ZVDecoderService.h"
#include "engine/decoded/ZVBodyDecoderInterface.h"

#include <QCborMap>
#include <QTest>

#include <vector>

using namespace std::chrono_literals;

namespace {

// The service object with a recording decode step; its watchdog never fires within a test.
struct Fixture {
    // Declared before watchdog and service because members are built in declaration order, and
    // both of them take counters by reference.
    ZVDecoderServiceCounters counters;
    ZVDecoderWatchdog watchdog{counters, 1h, [](std::uint64_t) {}};
    struct Call {
        qsizetype length;
        bool response;
        std::optional<QString> contentType;
        std::uint64_t startedDuring;
    };
    std::vector<Call> calls;
    ZVDecoderService service{
        [this](const QByteArray& message, bool response, const std::optional<QString>& type) {
            // Recording started() during the call shows whether the request number was taken
            // before the decode ran.
            calls.push_back({message.size(), response, type, counters.started()});
            ZVDecodedBody body;
            // left(8) returns the whole message when it is shorter, so "abc" comes back unchanged,
            // which requestsOverThePipe relies on.
            body.setBody(message.left(8));
            body.setKind(ZVDecodedBodyKindBinary);
            return body;
        },
        counters, watchdog};
};

// Builds request maps that encodeRequest would not produce, such as fields of the wrong type.
QByteArray requestPayload(const QCborMap& map)
{
    return map.toCborValue().toCbor();
}

} // namespace

class TstDecoderService : public QObject {
    Q_OBJECT
private slots:
    void sizeLimit_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("empty") << qsizetype(0) << true;
        // 4'194'304 is 4 × 1024 × 1024 bytes. It is still decoded, so the limit is inclusive, and
        // 4'194'305 is the first length refused.
        QTest::newRow("exactly the limit") << qsizetype(4'194'304) << true;
        QTest::newRow("one byte over") << qsizetype(4'194'305) << false;
    }

    void sizeLimit()
    {
        QFETCH(qsizetype, length);
        QFETCH(bool, decoded);
        Fixture f;
        int replies = 0;
        // Stays empty for a refused message, since the callback then receives no body.
        std::optional<ZVDecodedBody> replied;
        f.service.decodeMessage(QByteArray(length, 'm'), true, std::nullopt,
                                [&](std::optional<ZVDecodedBody> body) {
                                    ++replies;
                                    replied = std::move(body);
                                });
        QCOMPARE(replies, 1); // once, before the call returns
        QCOMPARE(replied.has_value(), decoded);
        // A refused message takes no request number; a decoded one takes number 1 and is
        // marked finished, so its watchdog would find it done.
        QCOMPARE(f.counters.started(), decoded ? 1u : 0u);
        QCOMPARE(f.counters.finishedMark(), decoded ? 1u : 0u);
        QCOMPARE(f.calls.size(), size_t(decoded ? 1 : 0));
        if (decoded)
            QCOMPARE(f.calls[0].startedDuring, 1u); // numbered before the decode ran
    }

    void requestsOverThePipe_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<bool>("response");
        QTest::addColumn<std::optional<QString>>("contentType");

        QTest::newRow("typed response")
            << ZVBodyDecoderInterface::encodeRequest({"abc", true, QStringLiteral("text/plain")})
            << true << true << std::optional<QString>(QStringLiteral("text/plain"));
        QTest::newRow("untyped request")
            << ZVBodyDecoderInterface::encodeRequest({"abc", false, std::nullopt}) << true << false
            << std::optional<QString>();
        // A content type that is no string counts as absent; the decode still runs.
        QTest::newRow("content type not a string")
            << requestPayload({{QStringLiteral("message"), QByteArray("abc")},
                               {QStringLiteral("response"), true},
                               {QStringLiteral("contentType"), 42}})
            << true << true << std::optional<QString>();
        // A message that is not data is answered with nothing.
        QTest::newRow("message not data")
            << requestPayload({{QStringLiteral("message"), QStringLiteral("abc")}}) << false
            << false << std::optional<QString>();
        // Two bytes that do not decode as a request map, so the decode step must not run.
        QTest::newRow("not CBOR") << QByteArray("\xff\xff", 2) << false << false
                                  << std::optional<QString>();
    }

    void requestsOverThePipe()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, decoded);
        QFETCH(bool, response);
        QFETCH(std::optional<QString>, contentType);
        Fixture f;
        // handle() takes a pointer, where null means an oversized frame. decodeReply gives no
        // value when the service answered with nothing.
        const auto reply = ZVBodyDecoderInterface::decodeReply(f.service.handle(&payload));
        QCOMPARE(reply.has_value(), decoded);
        QCOMPARE(f.calls.size(), size_t(decoded ? 1 : 0));
        QCOMPARE(f.counters.started(), decoded ? 1u : 0u);
        if (decoded) {
            // The fixture echoes message.left(8), so this also checks that the message field
            // reached the decode step intact.
            QCOMPARE(reply->body(), QByteArray("abc"));
            QCOMPARE(f.calls[0].response, response);
            QCOMPARE(f.calls[0].contentType, contentType);
        }
    }

    void oversizedFrameIsAnsweredWithNothing()
    {
        Fixture f;
        // Null stands for a frame the pipe server found over its maximum: the service answers with
        // nothing, never decodes and takes no request number.
        QVERIFY(!ZVBodyDecoderInterface::decodeReply(f.service.handle(nullptr)));
        QVERIFY(f.calls.empty());
        QCOMPARE(f.counters.started(), 0u);
    }
};

ZD_REGISTER_TEST(TstDecoderService)
#include "TstDecoderService.moc"

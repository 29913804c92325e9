/*
 * Tests the shared decoder client against real builds of the out-of-process decoder service and
 * against scripts written into temporary folders. init resets the client before every test to the
 * test build, a five-second time-out and the default name. Tests then change the directory, name
 * or time-out, and read the client's launch and ending counts and per-key failure counts to see
 * whether a child was started, ended or skipped. Going by the expected replies, the test build
 * answers with direction, content type or "-", and byte count, and acts on "hang", "crash" and
 * "sleep:N". Completions are checked to run exactly once, after the send call returns, on the main
 * thread.
 */
#include "DecoderClientSupport.h"
#include "ScriptProgram.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <thread>

using namespace decodertest;

class TstDecoderClient : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so a directory, name or time-out changed by one test does
    // not carry into the next.
    void init() { resetClient(); }

    void serviceNameComesFromTheApplicationIdentifier()
    {
        // The default name is compared with a fixed reverse-domain string that ends in
        // BodyDecoder.
        QCOMPARE(ZVDecoderClient::defaultServiceName(),
                 QStringLiteral("com.marvok.zeltodashboard.BodyDecoder"));
    }

    void bodyRoundTripThroughTheService()
    {
        // Uses the shipped service rather than the test build, so real decoding runs. The JSON
        // kind and pretty form checked below come from the real decoder.
        useShippedService();
        const QByteArray message = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                   "Content-Length: 13\r\n\r\n{\"b\":1,\"a\":2}";
        const auto outcome = send(message, uniqueKey(), true, QStringLiteral("application/json"));
        // Zero right after send shows the completion is posted for later, not run inside
        // decodeMessage.
        QCOMPARE(outcome->calls, 0); // never inside the call
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 10000);
        QVERIFY(outcome->onMainThread);
        QVERIFY2(outcome->error.isNull(), qPrintable(outcome->error.localizedDescription));
        QVERIFY(outcome->body);
        QVERIFY(outcome->body->isHTTPMessage());
        QCOMPARE(outcome->body->body(), QByteArray("{\"b\":1,\"a\":2}"));
        QCOMPARE(outcome->body->kind(), ZVDecodedBodyKindJSON);
        QVERIFY(outcome->body->prettyJSON().has_value());
        // The body lists key b before a, yet the pretty form must put a first, so the printer
        // reorders keys rather than copying them.
        QVERIFY(outcome->body->prettyJSON()->indexOf(QLatin1String("\"a\""))
                < outcome->body->prettyJSON()->indexOf(QLatin1String("\"b\"")));
    }

    void shippedServiceDecodes_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("response");
        QTest::addColumn<QString>("contentType"); // empty: none given
        QTest::addColumn<qint64>("kind");
        QTest::addColumn<qint64>("bodySize");
        QTest::addColumn<QSize>("sourceSize"); // of an image body
        QTest::addColumn<QString>("directory");
        // Each message through each build of the service.
        const auto row = [](const char* name, const QByteArray& message, bool response,
                            const QString& contentType, qint64 kind, qint64 bodySize,
                            const QSize& sourceSize) {
            // Adds one row per service build, named after the message and the build, carrying that
            // build's shipped folder. The sanitizer build appears only when address sanitizer is
            // on.
            for (const ServiceBuild& build : serviceBuilds())
                QTest::addRow("%s, %s", name, build.name) << message << response << contentType
                                                          << kind << bodySize << sourceSize
                                                          << build.shipped;
        };

        // Encodes a solid, opaque ARGB image of the given size into the given format with QImage,
        // so the rows need no fixture files.
        auto encoded = [](const QSize& size, const char* format) {
            QImage image(size, QImage::Format_ARGB32);
            image.fill(QColor(20, 120, 200, 255));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format);
            return bytes;
        };
        // Large enough that scaling it down spreads over the thread pool inside the sandbox.
        const QByteArray png = encoded(QSize(3000, 2000), "PNG");
        // Content-Length equals the PNG's size, so the extracted body must be exactly the encoded
        // image, png.size() bytes.
        row("PNG response",
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                + QByteArray::number(png.size()) + "\r\n\r\n" + png,
            true, QString(), ZVDecodedBodyKindImage, png.size(), QSize(3000, 2000));
        const QByteArray jpeg = encoded(QSize(640, 480), "JPEG");
        row("bare JPEG", jpeg, true, QString(), ZVDecodedBodyKindImage, jpeg.size(),
            QSize(640, 480));
        // A 7-byte form body with two fields. The test checks that formFields holds two entries.
        row("form request",
            "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 7\r\n\r\na=1&b=2",
            false, QStringLiteral("application/x-www-form-urlencoded"), ZVDecodedBodyKindForm, 7,
            QSize());
        // Chunks of 5 and 6 bytes give an 11-byte body once de-chunked.
        row("chunked text",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
            true, QString(), ZVDecodedBodyKindText, 11, QSize());
        // The longest message the service takes, decoded by the real decoder.
        row("exactly the size limit", QByteArray(4'194'304, 'a'), true, QString(),
            ZVDecodedBodyKindText, 4'194'304, QSize());
    }

    void shippedServiceDecodes()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, response);
        QFETCH(QString, contentType);
        QFETCH(qint64, kind);
        QFETCH(qint64, bodySize);
        QFETCH(QSize, sourceSize);
        QFETCH(QString, directory);
        // Points the client at the folder named in the row, so each build's real decoder is
        // exercised in turn.
        ZVDecoderClient::setServiceDirectory(directory);
        allowSlowDecode();
        // An empty contentType column sends no content type at all, rather than an empty string.
        const auto outcome = send(message, uniqueKey(), response,
                                  contentType.isEmpty() ? std::nullopt
                                                        : std::optional<QString>(contentType));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 20000);
        QVERIFY2(outcome->error.isNull(), qPrintable(outcome->error.localizedDescription));
        QVERIFY(outcome->body);
        QCOMPARE(qint64(outcome->body->kind()), kind);
        QCOMPARE(qint64(outcome->body->body().size()), bodySize);
        // Only image rows carry a valid size. The other rows pass QSize(), whose isValid() is
        // false.
        if (sourceSize.isValid()) {
            QVERIFY(outcome->body->image());
            QCOMPARE(outcome->body->image()->sourceWidth(), qint64(sourceSize.width()));
            QCOMPARE(outcome->body->image()->sourceHeight(), qint64(sourceSize.height()));
            QVERIFY(!outcome->body->image()->pixels().isEmpty());
        }
        // value_or turns a missing field list into an empty one, so the count fails as a
        // comparison rather than through an empty optional.
        if (kind == ZVDecodedBodyKindForm)
            QCOMPARE(outcome->body->formFields().value_or(QList<ZVDecodedBody::FormField>()).size(), 2);
    }

    void argumentsReachTheService_data()
    {
        QTest::addColumn<bool>("response");
        QTest::addColumn<std::optional<QString>>("contentType");
        QTest::addColumn<QString>("expected");
        QTest::newRow("response, typed")
            << true << std::optional<QString>(QStringLiteral("text/plain")) << "response text/plain 5";
        QTest::newRow("request, untyped") << false << std::optional<QString>() << "request - 5";
    }

    void argumentsReachTheService()
    {
        QFETCH(bool, response);
        QFETCH(std::optional<QString>, contentType);
        QFETCH(QString, expected);
        const auto outcome = send("hello", std::nullopt, response, contentType);
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 10000);
        QVERIFY(outcome->onMainThread);
        QVERIFY(outcome->body);
        QCOMPARE(outcome->body->text(), std::optional<QString>(expected));
    }

    void sizeLimit()
    {
        // Exactly the limit crosses the pipe and is decoded.
        allowSlowDecode();
        // 4,194,304 bytes is the largest message accepted. A reply echoing 4194304 shows every
        // byte reached the service.
        const QByteArray largest(4'194'304, 'a');
        const auto decoded = send(largest);
        QTRY_COMPARE_WITH_TIMEOUT(decoded->calls, 1, 20000);
        QVERIFY2(decoded->error.isNull(), qPrintable(decoded->error.localizedDescription));
        QVERIFY(decoded->body);
        QVERIFY(decoded->body->body() == largest);
        QCOMPARE(decoded->body->text(), std::optional<QString>(QStringLiteral("response - 4194304")));

        // One byte more is refused by the client itself, without starting or sending anything.
        // Naming another folder and back drops the child, so a start would show in the count.
        ZVDecoderClient::setServiceDirectory(QStringLiteral("/nonexistent"));
        useTestService();
        // Read after the child was dropped, so any start made for the refused request would raise
        // it.
        const auto launches = stats().launches;
        const auto refused = send(QByteArray(4'194'305, 'a'), uniqueKey());
        // Even a refusal decided before sending completes later, not inside the call.
        QCOMPARE(refused->calls, 0);
        QTRY_COMPARE(refused->calls, 1);
        QCOMPARE(errorCode(refused), qint64(ZVDecoderClient::TooLarge));
        QCOMPARE(refused->error.domain, QStringLiteral("ZVDecoderErrorDomain"));
        QCOMPARE(refused->error.localizedDescription, QStringLiteral("too large to decode"));
        QCOMPARE(stats().launches, launches);
    }

    void contentTypeHasItsOwnLimit_data()
    {
        QTest::addColumn<qsizetype>("typeLength");
        QTest::addColumn<bool>("decoded");
        // The content type has its own limit, separate from the message limit: 4096 characters
        // beside a full 4 MiB message still decode.
        QTest::newRow("longest content type") << qsizetype(4096) << true;
        QTest::newRow("one byte longer") << qsizetype(4097) << false;
    }

    void contentTypeHasItsOwnLimit()
    {
        // The longest message, with a content type beside it that must not count against it.
        QFETCH(qsizetype, typeLength);
        QFETCH(bool, decoded);
        const QString type(typeLength, QLatin1Char('t'));
        const QString key = uniqueKey();
        allowSlowDecode();
        const auto outcome = send(QByteArray(4'194'304, 'a'), key, true, type);
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 20000);
        QCOMPARE(outcome->body.has_value(), decoded);
        if (decoded) {
            QCOMPARE(outcome->body->text(),
                     std::optional<QString>(QStringLiteral("response %1 4194304").arg(type)));
        } else {
            // An invalid request: the service answers it with nothing.
            QCOMPARE(errorCode(outcome), qint64(ZVDecoderClient::ServiceFailed));
            // The invalid request counts as one failure against its key.
            QCOMPARE(ZVDecoderClient::sharedClient().failureCount(key), 1);
        }
    }

    void noService_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<bool>("emptyFolder");
        // An empty temporary folder holds no executable under the default name.
        QTest::newRow("no executable installed")
            << std::optional<QString>(ZVDecoderClient::defaultServiceName()) << true;
        QTest::newRow("name absent") << std::optional<QString>() << false;
        QTest::newRow("name empty") << std::optional<QString>(QString()) << false;
        QTest::newRow("another service")
            << std::optional<QString>(QStringLiteral("org.example.Other")) << false;
        // The test expects NoService even when the name is the full path to the test build.
        QTest::newRow("a path as name")
            << std::optional<QString>(QStringLiteral(ZD_TEST_DECODER_SERVICE_DIR "/BodyDecoder"))
            << false;
    }

    void noService()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(bool, emptyFolder);
        QTemporaryDir folder;
        if (emptyFolder)
            ZVDecoderClient::setServiceDirectory(folder.path());
        ZVDecoderClient::setServiceName(name);
        const QString key = uniqueKey();
        const auto launches = stats().launches;
        const auto outcome = send("hello", key);
        QCOMPARE(outcome->calls, 0);
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(errorCode(outcome), qint64(ZVDecoderClient::NoService));
        QCOMPARE(outcome->error.localizedDescription, QStringLiteral("no decoder service"));
        QCOMPARE(stats().launches, launches);
        // NoService leaves the key's failure count at zero, so it can never lead to FailedTwice.
        QCOMPARE(ZVDecoderClient::sharedClient().failureCount(key), 0); // not a decoder failure
    }

    void hangingDecodeEndsTheServiceWithStatus3()
    {
        const QString hangKey = uniqueKey();
        const QString waitingKey = uniqueKey();
        const auto endings = stats().endings;
        const auto hanging = send("hang", hangKey);
        // Queued behind the hang on the same child. When that child is ended both requests fail,
        // and each key counts one failure.
        const auto waiting = send("queued behind the hang", waitingKey);
        QTRY_COMPARE_WITH_TIMEOUT(hanging->calls, 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(waiting->calls, 1, 5000);
        QCOMPARE(errorCode(hanging), qint64(ZVDecoderClient::ServiceFailed));
        QCOMPARE(hanging->error.localizedDescription,
                 QStringLiteral("the decoder crashed or did not answer"));
        QCOMPARE(errorCode(waiting), qint64(ZVDecoderClient::ServiceFailed));
        QCOMPARE(stats().endings, endings + 1);
        QVERIFY(!stats().lastEnding.crashed);
        // The test expects the child to end by a normal exit with status 3, not by a crash.
        QCOMPARE(stats().lastEnding.status, 3);
        QCOMPARE(ZVDecoderClient::sharedClient().failureCount(hangKey), 1);
        QCOMPARE(ZVDecoderClient::sharedClient().failureCount(waitingKey), 1);

        // The next request starts a fresh service.
        const auto launches = stats().launches;
        // Reuses waitingKey: with one failure it is still under the two-failure limit, so it is
        // served. "after" is 5 bytes.
        const auto next = send("after", waitingKey);
        QTRY_COMPARE_WITH_TIMEOUT(next->calls, 1, 10000);
        QVERIFY(next->error.isNull());
        QVERIFY(next->body);
        QCOMPARE(next->body->text(), std::optional<QString>(QStringLiteral("response - 5")));
        QCOMPARE(stats().launches, launches + 1);
    }

    void keyThatFailedTwiceIsRefused()
    {
        const QString key = uniqueKey();
        // Two crashes on the same key reach the limit of two failures.
        for (int i = 0; i < 2; ++i) {
            const auto crashed = send("crash", key);
            QTRY_COMPARE_WITH_TIMEOUT(crashed->calls, 1, 10000);
            QCOMPARE(errorCode(crashed), qint64(ZVDecoderClient::ServiceFailed));
            QVERIFY(stats().lastEnding.crashed);
        }
        QCOMPARE(ZVDecoderClient::sharedClient().failureCount(key), 2);

        const auto launches = stats().launches;
        // The third request with that key is refused before sending, however harmless its bytes.
        const auto refused = send("would decode fine", key);
        QCOMPARE(refused->calls, 0);
        QTRY_COMPARE(refused->calls, 1);
        QCOMPARE(errorCode(refused), qint64(ZVDecoderClient::FailedTwice));
        QCOMPARE(refused->error.localizedDescription,
                 QStringLiteral("this message made the decoder fail twice"));
        QCOMPARE(stats().launches, launches); // nothing was started for it
        QCOMPARE(ZVDecoderClient::sharedClient().failureCount(key), 2);

        // Another key, and requests without a key, are unaffected.
        const auto other = send("fine", uniqueKey());
        QTRY_COMPARE_WITH_TIMEOUT(other->calls, 1, 10000);
        QVERIFY(other->error.isNull());
        // Requests without a key have no failure count, so three crashes in a row are each sent
        // and none is refused.
        for (int i = 0; i < 3; ++i) {
            const auto keyless = send("crash");
            QTRY_COMPARE_WITH_TIMEOUT(keyless->calls, 1, 10000);
            QCOMPARE(errorCode(keyless), qint64(ZVDecoderClient::ServiceFailed));
        }
    }

    void timeoutFailsTheRequestAndDropsTheLateReply()
    {
        // A 0.3 s time-out against a reply 2 s away, so the client must give up first.
        ZVDecoderClient::setTimeout(0.3);
        const QString key = uniqueKey();
        const QString otherKey = uniqueKey();
        // Its reply would come 2 s on, well after the time-out and well before the service's own
        // 3 s watchdog; nothing waits for it.
        const auto slow = send("sleep:2000", key);
        const auto behind = send("behind the slow one", otherKey);
        // Taken after both sends, so the later check counts only the fresh child started for
        // "next".
        const auto launches = stats().launches;
        QTRY_COMPARE(slow->calls, 1);
        // Had the reply come first, this would be a body.
        QCOMPARE(errorCode(slow), qint64(ZVDecoderClient::ServiceFailed));
        // Given up once the time-out had passed, not before it.
        QVERIFY(slow->completedAt - slow->sentAt >= std::chrono::milliseconds(300));
        QVERIFY(!slow->body);
        QVERIFY(slow->onMainThread);
        // The connection went with the time-out, and the request waiting on it failed too.
        QTRY_COMPARE(behind->calls, 1);
        QCOMPARE(errorCode(behind), qint64(ZVDecoderClient::ServiceFailed));
        QCOMPARE(ZVDecoderClient::sharedClient().failureCount(key), 1);
        QCOMPARE(ZVDecoderClient::sharedClient().failureCount(otherKey), 1);

        // A fresh service answers the next request. One left serving would answer it only after
        // the late reply, so by its completion that reply would have been read as well: still
        // one completion each.
        ZVDecoderClient::setTimeout(5.0);
        // With 5 s restored, the next request must succeed on a newly launched child.
        const auto next = send("next");
        QTRY_COMPARE_WITH_TIMEOUT(next->calls, 1, 10000);
        QVERIFY(next->error.isNull());
        // Still one call each: the late reply from the dropped connection never reached a
        // completion.
        QCOMPARE(slow->calls, 1);
        QCOMPARE(behind->calls, 1);
        QCOMPARE(stats().launches, launches + 1);
    }

    void timeoutSetting_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("positive") << 2.5 << 2.5;
        // Zero, negative and NaN are refused and restore the default of 5, not the 1.0 set just
        // before.
        QTest::newRow("zero") << 0.0 << 5.0;
        QTest::newRow("negative") << -1.0 << 5.0;
        QTest::newRow("not a number") << std::nan("") << 5.0;
        // Any value above zero is kept as given, however small.
        QTest::newRow("tiny but above zero") << 1e-9 << 1e-9;
        // Above zero, so kept; the wait it makes is bounded where it is used.
        QTest::newRow("endless") << std::numeric_limits<double>::infinity()
                                 << std::numeric_limits<double>::infinity();
    }

    void timeoutSetting()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        // Setting 1.0 first shows that a refused value falls back to 5, not to the previous
        // setting.
        ZVDecoderClient::setTimeout(1.0);
        ZVDecoderClient::setTimeout(value);
        QCOMPARE(ZVDecoderClient::timeout(), expected);
    }

    void requestCarriesNoKey()
    {
        // A stand-in service that keeps what it is sent and never answers.
        QTemporaryDir folder;
        // A shell script named BodyDecoder in a temporary folder writes whatever it receives to a
        // file named received beside itself and never replies.
        QVERIFY(writeProgram(folder.filePath(QStringLiteral("BodyDecoder")),
                             "#!/bin/sh\nexec cat > \"$(dirname \"$0\")/received\"\n"));
        ZVDecoderClient::setServiceDirectory(folder.path());
        // A short time-out, because the script never answers and the request must end in
        // ServiceFailed.
        ZVDecoderClient::setTimeout(0.5);

        // Board id and record of the key; the board id may hold an engine password.
        const QString key = QStringLiteral("REMhost.example:6152@secret-password:42:s");
        const auto outcome = send("message-bytes", key, true, QStringLiteral("text/x-sample"));
        const auto received = [&folder] {
            QFile file(folder.filePath(QStringLiteral("received")));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Waits until the message bytes have been written, so the request is on disk before the
        // key is searched for.
        QTRY_VERIFY(received().contains("message-bytes"));
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(errorCode(outcome), qint64(ZVDecoderClient::ServiceFailed)); // never answered
        const QByteArray wire = received();
        QVERIFY(wire.contains("text/x-sample"));
        // The wire must carry the content type but no part of the key.
        QVERIFY(!wire.contains("secret-password"));
        QVERIFY(!wire.contains("REMhost"));
        QVERIFY(!wire.contains(":42:s"));
    }

    void endlessTimeoutStillWaitsForTheReply()
    {
        // A wait too long to express must not wrap round into one that has already passed.
        ZVDecoderClient::setTimeout(std::numeric_limits<double>::infinity());
        // "sleep:200" is 9 bytes, as the reply shows. An infinite time-out must still wait out the
        // 200 ms instead of expiring at once.
        const auto outcome = send("sleep:200", uniqueKey());
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 10000);
        QVERIFY2(outcome->error.isNull(), qPrintable(outcome->error.localizedDescription));
        QVERIFY(outcome->body);
        QCOMPARE(outcome->body->text(), std::optional<QString>(QStringLiteral("response - 9")));
    }

    void callFromAnotherThreadCompletesOnTheMainThread()
    {
        std::shared_ptr<Outcome> outcome;
        // send runs on a worker thread that has finished before the completion runs. The
        // completion must still land on the main thread. "from a worker" is 13 bytes.
        std::thread caller([&outcome] { outcome = send("from a worker", uniqueKey()); });
        caller.join();
        QCOMPARE(outcome->calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 10000);
        QVERIFY(outcome->onMainThread);
        QVERIFY2(outcome->error.isNull(), qPrintable(outcome->error.localizedDescription));
        QVERIFY(outcome->body);
        QCOMPARE(outcome->body->text(), std::optional<QString>(QStringLiteral("response - 13")));

        // Refusals decided before sending keep to the main thread as well.
        std::shared_ptr<Outcome> refused;
        // An oversized message sent from a worker is refused without sending, yet still completes
        // on the main thread.
        std::thread(
            [&refused] { refused = send(QByteArray(4'194'305, 'a'), uniqueKey()); })
            .join();
        QTRY_COMPARE(refused->calls, 1);
        QVERIFY(refused->onMainThread);
        QCOMPARE(errorCode(refused), qint64(ZVDecoderClient::TooLarge));
    }

    void largeRepliesCompleteInOrderOnTheMainThread()
    {
        useShippedService();
        allowSlowDecode();
        // A reply of 100,000 tree values is read off the main thread; the small replies behind it
        // must still complete after it, in the order they were sent.
        QByteArray big = "[";
        for (int i = 0; i < 99999; ++i)
            big += "1,";
        big += "1]";
        const auto order = std::make_shared<QList<int>>();
        std::vector<std::shared_ptr<Outcome>> outcomes;
        for (int i = 0; i < 6; ++i) {
            // Even indices send the large array typed as JSON, and odd indices send short untyped
            // text.
            const QByteArray message = i % 2 == 0 ? big : QByteArray("small ") + QByteArray::number(i);
            const std::optional<QString> type = i % 2 == 0 ? std::optional<QString>(QStringLiteral("application/json"))
                                                           : std::nullopt;
            const auto outcome = std::make_shared<Outcome>();
            outcomes.push_back(outcome);
            ZVDecoderClient::sharedClient().decodeMessage(
                message, true, type, uniqueKey(),
                [order, outcome, i](std::optional<ZVDecodedBody> body, const zd::Error& error) {
                    ++outcome->calls;
                    outcome->onMainThread = QThread::currentThread() == qApp->thread();
                    outcome->body = std::move(body);
                    outcome->error = error;
                    *order << i;
                });
        }
        // A 60 s bound covers three large decodes on a slow, sanitized build.
        QTRY_COMPARE_WITH_TIMEOUT(order->size(), 6, 60000);
        QCOMPARE(*order, (QList<int>{0, 1, 2, 3, 4, 5}));
        for (const auto& outcome : outcomes) {
            QCOMPARE(outcome->calls, 1);
            QVERIFY(outcome->onMainThread);
            QVERIFY2(outcome->error.isNull(), qPrintable(outcome->error.localizedDescription));
        }
        QCOMPARE(outcomes[0]->body->kind(), ZVDecodedBodyKindJSON);
        QCOMPARE(outcomes[0]->body->jsonTree()->toArray().size(), 100000 - 1);
    }

    void decodeWithinTheWatchdogLeavesTheServiceRunning()
    {
        // A fresh child, so that its first request is the slow one.
        ZVDecoderClient::setServiceDirectory(QStringLiteral("/nonexistent"));
        // Naming a missing folder and then the test build drops any running child, so the next
        // send launches a new one.
        useTestService();
        allowSlowDecode(); // the client's time-out is not what is tested here
        const auto launches = stats().launches;
        const auto endings = stats().endings;
        // Sent together, served one after the other by the same child: the first decode's 3 s
        // watchdog falls due 1 s into the second, which must find the first finished and leave
        // the child, and the second, alone. Nothing here waits on this thread's timing.
        const auto slow = send("sleep:2000", uniqueKey());
        // A 1.5 s sleep: the first decode's watchdog, due 3 s after that decode began, falls due
        // during this one.
        const auto next = send("sleep:1500", uniqueKey());
        QTRY_COMPARE_WITH_TIMEOUT(slow->calls, 1, 20000);
        QVERIFY(slow->error.isNull());
        QTRY_COMPARE_WITH_TIMEOUT(next->calls, 1, 20000);
        QVERIFY2(next->error.isNull(), qPrintable(next->error.localizedDescription));
        // One launch and no ending: the watchdog left the child running and it served both
        // requests.
        QCOMPARE(stats().launches, launches + 1); // the same child served both
        QCOMPARE(stats().endings, endings);
    }

    // Leaves the client on the shipped service after the last test, since useShippedService clears
    // the directory setting.
    void cleanupTestCase() { useShippedService(); }
};

ZD_REGISTER_TEST(TstDecoderClient)
#include "TstDecoderClient.moc"

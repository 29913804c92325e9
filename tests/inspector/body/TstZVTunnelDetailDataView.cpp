// The body view's loading and states against the simulated engine and the real decoder service:
// bodies read from the board's store or fetched, the engine's refusals, encrypted connections,
// and the notifications of other views and other boards.

#include "TestMain.h"
#include "tests/inspector/body/BodyViewTestSupport.h"

#include "engine/localization/ZVFormat.h"
#include "inspector/body/ZVBodyImagePane.h"
#include "inspector/body/ZVJSONTreeView.h"
#include "engine/util/ZVUtils.h"
#include "inspector/body/ZVSlicedTextEdit.h"
#include "tools/enginesim/live/SimBodies.h"

#include <QJsonArray>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using namespace bodytest;

namespace {

// Drives ZVTunnelDetailDataView against a BodyBoard started on the simulated engine, and against
// an offline board whose bodies only the test supplies. It covers the info and pane texts of each
// loading state, Copy, Export and the state button, and which dump and refusal notices a view
// accepts. open() points a view at a record, direction and board, and settled() waits until it has
// its dump and the decoder is done. So most tests store or post a body, open, settle, then
// compare. The settings sandbox, board and clipboard are made once and torn down in reverse order.
const QString kBodyPassword = QStringLiteral("body-secret");

// How a states row's body reaches the view: stored before the view opens, stored on the offline
// board and announced after it opens, or never stored, so the engine's refusal decides the texts.
enum class Step { Stored, FetchedLater, Error };

} // namespace

class TstZVTunnelDetailDataView : public QObject {
    Q_OBJECT

private:
    // Made first and reset last, so the board runs and stops inside sandboxed settings.
    std::unique_ptr<boardtest::SettingsSandbox> settings;
    BodyBoard board;
    std::shared_ptr<LastCopyClipboard> clipboard;

    // A board that never connects: a body it lacks is asked for from nobody, so the test alone
    // brings it.
    const QString offlineId = QStringLiteral("BODY-OFFLINE");
    std::shared_ptr<ZVDataProcesser> offline;

    // The view is sized but never shown. request picks the request or response body, and an empty
    // idString means the simulated board's own id.
    std::unique_ptr<ZVTunnelDetailDataView> open(const ZVTunnelInfoPtr& t, bool request, const QString& idString = {})
    {
        auto view = std::make_unique<ZVTunnelDetailDataView>();
        view->resize(800, 500);
        view->setId(idString.isEmpty() ? board.sim.idString : idString, t, request);
        return view;
    }

    // Gives the dump up to 60 seconds, then also requires the decoder to have settled, since
    // decoding starts only once the dump is in.
    static bool settled(ZVTunnelDetailDataView& view)
    {
        return QTest::qWaitFor([&] { return !view.isWaitingForDump(); }, 60000) && decoderSettled();
    }

private slots:
    void initTestCase()
    {
        settings = std::make_unique<boardtest::SettingsSandbox>();
        // The board is started with the body password; every test that uses board depends on this
        // succeeding.
        QVERIFY(board.start(kBodyPassword));
        offline = ZVDataManager::bindProcesserId(offlineId);
        clipboard = std::make_shared<LastCopyClipboard>();
        ZVClipboard::setShared(clipboard);
    }

    void cleanupTestCase()
    {
        ZVClipboard::setShared(nullptr);
        offline.reset();
        ZVDataManager::removeId(offlineId);
        // The clipboard and the offline board are released before the simulated board stops, and
        // the settings sandbox last.
        board.stop();
        settings.reset();
    }

    void states_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<qint64>("errorCode");
        QTest::addColumn<bool>("capture");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("exportOn");
        QTest::addColumn<QString>("button");

        // The stored and fetched rows share this five-byte text body, hence "5 bytes" in their
        // info text.
        const QByteArray hello = response("hello", "text/plain");
        QTest::newRow("stored") << int(Step::Stored) << hello << qint64(0) << true
                                << QStringLiteral("text/plain  \u00B7  5 bytes") << QStringLiteral("hello") << true
                                << true << QString();
        QTest::newRow("fetched later") << int(Step::FetchedLater) << hello << qint64(0) << true
                                       << QStringLiteral("text/plain  \u00B7  5 bytes") << QStringLiteral("hello")
                                       << true << true << QString();
        // The too-large row stores nothing and uses -9, which states() maps to connection 99. Copy
        // and Export stay disabled when there is no body.
        QTest::newRow("too large") << int(Step::Error) << QByteArray() << qint64(-9) << true
                                   << loc("board.larger_than_2_mib", "Larger than 2 MiB")
                                   << loc("board.body_larger_than_the_engine_hands_over",
                                         "This body is larger than 2 MiB, the most the engine hands over here.")
                                   << false << false << QString();
        QTest::newRow("refused, capture on")
            << int(Step::Error) << QByteArray() << qint64(-10) << true << loc("board.not_recorded", "Not recorded")
            << loc("board.not_recorded_for_this_connection", "No body was recorded for this connection.") << false
            << false << QString();
        // With capture off the refusal text tells the user to turn capture on and the state button
        // offers it; the other rows show no button.
        QTest::newRow("refused, capture off")
            << int(Step::Error) << QByteArray() << qint64(-10) << false << loc("board.not_recorded", "Not recorded")
            << loc("board.not_recorded_capture_off",
                  "No body was recorded for this connection. Traffic Capture is off: turn it on to record the "
                  "bodies of new connections.")
            << false << false << loc("board.turn_on_traffic_capture", "Turn On Traffic Capture");
        // An empty body counts as no body: the info and pane say so and neither Copy nor Export is
        // enabled.
        QTest::newRow("empty") << int(Step::Stored) << response("", "text/plain") << qint64(0) << true
                               << loc("board.no_body", "No body")
                               << loc("board.this_message_has_no_body", "This message has no body.") << false << false
                               << QString();
        // Over the decoder's limit: the service refuses it, the view shows the raw bytes.
        const QByteArray huge = binary(4 * 1024 * 1024 + 1);
        // 4 × 1024 × 1024 + 1 = 4,194,305 bytes, shown as 4.2 MB in decimal units; the pane falls
        // back to the capped hex dump, and Copy and Export stay on.
        QTest::newRow("undecodable") << int(Step::Stored) << huge << qint64(0) << true
                                     << loc("board.could_not_be_decoded", "Could not be decoded")
                                            + QStringLiteral("  \u00B7  4.2 MB")
                                     << ZVUtils::hexStringOfData(huge, ZVTunnelDetailDataView::kHexLimit) << true
                                     << true << QString();
    }

    void states()
    {
        QFETCH(int, step);
        QFETCH(QByteArray, message);
        QFETCH(qint64, errorCode);
        QFETCH(bool, capture);
        // Static, so each row gets an id no earlier row used, kept apart from the fixed ids other
        // tests use.
        static qint64 nextId = 100000;
        // The simulated engine refuses connection 99 as too large and one it does not have as
        // unknown; those refusals come from the engine itself.
        const qint64 id = errorCode == -9 ? 99 : ++nextId;
        const ZVTunnelInfoPtr t = record(id, QStringLiteral("text/plain"));
        // Every row assumes a completed connection; nothingRecordedForAnActiveConnection covers
        // the active one.
        QCOMPARE(t->status(), ZVTunnelStatus::Completed);
        board.p->setRecorderEnabled(capture);
        // Waits until the board reports the new capture setting, since the refusal texts and the
        // state button depend on it.
        QTRY_COMPARE_WITH_TIMEOUT(board.p->recorderEnabled(), capture, 20000);

        if (Step(step) == Step::Stored)
            board.store().storeResponseData(message, id);
        const bool later = Step(step) == Step::FetchedLater;
        // The fetched-later row uses the offline board, so the body can only arrive when the test
        // posts it.
        auto view = open(t, false, later ? offlineId : QString());
        // Right after setId, before any read or decode finishes, the pane shows the loading text.
        QCOMPARE(view->paneText(), loc("board.loading", "Loading"));
        if (later) {
            // Even with the decoder idle the info still says loading, proving the view is waiting
            // for a body no one has sent yet.
            QVERIFY(decoderSettled());
            QCOMPARE(view->infoText(), loc("board.loading", "Loading"));
            offline->dumpManager().storeResponseData(message, id);
            BodyBoard::postDump(&offline->dumpManager(), id, false);
        }
        QVERIFY(settled(*view));
        // The text view loads its content after the dump arrives, so the texts are checked only
        // once it is done.
        QTRY_VERIFY_WITH_TIMEOUT(!view->textView()->isLoading(), 20000);

        QTEST(view->infoText(), "info");
        QFETCH(QString, pane);
        QTRY_COMPARE_WITH_TIMEOUT(view->paneText(), pane, 20000);
        QTEST(view->copyButton()->isEnabled(), "copy");
        QTEST(view->exportButton()->isEnabled(), "exportOn");
        QFETCH(QString, button);
        QCOMPARE(!view->stateButton()->isHidden(), !button.isEmpty());
        if (!button.isEmpty()) {
            QCOMPARE(view->stateButton()->text(), button);
            view->stateButton()->click();
            // Clicking the state button turns capture on at the board; the view's texts do not
            // change with it.
            QTRY_VERIFY_WITH_TIMEOUT(board.p->recorderEnabled(), 20000);
            QCOMPARE(view->infoText(), loc("board.not_recorded", "Not recorded")); // the texts stay
        }
    }

    void nothingRecordedForAnActiveConnection()
    {
        // A t_end of 0 marks the connection as still active.
        const ZVTunnelInfoPtr t = record(200001, QStringLiteral("text/plain"), {{"t_end", 0.0}});
        QCOMPARE(t->status(), ZVTunnelStatus::Active);
        auto view = open(t, false);
        QVERIFY(settled(*view));
        QCOMPARE(view->paneText(),
                 loc("board.no_body_was_recorded_for_this_message", "No body was recorded for this message."));
        QCOMPARE(view->infoText(), loc("board.no_body", "No body"));
        // The engine's refusal comes once the view stopped waiting: ignored.
        BodyBoard::postError(&board.store(), 21, -10, 200001);
        QCOMPARE(view->infoText(), loc("board.no_body", "No body"));
    }

    void encrypted_data()
    {
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("entry");
        QTest::newRow("8443") << qint64(8443) << QStringLiteral("secure.example:8443");
        QTest::newRow("443") << qint64(443) << QStringLiteral("secure.example");
        QTest::newRow("0") << qint64(0) << QStringLiteral("secure.example");
    }

    void encrypted()
    {
        QFETCH(qint64, port);
        QFETCH(QString, entry);
        static qint64 nextId = 300000;
        const qint64 id = ++nextId;
        // A TLS handshake's bytes: no HTTP message, no text.
        const QByteArray tls = QByteArray::fromHex("160301020001000200") + binary(64);
        const ZVTunnelInfoPtr t = record(id, QString(), {{"host", "secure.example"}, {"port", port}, {"type", 2},
                                                         {"url", "https://secure.example/"}, {"responseHeader", ""}});
        // Only ports other than 443 need their URL checked; either way the record must count as
        // HTTPS.
        QVERIFY(port == 443 || t->urlString().startsWith(QStringLiteral("https")));
        // MitM is turned off first so the view offers to turn it on and the click has something to
        // change.
        board.p->setMitmEnabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(!board.p->mitmEnabled(), 20000);
        board.store().storeResponseData(tls, id);
        auto view = open(t, false);
        QVERIFY(settled(*view));
        QCOMPARE(view->infoText(), loc("board.encrypted", "Encrypted"));
        QCOMPARE(view->paneText(), ZVFormat::format(loc("board.content_is_encrypted",
                                                       "The content is encrypted. Turn on MitM for %@ to read it."),
                                                    {QStringLiteral("secure.example")}));
        QVERIFY(!view->copyButton()->isEnabled());
        QVERIFY(view->exportButton()->isEnabled());
        // The raw TLS bytes stay in the view's store data, and Export stays enabled while Copy
        // does not.
        QCOMPARE(*view->storeData(), tls);
        QCOMPARE(view->stateButton()->text(), QStringLiteral("Enable MitM for secure.example"));

        view->stateButton()->click();
        // The MitM entry keeps a port other than 443, so 8443 gives "host:8443", while 443 and 0
        // give the bare host.
        QTRY_VERIFY_WITH_TIMEOUT(board.p->mitMHosts().contains(entry), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(board.p->mitmEnabled(), 20000);
        QCOMPARE(view->infoText(), loc("board.encrypted", "Encrypted"));
        // Removes the entry again so the next row starts without it.
        board.p->removeMitMHost(entry);
    }

    void enableMitMTitleIsEscaped()
    {
        // 4 + 80 + 8 = 92 characters, too long for the button title, which must be shortened.
        const QString host = QStringLiteral("a&b.") + QString(80, u'x') + QStringLiteral(".example");
        const ZVTunnelInfoPtr t = record(310001, QString(), {{"host", host}, {"port", 443}, {"responseHeader", ""}});
        board.store().storeResponseData(binary(40), 310001);
        auto view = open(t, false);
        QVERIFY(settled(*view));
        const QString title = view->stateButton()->text();
        // The ampersand is doubled so the button shows it instead of taking it as a mnemonic
        // marker.
        QVERIFY2(title.contains(QStringLiteral("a&&b.")), qPrintable(title));
        QVERIFY(title.endsWith(QChar(0x2026)));
        QVERIFY(title.size() < host.size());
    }

    void directionsAndBoardsDoNotCrossTalk()
    {
        const qint64 id = 400001;
        const ZVTunnelInfoPtr t = record(id, QStringLiteral("text/plain"));
        // Two views of the same record on the offline board, one per direction, neither fed yet.
        auto requestView = open(t, true, offlineId);
        auto responseView = open(t, false, offlineId);
        // A body for the response never reaches the request view.
        offline->dumpManager().storeResponseData(response("answer", "text/plain"), id);
        BodyBoard::postDump(&offline->dumpManager(), id, false);
        QVERIFY(settled(*responseView));
        QCOMPARE(responseView->paneText(), QStringLiteral("answer"));
        // The request view is still waiting: a response body never satisfies it.
        QVERIFY(requestView->isWaitingForDump());

        // Another board's store: neither its body notice nor its refusals, even one naming no
        // connection, are about this view.
        ZVBodyStore other;
        // A standalone store, not bound to the offline board, so its notices come from a different
        // board.
        other.storeRequestData("GET / HTTP/1.1\r\n\r\n", id);
        BodyBoard::postDump(&other, id, true);
        BodyBoard::postError(&other, 20, -9, id);
        BodyBoard::postError(&other, 20, -10, -1);
        // This board's refusal of another record or of the other direction neither.
        BodyBoard::postError(&offline->dumpManager(), 20, -9, id + 1);
        BodyBoard::postError(&offline->dumpManager(), 21, -9, id);
        QVERIFY(decoderSettled());
        QVERIFY(requestView->isWaitingForDump());
        QCOMPARE(requestView->paneText(), loc("board.loading", "Loading"));

        // This board's refusal naming no connection is taken as meant for this view.
        BodyBoard::postError(&offline->dumpManager(), 20, -9, -1);
        QCOMPARE(requestView->infoText(), loc("board.larger_than_2_mib", "Larger than 2 MiB"));
        // The response view, already settled, keeps its body.
        QCOMPARE(responseView->paneText(), QStringLiteral("answer"));
    }

    void aNewerBodyWinsOverALateDecode()
    {
        const qint64 id = 500001;
        const ZVTunnelInfoPtr t = record(id, QStringLiteral("text/plain"));
        board.store().storeResponseData(response("first", "text/plain"), id);
        auto view = open(t, false);
        QStringList shown;
        // Every pane text is recorded, so even a brief showing of the first body would be caught.
        connect(view->textView(), &QPlainTextEdit::textChanged, view.get(),
                [&] { shown << view->textView()->text(); });
        // The newer body arrives right after the view has read the stored one and asked for its
        // decode: a read asked now completes on the main queue just behind the view's, before
        // anything the decoder answers.
        bool arrived = false;
        // This read is queued behind the view's own read, so its callback runs once the view has
        // read "first" and before any decode answer. Storing "second" there makes the first decode
        // stale.
        board.store().readDataForRecord(id, false, [&](const std::optional<QByteArray>&) {
            QVERIFY(view->isWaitingForDump());
            board.store().storeResponseData(response("second", "text/plain"), id);
            BodyBoard::postDump(&board.store(), id, false);
            arrived = true;
        });
        QTRY_VERIFY(arrived);
        QVERIFY(settled(*view));
        QCOMPARE(view->paneText(), QStringLiteral("second"));
        // The stale decode of the first body is dropped without ever reaching the pane.
        QVERIFY2(!shown.contains(QStringLiteral("first")), qPrintable(shown.join(u'|')));
    }

    void aReleasedViewDropsItsDecode()
    {
        const ZVTunnelInfoPtr t = record(500002, QStringLiteral("text/plain"));
        board.store().storeResponseData(response("old body", "text/plain"), 500002);
        auto view = open(t, false);
        // The view is destroyed while its dump is still pending.
        QTRY_VERIFY(view->isWaitingForDump());
        view.reset();
        const ZVTunnelInfoPtr next = record(500003, QStringLiteral("text/plain"));
        board.store().storeResponseData(response("new body", "text/plain"), 500003);
        auto replacement = open(next, false);
        // The replacement shows only its own body, unaffected by the destroyed view's pending
        // work.
        QVERIFY(settled(*replacement));
        QCOMPARE(replacement->paneText(), QStringLiteral("new body"));
    }

    void theDefaultFormatIsChosenOnce()
    {
        const qint64 id = 600001;
        const ZVTunnelInfoPtr t = record(id, QStringLiteral("application/json"));
        board.store().storeResponseData(response(R"({"a":1})", "application/json"), id);
        auto view = open(t, false);
        QVERIFY(settled(*view));
        QCOMPARE(view->currentFormat(), ZVBodyViewText::JSON);
        // The user's choice of Hex replaces the JSON default chosen on first load.
        view->selectFormat(ZVBodyViewText::Hex);
        // A later reply of another kind keeps the user's choice.
        board.store().storeResponseData(response(binary(100), "application/octet-stream"), id);
        BodyBoard::postDump(&board.store(), id, false);
        QVERIFY(settled(*view));
        QCOMPARE(view->currentFormat(), ZVBodyViewText::Hex);
        // A limit of 1 << 20 is far above the 100 bytes, so the expected text is the full dump.
        QCOMPARE(view->paneText(), ZVUtils::hexStringOfData(binary(100), 1 << 20));
    }

    void everyKindTheSimulatorServes()
    {
        // Reloads the board's recent records and waits for at least 100, enough for the simulator
        // to cover its kinds.
        board.p->reloadRecentRecord();
        QTRY_VERIFY_WITH_TIMEOUT(board.p->recentTunnelInfos().size() >= 100, 20000);
        using zd::enginesim::SimBodyKind;
        QSet<int> seen;
        for (const ZVTunnelInfoPtr& t : board.p->recentTunnelInfos()) {
            const SimBodyKind kind = zd::enginesim::SimBodies::kindOf(t->id_());
            // Only completed records with a received body count, and each kind is checked on its
            // first such record.
            if (!t->hasReceive() || seen.contains(int(kind)) || t->status() != ZVTunnelStatus::Completed)
                continue;
            // Not decrypted: TLS bytes, whatever the id's kind.
            if (t->type() == ZVTunnelType::HTTPS && !t->isMitMIntercepted())
                continue;
            // Marked seen before checking, so a failing kind is not retried on another record.
            seen.insert(int(kind));
            auto view = open(t, false);
            QVERIFY(settled(*view));
            const QString where = QStringLiteral("%1 (kind %2)").arg(t->id_()).arg(int(kind));
            switch (kind) {
            case SimBodyKind::TooLarge:
                QCOMPARE(view->infoText(), loc("board.larger_than_2_mib", "Larger than 2 MiB"));
                // continue also skips the store data check below, since a too-large body is never
                // handed over.
                continue;
            case SimBodyKind::Text:
            case SimBodyKind::Large:
                QCOMPARE(view->currentFormat(), ZVBodyViewText::Text);
                QCOMPARE(view->visibleContent(), view->textContent());
                break;
            case SimBodyKind::Json:
                QCOMPARE(view->currentFormat(), ZVBodyViewText::JSON);
                QCOMPARE(view->visibleContent(), static_cast<QWidget*>(view->jsonTreeView()));
                break;
            case SimBodyKind::Image:
                QVERIFY2(view->decoded(), qPrintable(where));
                QCOMPARE(view->currentFormat(), ZVBodyViewText::Image);
                QCOMPARE(view->visibleContent(), static_cast<QWidget*>(view->imagePane()));
                break;
            // Content codings are not undone: compressed JSON is binary.
            case SimBodyKind::GzipJson:
            case SimBodyKind::Binary:
                QCOMPARE(view->currentFormat(), ZVBodyViewText::Hex);
                break;
            case SimBodyKind::Form:
                // The simulator is expected never to serve a URL-encoded form as a response body,
                // so reaching this case fails the test.
                QFAIL("URL-encoded forms are request bodies only");
            case SimBodyKind::Multipart:
                // The parts are split by the record's own Content-Type, which the simulated
                // engine's headers do not always give.
                QCOMPARE(view->visibleContent() == view->formTable(),
                         ZVBodyViewText::mediaType(ZVBodyViewText::fullContentType(*t, false))
                             == QStringLiteral("multipart/form-data"));
                break;
            }
            // Whatever the format, the view's store data must equal the simulator's body for that
            // id.
            QVERIFY2(view->storeData() && *view->storeData() == zd::enginesim::SimBodies::body(t->id_(), false),
                     qPrintable(where));
        }
        // At least seven distinct kinds must have been checked for the run to count.
        QVERIFY2(seen.size() >= 7, qPrintable(QString::number(seen.size())));
    }
};

ZD_REGISTER_TEST(TstZVTunnelDetailDataView)
#include "TstZVTunnelDetailDataView.moc"

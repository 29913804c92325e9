// What a user of the simulated engine sees, end to end through the real decoder service: request
// and response bodies in the format their headers call for, cookie tables read from the recorded
// headers, the HAR of that traffic, and the states of a connection recorded while capture was off
// or not decrypted.

#include "TestMain.h"
#include "tests/inspector/body/BodyViewTestSupport.h"

#include "engine/export/ZVCapturedBodyLoader.h"
#include "engine/export/ZVHARExporter.h"
#include "engine/localization/ZVFormat.h"
#include "inspector/detail/ZVCookiesViewController.h"
#include "inspector/body/ZVJSONTreeView.h"
#include "tools/enginesim/live/SimBodies.h"

#include <QJsonArray>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <memory>

using namespace bodytest;
using zd::enginesim::SimBodies;
using zd::enginesim::SimBodyKind;

namespace simulatorEndToEnd {

// Handed to board.start() once in initTestCase, so every test in the class runs against that one
// started board.
const QString kPassword = QStringLiteral("end-to-end-secret");

// A header's value in a header block; empty when it has none.
QString headerValue(const QString& block, const QString& name)
{
    // The header name is the text before the first colon, compared without case; the value is
    // everything after it, trimmed, so a value holding colons stays whole. For example, "cookie"
    // in "Cookie: a=1; b=2" gives "a=1; b=2", and the first matching line wins.
    for (const QString& line : block.split(QStringLiteral("\r\n")))
        if (line.section(u':', 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            return line.section(u':', 1).trimmed();
    // A header that is present with an empty value also comes back empty, so callers cannot tell
    // it from a missing header.
    return QString();
}

// Reads each row's display text in one column, in row order, so a whole column can be compared to
// a literal list.
QStringList column(const QTableView* table, int column)
{
    QStringList values;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        values.append(table->model()->index(row, column).data().toString());
    return values;
}

} // namespace simulatorEndToEnd


class TstSimulatorEndToEnd : public QObject {
    Q_OBJECT

private:
    // Held by pointer so it can be created before the board starts and dropped only after the
    // board stops.
    std::unique_ptr<boardtest::SettingsSandbox> settings;
    BodyBoard board;

    // Opens the request side of `t` when `request` is true and the response side otherwise; setId
    // starts the load, so callers must wait with settled() before reading the view.
    std::unique_ptr<ZVTunnelDetailDataView> open(const ZVTunnelInfoPtr& t, bool request)
    {
        auto view = std::make_unique<ZVTunnelDetailDataView>();
        view->resize(800, 500);
        view->setId(board.sim.idString, t, request);
        return view;
    }

    // Waits up to 60 s for the view's dump; decoderSettled() is checked only if that wait
    // succeeds, because && short-circuits.
    static bool settled(ZVTunnelDetailDataView& view)
    {
        return QTest::qWaitFor([&] { return !view.isWaitingForDump(); }, 60000) && decoderSettled();
    }

    // The Recent list once it holds the engine's newest ended connection.
    QList<ZVTunnelInfoPtr> recent()
    {
        // `newest` is read right after the reload request, so the wait accepts only a list that
        // holds at least 100 records and includes that ended connection. On timeout an empty list
        // is returned, and each caller's emptiness check fails.
        board.p->reloadRecentRecord();
        const qint64 newest = board.sim.engine->newestEndId();
        const auto holdsNewest = [&] {
            const QList<ZVTunnelInfoPtr>& list = board.p->recentTunnelInfos();
            return list.size() >= 100 && std::any_of(list.cbegin(), list.cend(), [&](const ZVTunnelInfoPtr& t) {
                return t->endId_() == newest;
            });
        };
        if (!QTest::qWaitFor(holdsNewest, 20000))
            return {};
        return board.p->recentTunnelInfos();
    }

private slots:
    void initTestCase()
    {
        // Created before the board starts, so the board's settings go to the run's own folder.
        settings = std::make_unique<boardtest::SettingsSandbox>();
        QVERIFY(board.start(simulatorEndToEnd::kPassword));
    }

    void cleanupTestCase()
    {
        // Teardown runs in the reverse order of setup: the board stops before its settings folder
        // goes away.
        board.stop();
        settings.reset();
    }

    // Every body a completed exchange recorded opens with the media type its own headers announce;
    // request bodies show as a JSON tree or in the form table, and so do multipart responses.
    void bodiesShowInTheFormatTheirHeadersCallFor()
    {
        const QList<ZVTunnelInfoPtr> records = recent();
        QVERIFY(!records.isEmpty());
        // Keys are "request N" or "response N", where N is the SimBodyKind value, so each kind is
        // checked once per direction, on the first eligible record.
        QSet<QString> seen;
        for (const ZVTunnelInfoPtr& t : records) {
            for (const bool request : {true, false}) {
                const SimBodyKind kind = request ? SimBodies::requestKindOf(t->id_()) : SimBodies::kindOf(t->id_());
                const QString key = QStringLiteral("%1 %2").arg(request ? "request" : "response").arg(int(kind));
                // Plain connections always count as readable; HTTPS ones count only when MitM
                // intercepted them.
                const bool decrypted = t->type() != ZVTunnelType::HTTPS || t->isMitMIntercepted();
                // Skips a direction with no body, an unreadable or unfinished record, the Large
                // and TooLarge kinds, and any key that was already checked.
                if (!(request ? t->hasSend() : t->hasReceive()) || !decrypted || t->status() != ZVTunnelStatus::Completed ||
                    kind == SimBodyKind::TooLarge || kind == SimBodyKind::Large || seen.contains(key))
                    continue;
                seen.insert(key);
                auto view = open(t, request);
                QVERIFY(settled(*view));
                QString type;
                const QByteArray body = SimBodies::body(t->id_(), request, &type);
                const QString where = QStringLiteral("%1 %2").arg(t->id_()).arg(key);
                // The stored bytes must equal the simulator's body exactly; `where` labels a
                // failure with the record id and key.
                QVERIFY2(view->storeData() && *view->storeData() == body, qPrintable(where));
                // The info line names the media type of the record's own headers.
                QVERIFY2(view->infoText().startsWith(ZVBodyViewText::mediaType(type)), qPrintable(view->infoText()));
                switch (kind) {
                case SimBodyKind::Json:
                    QCOMPARE(view->currentFormat(), ZVBodyViewText::JSON);
                    QCOMPARE(view->visibleContent(), static_cast<QWidget*>(view->jsonTreeView()));
                    break;
                case SimBodyKind::Form:
                    QCOMPARE(view->visibleContent(), static_cast<QWidget*>(view->formTable()));
                    // Column 0 holds the field names and column 4 their decoded values; the first
                    // value carries the record id, so id 42 reads "sim user 42".
                    QCOMPARE(simulatorEndToEnd::column(view->formTable(), 0), (QStringList{"user", "email", "note", "remember"}));
                    QCOMPARE(simulatorEndToEnd::column(view->formTable(), 4),
                             (QStringList{QStringLiteral("sim user %1").arg(t->id_()), "sim@example.com",
                                          QStringLiteral("Grüße aus der Simulation"), "on"}));
                    break;
                case SimBodyKind::Multipart:
                    QCOMPARE(view->visibleContent(), static_cast<QWidget*>(view->formTable()));
                    QCOMPARE(simulatorEndToEnd::column(view->formTable(), 0), (QStringList{"note", "file"}));
                    // Column 1 is the part's filename, empty for a plain field, and column 2 is
                    // its content type.
                    QCOMPARE(simulatorEndToEnd::column(view->formTable(), 1), (QStringList{"", "dot.png"}));
                    QCOMPARE(simulatorEndToEnd::column(view->formTable(), 2), (QStringList{"text/plain", "image/png"}));
                    break;
                default:
                    // The other response kinds' formats: the body view's own tests of the simulator.
                    break;
                }
            }
        }
        // Every listed key must have been met, so the Recent list has to contain an eligible
        // record of each of these kinds.
        for (const char* expected : {"request 1", "request 5", "request 8", "response 0", "response 1", "response 2",
                                     "response 3", "response 4", "response 5"})
            QVERIFY2(seen.contains(QLatin1String(expected)), expected);
    }

    // The cookie tables read the simulated headers: request cookies as sent, response cookies with
    // their domain, path and attributes.
    void cookieTablesReadTheRecordedHeaders()
    {
        const QList<ZVTunnelInfoPtr> records = recent();
        QVERIFY(!records.isEmpty());
        int requests = 0, responses = 0;
        for (const ZVTunnelInfoPtr& t : records) {
            // Records whose headers were modified are left out; only unmodified headers are
            // compared.
            if (t->isHeaderModified())
                continue;
            // The expected value comes from the header block, while the controller parses the
            // header string. The rejoined "name=value; ..." must match the header text exactly,
            // including order and spacing.
            const QString cookie = simulatorEndToEnd::headerValue(t->requestHeaderBlock(), "Cookie");
            if (!cookie.isEmpty()) {
                ZVCookiesViewController cookies;
                cookies.showRequestCookiesOnly();
                cookies.setRequestHeaders(t->requestHeaderString());
                QStringList names;
                for (const ZVCookieRow& row : cookies.requestCookies())
                    names.append(row.name + u'=' + row.value);
                QCOMPARE(names.join(QStringLiteral("; ")), cookie);
                ++requests;
            }
            // The response side is checked only on records that set the sid cookie, which must be
            // the first response cookie parsed.
            if (!t->responseHeaderString().contains(QLatin1String("Set-Cookie: sid=")))
                continue;
            ZVCookiesViewController cookies;
            cookies.showResponseCookiesOnly();
            cookies.setResponseHeaders(t->responseHeaderString());
            QVERIFY(!cookies.responseCookies().isEmpty());
            const ZVCookieRow& sid = cookies.responseCookies().first();
            QCOMPARE(sid.name, QStringLiteral("sid"));
            QCOMPARE(sid.path, QStringLiteral("/"));
            // The attributes come back lowercased and comma-joined, with the expiry first.
            QCOMPARE(sid.attrs, QStringLiteral("fri, 01 jan 2027 00:00:00 gmt, secure, httponly, samesite=lax"));
            // The domain is checked only for hosts under example.com.
            if (t->host().endsWith(QLatin1String(".example.com")))
                QCOMPARE(sid.domain, QStringLiteral(".example.com"));
            ++responses;
        }
        // Both counters must be positive, so an empty or cookieless list cannot pass.
        QVERIFY(requests > 0 && responses > 0);
    }

    // The HAR of the simulated traffic carries the request bodies with their media types, and
    // the cookies of both directions.
    void harCarriesRequestBodiesAndCookies()
    {
        QList<ZVTunnelInfoPtr> posts;
        // Keeps completed plain-HTTP records that have a request body, leaving out the TooLarge
        // kind.
        for (const ZVTunnelInfoPtr& t : recent())
            if (t->hasSend() && t->status() == ZVTunnelStatus::Completed && t->type() == ZVTunnelType::HTTP &&
                SimBodies::requestKindOf(t->id_()) != SimBodyKind::TooLarge)
                posts.append(t);
        QVERIFY(!posts.isEmpty());
        const auto loader = ZVCapturedBodyLoader::initWithProcesserId(board.sim.idString);
        std::optional<ZVCapturedBodies> bodies;
        // The bodies arrive through the callback; the optional stays empty until it runs, and the
        // wait below gives it up to 60 s.
        loader->loadBodiesOfTunnels(posts, true, false, nullptr, [&](const ZVCapturedBodies& b) { bodies = b; });
        QVERIFY(QTest::qWaitFor([&] { return bodies.has_value(); }, 60000));
        // The entries are indexed in step with `posts`, so the size check guards the loop's
        // pairing.
        const QJsonArray entries = ZVHARExporter::harFromTunnelInfos(posts, *bodies).value("log")["entries"].toArray();
        QCOMPARE(entries.size(), posts.size());
        int cookies = 0;
        for (int i = 0; i < posts.size(); ++i) {
            const QJsonObject request = entries[i]["request"].toObject();
            QString type;
            const QByteArray body = SimBodies::body(posts[i]->id_(), true, &type);
            const QJsonObject post = request["postData"].toObject();
            QCOMPARE(post["mimeType"].toString(), type);
            // The text is base64-decoded only when the comment marks it so; otherwise it is taken
            // as UTF-8.
            const QByteArray text = post["comment"].toString() == QLatin1String("text is base64-encoded")
                                        ? QByteArray::fromBase64(post["text"].toString().toLatin1())
                                        : post["text"].toString().toUtf8();
            QCOMPARE(text, body);
            // bodySize must be the raw byte count, which can differ from the character count of
            // the text.
            QCOMPARE(request["bodySize"].toInteger(), body.size());
            // Only the total across both directions is checked, so one cookie anywhere is enough.
            cookies += request["cookies"].toArray().size() + entries[i]["response"]["cookies"].toArray().size();
        }
        QVERIFY(cookies > 0);
    }

    // Switched off, capture records no bodies of new connections: a completed one says so and
    // offers to turn capture on. An HTTPS connection no MitM pattern covers shows the encrypted
    // state and offers MitM for its host.
    void captureOffAndUndecryptedConnections()
    {
        // 0 when no connection is open; any later record with a higher id was opened from here on,
        // while capture was off.
        const qint64 newestBefore = board.sim.engine->openIds().isEmpty() ? 0 : board.sim.engine->openIds().last();
        board.p->setRecorderEnabled(false);
        // The switch is not in effect at once, so each change is awaited before ticking.
        QVERIFY(QTest::qWaitFor([&] { return !board.p->recorderEnabled(); }, 20000));
        for (int i = 0; i < 8; ++i)
            board.sim.engine->tick();  // new connections open, the older ones end
        board.p->setRecorderEnabled(true);
        QVERIFY(QTest::qWaitFor([&] { return board.p->recorderEnabled(); }, 20000));
        // This tick ends the connections that were opened during the capture-off ticks.
        board.sim.engine->tick();  // those opened while capture was off end
        ZVTunnelInfoPtr unrecorded, undecrypted;
        for (const ZVTunnelInfoPtr& t : recent()) {
            if (t->status() != ZVTunnelStatus::Completed)
                continue;
            // Takes the first completed HTTP record from the capture-off window that carries a
            // body in either direction.
            if (t->id_() > newestBefore && t->type() == ZVTunnelType::HTTP && (t->hasSend() || t->hasReceive()) &&
                !unrecorded)
                unrecorded = t;
            // Takes the first port-443 HTTPS record outside MitM that has a response, leaving out
            // the TooLarge kind.
            if (t->type() == ZVTunnelType::HTTPS && !t->isMitMIntercepted() && t->port() == 443 && t->hasReceive() &&
                !undecrypted &&
                SimBodies::kindOf(t->id_()) != SimBodyKind::TooLarge)
                undecrypted = t;
        }
        QVERIFY(unrecorded && undecrypted);

        // Capture is switched off again before the view opens, so the wait after the click shows
        // that the button turned it back on.
        board.p->setRecorderEnabled(false);
        QVERIFY(QTest::qWaitFor([&] { return !board.p->recorderEnabled(); }, 20000));
        // Opens the request side when the record sent data, and the response side otherwise.
        auto notRecorded = open(unrecorded, unrecorded->hasSend());
        QVERIFY(settled(*notRecorded));
        QCOMPARE(notRecorded->infoText(), loc("board.not_recorded", "Not recorded"));
        QCOMPARE(notRecorded->stateButton()->text(), loc("board.turn_on_traffic_capture", "Turn On Traffic Capture"));
        QVERIFY(notRecorded->stateButton()->isVisibleTo(notRecorded.get()));
        notRecorded->stateButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return board.p->recorderEnabled(); }, 20000));

        auto encrypted = open(undecrypted, false);
        QVERIFY(settled(*encrypted));
        QCOMPARE(encrypted->infoText(), loc("board.encrypted", "Encrypted"));
        // The button names the record's host, put in place of the %@ placeholder of the localized
        // text.
        QCOMPARE(encrypted->stateButton()->text(),
                 ZVFormat::format(loc("board.enable_mitm_for", "Enable MitM for %@"), {undecrypted->host()}));
        // The response side stores the simulator's encrypted stream for that id, not a decoded
        // body.
        QCOMPARE(*encrypted->storeData(), SimBodies::encryptedStream(undecrypted->id_(), false));
    }
};

// Makes this class one of the test runner's registered suites.
ZD_REGISTER_TEST(TstSimulatorEndToEnd)
#include "TstSimulatorEndToEnd.moc"

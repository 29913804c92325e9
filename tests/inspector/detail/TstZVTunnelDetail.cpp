/*
 * Tests the tunnel detail inspector by building a fresh controller per test, feeding it records,
 * and checking the resulting tab titles and enabling, top bar, icon and bottom-view content.
 * HeldIcons stands in for the controller's icon loader: requests queue up, and each test answers
 * them in the order it chooses. init empties that queue and cleanup destroys the controller, so
 * every test function and data row starts with no pending requests and no widget. makeDetail must
 * run before `detail` is touched. content() reads the single widget the bottom view holds. The
 * data-driven tests cover tab enabling, pill tint and the hand-over lines; the rest walk sequences
 * of setTunnelInfo versus updateTunnelInfo.
 */
#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "board/ZVFillView.h"
#include "board/ZVLabel.h"
#include "inspector/detail/ZVSectionView.h"
#include "inspector/detail/ZVSelectableField.h"
#include "inspector/body/ZVSlicedTextEdit.h"
#include "inspector/detail/ZVTunnelDetailGeneralView.h"
#include "inspector/detail/ZVTunnelDetailTabs.h"
#include "inspector/body/ZVTunnelDetailTextView.h"
#include "inspector/detail/ZVTunnelDetailTopView.h"
#include "inspector/detail/ZVTunnelDetailViewController.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTabBar>
#include <QTest>

#include <memory>

using namespace inspectortest;

namespace {

// Icon requests held back, to be answered in any order.
struct HeldIcons {
    // One pending icon call: the key the controller asked for, and the callback the test later
    // invokes with an image to finish it.
    struct Request {
        std::optional<QString> key;
        ZVICONImageManager::Completion completion;
    };
    QList<Request> requests;

    // Returns a loader that only records calls, so no icon arrives until the test answers it; the
    // size argument is ignored.
    ZVTunnelDetailViewController::IconLoader loader()
    {
        // The lambda captures `this`, so the queued requests land in this HeldIcons object. The
        // completion is moved into the list, which leaves the test as its only caller.
        return [this](const std::optional<QString>& key, const QSizeF&, ZVICONImageManager::Completion done) {
            requests << Request{key, std::move(done)};
        };
    }
};

// A solid 60x60 image, so iconColor can sample pixel (0,0) and learn which answer is on screen.
QImage filled(const QColor& color)
{
    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

QColor iconColor(ZVTunnelDetailViewController& detail)
{
    // An empty pixmap yields an invalid QColor, which the tests use to detect a cleared icon.
    const QPixmap pixmap = detail.topView()->iconView()->pixmap();
    return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(0, 0);
}

// One flag per tab, in tab-bar order, matching the order of the expected lists in the data rows.
QList<bool> enabledTabs(const QTabBar* bar)
{
    QList<bool> enabled;
    for (int i = 0; i < bar->count(); ++i)
        enabled << bar->isTabEnabled(i);
    return enabled;
}

} // namespace

// The inspector: tabs and their enabling, what a new connection and a fresher record change, the
// icon requests, and the content each tab is built with.
class TstZVTunnelDetail : public QObject {
    Q_OBJECT

private:
    // Held by unique_ptr so cleanup can destroy it and the next makeDetail can start from scratch.
    std::unique_ptr<ZVTunnelDetailViewController> detail;
    HeldIcons icons;

    void makeDetail()
    {
        detail = std::make_unique<ZVTunnelDetailViewController>();
        detail->setIdString(QStringLiteral("BOARD-DETAIL"));
        // The loader must be installed before the first setTunnelInfo, or the initial request
        // would bypass the queue.
        detail->setIconLoader(icons.loader());
        detail->resize(1000, 420);
        detail->show();
        // The window must be exposed for the later isVisible checks on the General view to mean
        // anything.
        QVERIFY(QTest::qWaitForWindowExposed(detail.get()));
    }
    QWidget* content() const
    {
        // Only direct children count. Zero children, or an old widget left beside the new one,
        // gives nullptr and fails the caller's checks.
        const QList<QWidget*> children = detail->bottomView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        return children.size() == 1 ? children.first() : nullptr;
    }

private slots:
    // Requests from a previous row would shift the indices the icon tests read.
    void init() { icons.requests.clear(); }
    void cleanup() { detail.reset(); }

    void tabEnabling_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QList<bool>>("enabled");
        // Each flag list follows the six titles checked below. For example, {"type",4} enables
        // only General and Timing.
        QTest::newRow("plain TCP") << QJsonObject{{"type", 4}} << QList<bool>{true, true, false, false, false, false};
        QTest::newRow("request header and body")
            << QJsonObject{{"headerString", "GET / HTTP/1.1\r\nHost: a\r\n\r\n"}, {"hasSend", true}}
            << QList<bool>{true, true, true, false, true, false};
        QTest::newRow("decrypted request header only")
            << QJsonObject{{"SSLHost", "a.example"}, {"SSLHeaderString", "GET / HTTP/1.1\r\n\r\n"}}
            << QList<bool>{true, true, true, false, false, false};
        QTest::newRow("decrypted response and its body")
            << QJsonObject{{"SSLHost", "a.example"}, {"SSLResponseHeader", "HTTP/1.1 200 OK\r\n\r\n"},
                           {"hasReceive", true}}
            << QList<bool>{true, true, false, true, false, true};
    }

    void tabEnabling()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QList<bool>, enabled);
        makeDetail();
        QStringList titles;
        for (int i = 0; i < detail->segmentedControl()->count(); ++i)
            titles << detail->segmentedControl()->tabText(i);
        QCOMPARE(titles, (QStringList{"General", "Timing", "Req Hdr", "Resp Hdr", "Req Data", "Resp Data"}));
        // A connection with every tab first, so each row's disabled tabs are really turned off.
        detail->setTunnelInfo(tunnel(1, {{"headerString", "GET /"}, {"responseHeader", "HTTP/1.1 200"},
                                         {"hasSend", true}, {"hasReceive", true}}));
        // The second record is a different connection, so the tabs are recomputed from `fields`
        // alone instead of keeping those of connection 1.
        detail->setTunnelInfo(tunnel(2, fields));
        QCOMPARE(enabledTabs(detail->segmentedControl()), enabled);
    }

    // A new connection while "Resp Data" shows: General, built afresh; the old content is gone.
    void newConnectionShowsGeneral()
    {
        makeDetail();
        detail->setTunnelInfo(tunnel(1, {{"hasReceive", true}}));
        // After the first record, the General view is shown wrapped in a scroll area.
        auto* firstScroll = qobject_cast<QScrollArea*>(content());
        QVERIFY(firstScroll);
        QCOMPARE(firstScroll->widget(), detail->generalView());

        detail->setCurrentTabIndex(int(ZVTunnelDetailTab::ResponseData));
        QCOMPARE(detail->currentTabIndex(), 5);
        // QPointer turns null once the widget is deleted, which is how the test proves the body
        // content was destroyed rather than hidden.
        QPointer<QWidget> bodyContent = content();
        QVERIFY(bodyContent && !qobject_cast<QScrollArea*>(bodyContent.data()));
        QVERIFY(!detail->generalView()->isVisible());

        // A new id resets to tab 0 and rebuilds General. Section 4 is expected to carry the new
        // host.
        detail->setTunnelInfo(tunnel(2, {{"host", "second.example"}}));
        QCOMPARE(detail->currentTabIndex(), 0);
        QVERIFY(bodyContent.isNull());
        auto* scroll = qobject_cast<QScrollArea*>(content());
        QVERIFY(scroll);
        QCOMPARE(scroll->widget(), detail->generalView());
        QTRY_VERIFY(detail->generalView()->isVisible());
        QCOMPARE(detail->generalView()->sectionViews().at(4)->text1Label()->text(), QStringLiteral("second.example"));

        // The same connection again still builds General afresh.
        QPointer<QWidget> before = content();
        // Same id 2 with default fields; content is still replaced, not reused.
        detail->setTunnelInfo(tunnel(2));
        QVERIFY(before.isNull());
        QCOMPARE(qobject_cast<QScrollArea*>(content())->widget(), detail->generalView());
    }

    // A fresher record: the record, icon and General view follow; the top bar, the enabled tabs
    // and another tab's content keep what the last new connection built.
    void fresherRecordKeepsTheRest()
    {
        makeDetail();
        // t_end 0 makes the status Active with a blue tint; with no host field given, the URL
        // label is expected to read example.com:80.
        detail->setTunnelInfo(tunnel(1, {{"t_end", 0}, {"processName", "curl"}}));
        QCOMPARE(detail->topView()->statusLabel()->text(), QStringLiteral("Active"));
        QCOMPARE(detail->topView()->statusTint(), ZVStatusTint::Blue);
        QCOMPARE(detail->topView()->processNameLabel()->text(), QStringLiteral("curl"));
        QCOMPARE(detail->topView()->urlLabel()->text(), QStringLiteral("example.com:80"));
        // Recorded so the test can check that updateTunnelInfo leaves enabling untouched even
        // though `fresh` adds hasSend.
        const QList<bool> enabled = enabledTabs(detail->segmentedControl());

        detail->setCurrentTabIndex(int(ZVTunnelDetailTab::Timing));
        QPointer<QWidget> timing = content();
        const ZVTunnelInfoPtr fresh = tunnel(1, {{"processName", "wget"}, {"hasSend", true}, {"tx", 4096},
                                                 {"closeReason", 2}, {"host", "changed.example"}});
        // updateTunnelInfo swaps the stored record but leaves the top bar, tabs and the Timing
        // content as they were.
        detail->updateTunnelInfo(fresh);
        QCOMPARE(detail->tunnelInfo(), fresh);
        QCOMPARE(detail->currentTabIndex(), 1);
        QVERIFY(!timing.isNull());
        QCOMPARE(content(), timing.data());
        QCOMPARE(detail->topView()->statusLabel()->text(), QStringLiteral("Active"));
        QCOMPARE(detail->topView()->statusTint(), ZVStatusTint::Blue);
        QCOMPARE(detail->topView()->processNameLabel()->text(), QStringLiteral("curl"));
        QCOMPARE(enabledTabs(detail->segmentedControl()), enabled);
        // The General view was refilled even though another tab shows.
        const ZVSectionView* traffic = detail->generalView()->sectionViews().at(5);
        // Section 5 is expected to show the traffic text built from tx 4096, proving General was
        // refilled while hidden.
        QCOMPARE(traffic->text1Label()->text(), ZVUtils::buildTrafficText(4096, false, 12).text());

        // Passing the same record to setTunnelInfo applies it fully: closeReason 2 turns the pill
        // green and the process and host labels update.
        detail->setTunnelInfo(fresh);
        QCOMPARE(detail->topView()->statusTint(), ZVStatusTint::Green);
        QCOMPARE(detail->topView()->processNameLabel()->text(), QStringLiteral("wget"));
        QCOMPARE(detail->topView()->urlLabel()->text(), QStringLiteral("changed.example:80"));
    }

    void pillColourByState_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<int>("tint");
        // Rows map record state to tint: t_end 0 is Blue, closeReason 2 Green, closeReason 4
        // Orange.
        QTest::newRow("active") << QJsonObject{{"t_end", 0}} << int(ZVStatusTint::Blue);
        QTest::newRow("completed") << QJsonObject{{"closeReason", 2}} << int(ZVStatusTint::Green);
        QTest::newRow("suspended") << QJsonObject{{"closeReason", 4}} << int(ZVStatusTint::Orange);
    }

    void pillColourByState()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(int, tint);
        makeDetail();
        // With no record yet, the pill starts Secondary.
        QCOMPARE(detail->topView()->statusTint(), ZVStatusTint::Secondary);
        detail->setTunnelInfo(tunnel(1, fields));
        QCOMPARE(int(detail->topView()->statusTint()), tint);
        // The container's fill must be the tint's colour resolved against the controller's own
        // palette.
        QCOMPARE(detail->topView()->statusContainer()->fillColor(),
                 ZVTunnelCellViewModel::colorOfTint(ZVStatusTint(tint), detail->palette()));
    }

    // Two quick records with different icons: only the icon of the latest shows, whatever order
    // the answers come in.
    void latestIconWins_data()
    {
        QTest::addColumn<bool>("newestAnswersFirst");
        QTest::newRow("answers in order") << false;
        QTest::newRow("answers reversed") << true;
    }

    void latestIconWins()
    {
        QFETCH(bool, newestAnswersFirst);
        makeDetail();
        detail->setTunnelInfo(tunnel(1, {{"bundleIdentifier", "com.example.first"}}));
        // A fresher record with a new key issues a second request while the first is still
        // pending.
        detail->updateTunnelInfo(tunnel(1, {{"bundleIdentifier", "com.example.second"}}));
        QCOMPARE(icons.requests.size(), 2);
        QCOMPARE(icons.requests.at(0).key.value_or(QString()), QStringLiteral("com.example.first"));
        // iconRequest reports the key currently wanted, with an "id:" prefix for bundle
        // identifiers.
        QCOMPARE(detail->iconRequest(), QStringLiteral("id:com.example.second"));
        // Either order must end green, so a late answer for the superseded key is dropped rather
        // than painted over the latest.
        if (newestAnswersFirst) {
            icons.requests.at(1).completion(filled(Qt::green));
            icons.requests.at(0).completion(filled(Qt::red));
        } else {
            icons.requests.at(0).completion(filled(Qt::red));
            icons.requests.at(1).completion(filled(Qt::green));
        }
        QCOMPARE(iconColor(*detail), QColor(Qt::green));
    }

    // The same icon stays on screen while it is asked for again; a record without an icon key
    // clears it and asks for the default icon.
    void iconKeptForTheSameKey()
    {
        makeDetail();
        detail->setTunnelInfo(tunnel(1, {{"bundleIdentifier", "com.example.app"}}));
        // takeFirst answers and removes the request, so the queue is empty before the update.
        icons.requests.takeFirst().completion(filled(Qt::blue));
        detail->updateTunnelInfo(tunnel(1, {{"bundleIdentifier", "com.example.app"}, {"tx", 1}}));
        QCOMPARE(iconColor(*detail), QColor(Qt::blue));
        // The same key is requested again (the queue goes from 0 to 1), yet the blue icon stays
        // meanwhile instead of being cleared.
        QCOMPARE(icons.requests.size(), 1);

        // Empty bundle identifier and process name leave no key: the icon is cleared, and the
        // request carries std::nullopt and is reported as "default".
        detail->updateTunnelInfo(tunnel(1, {{"bundleIdentifier", ""}, {"processName", ""}}));
        QCOMPARE(detail->iconRequest(), QStringLiteral("default"));
        QVERIFY(!iconColor(*detail).isValid());
        QVERIFY(!icons.requests.last().key.has_value());
        // The answer for the key left behind changes nothing.
        icons.requests.first().completion(filled(Qt::red));
        QVERIFY(!iconColor(*detail).isValid());
    }

    // Timing shows exactly the record's timing summary; the header and body tabs build an area of
    // their own with no controllers yet.
    void tabContents()
    {
        makeDetail();
        // The two timing fields are chosen so the summary contains a Proxy Ready Cost entry.
        const ZVTunnelInfoPtr t = tunnel(1, {{"t_proxy_ready", 10.5}, {"t_server_ready", 10.8}, {"headerString", "GET /"},
                                             {"responseHeader", "HTTP/1.1 200"}, {"hasSend", true}, {"hasReceive", true}});
        detail->setTunnelInfo(t);
        detail->setCurrentTabIndex(int(ZVTunnelDetailTab::Timing));
        auto* pane = qobject_cast<ZVTunnelDetailTextView*>(content());
        QVERIFY(pane);
        QString summary;
        // The pane must show the runs' texts concatenated in order, with the styling dropped.
        for (const ZVStyledRun& run : t->timeAttributedString())
            summary += run.text;
        QCOMPARE(pane->textView()->text(), summary);
        QVERIFY(summary.contains(QStringLiteral("Proxy Ready Cost")));

        // Walks RequestHeader through the last tab. Each switch must delete the previous tab's
        // widget and put exactly one new one in place.
        for (int tab = int(ZVTunnelDetailTab::RequestHeader); tab < kZVTunnelDetailTabCount; ++tab) {
            QPointer<QWidget> before = content();
            detail->setCurrentTabIndex(tab);
            QVERIFY(before.isNull());
            QVERIFY(content());
            // Header and body tabs are built without registering any child view controllers.
            QVERIFY(detail->activeChildViewControllers().isEmpty());
        }
        detail->setCurrentTabIndex(int(ZVTunnelDetailTab::General));
        // Returning to General shows the same generalView inside a scroll area.
        QCOMPARE(qobject_cast<QScrollArea*>(content())->widget(), detail->generalView());
    }

    void handOverLines_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("requestLine");
        QTest::addColumn<QString>("statusLine");
        QTest::newRow("request with method and URL")
            << QJsonObject{{"headerString", "POST /upload?a=1 HTTP/1.1\r\nHost: example.com\r\n\r\n"},
                           {"responseCode", "204"}}
            << "POST http://example.com/upload?a=1" << "HTTP/1.1 204";
        // With no method, URL or host, the request line is just the protocol followed by a space,
        // and there is no status line.
        QTest::newRow("no method, URL or host") << QJsonObject{{"type", 4}, {"host", ""}} << "TCP " << "";
        // responseCode "0" yields no status line even though an HTTP request line is still built.
        QTest::newRow("code zero") << QJsonObject{{"responseCode", "0"}} << "HTTP http://example.com" << "";
    }

    void handOverLines()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QString, requestLine);
        QFETCH(QString, statusLine);
        const ZVTunnelInfoPtr t = tunnel(1, fields);
        QCOMPARE(ZVTunnelDetailTabs::requestLine(*t), requestLine);
        // value_or(QString()) turns a missing status line into the empty string the rows expect.
        QCOMPARE(ZVTunnelDetailTabs::statusLine(*t).value_or(QString()), statusLine);
    }
};

ZD_REGISTER_TEST(TstZVTunnelDetail)
#include "TstZVTunnelDetail.moc"

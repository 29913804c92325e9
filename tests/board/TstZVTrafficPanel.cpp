/*
 * Tests the traffic panel at three levels: the pure helpers in ZVTrafficSpeeds and
 * ZVTrafficPanelView, the policy table model, and a ZVTrafficPanelViewController fed processer
 * replies. init binds the "traffic-board" processer and builds the panel for it, then replaces the
 * strip height setter with one that records each requested height. Traffic arrives as command 12
 * replies through feed. Other commands carry the switch states and rule hosts (1), the
 * configuration (2) and a refused switch change (10). cleanup destroys the panel before the
 * processer and the event host it uses.
 */
#include "BoardTestSupport.h"
#include "TestMain.h"

#include "board/ZVTrafficPanelView.h"
#include "board/ZVTrafficPanelViewController.h"
#include "board/ZVTrafficPolicyModel.h"
#include "board/ZVTrafficSpeeds.h"
#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "platform/Clock.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace boardtest;

namespace {

// Code 1 is an accepted reply; refusedSwitchSnapsBack passes -5 for a refusal.
ZVComMessage reply(qint64 cmd, const QJsonObject& data, qint64 code = 1)
{
    return ZVComMessage::messageWithCommand(cmd, 0, code, std::nullopt, data);
}

// A traffic reply: totals and each policy's received and sent bytes.
QJsonObject traffic(qint64 rx, qint64 tx, const QList<std::tuple<QString, qint64, qint64>>& policies = {})
{
    // Received and sent bytes go into separate objects, pr and pt, each keyed by policy name.
    QJsonObject pr, pt;
    for (const auto& [name, r, t] : policies) {
        pr.insert(name, r);
        pt.insert(name, t);
    }
    return {{"rx_total", rx}, {"tx_total", tx}, {"pr", pr}, {"pt", pt}};
}

// Builds a traffic sample with zero totals and the given timestamp, for feeding policySpeeds
// directly.
ZVTrafficInfoPtr snapshot(const QList<std::tuple<QString, qint64, qint64>>& policies, double timestamp)
{
    auto info = ZVTrafficInfo::initWithDictionary(traffic(0, 0, policies));
    info->setTimestamp(timestamp);
    return info;
}

} // namespace

class TstZVTrafficPanel : public QObject {
    Q_OBJECT

private:
    // Captures the events the panel logs, which switchWhileDisconnectedSnapsBack reads.
    std::unique_ptr<ScopedEventHost> events;
    std::unique_ptr<ZVTrafficPanelViewController> panel;
    std::shared_ptr<ZVDataProcesser> p;
    QList<int> heights; // what the panel asked of its strip

    // Command 12 is the traffic reply.
    void feed(const QJsonObject& data) { p->processPacket(reply(12, data)); }

private slots:
    void init()
    {
        events = std::make_unique<ScopedEventHost>();
        p = ZVDataManager::bindProcesserId(QStringLiteral("traffic-board"));
        panel = std::make_unique<ZVTrafficPanelViewController>();
        panel->setIdString(QStringLiteral("traffic-board"));
        heights.clear();
        panel->setBarHeightSetter([this](int h) { heights << h; });
    }
    void cleanup()
    {
        panel.reset();
        p.reset();
        events.reset();
    }

    void speedText_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("text");
        // Anything below 1 B/s, negatives included, reads 0.0 B/s. Values under 100 in their unit
        // keep one decimal and larger ones none: 102297 / 1024 = 99.9 KB/s, while 102400 gives 100
        // KB/s. 1048575 stays in KB as "1024 KB/s"; MB starts at 1048576.
        QTest::newRow("zero") << 0.0 << "0.0 B/s";
        QTest::newRow("negative") << -5.0 << "0.0 B/s";
        QTest::newRow("below one") << 0.6 << "0.0 B/s";
        QTest::newRow("50") << 50.0 << "50.0 B/s";
        QTest::newRow("512") << 512.0 << "512 B/s";
        QTest::newRow("1536") << 1536.0 << "1.5 KB/s";
        QTest::newRow("102297") << 102297.0 << "99.9 KB/s";
        QTest::newRow("102400") << 102400.0 << "100 KB/s";
        QTest::newRow("1048575") << 1048575.0 << "1024 KB/s";
        QTest::newRow("1048576") << 1048576.0 << "1.0 MB/s";
    }
    void speedText()
    {
        QFETCH(double, speed);
        QFETCH(QString, text);
        QCOMPARE(ZVTrafficSpeeds::speedText(speed), text);
    }

    void policySpeeds_data()
    {
        using Policies = QList<std::tuple<QString, qint64, qint64>>;
        QTest::addColumn<Policies>("before");
        QTest::addColumn<bool>("hasBefore");
        QTest::addColumn<double>("secondsApart");
        QTest::addColumn<Policies>("now");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<Policies>("expected");
        // The expected values are per-second differences: DIRECT 5000 - 1000 = 4000 received and
        // 700 - 200 = 500 sent over one second.
        const Policies now{{"DIRECT", 5000, 700}, {"Proxy", 900, 100}};
        QTest::newRow("difference") << Policies{{"DIRECT", 1000, 200}, {"Proxy", 100, 50}} << true << 1.0 << now
                                    << QStringList() << Policies{{"DIRECT", 4000, 500}, {"Proxy", 800, 50}};
        // Without a previous sample every policy reads zero.
        QTest::newRow("first snapshot") << Policies{} << false << 1.0 << now << QStringList()
                                        << Policies{{"DIRECT", 0, 0}, {"Proxy", 0, 0}};
        // A counter that fell reads 0 in that direction only: DIRECT received falls from 9000 to
        // 5000 and gives 0, while its sent bytes rise by 600.
        QTest::newRow("counter fell") << Policies{{"DIRECT", 9000, 100}, {"Proxy", 100, 500}} << true << 1.0 << now
                                      << QStringList() << Policies{{"DIRECT", 0, 600}, {"Proxy", 800, 0}};
        // A policy seen for the first time reads zero, and one missing from the current sample is
        // dropped.
        QTest::newRow("new policy, gone policy") << Policies{{"DIRECT", 1000, 200}, {"Old", 1, 1}} << true << 1.0
                                                 << now << QStringList()
                                                 << Policies{{"DIRECT", 4000, 500}, {"Proxy", 0, 0}};
        // Hidden policies are left out of the table.
        QTest::newRow("hidden") << Policies{{"DIRECT", 1000, 200}, {"Proxy", 100, 50}} << true << 1.0 << now
                                << QStringList{"Proxy"} << Policies{{"DIRECT", 4000, 500}};
        // Samples 60 s apart count as a break, so every policy reads zero.
        QTest::newRow("after a break") << Policies{{"DIRECT", 1000, 200}, {"Proxy", 100, 50}} << true << 60.0 << now
                                       << QStringList() << Policies{{"DIRECT", 0, 0}, {"Proxy", 0, 0}};
    }
    void policySpeeds()
    {
        using Policies = QList<std::tuple<QString, qint64, qint64>>;
        QFETCH(Policies, before);
        QFETCH(bool, hasBefore);
        QFETCH(double, secondsApart);
        QFETCH(Policies, now);
        QFETCH(QStringList, hidden);
        QFETCH(Policies, expected);
        const zd::ScopedTimeScale scale(1.0); // the longest gap is 2.5 s
        const auto previous = snapshot(before, 1000.0);
        const auto current = snapshot(now, 1000.0 + secondsApart);
        const ZVPolicySpeedTable table = ZVTrafficSpeeds::policySpeeds(
            *current, hasBefore ? previous.get() : nullptr, QSet<QString>(hidden.begin(), hidden.end()));
        ZVPolicySpeedTable want;
        for (const auto& [name, rx, tx] : expected)
            want.insert(name, {rx, tx});
        QCOMPARE(table, want);
    }

    void tableHeight_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("height");
        // The heights fit 38 + 18 per row, held between 64 and 140: three rows give 92, five give
        // 128, six would give 146 and are capped at 140.
        QTest::newRow("none") << 0 << 64;
        QTest::newRow("one") << 1 << 64;
        QTest::newRow("three") << 3 << 92;
        QTest::newRow("five") << 5 << 128;
        QTest::newRow("six") << 6 << 140;
        QTest::newRow("forty") << 40 << 140;
    }
    void tableHeight()
    {
        QFETCH(int, rows);
        QFETCH(int, height);
        QCOMPARE(ZVTrafficSpeeds::policyTableHeight(rows), height);
    }

    void orderAndModel()
    {
        ZVTrafficPolicyModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // c leads with the highest received speed; a and b tie on it, and a comes first.
        model.setSpeeds({{"b", {10, 1}}, {"a", {10, 2}}, {"c", {500, 3}}});
        QCOMPARE(model.names(), (QStringList{"c", "a", "b"}));
        QCOMPARE(model.data(model.index(0, ZVTrafficPolicyModel::RxColumn)).toString(), QStringLiteral("500 B/s"));
        // Row 2 is b, whose sent speed of 1 shows as "1.0 B/s".
        QCOMPARE(model.data(model.index(2, ZVTrafficPolicyModel::TxColumn)).toString(), QStringLiteral("1.0 B/s"));
        model.setSpeeds({{"a", {1, 0}}});
        QCOMPARE(model.rowCount(), 1);
        model.setSpeeds({});
        QCOMPARE(model.rowCount(), 0);
    }

    // The chips show the processer's own samples; the table each policy's difference.
    void chipsAndTableFollowSnapshots()
    {
        // Before any sample the chips show the placeholder.
        QCOMPARE(panel->rxLabel()->text(), QStringLiteral("--"));
        feed(traffic(1000, 100, {{"DIRECT", 1000, 100}}));
        QCOMPARE(panel->rxLabel()->text(), QStringLiteral("0.0 B/s"));
        QCOMPARE(panel->latestPolicySpeeds()->value("DIRECT"), (ZVPolicySpeed{0, 0}));
        // The chips use the difference of the totals: 3048 - 1000 = 2048 gives "2.0 KB/s" and 612
        // - 100 = 512 gives "512 B/s". DIRECT gets 2000 and 500; Proxy is new, so it reads zero.
        feed(traffic(3048, 612, {{"DIRECT", 3000, 600}, {"Proxy", 48, 12}}));
        QCOMPARE(panel->rxLabel()->text(), QStringLiteral("2.0 KB/s"));
        QCOMPARE(panel->txLabel()->text(), QStringLiteral("512 B/s"));
        QCOMPARE(panel->latestPolicySpeeds()->value("DIRECT"), (ZVPolicySpeed{2000, 500}));
        QCOMPARE(panel->latestPolicySpeeds()->value("Proxy"), (ZVPolicySpeed{0, 0}));
        // Collapsed: the table is not touched until the drawer opens.
        QCOMPARE(panel->policyModel()->rowCount(), 0);
        panel->toggleExpand();
        QVERIFY(panel->expanded());
        QCOMPARE(panel->policyModel()->names(), (QStringList{"DIRECT", "Proxy"}));
        // Two policy rows give 74, matching 38 + 18 * 2.
        QCOMPARE(panel->adapterTableHeight(), 74);
        // One chart point per traffic sample.
        QCOMPARE(panel->chartView()->dataPoints().size(), 2);
        feed(traffic(4048, 612, {{"DIRECT", 4000, 600}, {"Proxy", 48, 12}}));
        // Row 0 is DIRECT: 4000 - 3000 = 1000, shown without a decimal.
        QCOMPARE(panel->policyModel()->data(panel->policyModel()->index(0, 1)).toString(), QStringLiteral("1000 B/s"));
        QCOMPARE(panel->chartView()->dataPoints().size(), 3);
    }

    // Another board's update, or the configuration reply, brings this board no new snapshot:
    // the speeds stay as they were instead of dropping to 0.
    void updateWithoutNewSnapshotKeepsSpeeds()
    {
        // A second processer under another id; its traffic must not reach this panel.
        const auto other = ZVDataManager::bindProcesserId(QStringLiteral("traffic-board-2"));
        feed(traffic(0, 0, {{"DIRECT", 1000, 100}, {"Proxy", 10, 10}}));
        feed(traffic(0, 0, {{"DIRECT", 1600, 300}, {"Proxy", 20, 10}}));
        // 1600 - 1000 = 600 and 300 - 100 = 200 for DIRECT; 20 - 10 = 10 and 0 for Proxy.
        const ZVPolicySpeedTable speeds{{"DIRECT", {600, 200}}, {"Proxy", {10, 0}}};
        QCOMPARE(*panel->latestPolicySpeeds(), speeds);
        other->processPacket(reply(12, traffic(5, 5, {{"X", 1, 1}})));
        QCOMPARE(*panel->latestPolicySpeeds(), speeds);
        // The configuration reply: a policy hidden now leaves the table, the others keep theirs.
        p->processPacket(reply(2, {{"configuration", "[Proxy Group]\nProxy = select, hidden=true\n"}}));
        QCOMPARE(*panel->latestPolicySpeeds(), (ZVPolicySpeedTable{{"DIRECT", {600, 200}}}));
    }

    void snapshotAfterBreakReadsZero()
    {
        // 40 ms of real time goes past the 10 ms break, so the jump that follows reads zero rather
        // than a huge speed.
        const zd::ScopedTimeScale scale(0.004); // a break is now anything over 10 ms
        feed(traffic(1000, 100, {{"DIRECT", 1000, 100}}));
        QTest::qWait(40);
        feed(traffic(900000, 90000, {{"DIRECT", 900000, 90000}}));
        QCOMPARE(panel->latestPolicySpeeds()->value("DIRECT"), (ZVPolicySpeed{0, 0}));
        QCOMPARE(panel->rxLabel()->text(), QStringLiteral("0.0 B/s"));
    }

    void hiddenPoliciesOnlyGiveAnEmptyTable()
    {
        // The configuration hides A, its only policy, so the open table is empty and stays at the
        // 64 minimum.
        p->processPacket(reply(2, {{"configuration", "[Proxy Group]\nA = select, hidden=true\n"}}));
        feed(traffic(0, 0, {{"A", 10, 10}}));
        panel->toggleExpand();
        QCOMPARE(panel->policyModel()->rowCount(), 0);
        QCOMPARE(panel->adapterTableHeight(), 64);
    }

    // Not connected: nothing is sent, so no answer would put the switch back.
    void switchWhileDisconnectedSnapsBack_data()
    {
        QTest::addColumn<bool>("mitm");
        QTest::addColumn<QString>("event");
        QTest::newRow("capture") << false << "traffic_capture_toggled";
        QTest::newRow("mitm") << true << "mitm_toggled";
    }
    void switchWhileDisconnectedSnapsBack()
    {
        QFETCH(bool, mitm);
        QFETCH(QString, event);
        // The panel is never connected here, so a click on either switch leaves it unchecked.
        QCheckBox* box = mitm ? panel->mitmSwitch() : panel->captureSwitch();
        QVERIFY(!box->isChecked());
        box->click();
        QVERIFY(!box->isChecked());
        // The click still logs exactly one event, with the requested state true and the bottom bar
        // as its scope.
        const auto logged = events->host->events();
        QCOMPARE(logged.size(), size_t(1));
        QCOMPARE(logged.front().name, event);
        QCOMPARE(logged.front().parameters.value("enabled"), QVariant(true));
        QCOMPARE(logged.front().parameters.value("scope"), QVariant("bottom_bar"));
    }

    // The engine refuses the change: the switch shows the engine's state again.
    void refusedSwitchSnapsBack()
    {
        // The command 1 reply sets the capture switch from record_traffic.
        p->processPacket(reply(1, {{"record_traffic", true}, {"mitm_enable", false}}));
        QVERIFY(panel->captureSwitch()->isChecked());
        // setChecked changes the switch without a click, as if the user had moved it and were
        // waiting for an answer.
        panel->captureSwitch()->setChecked(false); // the user's position, answer pending
        // Another board's refusal is not ours.
        const auto other = ZVDataManager::bindProcesserId(QStringLiteral("traffic-board-2"));
        other->processPacket(reply(10, {}, -5));
        QVERIFY(!panel->captureSwitch()->isChecked());
        p->processPacket(reply(10, {}, -5));
        // Only this board's refusal (code -5 on command 10) puts the switch back to the engine's
        // state.
        QVERIFY(panel->captureSwitch()->isChecked());
    }

    void ruleCount()
    {
        // The label counts the mitm_hosts entries; an empty list hides the label and clears its
        // text.
        p->processPacket(reply(1, {{"mitm_hosts", QJsonArray{"a.com", "b.com", "c.com"}}}));
        QCOMPARE(panel->mitmCountLabel()->text(), QStringLiteral("3 rules"));
        QVERIFY(!panel->mitmCountLabel()->isHidden());
        p->processPacket(reply(1, {{"mitm_hosts", QJsonArray{}}}));
        QVERIFY(panel->mitmCountLabel()->isHidden());
        QVERIFY(panel->mitmCountLabel()->text().isEmpty());
    }

    // The count is written as the user's locale writes numbers.
    void ruleCountInTheUsersLocale()
    {
        QJsonArray hosts;
        for (int i = 0; i < 1234; ++i)
            hosts.append(QStringLiteral("h%1.example").arg(i));
        // Copies the current default locale, which is restored before the compare so that a
        // failing compare does not leave German as the default for later tests.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        p->processPacket(reply(1, {{"mitm_hosts", hosts}}));
        const QString shown = panel->mitmCountLabel()->text();
        QLocale::setDefault(previous);
        // German groups thousands with a dot, so 1234 reads "1.234".
        QCOMPARE(shown, QStringLiteral("1.234 rules"));
    }

    // Without a window there is no animation: state, strip and drawer change at once.
    void expandAndCollapseWithoutWindow()
    {
        // Collapsing an already collapsed panel requests no height.
        panel->collapseIfNeeded();
        QVERIFY(heights.isEmpty());
        panel->toggleExpand();
        // Expanding requests 300 and collapsing requests 44, with the drawer shown and hidden at
        // once.
        QCOMPARE(heights, QList<int>{300});
        QVERIFY(!panel->drawerView()->isHidden());
        panel->collapseIfNeeded();
        QCOMPARE(heights, (QList<int>{300, 44}));
        QVERIFY(panel->drawerView()->isHidden());
        QVERIFY(!panel->expanded());
    }

    // In a shown window the strip grows in steps; the drawer hides once a collapse ends.
    void animatedInWindow()
    {
        // Shortens the animation so the waits below finish quickly.
        const zd::ScopedTimeScale scale(0.2);
        QWidget window;
        window.resize(900, 400);
        panel->setParent(&window);
        panel->setGeometry(0, 100, 900, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        panel->toggleExpand();
        QVERIFY(panel->isAnimating());
        QTRY_VERIFY(!panel->isAnimating());
        QCOMPARE(heights.last(), 300);
        // At least two recorded heights show that the strip grew in steps rather than in one jump.
        QVERIFY(heights.size() >= 2);
        panel->disclosureButton()->click();
        QVERIFY(!panel->expanded());
        QVERIFY(!panel->drawerView()->isHidden()); // still sliding shut
        QTRY_VERIFY(panel->drawerView()->isHidden());
        QCOMPARE(heights.last(), 44);
        // Detaches the panel before the stack window is destroyed, since the window would delete
        // its children and the panel belongs to the unique_ptr.
        panel->setParent(nullptr);
    }

    // A click on the chevron toggles once: the readout does not take the button's click.
    void readoutClick()
    {
        // A click inside the readout area toggles the drawer open.
        QTest::mouseClick(panel->readoutView(), Qt::LeftButton, {}, QPoint(20, 17));
        QVERIFY(panel->expanded());
        // One click on the button collapses the drawer again, so the readout did not also toggle
        // on it.
        QTest::mouseClick(panel->disclosureButton(), Qt::LeftButton);
        QVERIFY(!panel->expanded());
    }

    // --- The chart ---

    void chartLabels_data()
    {
        QTest::addColumn<double>("maximum");
        QTest::addColumn<QStringList>("labels");
        // Five labels from the maximum down to zero in quarters: for 3000 they are 3000, 2250 (2.2
        // KB), 1500, 750 and 0. All-zero data uses a maximum of 1.0.
        QTest::newRow("all zero") << 1.0 << QStringList{"1.0 B/s", "0.8 B/s", "0.5 B/s", "0.2 B/s", "0.0 B/s"};
        QTest::newRow("3000") << 3000.0 << QStringList{"2.9 KB/s", "2.2 KB/s", "1.5 KB/s", "750 B/s", "0.0 B/s"};
        QTest::newRow("40") << 40.0 << QStringList{"40 B/s", "30 B/s", "20 B/s", "10 B/s", "0.0 B/s"};
        QTest::newRow("4 MiB") << 4194304.0 << QStringList{"4.0 MB/s", "3.0 MB/s", "2.0 MB/s", "1.0 MB/s", "0.0 B/s"};
    }
    void chartLabels()
    {
        QFETCH(double, maximum);
        QFETCH(QStringList, labels);
        QCOMPARE(ZVTrafficPanelView::scaleLabels(maximum), labels);
    }

    void chartGeometry()
    {
        // Two default samples, all zero, which is the fewest the chart accepts.
        const QList<ZVTrafficSample> zeros{{}, {}};
        auto g = ZVTrafficPanelView::geometry(QSizeF(300, 200), zeros);
        QVERIFY(g);
        // All-zero data falls back to a maximum of 1.0.
        QCOMPARE(g->maximum, 1.0);
        // In a 300 × 200 view the plot starts at x 40 and y 8, is 250 × 170, and ends at x 290 and
        // y 178.
        QCOMPARE(g->plot, QRectF(40, 8, 250, 170));
        QCOMPARE(g->y(0), 178.0); // both lines along the bottom grid line
        QCOMPARE(g->x(0), 40.0);
        QCOMPARE(g->x(1), 290.0); // two samples span the plot

        // Sixty zero samples with one received peak of 2000 and one sent peak of 3000.
        QList<ZVTrafficSample> sixty(60);
        sixty[7].rx_speed = 2000;
        sixty[9].tx_speed = 3000;
        g = ZVTrafficPanelView::geometry(QSizeF(300, 200), sixty);
        QCOMPARE(g->maximum, 3000.0); // one scale for both series
        // Sixty samples leave 59 gaps across the 250-wide plot.
        QVERIFY(qFuzzyCompare(g->x(1) - g->x(0), 250.0 / 59));
        QCOMPARE(g->y(3000), 8.0); // the peak touches the top line
    }

    void chartTooSmall_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("samples");
        // A single sample gets no geometry, and a width of 119 or a height of 79 is already too
        // small.
        QTest::newRow("one sample") << QSize(300, 200) << 1;
        QTest::newRow("narrow") << QSize(119, 200) << 10;
        QTest::newRow("low") << QSize(300, 79) << 10;
    }
    void chartTooSmall()
    {
        QFETCH(QSize, size);
        QFETCH(int, samples);
        QList<ZVTrafficSample> points(samples);
        for (auto& s : points)
            s.rx_speed = 100;
        // Without geometry the view draws nothing at all, so rendering it leaves the transparent
        // image unchanged.
        QVERIFY(!ZVTrafficPanelView::geometry(size, points));
        ZVTrafficPanelView view;
        view.resize(size);
        view.setDataPoints(points);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        view.render(&image, {}, {}, QWidget::DrawChildren);
        QImage blank(size, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        QCOMPARE(image, blank);
    }

    // Under a received line at the top the plot is tinted blue; without traffic it is not.
    void chartFillColour()
    {
        const auto centre = [](qint64 rx) {
            ZVTrafficPanelView view;
            view.resize(300, 200);
            // Three samples with equal received speed put the line flat along the top when rx is
            // above zero, and along the bottom when rx is zero.
            view.setDataPoints(QList<ZVTrafficSample>{{0, rx, 0}, {0, rx, 0}, {0, rx, 0}});
            QImage image(view.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            view.render(&image, {}, {}, QWidget::DrawChildren);
            // x 165 is the plot's horizontal middle (40 + 250 / 2). y 60 lies between the grid
            // lines at 50.5 and 93, which sit a quarter of 170 apart from y 8.
            return image.pixelColor(165, 60); // in the plot, off the grid lines
        };
        const QColor filled = centre(5000);
        const QColor empty = centre(0);
        // Below the top line the pixel leans blue by more than 20; with no traffic it stays about
        // neutral.
        QVERIFY2(filled.blue() - filled.red() > 20, qPrintable(filled.name()));
        QVERIFY(qAbs(empty.blue() - empty.red()) < 6);
    }
};

// Registers the class with the shared test runner in TestMain.
ZD_REGISTER_TEST(TstZVTrafficPanel)
#include "TstZVTrafficPanel.moc"

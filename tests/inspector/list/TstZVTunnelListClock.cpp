#include "tests/inspector/InspectorTestSupport.h"
#include "TestMain.h"

#include "engine/processer/ZVComMessage.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "inspector/list/ZVTunnelCellDelegate.h"
#include "platform/NotificationCenter.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QTest>

using namespace inspectortest;

namespace {

// A stand-in for the Active screen: refills from its own board's processer whenever any
// processer announces a new live list, as the screen does.
class ClockHostedList : public TestList {
public:
    ClockHostedList()
    {
        m_token = zd::NotificationCenter::defaultCenter().addObserver(
            kZQCurrentTunnelRefreshed, nullptr, [this](const zd::Notification&) {
                if (const auto p = ZVDataManager::getProcesserOfId(idString()))
                    refillRows(p->currentTunnelInfos());
            });
    }

private:
    zd::ObserverToken m_token;
};

// A live list of `count` running connections, as the engine sends it.
void sendClockLiveList(ZVDataProcesser& p, int count)
{
    QJsonArray tunnels;
    for (int id = 1; id <= count; ++id)
        tunnels.append(QJsonObject{{"id", id}, {"endId", id}, {"type", 1}, {"host", "example.com"},
                                   {"processName", "curl"}, {"t_start", 10.0}, {"t_end", 0.0}, {"tx", 100}});
    p.processPacket(ZVComMessage::messageWithCommand(7, 0, 1, std::nullopt, QJsonObject{{"tunnels", tunnels}}));
}

// Runs the paints that are due.
void paintPending()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// Running connections' durations are redrawn when their own board's list changes, in the rows on
// screen only, and never for another board's news.
class TstZVTunnelListClock : public QObject {
    Q_OBJECT

private:
    const QString ours = QStringLiteral("TEST-CLOCK-OURS");
    const QString other = QStringLiteral("TEST-CLOCK-OTHER");
    std::unique_ptr<SettingsSandbox> settings;

private slots:
    void initTestCase() { settings = std::make_unique<SettingsSandbox>(); }
    void cleanupTestCase()
    {
        ZVDataManager::removeId(ours);
        ZVDataManager::removeId(other);
        settings.reset();
    }

    void onlyTheOwnBoardsListMovesTheClock()
    {
        const auto p = ZVDataManager::bindProcesserId(ours);
        const auto q = ZVDataManager::bindProcesserId(other);
        std::unique_ptr<StandInHost> host;
        std::unique_ptr<QAbstractItemModelTester> tester;
        ClockHostedList list;
        mountList(&list, ours, &host, &tester);
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        sendClockLiveList(*p, 100);
        QTRY_COMPARE(list.tableModel()->rowCount(), 100);
        drainMainQueue();
        const QPair<int, int> visible = list.visibleRows();

        // Our board's next list: every running connection on screen shows its new duration.
        int passes = list.passCount();
        sendClockLiveList(*p, 100);
        QTRY_VERIFY(list.passCount() > passes);
        QCOMPARE(list.lastPass().cellsSignalled, visible.second - visible.first + 1);

        // Another board's list: the refill keeps our rows, and nothing here is redrawn.
        paintPending();
        const quint64 painted = list.cellDelegate()->paintedCells();
        passes = list.passCount();
        sendClockLiveList(*q, 20);
        QTRY_VERIFY(list.passCount() > passes);
        QCOMPARE(list.lastPass().cellsSignalled, 0);
        paintPending();
        QCOMPARE(list.cellDelegate()->paintedCells(), painted);
        QCOMPARE(list.tableModel()->rowCount(), 100);

        tester.reset();
    }
};

ZD_REGISTER_TEST(TstZVTunnelListClock)
#include "TstZVTunnelListClock.moc"

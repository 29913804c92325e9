#pragma once

// What the connection table's tests share: records built from engine JSON, a stand-in for the
// split screen that holds the table, a list with switchable paging, peak mode and notice, and a
// settings folder of the run's own.

#include "tests/board/BoardTestSupport.h"
#include "inspector/list/ZVBaseTunnelListDelegate.h"
#include "inspector/list/ZVBaseTunnelListViewController.h"
#include "platform/Queue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QObject>
#include <QSet>
#include <QTableView>
#include <QTest>

#include <memory>

namespace inspectortest {

using boardtest::drainMainQueue;

constexpr double kInitTime = 1700000000.0;

// A connection as the engine reports it; `extra` overrides or adds fields.
inline ZVTunnelInfoPtr tunnel(qint64 id, const QJsonObject& extra = {})
{
    QJsonObject o{{"id", id},          {"endId", id},       {"type", 1},         {"fromHost", "127.0.0.1"},
                  {"fromPort", 50000}, {"host", "example.com"}, {"port", 80},   {"processName", "curl"},
                  {"processIdentifier", 100}, {"t_start", 10.0}, {"t_end", 12.0}, {"closeReason", 2},
                  {"tx", 100},         {"rx", 200}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return ZVTunnelInfo::initWithJSONObject(o, kInitTime);
}

inline QList<ZVTunnelInfoPtr> tunnels(qint64 first, int count)
{
    QList<ZVTunnelInfoPtr> list;
    for (int i = 0; i < count; ++i)
        list << tunnel(first + i);
    return list;
}

// New record objects with the same values, as each refill of the processer brings.
inline QList<ZVTunnelInfoPtr> copies(const QList<ZVTunnelInfoPtr>& rows, const QJsonObject& extra = {})
{
    QList<ZVTunnelInfoPtr> list;
    for (const ZVTunnelInfoPtr& row : rows) {
        QJsonObject o{{"processIdentifier", row->processId()}, {"tx", row->tx()}, {"rx", row->rx()},
                      {"host", row->host()}, {"t_start", row->t_start()}, {"t_end", row->t_end()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            o.insert(it.key(), it.value());
        list << tunnel(row->id_(), o);
    }
    return list;
}

inline QList<qint64> idsOf(const QList<ZVTunnelInfoPtr>& rows)
{
    QList<qint64> ids;
    for (const ZVTunnelInfoPtr& row : rows)
        ids << row->id_();
    return ids;
}

inline QSet<qint64> idSet(const QList<qint64>& ids)
{
    return QSet<qint64>(ids.cbegin(), ids.cend());
}

inline QSet<qint64> idSet(const QList<ZVTunnelInfoPtr>& rows)
{
    return idSet(idsOf(rows));
}

// Adds the rows of `ids` to the table's selection, as a user's extending clicks do.
inline void selectIds(ZVBaseTunnelListViewController* list, const QList<qint64>& ids)
{
    for (qint64 id : ids) {
        const int row = list->tableModel()->rowOfId(id);
        QVERIFY(row >= 0);
        list->tableView()->selectionModel()->select(list->tableModel()->index(row, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// The split screen's part: records every call; collapsing clears the table's selection.
class StandInHost : public QObject, public ZVBaseTunnelListDelegate {
public:
    explicit StandInHost(ZVBaseTunnelListViewController* list) : m_list(list) {}
    void openDetailFor(const ZVTunnelInfoPtr& t) override { opened << t->id_(); }
    void updateDetailFor(const ZVTunnelInfoPtr& t) override { updated << t->id_(); }
    void collapseDetail() override
    {
        ++collapses;
        m_list->deSelectTunnel();
    }
    QList<qint64> opened;
    QList<qint64> updated;
    int collapses = 0;

private:
    ZVBaseTunnelListViewController* m_list;
};

// Gives `list` the board `idString` and room for 37 visible rows, the stand-in host in the
// screen's place and a model tester on its table, and shows it.
inline void mountList(ZVBaseTunnelListViewController* list, const QString& idString,
                      std::unique_ptr<StandInHost>* host, std::unique_ptr<QAbstractItemModelTester>* tester)
{
    list->setIdString(idString);
    list->resize(1300, 37 * 24 + 80);
    list->loadViewIfNeeded();
    *host = std::make_unique<StandInHost>(list);
    list->setBasicDelegate(host->get());
    *tester = std::make_unique<QAbstractItemModelTester>(list->tableModel(),
                                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    list->show();
}

class TestList : public ZVBaseTunnelListViewController {
    Q_OBJECT
public:
    using ZVBaseTunnelListViewController::ZVBaseTunnelListViewController;
    bool supportsHistoryPaging() const override { return paging; }
    bool showsPeakSpeed() const override { return peak; }
    QString footerNotice() const override { return notice; }
    bool paging = false;
    bool peak = false;
    QString notice;
};

// A list shown by mountList() on the board "TEST-NO-BOARD", taken down model tester first.
struct MountedList {
    MountedList()
    {
        list = std::make_unique<TestList>();
        mountList(list.get(), QStringLiteral("TEST-NO-BOARD"), &host, &tester);
    }
    ~MountedList()
    {
        tester.reset();
        list.reset();
        host.reset();
    }
    std::unique_ptr<TestList> list;
    std::unique_ptr<StandInHost> host;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

using boardtest::SettingsSandbox;

} // namespace inspectortest

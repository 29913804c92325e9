#pragma once

// What the rule editors' tests share: a model of three columns for the fitting rules, and a
// simulated engine on loopback TCP with a processer connected to it.

#include "tests/board/BoardTestSupport.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "link/devices/ZQDeviceConnection.h"
#include "platform/NotificationCenter.h"
#include "rules/ZVMitMPanelViewController.h"

#include <QJsonArray>
#include <QTest>

namespace rulestest {

inline const QString kPassword = QStringLiteral("rules-secret");

// Rule dictionaries shown by their "rule" text in every column.
class TextModel : public ZVRuleTableModel {
public:
    using ZVRuleTableModel::ZVRuleTableModel;

protected:
    QString cellText(const QJsonValue& element, const QString&) const override
    {
        return element.toObject().value(QStringLiteral("rule")).toString();
    }
};

// A panel over any columns, for the base's own rules.
class TestPanel : public ZVMitMPanelViewController {
public:
    explicit TestPanel(const QList<double>& shares)
    {
        QList<ZVRuleTableModel::Column> columns;
        for (qsizetype i = 0; i < shares.size(); ++i)
            columns << ZVRuleTableModel::Column{QStringLiteral("c%1").arg(i), QStringLiteral("C%1").arg(i), shares.at(i)};
        loadTableWithColumns(new TextModel(columns));
    }
    using ZVMitMPanelViewController::reloadTable;
};

// Counts a notification from any sender.
class Counter {
public:
    explicit Counter(const QString& name)
        : m_token(zd::NotificationCenter::defaultCenter().addObserver(
              name, nullptr, [this](const zd::Notification&) { ++count; }))
    {
    }
    int count = 0;

private:
    zd::ObserverToken m_token;
};

// The simulated engine and this board's processer, connected.
struct LiveBoard {
    boardtest::LiveEngineSim sim;

    [[nodiscard]] bool start()
    {
        zd::enginesim::LiveEngineConfig live;
        live.initialHistory = 0;
        live.openTarget = 0;
        if (!sim.start(kPassword, {}, live))
            return false;
        return connect();
    }
    // Connects the board's processer (made at the first call, the same one afterwards).
    [[nodiscard]] bool connect()
    {
        auto p = ZVDataManager::getProcesserOfId(sim.idString);
        if (!p)
            p = ZVDataManager::bindProcesserId(sim.idString);
        p->setUpdatesPaused(true);
        p->connectWith(ZQDeviceConnection::connectionToHost(QStringLiteral("127.0.0.1"), sim.server->tcpPort(), kPassword));
        return QTest::qWaitFor([&] { return p->connectStatus() == ZVDataProcesser::StatusConnected; }, 10000);
    }
    std::shared_ptr<ZVDataProcesser> processer() const { return ZVDataManager::getProcesserOfId(sim.idString); }
    // The commands the engine received since the log was last cleared, in order, with their data.
    QList<std::pair<quint64, QJsonObject>> commands(quint64 from, quint64 to) const
    {
        QList<std::pair<quint64, QJsonObject>> list;
        for (const EngineSimLogEntry& entry : sim.server->log()) {
            if (entry.cmd && *entry.cmd >= from && *entry.cmd <= to)
                list.append({*entry.cmd, entry.data.value_or(QJsonObject())});
        }
        return list;
    }
    int count(quint64 cmd) const { return int(commands(cmd, cmd).size()); }
};

} // namespace rulestest

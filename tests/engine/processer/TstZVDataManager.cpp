/*
 * Checks the registry of processers, keyed by id text, through its static functions for binding,
 * lookup and removal. The registry is shared static state, so each test removes the ids it bound,
 * and later tests start without them.
 */
#include "engine/processer/ZVDataManager.h"
#include "ProcesserTestSupport.h"
#include "tests/common/TestMain.h"

#include <QTest>

using namespace proctest;

class TstZVDataManager : public QObject {
    Q_OBJECT

private slots:
    void bindingAgainReplacesTheProcesser() {
        const QString id = QStringLiteral("REMhost:6152@secret");
        const auto first = ZVDataManager::bindProcesserId(id);
        const auto second = ZVDataManager::bindProcesserId(id);
        QVERIFY(first && second);
        QVERIFY(first != second);
        QCOMPARE(ZVDataManager::getProcesserOfId(id), second);
        // The replaced processer is released by the registry and not disconnected by it.
        QCOMPARE(first.use_count(), 1L);
        // The replaced processer keeps the status it had when bound, before any connection was
        // made.
        QCOMPARE(first->connectStatus(), quint64(ZVDataProcesser::StatusConnecting));
        ZVDataManager::removeId(id);
    }

    void lookupIsExact_data() {
        QTest::addColumn<QString>("asked");
        QTest::newRow("other case") << "lcl";
        QTest::newRow("trailing blank") << "LCL ";
        QTest::newRow("empty") << "";
        QTest::newRow("null") << QString();
    }
    void lookupIsExact() {
        QFETCH(QString, asked);
        const auto bound = ZVDataManager::bindProcesserId(QStringLiteral("LCL"));
        // Lookup matches the exact text only, so other case, a trailing blank, an empty text and a
        // null text all find nothing.
        QVERIFY(!ZVDataManager::getProcesserOfId(asked));
        QCOMPARE(ZVDataManager::getProcesserOfId(QStringLiteral("LCL")), bound);
        ZVDataManager::removeId(QStringLiteral("LCL"));
    }

    void removeDisconnectsAndForgets() {
        const QString id = QStringLiteral("REMAND:serial@6152");
        ZVDataManager::removeId(QStringLiteral("never bound")); // changes nothing
        const auto processer = ZVDataManager::bindProcesserId(id);
        auto connection = std::make_shared<FakeConnection>();
        processer->connectWith(connection);
        // connectWith starts the fake connection once.
        QCOMPARE(connection->starts.load(), 1);
        ZVDataManager::removeId(id);
        QVERIFY(!ZVDataManager::getProcesserOfId(id));
        // Removal ends the processer, stops its connection once, and clears the processer's link
        // to it.
        QCOMPARE(processer->connectStatus(), quint64(ZVDataProcesser::StatusEnded));
        QCOMPARE(connection->stops.load(), 1);
        QVERIFY(!processer->connection());
    }
};

ZD_REGISTER_TEST(TstZVDataManager)
#include "TstZVDataManager.moc"

#include "RulesTestSupport.h"
#include "TestMain.h"

#include "board/ZVAlertSound.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "rules/ZVMitMRulesViewController.h"
#include "rules/ZVMitMToolsViewController.h"
#include "rules/ZVRuleDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

using namespace rulestest;

namespace {

QJsonObject host(const QString& pattern)
{
    return QJsonObject{{"host", pattern}};
}

} // namespace

// The decrypted hosts panel against the simulated engine through the real processer: the add
// sheet, removal, and the in-place edit that never loses the rule it replaces.
class TstZVMitMHostsPanel : public QObject {
    Q_OBJECT

private:
    boardtest::LiveTestEnvironment env;
    LiveBoard board;
    std::unique_ptr<ZVMitMRulesViewController> panel;
    ZVAlertSound::Player previousPlayer;
    int alerts = 0;

    QJsonArray engineHosts() const { return board.sim.engine->mitmHosts(); }

    // Asks for the host list and waits until its answer has been taken in, so every command sent
    // before has been answered. The engine answers in order, so the answer to a DNS request sent
    // after it marks the point; a DNS answer still in flight from before (a reconnect's) could
    // mark it too early, so the board's list must also match the engine's.
    void settle()
    {
        Counter dns(kZQDNSRefreshed);
        board.processer()->refreshMitMHosts();
        board.processer()->refreshDNSRecord();
        QTRY_VERIFY(dns.count > 0 && board.processer()->mitMHosts() == engineHosts());
    }

    // Types `text` into the cell of `row` and commits it with Return.
    void editRow(int row, const QString& text) { commit(openEditor(row), text); }

    // The view commits a Return on its next pass, and lets the editor go after that.
    void commit(QLineEdit* editor, const QString& text)
    {
        QVERIFY(editor);
        QPointer<QLineEdit> open(editor);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!open);
    }

    QLineEdit* openEditor(int row)
    {
        QTableView* table = panel->tableView();
        table->setFocus();
        table->edit(panel->tableModel()->index(row, 0));
        return table->viewport()->findChild<QLineEdit*>();
    }

    int rowOf(const QString& pattern) const
    {
        return int(panel->tableModel()->rules().toVariantList().indexOf(pattern));
    }

private slots:
    void initTestCase() { env.initTestCase(); }
    void cleanupTestCase() { env.cleanupTestCase(); }
    void init()
    {
        env.init();
        alerts = 0;
        previousPlayer = ZVAlertSound::setPlayer([this] { ++alerts; });
        QVERIFY(board.start());
        panel = std::make_unique<ZVMitMRulesViewController>();
        panel->setIdString(board.sim.idString);
        panel->resize(500, 300);
        panel->show();
        panel->viewWillAppear();
        QTRY_COMPARE(panel->tableModel()->rules(), engineHosts());
        QCOMPARE(panel->tableModel()->rowCount(), 2);
        // The connect-time information brings the host list too: the panel's own request may
        // still be unanswered here, and its answer must not land in the middle of a test.
        settle();
        board.sim.server->clearLog();
    }
    void cleanup()
    {
        board.sim.stop([this] { panel.reset(); });
        ZVAlertSound::setPlayer(previousPlayer);
        env.cleanup();
    }

    // Blank input sounds the alert once and keeps the sheet; a pattern is sent trimmed of blanks
    // and tabs at its ends only, and the sheet closes.
    void sheetRefusesBlankAndSendsTrimmed()
    {
        panel->showAddDialog();
        ZVRuleSheet* sheet = panel->presentedSheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        auto* field = sheet->findChild<QLineEdit*>();
        QVERIFY(field);
        field->setText(QStringLiteral(" \t  "));
        sheet->addButton()->click();
        QCOMPARE(alerts, 1);
        QVERIFY(sheet->isVisible());
        QCOMPARE(field->text(), QStringLiteral(" \t  "));

        field->setText(QStringLiteral(" \tnew host.test:8443\t "));
        sheet->addButton()->click();
        QTRY_VERIFY(!panel->presentedSheet());
        QTRY_VERIFY(panel->tableModel()->rules().contains(QJsonValue("new host.test:8443")));
        QCOMPARE(board.commands(71, 72), (QList<std::pair<quint64, QJsonObject>>{{71, host("new host.test:8443")}}));
        QCOMPARE(alerts, 1);
    }

    void cancelClosesTheSheetAndSendsNothing()
    {
        panel->showAddDialog();
        ZVRuleSheet* sheet = panel->presentedSheet();
        QVERIFY(sheet);
        sheet->findChild<QLineEdit*>()->setText(QStringLiteral("kept.test"));
        sheet->cancelButton()->click();
        QTRY_VERIFY(!panel->presentedSheet());
        settle();
        QCOMPARE(board.count(71), 0);
    }

    // An edit to nothing or to the same pattern sends nothing and leaves the row as it was.
    void editThatChangesNothingSendsNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << " \t ";
        QTest::newRow("unchanged") << "api.example.net";
        QTest::newRow("unchanged but for blanks") << "  api.example.net\t";
    }
    void editThatChangesNothingSendsNothing()
    {
        QFETCH(QString, typed);
        const QJsonArray before = panel->tableModel()->rules();
        editRow(rowOf(QStringLiteral("api.example.net")), typed);
        settle();
        QCOMPARE(board.commands(71, 72).size(), 0);
        QCOMPARE(panel->pendingEditCount(), 0);
        QCOMPARE(panel->tableModel()->rules(), before);
        QCOMPARE(engineHosts(), before);
    }

    // The new pattern is added first; the old one goes once the engine lists the new one.
    void editReplacesThePatternOnceTheNewOneIsListed()
    {
        editRow(rowOf(QStringLiteral("api.example.net")), QStringLiteral(" api2.example.net "));
        QTRY_COMPARE(engineHosts(), (QJsonArray{"*.example.com", "api2.example.net"}));
        QTRY_COMPARE(panel->tableModel()->rules(), engineHosts());
        QCOMPARE(board.commands(71, 72), (QList<std::pair<quint64, QJsonObject>>{
                                              {71, host("api2.example.net")}, {72, host("api.example.net")}}));
        QCOMPARE(panel->pendingEditCount(), 0);
    }

    // A refused addition drops the edit: the old pattern is never removed.
    void refusedEditKeepsTheOldPattern()
    {
        board.sim.server->setHandler(71, [](const EngineSimRequest&) {
            return std::optional<EngineSimReply>(EngineSimReply{-5, QStringLiteral("bad host"), {}});
        });
        Counter errors(kZQServerErrorReceived);
        const QJsonArray before = engineHosts();
        editRow(rowOf(QStringLiteral("api.example.net")), QStringLiteral("refused.test"));
        QTRY_COMPARE(errors.count, 1);
        QCOMPARE(panel->pendingEditCount(), 0);
        settle();
        QCOMPARE(board.count(72), 0);
        QCOMPARE(engineHosts(), before);
        QCOMPARE(panel->tableModel()->rules(), before);
    }

    // The engine's order changes while a row is selected, or while it is edited: removal and the
    // edit act on the pattern the user chose, not on the row number.
    void reorderKeepsTheUsersPattern_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("remove") << false;
        QTest::newRow("edit") << true;
    }
    void reorderKeepsTheUsersPattern()
    {
        QFETCH(bool, editing);
        const QString chosen = QStringLiteral("*.example.com");
        QCOMPARE(rowOf(chosen), 0);
        panel->tableView()->selectRow(0);
        QLineEdit* editor = editing ? openEditor(0) : nullptr;
        board.sim.server->setHandler(70, [](const EngineSimRequest&) {
            return std::optional<EngineSimReply>(
                EngineSimReply{1, std::nullopt, QJsonObject{{"hosts", QJsonArray{"api.example.net", "*.example.com"}}}});
        });
        panel->refreshRules();
        QTRY_COMPARE(rowOf(chosen), 1);
        if (editing) {
            commit(editor, QStringLiteral("*.example.org"));
            QTRY_COMPARE(board.count(72), 1);
        } else {
            QCOMPARE(panel->selectedRow(), 1);
            panel->removeRule();
            QTRY_COMPARE(board.count(72), 1);
        }
        QCOMPARE(board.commands(72, 72).first().second, host(chosen));
        QTRY_VERIFY(!engineHosts().contains(QJsonValue(chosen)));
        QVERIFY(engineHosts().contains(QJsonValue("api.example.net")));
    }

    // While disconnected the panel sends nothing, and the list stays as it was.
    void disconnectedPanelSendsNothing()
    {
        panel->tableView()->selectRow(0);
        const QJsonArray before = panel->tableModel()->rules();
        board.processer()->disconnect();
        panel->removeRule();
        panel->showAddDialog();
        panel->presentedSheet()->findChild<QLineEdit*>()->setText(QStringLiteral("offline.test"));
        panel->presentedSheet()->addButton()->click();
        QTRY_VERIFY(!panel->presentedSheet());
        editRow(1, QStringLiteral("offline2.test"));
        QCOMPARE(panel->pendingEditCount(), 0);
        QVERIFY(board.connect());
        settle();
        QCOMPARE(board.commands(71, 72).size(), 0);
        QCOMPARE(panel->tableModel()->rules(), before);
    }

    // An addition that never reached the engine's list, because it was made while disconnected
    // or refused, is no rule the profile can drop: after a reload the tab stays quiet. One the
    // engine took is reported.
    void onlyListedAdditionsWarnAfterAReload_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("warns");
        QTest::newRow("added while disconnected") << "disconnected" << false;
        QTest::newRow("refused") << "refused" << false;
        QTest::newRow("taken") << "taken" << true;
    }
    void onlyListedAdditionsWarnAfterAReload()
    {
        QFETCH(QString, how);
        QFETCH(bool, warns);
        ZVMitMToolsViewController tab;
        tab.setIdString(board.sim.idString);
        Counter cleared(kZVRuntimeRulesCleared);
        const auto p = board.processer();
        if (how == QLatin1String("disconnected")) {
            p->disconnect();
            p->addMitMHost(QStringLiteral("late.test"));
            QVERIFY(board.connect());
        } else {
            if (how == QLatin1String("refused")) {
                board.sim.server->setHandler(71, [](const EngineSimRequest&) {
                    return std::optional<EngineSimReply>(EngineSimReply{-5, QStringLiteral("bad host"), {}});
                });
            }
            p->addMitMHost(QStringLiteral("late.test"));
            settle();
            p->disconnect();
            QVERIFY(board.connect());
        }
        board.sim.engine->reloadProfile();
        settle();
        QCOMPARE(cleared.count, warns ? 1 : 0);
        QCOMPARE(tab.isShowingWarning(), warns);
    }

    // Each answer of the engine settles its own addition only: a refused sheet addition that was
    // sent just before an edit's costs the edit nothing.
    void refusedSheetAdditionLeavesTheEditToItsOwnAnswer()
    {
        zd::enginesim::LiveEngine* engine = board.sim.engine.get();
        board.sim.server->setHandler(71, [engine](const EngineSimRequest& request) {
            if (request.data.value("host").toString() == QLatin1String("refused.test"))
                return std::optional<EngineSimReply>(EngineSimReply{-5, QStringLiteral("bad host"), {}});
            return engine->reply(request.cmd, request.data);
        });
        panel->showAddDialog();
        ZVRuleSheet* sheet = panel->presentedSheet();
        QVERIFY(sheet);
        sheet->findChild<QLineEdit*>()->setText(QStringLiteral("refused.test"));
        sheet->addButton()->click();
        // In the same pass: both additions are in flight when the first answer comes.
        panel->commitEdit(QStringLiteral("api.example.net"), QStringLiteral("api2.example.net"));
        QTRY_COMPARE(engineHosts(), (QJsonArray{"*.example.com", "api2.example.net"}));
        QTRY_COMPARE(panel->tableModel()->rules(), engineHosts());
        QCOMPARE(panel->pendingEditCount(), 0);
        QVERIFY(!panel->editAlert());
    }

    // The engine stores a pattern trimmed of every kind of white space; the edit sends it so
    // trimmed and settles with the list that answers it.
    void editEndingInANoBreakSpaceSettles()
    {
        editRow(rowOf(QStringLiteral("api.example.net")), QStringLiteral("api2.example.net\u00a0"));
        QTRY_COMPARE(engineHosts(), (QJsonArray{"*.example.com", "api2.example.net"}));
        QTRY_COMPARE(panel->pendingEditCount(), 0);
        QCOMPARE(board.commands(71, 72), (QList<std::pair<quint64, QJsonObject>>{
                                              {71, host("api2.example.net")}, {72, host("api.example.net")}}));
    }

    // An addition the engine refuses, or answers with a list without it, keeps the old pattern
    // and tells the user so.
    void editTheEngineDoesNotTakeTellsTheUser_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused") << true;
        QTest::newRow("answered without it") << false;
    }
    void editTheEngineDoesNotTakeTellsTheUser()
    {
        QFETCH(bool, refused);
        const QJsonArray before = engineHosts();
        board.sim.server->setHandler(71, [refused, before](const EngineSimRequest&) {
            return std::optional<EngineSimReply>(refused ? EngineSimReply{-5, QStringLiteral("bad host"), {}}
                                                         : EngineSimReply{1, std::nullopt, QJsonObject{{"hosts", before}}});
        });
        editRow(rowOf(QStringLiteral("api.example.net")), QStringLiteral("other.test"));
        QTRY_VERIFY(panel->editAlert());
        const auto* alert = qobject_cast<QMessageBox*>(panel->editAlert());
        QVERIFY(alert);
        QVERIFY2(alert->text().contains(QLatin1String("other.test")) && alert->text().contains(QLatin1String("api.example.net")),
                 qPrintable(alert->text()));
        QCOMPARE(panel->pendingEditCount(), 0);
        QCOMPARE(alerts, 1);
        settle();
        QCOMPARE(board.count(72), 0);
        QCOMPARE(engineHosts(), before);
        alert->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!panel->editAlert());
    }

    // A refused sheet says why under its field, in the user's language, beside the alert sound.
    void sheetSaysWhyItRefuses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reason");
        QTest::newRow("blank") << " \t\u00a0" << "Host Pattern is empty.";
        QTest::newRow("line break") << "a.test\nb.test" << "Host Pattern must stay on one line.";
    }
    void sheetSaysWhyItRefuses()
    {
        QFETCH(QString, typed);
        QFETCH(QString, reason);
        panel->showAddDialog();
        ZVRuleSheet* sheet = panel->presentedSheet();
        QVERIFY(sheet);
        QVERIFY(sheet->faultLabel()->isHidden());
        sheet->findChild<QLineEdit*>()->setText(typed);
        sheet->addButton()->click();
        QCOMPARE(alerts, 1);
        QVERIFY(sheet->faultLabel()->isVisible());
        QCOMPARE(sheet->faultLabel()->text(), reason);
        QVERIFY(panel->presentedSheet());
        settle();
        QCOMPARE(board.count(71), 0);
    }

    // A pasted pattern past what a plain text field holds goes whole.
    void longPatternGoesWhole()
    {
        const QString pattern = QString(40000, u'a') + QStringLiteral(".test");
        panel->showAddDialog();
        ZVRuleSheet* sheet = panel->presentedSheet();
        QVERIFY(sheet);
        sheet->findChild<QLineEdit*>()->setText(pattern);
        sheet->addButton()->click();
        QTRY_VERIFY(!panel->presentedSheet());
        settle();
        QCOMPARE(board.commands(71, 71), (QList<std::pair<quint64, QJsonObject>>{{71, host(pattern)}}));
    }
};

ZD_REGISTER_TEST(TstZVMitMHostsPanel)
#include "TstZVMitMHostsPanel.moc"

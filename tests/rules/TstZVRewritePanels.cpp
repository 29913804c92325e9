/*
 * Each test builds one rule panel from the Family table, points it at a freshly started simulated
 * board, and waits for the engine's first list before acting. After that, open() settles the
 * engine and clears the server log, so the command counts a test checks cover only its own
 * actions. fillSheet() drives the add sheet through its children's object names. The alert sound
 * is swapped for a counter in init() and restored in cleanup(). Tests then compare the commands
 * the engine logged, by command number, with what the panel shows.
 */
#include "RulesTestSupport.h"
#include "TestMain.h"

#include "board/ZVAlertSound.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "rules/ZVBodyRewriteViewController.h"
#include "rules/ZVHeaderRewriteViewController.h"
#include "rules/ZVMapLocalViewController.h"
#include "rules/ZVRuleDialog.h"
#include "board/ZVPopUpButton.h"
#include "rules/ZVURLRewriteViewController.h"

#include <QAbstractItemModelTester>
#include <QFileDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryFile>

using namespace rulestest;

namespace {

// One rule family: its panel and its commands (list, add, remove).
struct Family {
    // Builds a new panel on each call; the caller takes ownership, as open() does by handing the
    // pointer to the unique_ptr.
    std::function<ZVMitMPanelViewController*()> make;
    // Command numbers the simulated engine logs for this family; board.count() and
    // board.commands() are queried with them.
    quint64 list, add, remove;
    // The size the add sheet must have when shown, checked in addDialogToWire.
    QSize sheetSize;
};

const Family& familyNamed(const QString& name)
{
    // Built once on the first call and shared by every test after it; the names are the family
    // strings used in the data rows and in open() calls.
    static const QHash<QString, Family> families{
        {"header", {[] { return new ZVHeaderRewriteViewController; }, 80, 81, 82, {520, 350}}},
        {"body", {[] { return new ZVBodyRewriteViewController; }, 90, 91, 92, {520, 180}}},
        {"mock", {[] { return new ZVMapLocalViewController; }, 104, 105, 106, {520, 330}}},
        {"url", {[] { return new ZVURLRewriteViewController; }, 108, 109, 110, {520, 230}}},
    };
    return *families.find(name);
}

// A list reply of the engine.
std::optional<EngineSimReply> listReply(const QJsonArray& rules)
{
    // Status 1 with no error text and the rules under "rules"; engineErrorKeepsTheRows builds the
    // failing form with -5 and a message.
    return EngineSimReply{1, std::nullopt, QJsonObject{{"rules", rules}}};
}

} // namespace

// The header, body, mock and URL panels against the simulated engine through the real processer:
// the line each dialog sends, what it refuses, removal by rule id, and the rows the engine's list
// brings back.
class TstZVRewritePanels : public QObject {
    Q_OBJECT

private:
    // Drives initTestCase/init/cleanup so each test starts and ends with the shared environment
    // set up.
    boardtest::LiveTestEnvironment env;
    LiveBoard board;
    // Replaced by each open(); destroyed in cleanup after the tester that watches its model.
    std::unique_ptr<ZVMitMPanelViewController> panel;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // The player in place before init() swapped in the counter, put back in cleanup().
    ZVAlertSound::Player previousPlayer;
    // Times the swapped-in alert player ran in this test; reset to 0 in init().
    int alerts = 0;

    // Every command sent before has been answered once the engine answers a DNS request sent
    // after it: the engine answers in order.
    void settle()
    {
        // dns.count rising above zero is taken as the reply to this refresh, and the engine
        // answers in order, so every earlier command has been answered by then.
        Counter dns(kZQDNSRefreshed);
        board.processer()->refreshDNSRecord();
        QTRY_VERIFY(dns.count > 0);
    }

    // The panel of `name`, shown, with the engine's list taken in.
    void open(const QString& name)
    {
        // Resetting first destroys any panel an earlier open() in the same test left behind.
        panel.reset(familyNamed(name).make());
        // From here on every model change is checked for consistency, and a broken one fails the
        // test through QtTest.
        tester = std::make_unique<QAbstractItemModelTester>(panel->tableModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The id is set before viewWillAppear so the first list request goes to this board.
        panel->setIdString(board.sim.idString);
        panel->resize(600, 300);
        panel->show();
        panel->viewWillAppear();
        // Waits for the first list to fill the table; every family's default list is expected to
        // bring at least one row.
        QTRY_VERIFY(panel->tableModel()->rowCount() > 0);
        settle();
        // Cleared after settling, so later counts and command lists hold only what the test itself
        // sends.
        board.sim.server->clearLog();
    }

    // Opens the add sheet and fills it: texts into its fields, indexes into its pop-ups.
    ZVRuleSheet* fillSheet(const QVariantMap& fields)
    {
        panel->showAddDialog();
        // Null when the panel presented no sheet; callers check it or call through it directly.
        ZVRuleSheet* sheet = panel->presentedSheet();
        if (!sheet)
            return nullptr;
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            // Keys are matched against object names, pop-ups first; an int value is an item index
            // and any other value is text.
            if (auto* popUp = sheet->findChild<ZVPopUpButton*>(it.key()))
                popUp->selectItemAtIndex(it.value().toInt());
            else if (auto* field = sheet->findChild<QLineEdit*>(it.key()))
                field->setText(it.value().toString());
            else
                qWarning() << "no field" << it.key();
        }
        return sheet;
    }

    // One valid sheet of each family.
    static void addValidSheets()
    {
        // Shared by engineErrorKeepsTheRows_data and disconnectedSendsNothing_data; each row is
        // one sheet its family accepts.
        QTest::addColumn<QString>("family");
        QTest::addColumn<QVariantMap>("fields");
        QTest::newRow("header") << "header" << QVariantMap{{"url", "^u"}, {"name", "X"}, {"value", "1"}};
        QTest::newRow("body") << "body" << QVariantMap{{"line", "^u response a b"}};
        QTest::newRow("mock") << "mock" << QVariantMap{{"url", "^u"}, {"type", 3}};
        QTest::newRow("url") << "url" << QVariantMap{{"url", "^u"}, {"type", 3}};
    }

    // Finds the column by its identifier rather than its position, and returns an empty string
    // when no column has that identifier.
    QString cell(int row, const QString& identifier) const
    {
        const auto& columns = panel->tableModel()->columns();
        for (int column = 0; column < columns.size(); ++column) {
            if (columns.at(column).identifier == identifier)
                return panel->tableModel()->index(row, column).data().toString();
        }
        return QString();
    }

private slots:
    void initTestCase() { env.initTestCase(); }
    void cleanupTestCase() { env.cleanupTestCase(); }
    void init()
    {
        env.init();
        alerts = 0;
        // Every alert increments alerts instead of playing a sound, so refusals can be counted.
        previousPlayer = ZVAlertSound::setPlayer([this] { ++alerts; });
        // Each test gets a freshly started board; the tester and panel from the previous test were
        // released in cleanup.
        QVERIFY(board.start());
    }
    void cleanup()
    {
        // The tester is dropped before the panel that supplies the model it watches, both inside
        // the callback given to stop.
        board.sim.stop([this] {
            tester.reset();
            panel.reset();
        });
        ZVAlertSound::setPlayer(previousPlayer);
        env.cleanup();
    }

    // A valid dialog sends its exact line, closes, and the new row comes from the list the
    // processer asks again; an invalid one sounds the alert, stays open as typed, sends nothing.
    void addDialogToWire_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QVariantMap>("fields");
        // An empty line marks a row whose sheet must be refused, and shownURL is then unused.
        QTest::addColumn<QString>("line");  // empty: refused
        QTest::addColumn<QString>("shownURL");
        const QString u = QStringLiteral("^https?://a\\.test/");
        // Outer blanks, a no-break space and the CR/LF are trimmed from each field before the line
        // is built.
        QTest::newRow("header add, trimmed")
            << "header" << QVariantMap{{"url", " " + u + "\t"}, {"name", " X-Run "}, {"value", " on now\u00a0\r\n"}}
            << u + " header-add X-Run on now" << u;
        // The list reads a run of blanks back as one.
        QTest::newRow("header value with a run of blanks")
            << "header" << QVariantMap{{"url", u}, {"name", "X-Run"}, {"value", "on  now"}} << "" << "";
        // A URL field holding a direction word is refused.
        QTest::newRow("header URL that is a direction word")
            << "header" << QVariantMap{{"url", "HTTP-Request"}, {"name", "X"}, {"value", "1"}} << "" << "";
        // Longer than a plain field's length; the header value and the mock text must still reach
        // the line whole.
        const QString long40k = QString(40000, u'v');
        QTest::newRow("header value past a plain field's length")
            << "header" << QVariantMap{{"url", u}, {"name", "X-Long"}, {"value", long40k}}
            << u + " header-add X-Long " + long40k << u;
        QTest::newRow("mock text past a plain field's length")
            << "mock" << QVariantMap{{"url", u}, {"type", 1}, {"body", long40k}}
            << u + " data-type=text data=\"" + long40k + "\"" << u;
        // Direction 1 with action 3 sends header-response-replace-regex, with the regex and the
        // value each quoted.
        QTest::newRow("header response replace-regex")
            << "header"
            << QVariantMap{{"url", u}, {"direction", 1}, {"action", 3}, {"name", "Server"}, {"regex", "nginx/\\d+"},
                           {"value", "x"}}
            << u + " header-response-replace-regex Server \"nginx/\\d+\" \"x\"" << u;
        QTest::newRow("header without URL") << "header" << QVariantMap{{"name", "X"}, {"value", "1"}} << "" << "";
        QTest::newRow("header without name") << "header" << QVariantMap{{"url", u}, {"value", "1"}} << "" << "";
        // A value that starts with "//" is refused.
        QTest::newRow("header value that is a comment")
            << "header" << QVariantMap{{"url", u}, {"name", "X"}, {"value", "//1"}} << "" << "";
        QTest::newRow("header regex that does not compile")
            << "header" << QVariantMap{{"url", u}, {"action", 3}, {"name", "X"}, {"regex", "[a"}} << "" << "";
        // Unlike the header value, the body line keeps its inner runs of blanks and only loses the
        // outer ones.
        QTest::newRow("body line trimmed, inner blanks kept")
            << "body" << QVariantMap{{"line", " \t" + u + " response  regex ads=1 ads=0 "}}
            << u + " response  regex ads=1 ads=0" << u;
        QTest::newRow("body blank line") << "body" << QVariantMap{{"line", " \t "}} << "" << "";
        // No type is given, so the pop-up stays on index 0; the path is trimmed and quoted, and
        // status and headers follow it.
        QTest::newRow("mock file, status and headers")
            << "mock"
            << QVariantMap{{"url", u}, {"body", " /tmp/m.json "}, {"status", "404"}, {"headers", "X-A: 1|X-B: 2"}}
            << u + " data=\"/tmp/m.json\" status-code=404 header=\"X-A: 1|X-B: 2\"" << u;
        // With type 3 the body text is left out of the line.
        QTest::newRow("mock tiny-gif") << "mock" << QVariantMap{{"url", u}, {"type", 3}, {"body", "ignored"}}
                                       << u + " data-type=tiny-gif" << u;
        QTest::newRow("mock status out of range")
            << "mock" << QVariantMap{{"url", u}, {"body", "/m"}, {"status", "600"}} << "" << "";
        QTest::newRow("mock without URL") << "mock" << QVariantMap{{"type", 3}} << "" << "";
        // Type 1 puts 302 after the trimmed target.
        QTest::newRow("url 302") << "url" << QVariantMap{{"url", u}, {"type", 1}, {"target", " https://b.test/ "}}
                                 << u + " https://b.test/ 302" << u;
        // Type 5 gives reject-img and drops the target.
        QTest::newRow("url rejection ignores the target")
            << "url" << QVariantMap{{"url", u}, {"type", 5}, {"target", "b.test"}} << u + " reject-img" << u;
        QTest::newRow("url 307 without target") << "url" << QVariantMap{{"url", u}, {"type", 2}} << "" << "";
        QTest::newRow("url target that is a comment")
            << "url" << QVariantMap{{"url", u}, {"target", "//b.test"}} << "" << "";
        QTest::newRow("url without URL") << "url" << QVariantMap{{"type", 3}} << "" << "";
    }
    void addDialogToWire()
    {
        QFETCH(QString, family);
        QFETCH(QVariantMap, fields);
        QFETCH(QString, line);
        QFETCH(QString, shownURL);
        const Family& f = familyNamed(family);
        open(family);
        const int rowsBefore = panel->tableModel()->rowCount();
        ZVRuleSheet* sheet = fillSheet(fields);
        QVERIFY(sheet);
        // Checked before clicking, so the size is the one the sheet opens with.
        QCOMPARE(sheet->size(), f.sheetSize);
        sheet->addButton()->click();
        // Refused path: exactly one alert, the sheet still open with its fault shown in words, and
        // no add command once the engine has settled.
        if (line.isEmpty()) {
            QCOMPARE(alerts, 1);
            QVERIFY(panel->presentedSheet());
            QVERIFY(sheet->isVisible());
            // Said in words under the fields too, for a desktop without a system beep.
            QVERIFY(sheet->faultLabel()->isVisible());
            QVERIFY(!sheet->faultLabel()->text().isEmpty());
            // Everything stays as typed.
            for (auto it = fields.begin(); it != fields.end(); ++it) {
                if (auto* field = sheet->findChild<QLineEdit*>(it.key()))
                    QCOMPARE(field->text(), it.value().toString());
            }
            settle();
            QCOMPARE(board.count(f.add), 0);
            return;
        }
        // Accepted path: the sheet closes, and the extra row comes from the list the processer
        // asks for after the add.
        QTRY_VERIFY(!panel->presentedSheet());
        QTRY_COMPARE(panel->tableModel()->rowCount(), rowsBefore + 1);
        // Exactly one add command was logged, and its payload is the expected line under "rule".
        QCOMPARE(board.commands(f.add, f.add),
                 (QList<std::pair<quint64, QJsonObject>>{{f.add, QJsonObject{{"rule", line}}}}));
        QVERIFY(board.count(f.list) >= 1);
        // The new row is expected at the end, at the old row count.
        QCOMPARE(cell(rowsBefore, "url"), shownURL);
        QCOMPARE(alerts, 0);
    }

    // The reason names the field at fault by its label, in the user's language.
    void refusalSaysWhyInTheUsersLanguage()
    {
        const QString previous = ZVLocalization::language();
        ZVLocalization::setLanguage(QStringLiteral("de"));
        // Puts the previous language back when the test returns, including an early return from a
        // failed check.
        struct Restore {
            QString language;
            ~Restore() { ZVLocalization::setLanguage(language); }
        } restore{previous};
        open(QStringLiteral("header"));
        // A line break in the value is refused.
        ZVRuleSheet* sheet = fillSheet({{"url", "^https?://a\\.test/"}, {"name", "X-A"}, {"value", "a\nb"}});
        QVERIFY(sheet);
        sheet->addButton()->click();
        QVERIFY(sheet->faultLabel()->isVisible());
        const QString label = sheet->findChild<QLineEdit*>(QStringLiteral("value"))->accessibleName();
        // The German reason is the value field's accessible name followed by the fixed phrase.
        QCOMPARE(sheet->faultLabel()->text(), label + QStringLiteral(" muss in einer Zeile stehen."));
        // Focus moves to the field at fault.
        QCOMPARE(sheet->focusWidget(), sheet->findChild<QLineEdit*>(QStringLiteral("value")));
    }

    // An engine error leaves the list as it was; the processer asks for no list after it.
    void engineErrorKeepsTheRows_data() { addValidSheets(); }
    void engineErrorKeepsTheRows()
    {
        QFETCH(QString, family);
        QFETCH(QVariantMap, fields);
        const Family& f = familyNamed(family);
        open(family);
        // Every add for this family now gets status -5 with a message instead of success.
        board.sim.server->setHandler(f.add, [](const EngineSimRequest&) {
            return std::optional<EngineSimReply>(EngineSimReply{-5, QStringLiteral("Invalid rule"), {}});
        });
        const QJsonArray before = panel->tableModel()->rules();
        Counter errors(kZQServerErrorReceived);
        fillSheet(fields)->addButton()->click();
        // The sheet still closes; the refusal arrives afterwards as a server error.
        QTRY_VERIFY(!panel->presentedSheet());
        QTRY_COMPARE(errors.count, 1);
        settle();
        QCOMPARE(board.count(f.add), 1);
        // No list is requested after the error, so the table keeps the rows it had before.
        QCOMPARE(board.count(f.list), 0);
        QCOMPARE(panel->tableModel()->rules(), before);
    }

    // The engine reorders its list under a selection: Remove sends the id of the rule the user
    // chose, not of the row's new occupant.
    void removeAfterReorderSendsTheSelectedId_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QJsonArray>("rules");
        const QJsonObject a{{"id", 41}, {"rule", "^a x"}}, b{{"id", 42}, {"rule", "^b y"}};
        QTest::newRow("header") << "header" << QJsonArray{a, b};
        // Body records carry typed fields instead of a "rule" line, but still an id.
        QTest::newRow("body") << "body"
                              << QJsonArray{QJsonObject{{"id", 41}, {"type", 0}, {"urlRegex", "^a"}},
                                            QJsonObject{{"id", 42}, {"type", 1}, {"urlRegex", "^b"}}};
        QTest::newRow("mock") << "mock" << QJsonArray{a, b};
        QTest::newRow("url") << "url" << QJsonArray{a, b};
    }
    void removeAfterReorderSendsTheSelectedId()
    {
        QFETCH(QString, family);
        QFETCH(QJsonArray, rules);
        const Family& f = familyNamed(family);
        // Shared with the handler, so the list reply always reads the current order.
        auto order = std::make_shared<QJsonArray>(rules);
        board.sim.server->setHandler(f.list, [order](const EngineSimRequest&) { return listReply(*order); });
        open(family);
        QCOMPARE(panel->tableModel()->rules(), rules);
        panel->tableView()->selectRow(0);
        *order = QJsonArray{rules.at(1), rules.at(0)};
        panel->refreshRules();
        QTRY_COMPARE(panel->tableModel()->rules(), *order);
        // The selection followed the rule with id 41 to its new row.
        QCOMPARE(panel->selectedRow(), 1);
        panel->removeRule();
        QTRY_COMPARE(board.count(f.remove), 1);
        // The remove payload carries the chosen rule's id, 41, not 42, which now sits in row 0.
        QCOMPARE(board.commands(f.remove, f.remove).first().second, (QJsonObject{{"id", 41}}));
    }

    // While disconnected nothing is sent: no list, no addition, no removal; the rows stay.
    void disconnectedSendsNothing_data() { addValidSheets(); }
    void disconnectedSendsNothing()
    {
        QFETCH(QString, family);
        QFETCH(QVariantMap, fields);
        const Family& f = familyNamed(family);
        open(family);
        const QJsonArray before = panel->tableModel()->rules();
        panel->tableView()->selectRow(0);
        // From here until reconnect, refresh, remove and add must send nothing.
        board.processer()->disconnect();
        panel->refreshRules();
        panel->removeRule();
        fillSheet(fields)->addButton()->click();
        // The sheet closes without an alert even though nothing is sent.
        QTRY_VERIFY(!panel->presentedSheet());
        QCOMPARE(alerts, 0);
        // Reconnected only so settle() can get a DNS reply; every count must still be zero.
        QVERIFY(board.connect());
        settle();
        QCOMPARE(board.count(f.add), 0);
        QCOMPARE(board.count(f.remove), 0);
        QCOMPARE(board.count(f.list), 0);
        QCOMPARE(panel->tableModel()->rules(), before);
    }

    // The engine's body records as the table shows them.
    void bodyColumns()
    {
        // Type 2 shows as JSONPath-Response with jsonPath and jsonValue in the pattern and
        // replacement columns, type 7 shows its number with empty cells, and a record without a
        // type shows as Response.
        const QJsonArray records{
            QJsonObject{{"id", 1}, {"type", 2}, {"urlRegex", "^a"}, {"pattern", ""}, {"jsonPath", "$.n"},
                        {"replacement", ""}, {"jsonValue", 5}},
            QJsonObject{{"id", 2}, {"type", 7}, {"urlRegex", "^b"}},
            QJsonObject{{"id", 3}, {"urlRegex", "^c"}, {"pattern", "p"}, {"replacement", "r"}},
        };
        // 90 is the body family's list command in the Family table.
        board.sim.server->setHandler(90, [records](const EngineSimRequest&) { return listReply(records); });
        open("body");
        QCOMPARE(panel->tableModel()->rowCount(), 3);
        const QStringList expected[] = {{"JSONPath-Response", "^a", "$.n", "5"}, {"7", "^b", "", ""},
                                        {"Response", "^c", "p", "r"}};
        for (int row = 0; row < 3; ++row) {
            QCOMPARE((QStringList{cell(row, "type"), cell(row, "url"), cell(row, "pattern"), cell(row, "replacement")}),
                     expected[row]);
        }
    }

    // "Replace (regex)" alone enables the regex field and calls the value its replacement; going
    // back keeps the regex text but does not use it.
    void headerActionSwitchesTheRegexField()
    {
        open("header");
        // Action 3 is the regex replacement, which enables the regex field.
        ZVRuleSheet* sheet = fillSheet({{"url", "^u"}, {"name", "X"}, {"value", "1"}, {"action", 3}, {"regex", "a+"}});
        auto* regex = sheet->findChild<QLineEdit*>("regex");
        auto* label = sheet->findChild<QLabel*>("valueLabel");
        QVERIFY(regex->isEnabled());
        QCOMPARE(label->text(), QStringLiteral("Replacement:"));
        // Index 1 turns the regex field off but leaves its text in place.
        sheet->findChild<ZVPopUpButton*>("action")->selectItemAtIndex(1);
        QVERIFY(!regex->isEnabled());
        QCOMPARE(regex->text(), QStringLiteral("a+"));
        QCOMPARE(label->text(), QStringLiteral("Header Value (ignored for Delete):"));
        sheet->addButton()->click();
        QTRY_COMPARE(board.count(81), 1);
        // The line is built for action 1 as header-replace, and the kept regex text is not part of
        // it.
        QCOMPARE(board.commands(81, 81).first().second, (QJsonObject{{"rule", "^u header-replace X 1"}}));
    }

    // The body type decides Browse, the body field and its placeholder; the field keeps its text.
    void mockTypeSwitchesTheBodyField()
    {
        open("mock");
        ZVRuleSheet* sheet = fillSheet({{"body", "kept"}});
        auto* body = sheet->findChild<QLineEdit*>("body");
        auto* browse = sheet->findChild<QPushButton*>("browse");
        auto* type = sheet->findChild<ZVPopUpButton*>("type");
        // For each body type: whether Browse and the body field are enabled, and the field's
        // placeholder.
        const struct {
            int index;
            bool browse, body;
            QString placeholder;
        } cases[] = {{3, false, false, "A built-in 1×1 transparent GIF"},
                     {1, false, true, "{\"ok\": true}"},
                     {2, false, true, "eyJvayI6IHRydWV9"},
                     {0, true, true, "/Users/me/mock.json"}};
        for (const auto& c : cases) {
            type->selectItemAtIndex(c.index);
            QCOMPARE(browse->isEnabled(), c.browse);
            QCOMPARE(body->isEnabled(), c.body);
            QCOMPARE(body->placeholderText(), c.placeholder);
            // The typed text survives every type switch, including the one that disables the
            // field.
            QCOMPARE(body->text(), QStringLiteral("kept"));
        }
    }

    // A file chosen in the browser becomes the body path; cancelling keeps the typed one.
    void mockBrowseWritesThePath()
    {
        // A real file, so the browser in ExistingFile mode accepts the selection.
        QTemporaryFile file;
        QVERIFY(file.open());
        open("mock");
        // open("mock") built a ZVMapLocalViewController, which this cast relies on.
        auto* mock = static_cast<ZVMapLocalViewController*>(panel.get());
        ZVRuleSheet* sheet = fillSheet({{"body", "typed"}});
        auto* body = sheet->findChild<QLineEdit*>("body");
        sheet->findChild<QPushButton*>("browse")->click();
        QPointer<QFileDialog> browser = mock->fileBrowser();
        QVERIFY(browser);
        QCOMPARE(browser->fileMode(), QFileDialog::ExistingFile);
        // Rejecting destroys the browser, and the QPointer turns null once it is gone.
        browser->reject();
        QTRY_VERIFY(!browser);
        QCOMPARE(body->text(), QStringLiteral("typed"));
        sheet->findChild<QPushButton*>("browse")->click();
        browser = mock->fileBrowser();
        QVERIFY(browser);
        browser->selectFile(file.fileName());
        // The dialog's own accept checks the choice, as its Open button does.
        static_cast<QDialog*>(browser.data())->accept();
        // The chosen file's path replaces the typed text.
        QTRY_COMPARE(body->text(), file.fileName());
        // The sheet stays open after a file is chosen.
        QVERIFY(panel->presentedSheet());
    }
};

// Adds this class to the tests TestMain runs.
ZD_REGISTER_TEST(TstZVRewritePanels)
#include "TstZVRewritePanels.moc"

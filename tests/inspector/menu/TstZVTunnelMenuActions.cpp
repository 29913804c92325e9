/*
 * Drives the menu's commands end to end: a LiveMenuBoard runs a simulated engine, and each test
 * shows rows, opens the menu on one, chooses an Action, and then polls the engine's open ids, MitM
 * hosts or header and body rules, or the RecordingClipboard, until the effect appears. init
 * installs a fresh recording clipboard as the shared one and starts the board before every test,
 * and cleanup stops the board and clears the shared clipboard again. fillQuickSheet and clickAdd
 * cover the quick rule sheet: open the menu on row 0, choose the action, type into named fields,
 * and press the add button. Rule counts are read just before each add and compared afterwards, so
 * rules already present in the engine do not affect the result.
 */
#include "tests/inspector/menu/MenuTestSupport.h"
#include "TestMain.h"

#include "board/ZVAlertSound.h"
#include "engine/export/ZVHARExporter.h"
#include "engine/rules/ZVBodyRule.h"
#include "engine/rules/ZVHeaderRule.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "inspector/menu/ZVCurlCopier.h"
#include "inspector/menu/ZVQuickRuleSheet.h"
#include "platform/NotificationCenter.h"
#include "tools/enginesim/live/SimBodies.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace menutest;
using zd::enginesim::SimBodies;

namespace {

// QJsonValue::toString gives an empty string for a non-string entry, so such entries cannot match
// a host in contains or filter.
QStringList hostsOf(const QJsonArray& hosts)
{
    QStringList list;
    for (const QJsonValue& v : hosts)
        list << v.toString();
    return list;
}

// A record of a connection the engine has, whose request carries a body to fetch.
ZVTunnelInfoPtr postOf(qint64 id)
{
    // The header declares a five-byte body and hasSend is set; tests pair this record with an id
    // whose body the engine recorded, so copying curl has to fetch it.
    return tunnel(id, {{"headerString", QStringLiteral("POST /upload HTTP/1.1\r\nHost: example.com\r\n"
                                                       "Content-Length: 5\r\n\r\n")},
                       {"hasSend", true}});
}

// Opens the quick rule sheet of `action` on the only row and fills its fields by name.
ZVQuickRuleSheet* fillQuickSheet(ZVBaseTunnelListViewController* list, Action action, const QHash<QString, QString>& fields,
                                 const QString& type = {})
{
    // Returns nullptr when the menu does not open, the action cannot be chosen, or no sheet
    // appears; callers QVERIFY the result.
    if (!openMenuOn(list, 0) || !choose(list, action))
        return nullptr;
    ZVQuickRuleSheet* sheet = list->listMenu()->quickRuleSheet();
    if (!sheet)
        return nullptr;
    // Each key must name a field the sheet has, because field() is used without a check.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        sheet->field(it.key())->setText(it.value());
    // An empty type leaves the popup on its current choice.
    if (!type.isEmpty())
        sheet->typePopUp()->setCurrentText(type);
    return sheet;
}

void clickAdd(ZVQuickRuleSheet* sheet)
{
    // Looks the button up by its object name; findChild returns nullptr if no child has that name.
    QTest::mouseClick(sheet->findChild<QPushButton*>("addButton"), Qt::LeftButton);
}

} // namespace

// The menu's commands through the real processer and client to the simulated engine: what goes
// out, when nothing goes out, and the curl command on the clipboard.
class TstZVTunnelMenuActions : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SettingsSandbox> settings;
    // Kept here as well as installed as the shared clipboard, so tests can read back every text
    // the code under test wrote.
    std::shared_ptr<RecordingClipboard> clipboard;
    LiveMenuBoard board;

private slots:
    void initTestCase()
    {
        settings = std::make_unique<SettingsSandbox>();
        useBuiltDecoderService();
    }
    void cleanupTestCase() { settings.reset(); }
    void init()
    {
        clipboard = std::make_shared<RecordingClipboard>();
        ZVClipboard::setShared(clipboard);
        // Runs before each test; a board that fails to start fails init, and the test is skipped.
        QVERIFY(board.start(6, 40));
    }
    void cleanup()
    {
        board.stop();
        ZVClipboard::setShared(nullptr);
    }

    void killConnectionClosesTheLiveConnection()
    {
        // Records are requested first, and the test waits up to 10 s for them, so row 0 holds a
        // connection the engine really has open before the kill.
        board.p->refreshCurrentRecord();
        QTRY_VERIFY_WITH_TIMEOUT(!board.p->currentTunnelInfos().isEmpty(), 10000);
        showRows(board.list.get(), board.p->currentTunnelInfos());
        const qint64 id = board.list->tableModel()->recordAt(0)->id_();
        QVERIFY(board.sim.engine->openIds().contains(id));
        QVERIFY(openMenuOn(board.list.get(), 0));
        QVERIFY(choose(board.list.get(), Action::KillTunnel));
        QTRY_VERIFY(!board.sim.engine->openIds().contains(id));
    }

    // Port 8443 stays in the entry as "host:8443", while ports 443 and 0 give the bare host;
    // AddHostRule always sends the bare host.
    void hostItemsSendTheirEntry_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("entry");
        QTest::newRow("enable, port 8443") << int(Action::QuickEnableMitM) << qint64(8443) << "api.example.com:8443";
        QTest::newRow("enable, port 443") << int(Action::QuickEnableMitM) << qint64(443) << "api.example.com";
        QTest::newRow("enable, port 0") << int(Action::QuickEnableMitM) << qint64(0) << "api.example.com";
        QTest::newRow("add rule ignores the port") << int(Action::AddHostRule) << qint64(8443) << "api.example.com";
    }

    void hostItemsSendTheirEntry()
    {
        QFETCH(int, action);
        QFETCH(qint64, port);
        QFETCH(QString, entry);
        showRows(board.list.get(), {tunnel(1, {{"host", "api.example.com"}, {"port", port}})});
        QVERIFY(openMenuOn(board.list.get(), 0));
        QVERIFY(choose(board.list.get(), Action(action)));
        // Polled because the entry reaches the simulated engine asynchronously.
        QTRY_VERIFY(hostsOf(board.sim.engine->mitmHosts()).contains(entry));
    }

    void setFilterNarrowsTheBoardToTheHost()
    {
        showRows(board.list.get(), {tunnel(1, {{"host", "api.example.com"}})});
        QVERIFY(openMenuOn(board.list.get(), 0));
        QVERIFY(choose(board.list.get(), Action::SetFilter));
        // Compared without waiting: the filter string is already set when choose returns.
        QCOMPARE(board.p->filterString(), QStringLiteral("api.example.com"));
    }

    // Not connected: nothing reaches the engine, and after reconnecting the board does not
    // report rules as lost that it never sent.
    void disconnectedSendsNothing()
    {
        showRows(board.list.get(), {tunnel(1, {{"host", "api.example.com"}, {"port", 8443}})});
        // Counted before disconnecting, so the check after reconnecting can show that the header
        // rule never arrived.
        const qsizetype profileRules = board.sim.engine->rules("header").size();
        board.p->disconnect();
        QVERIFY(openMenuOn(board.list.get(), 0));
        QVERIFY(choose(board.list.get(), Action::QuickEnableMitM));
        QVERIFY(choose(board.list.get(), Action::AddHostRule));
        ZVQuickRuleSheet* sheet =
            fillQuickSheet(board.list.get(), Action::QuickHeaderRewrite, {{"name", "X-A"}, {"value", "1"}});
        QVERIFY(sheet);
        clickAdd(sheet);
        // The sheet still closes after Add even though nothing can be sent.
        QTRY_VERIFY(!board.list->listMenu()->quickRuleSheet());
        drainMainQueue();

        // The observers are registered before reconnecting, so any notification that the reconnect
        // triggers is recorded; cleared must stay empty, meaning no rules are reported as lost.
        QList<QString> cleared;
        const zd::ObserverToken token = zd::NotificationCenter::defaultCenter().addObserver(
            kZVRuntimeRulesCleared, nullptr, [&cleared](const zd::Notification& n) { cleared << n.name; });
        bool hostsArrived = false, headersArrived = false;
        const zd::ObserverToken headers = zd::NotificationCenter::defaultCenter().addObserver(
            kZQHeaderRewriteRefreshed, nullptr, [&headersArrived](const zd::Notification&) { headersArrived = true; });
        const zd::ObserverToken hosts = zd::NotificationCenter::defaultCenter().addObserver(
            kZQMitMHostsRefreshed, nullptr, [&hostsArrived](const zd::Notification&) { hostsArrived = true; });
        QVERIFY(board.connect());
        board.p->refreshMitMHosts();
        board.p->refreshHeaderRewrites();
        // Both refreshes must arrive before comparing, so the engine's hosts and rules are the
        // ones it holds after the reconnect.
        QTRY_VERIFY(hostsArrived && headersArrived);
        QCOMPARE(board.sim.engine->rules("header").size(), profileRules);
        QCOMPARE(hostsOf(board.sim.engine->mitmHosts()).filter(QStringLiteral("api.example.com")), QStringList());
        QCOMPARE(cleared, QList<QString>());
    }

    // The name is typed with surrounding whitespace, and the sent line carries it trimmed; the URL
    // field is prefilled from the host with its dots escaped.
    void quickHeaderRuleReadsBackInItsPanel()
    {
        showRows(board.list.get(), {tunnel(1, {{"host", "api.example.com"}})});
        ZVQuickRuleSheet* sheet = fillQuickSheet(board.list.get(), Action::QuickHeaderRewrite,
                                                 {{"name", " User-Agent\t"}, {"value", "sim/2.0 (quick)"}});
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->field("url")->text(), QStringLiteral(R"(^https?://api\.example\.com)"));
        const qsizetype profileRules = board.sim.engine->rules("header").size();
        clickAdd(sheet);
        // The count must grow by exactly one, so one click sends one rule.
        QTRY_COMPARE(board.sim.engine->rules("header").size(), profileRules + 1);
        const QString line = board.sim.engine->rules("header").last()["rule"].toString();
        // The line is url, then header-replace, then name, then value; ZVHeaderRule::columnsOf
        // reads the action back as "request replace".
        QCOMPARE(line, QStringLiteral(R"(^https?://api\.example\.com header-replace User-Agent sim/2.0 (quick))"));
        const QHash<QString, QString> columns = ZVHeaderRule::columnsOf(line);
        QCOMPARE(columns.value("url"), QStringLiteral(R"(^https?://api\.example\.com)"));
        QCOMPARE(columns.value("action"), QStringLiteral("request replace"));
        QCOMPARE(columns.value("name"), QStringLiteral("User-Agent"));
        QCOMPARE(columns.value("value"), QStringLiteral("sim/2.0 (quick)"));
    }

    // type is the text chosen in the popup; typeName is how ZVBodyRule::columnsOf names it when
    // read back. An empty replacement is accepted.
    void quickBodyRuleReadsBackInItsPanel_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("typeName");
        QTest::newRow("text") << "response" << "old_value" << "new_value" << "Response";
        QTest::newRow("text, no replacement") << "request" << "secret" << "" << "Request";
        QTest::newRow("jsonpath") << "jsonpath-response" << "$.ads" << "[]" << "JSONPath-Response";
    }

    void quickBodyRuleReadsBackInItsPanel()
    {
        QFETCH(QString, type);
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, typeName);
        showRows(board.list.get(), {tunnel(1, {{"host", "api.example.com"}})});
        ZVQuickRuleSheet* sheet = fillQuickSheet(board.list.get(), Action::QuickBodyRewrite,
                                                 {{"pattern", pattern}, {"replacement", replacement}}, type);
        QVERIFY(sheet);
        // The popup offers exactly four body rule types.
        QCOMPARE(sheet->typePopUp()->count(), 4);
        const qsizetype profileRules = board.sim.engine->rules("body").size();
        clickAdd(sheet);
        QTRY_COMPARE(board.sim.engine->rules("body").size(), profileRules + 1);
        const QHash<QString, QString> columns = ZVBodyRule::columnsOf(board.sim.engine->rules("body").last());
        QCOMPARE(columns.value("type"), typeName);
        QCOMPARE(columns.value("url"), QStringLiteral(R"(^https?://api\.example\.com)"));
        QCOMPARE(columns.value("pattern"), pattern);
        QCOMPARE(columns.value("replacement"), replacement);
    }

    // A field the panel would refuse keeps the sheet open, sounds the alert and puts the focus
    // there; nothing is sent.
    void aRefusedFieldKeepsTheSheetOpen_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("header, empty name") << int(Action::QuickHeaderRewrite) << "name" << "";
        QTest::newRow("header, blank inside the name") << int(Action::QuickHeaderRewrite) << "name" << "User Agent";
        QTest::newRow("header, empty URL") << int(Action::QuickHeaderRewrite) << "url" << " \t";
        QTest::newRow("body, empty pattern") << int(Action::QuickBodyRewrite) << "pattern" << "";
        QTest::newRow("body, blank inside the URL") << int(Action::QuickBodyRewrite) << "url" << "^https?://a b";
        QTest::newRow("header, value of only line breaks") << int(Action::QuickHeaderRewrite) << "value" << "\r\n";
        QTest::newRow("header, line break inside the value") << int(Action::QuickHeaderRewrite) << "value" << "a\nb";
        QTest::newRow("header, URL that is a direction word")
            << int(Action::QuickHeaderRewrite) << "url" << "http-response";
        QTest::newRow("body, URL that is a direction word") << int(Action::QuickBodyRewrite) << "url" << "HTTP-REQUEST";
    }

    void aRefusedFieldKeepsTheSheetOpen()
    {
        QFETCH(int, action);
        QFETCH(QString, field);
        QFETCH(QString, text);
        const bool header = Action(action) == Action::QuickHeaderRewrite;
        QHash<QString, QString> fields = header ? QHash<QString, QString>{{"name", "X-A"}, {"value", "1"}}
                                                : QHash<QString, QString>{{"pattern", "a"}, {"replacement", "b"}};
        // insert overwrites the default for the field under test and leaves the other field valid,
        // so only that one field can cause the refusal.
        fields.insert(field, text);
        showRows(board.list.get(), {tunnel(1, {{"host", "api.example.com"}})});
        ZVQuickRuleSheet* sheet = fillQuickSheet(board.list.get(), Action(action), fields);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        const QString family = header ? QStringLiteral("header") : QStringLiteral("body");
        const qsizetype profileRules = board.sim.engine->rules(family).size();
        // Read just before the click, so the check below proves that exactly one alert was played.
        const int alerts = ZVAlertSound::playCount();
        clickAdd(sheet);
        // Checked without waiting: the sheet is still visible right after the click.
        QVERIFY(sheet->isVisible());
        QCOMPARE(ZVAlertSound::playCount(), alerts + 1);
        QCOMPARE(sheet->focusWidget(), sheet->field(field));
        // Said in words too: a desktop without a system beep gives no other sign.
        QVERIFY(sheet->faultLabel()->isVisible());
        QVERIFY(!sheet->faultLabel()->text().isEmpty());
        // Mended, the same sheet sends one line: the refused one never went out.
        sheet->field(field)->setText(field == "url" ? QStringLiteral("^https?://a") : QStringLiteral("ok"));
        clickAdd(sheet);
        QTRY_COMPARE(board.sim.engine->rules(family).size(), profileRules + 1);
        // After an accepted add, the sheet closes.
        QTRY_VERIFY(!board.list->listMenu()->quickRuleSheet());
    }

    // The URL regex of an IPv6 host matches its connections' URLs, and a value past what a plain
    // text field holds goes whole.
    void quickRuleForAnIPv6HostWithALongValue()
    {
        // The host is given in upper case with port 8080; the prefilled URL regex lowercases it,
        // puts it in brackets, and leaves the port out, yet it still matches the record's URL.
        const ZVTunnelInfoPtr info = tunnel(1, {{"host", "2001:DB8::A"}, {"port", 8080}});
        showRows(board.list.get(), {info});
        // 40000 copies of 'v'; the read-back value must equal it in full.
        const QString value(40000, u'v');
        ZVQuickRuleSheet* sheet =
            fillQuickSheet(board.list.get(), Action::QuickHeaderRewrite, {{"name", "X-Long"}, {"value", value}});
        QVERIFY(sheet);
        const QString url = sheet->field("url")->text();
        QCOMPARE(url, QStringLiteral(R"(^https?://\[2001:db8::a\])"));
        QVERIFY2(QRegularExpression(url).match(info->urlString()).hasMatch(), qPrintable(info->urlString()));
        const qsizetype profileRules = board.sim.engine->rules("header").size();
        clickAdd(sheet);
        QTRY_COMPARE(board.sim.engine->rules("header").size(), profileRules + 1);
        const QString line = board.sim.engine->rules("header").last()["rule"].toString();
        QCOMPARE(ZVHeaderRule::columnsOf(line).value("value"), value);
    }

    // A GET with no body is copied at once, so the clipboard is compared without waiting, against
    // the command built with no body.
    void copyCurlWithoutABodyCopiesAtOnce()
    {
        const ZVTunnelInfoPtr get = tunnel(3, {{"headerString", "GET /a HTTP/1.1\r\nHost: example.com\r\n\r\n"}});
        showRows(board.list.get(), {get});
        QVERIFY(openMenuOn(board.list.get(), 0));
        QVERIFY(choose(board.list.get(), Action::CopyCurl));
        QCOMPARE(clipboard->texts, QStringList{ZVHARExporter::curlCommandForTunnelInfo(*get, std::nullopt)});
    }

    void copyCurlFetchesTheRequestBody()
    {
        // Searches the recent records for the first HTTP record with a sent request, because
        // SimBodies has a body for that id.
        QVERIFY(board.loadRecent(40));
        // A connection whose request the engine recorded with its body.
        qint64 id = 0;
        for (const ZVTunnelInfoPtr& t : board.p->recentTunnelInfos())
            if (!id && t->hasSend() && t->type() == ZVTunnelType::HTTP)
                id = t->id_();
        QVERIFY(id);
        const QByteArray body = SimBodies::body(id, true);
        QVERIFY(!body.isEmpty());
        const ZVTunnelInfoPtr post = postOf(id);
        showRows(board.list.get(), {post});
        QVERIFY(openMenuOn(board.list.get(), 0));
        QVERIFY(choose(board.list.get(), Action::CopyCurl));
        // Empty right after choosing: the copy waits for the body, and the test then waits up to
        // 20 s for the command built with it.
        QVERIFY(clipboard->texts.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->texts, QStringList{ZVHARExporter::curlCommandForTunnelInfo(*post, body)},
                                  20000);
    }

    // A copied first, its body slow to come; B copied meanwhile: B stays on the clipboard.
    void theLatestCopyWins()
    {
        // a gets its id from the first recent record, so its copy has to fetch a body; b is a GET,
        // which copies at once.
        QVERIFY(board.loadRecent(40));
        const ZVTunnelInfoPtr a = postOf(board.p->recentTunnelInfos().first()->id_());
        const ZVTunnelInfoPtr b = tunnel(2, {{"headerString", "GET /b HTTP/1.1\r\nHost: example.com\r\n\r\n"}});
        showRows(board.list.get(), {a, b});
        // The 300 ms reply delay keeps a's copy pending (pendingCopies is 1) while b is chosen.
        board.sim.server->setReplyDelay(std::chrono::milliseconds(300));
        QVERIFY(openMenuOn(board.list.get(), 0));
        QVERIFY(choose(board.list.get(), Action::CopyCurl));
        QCOMPARE(ZVCurlCopier::pendingCopies(), 1);
        QVERIFY(openMenuOn(board.list.get(), 1));
        QVERIFY(choose(board.list.get(), Action::CopyCurl));
        QTRY_COMPARE_WITH_TIMEOUT(ZVCurlCopier::pendingCopies(), 0, 20000);
        // The clipboard recorded exactly one text, b's, so a's late result never reached it.
        QCOMPARE(clipboard->texts, QStringList{ZVHARExporter::curlCommandForTunnelInfo(*b, std::nullopt)});
    }
};

ZD_REGISTER_TEST(TstZVTunnelMenuActions)
#include "TstZVTunnelMenuActions.moc"

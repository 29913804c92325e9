/*
 * Tests remote connection profiles through ZQStartViewController, using the fixtures' in-memory
 * keychain, analytics and delegate. Profile records (host and port) go to the settings, and
 * passwords go to the keychain. The tests cover saving through the name sheet, deleting,
 * completeness checks, asynchronous password reads, moving old clear-text passwords into the
 * keychain, and a full restart against the engine simulator. A ConnectFixture constructed with
 * false leaves open() to the test, so remotes and keychain items can be seeded before the window
 * reads them.
 */
#include "board/ZVBoardWindowController.h"
#include "shell/ZQPopUpButton.h"
#include "shell/ZQProfileNameSheet.h"
#include "tests/common/TestMain.h"
#include "tests/shell/ConnectTestSupport.h"
#include "tests/shell/DelegateFixture.h"
#include "tools/enginesim/server/EngineSimServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

namespace {

// Builds a stored profile record. The port is a QVariant so that rows can store it as a number as
// well as text.
QVariantMap record(const QString& host, const QVariant& port)
{
    return QVariantMap{{QStringLiteral("host"), host}, {QStringLiteral("port"), port}};
}

// Switches the start view to remote mode and fills the three form fields.
void typeRemote(ZQStartViewController* vc, const QString& host, const QString& port, const QString& password)
{
    vc->remoteButton()->click();
    vc->remoteHost()->setText(host);
    vc->remotePort()->setText(port);
    vc->remotePassword()->setText(password);
}

} // namespace

class TstZQRemoteProfiles : public QObject {
    Q_OBJECT
private slots:
    void saveProfile_data();
    void saveProfile();
    void savingInSavedSegmentPicksTheNewProfile();
    void deletingTheLastProfile();
    void profileCompleteness_data();
    void profileCompleteness();
    void passwordIsReadOncePerPick();
    void legacyPasswordMoves_data();
    void legacyPasswordMoves();
    void savedProfileReachesTheEngineAfterARestart();
};

void TstZQRemoteProfiles::saveProfile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("new name") << "office" << false << "saved";
    // A name of blanks is accepted while the empty name is not, so names are not trimmed before
    // the emptiness check.
    QTest::newRow("name of blanks") << "  " << false << "saved";
    // Names differ by letter case: another profile.
    QTest::newRow("other case") << "LAB" << false << "saved";
    // "lab" is seeded by the test, so this exact name collides.
    QTest::newRow("duplicate") << "lab" << false << "Profile name duplicate, try another one.";
    QTest::newRow("empty") << "" << false << "Profile name could not be empty.";
    QTest::newRow("keychain refuses") << "office" << true << "refused";
}

void TstZQRemoteProfiles::saveProfile()
{
    QFETCH(QString, name);
    QFETCH(bool, refuse);
    QFETCH(QString, outcome);
    ConnectFixture f(false);
    ZQRemoteProfiles::setRemotes({{QStringLiteral("lab"), record(QStringLiteral("10.0.0.3"), QStringLiteral("6170"))}});
    // The seeded password for "lab" lets failed saves prove that they overwrote nothing.
    f.keychain->items.insert(QStringLiteral("lab"), QStringLiteral("old"));
    f.keychain->refuseWrites = refuse;
    f.open();
    ZQStartViewController* vc = f.vc();
    typeRemote(vc, QStringLiteral(" host "), QStringLiteral(" 8080 "), QStringLiteral("s3cret-pw"));
    QTest::mouseClick(vc->remoteSaveButton(), Qt::LeftButton);
    QPointer<ZQProfileNameSheet> sheet = vc->nameSheet();
    QVERIFY(sheet && sheet->isVisible());
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    // The sheet proposes the host text exactly as typed, blanks included.
    QCOMPARE(sheet->nameField()->text(), QStringLiteral(" host "));
    QVERIFY(sheet->informativeText().isEmpty());
    sheet->nameField()->setText(name);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);

    if (outcome == QLatin1String("saved")) {
        QTRY_VERIFY(vc->profiles().contains(name));
        // Host and port are stored exactly as typed, without trimming, and the password does not
        // go into this record.
        QCOMPARE(ZQRemoteProfiles::remotes().value(name).toMap(), record(QStringLiteral(" host "), QStringLiteral(" 8080 ")));
        QCOMPARE(f.keychain->items.value(name), QStringLiteral("s3cret-pw"));
        QCOMPARE(f.analytics->names(), QStringList{"remote_profile_saved"});
        // After a successful save the form is cleared, which also disables Connect and Save.
        QVERIFY(vc->remoteHost()->text().isEmpty() && vc->remotePort()->text().isEmpty() &&
                vc->remotePassword()->text().isEmpty());
        QVERIFY(!vc->connectButton()->isEnabled());
        QVERIFY(!vc->remoteSaveButton()->isEnabled());
    } else if (outcome == QLatin1String("refused")) {
        QTRY_VERIFY(vc->alert());
        QCOMPARE(vc->alert()->windowModality(), Qt::WindowModal);
        QCOMPARE(vc->alert()->informativeText(), QStringLiteral("The keychain is <b>locked</b>."));
        // The service's text is shown as it is, never as markup.
        auto* informative = vc->alert()->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(informative);
        QCOMPARE(informative->textFormat(), Qt::PlainText);
        QVERIFY(!ZQRemoteProfiles::remotes().contains(name));
        QVERIFY(f.analytics->events.isEmpty());
        QCOMPARE(vc->profiles(), QStringList{"lab"});
        // The form stays for another try.
        QCOMPARE(vc->remotePassword()->text(), QStringLiteral("s3cret-pw"));
    } else {
        // The sheet comes back with the error and the host, not the rejected name.
        QVERIFY(vc->nameSheet() && vc->nameSheet() != sheet);
        QCOMPARE(vc->nameSheet()->informativeText(), outcome);
        QCOMPARE(vc->nameSheet()->nameField()->text(), QStringLiteral(" host "));
        // A rejected name never reaches the keychain.
        QCOMPARE(f.keychain->writes, 0);
        QCOMPARE(f.keychain->items.value(QStringLiteral("lab")), QStringLiteral("old"));
        QCOMPARE(ZQRemoteProfiles::remotes().size(), 1);
        vc->nameSheet()->closeButton()->click();
        QTRY_VERIFY(!vc->nameSheet());
    }
    // This holds in every outcome: the password text never appears in the settings.
    QVERIFY(!f.settingsContain(QStringLiteral("s3cret-pw")));
    QVERIFY(!QSettings().fileName().isEmpty());
}

void TstZQRemoteProfiles::savingInSavedSegmentPicksTheNewProfile()
{
    ConnectFixture f;
    ZQStartViewController* vc = f.vc();
    typeRemote(vc, QStringLiteral("10.0.0.9"), QStringLiteral("6170"), QStringLiteral("pw"));
    vc->remoteSegmentControl()->setCurrentIndex(1);
    // Calling saveRemote with a name skips the name sheet.
    vc->saveRemote(QStringLiteral("b"));
    QTRY_COMPARE(vc->profiles(), QStringList{"b"});
    // Saved while the saved segment is shown, the new profile becomes the selection, and Connect
    // uses its host, port and password.
    QCOMPARE(vc->storedRemoteConnect()->titleOfSelectedItem(), QStringLiteral("b"));
    QTRY_VERIFY(vc->connectButton()->isEnabled());
    vc->connectAction();
    // The fixture delegate records each connect as "host", host, port and password.
    QCOMPARE(f.delegate->calls, QStringList{"host 10.0.0.9 6170 pw"});
}

void TstZQRemoteProfiles::deletingTheLastProfile()
{
    ConnectFixture f(false);
    ZQRemoteProfiles::setRemotes({{QStringLiteral("lab"), record(QStringLiteral("h"), QStringLiteral("1"))}});
    f.keychain->items.insert(QStringLiteral("lab"), QStringLiteral("pw"));
    f.open();
    ZQStartViewController* vc = f.vc();
    vc->remoteButton()->click();
    vc->remoteSegmentControl()->setCurrentIndex(1);
    QTRY_VERIFY(vc->connectButton()->isEnabled());
    QVERIFY(vc->removeStoreButton()->isEnabled());
    QTest::mouseClick(vc->removeStoreButton(), Qt::LeftButton);

    // The record goes at once, with no retry, while the keychain entry is removed asynchronously
    // and is waited for below.
    QVERIFY(ZQRemoteProfiles::remotes().isEmpty());
    QTRY_VERIFY(f.keychain->items.isEmpty());
    QCOMPARE(f.analytics->names(), QStringList{"remote_profile_deleted"});
    QVERIFY(vc->profiles().isEmpty());
    // With no profiles left, the picker shows "No Profile" and the picker, Remove and Connect are
    // all disabled.
    QCOMPARE(vc->storedRemoteConnect()->titleOfSelectedItem(), QStringLiteral("No Profile"));
    QVERIFY(!vc->storedRemoteConnect()->isEnabled());
    QVERIFY(!vc->removeStoreButton()->isEnabled());
    QVERIFY(!vc->connectButton()->isEnabled());
}

void TstZQRemoteProfiles::profileCompleteness_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("havePassword");
    QTest::addColumn<bool>("complete");
    QTest::newRow("complete, port as text") << QVariant(record("h", "6170")) << true << true;
    // Written by another program: a number reads as its text.
    QTest::newRow("complete, port as number") << QVariant(record("h", 6170)) << true << true;
    // 70000 is above 65535, the largest TCP port, so the profile is incomplete.
    QTest::newRow("port out of range") << QVariant(record("h", "70000")) << true << false;
    QTest::newRow("no password in the keychain") << QVariant(record("h", "6170")) << false << false;
    QTest::newRow("empty host") << QVariant(record("", "6170")) << true << false;
    // A record that is not a map is never looked up in the keychain, which is why zero reads are
    // expected below.
    QTest::newRow("record not a dictionary") << QVariant(QStringLiteral("h:6170")) << true << false;
}

void TstZQRemoteProfiles::profileCompleteness()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, havePassword);
    QFETCH(bool, complete);
    ConnectFixture f(false);
    ZQRemoteProfiles::setRemotes({{QStringLiteral("p"), stored}});
    if (havePassword)
        f.keychain->items.insert(QStringLiteral("p"), QStringLiteral("pw"));
    f.open();
    ZQStartViewController* vc = f.vc();
    vc->remoteButton()->click();
    vc->remoteSegmentControl()->setCurrentIndex(1);
    QCOMPARE(vc->storedRemoteConnect()->titleOfSelectedItem(), QStringLiteral("p"));
    // The answer of the keychain arrives on a later pass.
    QTRY_COMPARE(f.keychain->reads, stored.typeId() == QMetaType::QVariantMap ? 1 : 0);
    // A short wait lets any late keychain answer arrive before the button state is checked.
    QTest::qWait(10);
    QCOMPARE(vc->connectButton()->isEnabled(), complete);
    vc->connectAction();
    QCOMPARE(f.delegate->calls.size(), complete ? 1 : 0);
}

void TstZQRemoteProfiles::passwordIsReadOncePerPick()
{
    ConnectFixture f(false);
    ZQRemoteProfiles::setRemotes({{QStringLiteral("a"), record("ha", "1")}, {QStringLiteral("b"), record("hb", "2")}});
    f.keychain->items.insert(QStringLiteral("a"), QStringLiteral("pa"));
    f.keychain->items.insert(QStringLiteral("b"), QStringLiteral("pb"));
    f.open();
    ZQStartViewController* vc = f.vc();
    vc->remoteButton()->click();
    vc->remoteSegmentControl()->setCurrentIndex(1);
    QTRY_VERIFY(vc->connectButton()->isEnabled());
    // Showing the saved segment reads the selected profile's password once.
    QCOMPARE(f.keychain->reads, 1);
    // Picking another one reads once more; a late answer for the first never lands on the second.
    vc->storedRemoteConnect()->selectItemAtIndex(1);
    // activated is emitted by hand, as a user's pick would emit it. The three picks add three
    // reads, for four in all.
    emit vc->storedRemoteConnect()->activated();
    vc->storedRemoteConnect()->selectItemAtIndex(0);
    emit vc->storedRemoteConnect()->activated();
    vc->storedRemoteConnect()->selectItemAtIndex(1);
    emit vc->storedRemoteConnect()->activated();
    QTRY_COMPARE(vc->remotePassword()->text(), QStringLiteral("pb"));
    QTest::qWait(10);
    // After a further wait, an answer for "a" arriving late still has not replaced "pb".
    QCOMPARE(vc->remotePassword()->text(), QStringLiteral("pb"));
    QCOMPARE(f.keychain->reads, 4);
    vc->connectAction();
    QCOMPARE(f.delegate->calls, QStringList{"host hb 2 pb"});
}

void TstZQRemoteProfiles::legacyPasswordMoves_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("keychain accepts") << true;
    QTest::newRow("keychain refuses") << false;
}

void TstZQRemoteProfiles::legacyPasswordMoves()
{
    QFETCH(bool, accepted);
    ConnectFixture f(false);
    QVariantMap old = record(QStringLiteral("10.0.0.4"), QStringLiteral("6170"));
    // An older record keeps its password in the settings under "password".
    old.insert(QStringLiteral("password"), QStringLiteral("clear-pw"));
    ZQRemoteProfiles::setRemotes({{QStringLiteral("old"), old}});
    f.keychain->refuseWrites = !accepted;
    f.open();
    ZQStartViewController* vc = f.vc();
    // Opening the window tries to move the password into the keychain exactly once, whether the
    // write is refused or not.
    QTRY_COMPARE(f.keychain->writes, 1);
    QTest::qWait(10);
    if (accepted) {
        QTRY_COMPARE(ZQRemoteProfiles::remotes().value(QStringLiteral("old")).toMap(),
                     record(QStringLiteral("10.0.0.4"), QStringLiteral("6170")));
        QCOMPARE(f.keychain->items.value(QStringLiteral("old")), QStringLiteral("clear-pw"));
        QVERIFY(!f.settingsContain(QStringLiteral("clear-pw")));
    } else {
        // Nothing is lost: the record keeps its password and the profile still works with it.
        QCOMPARE(ZQRemoteProfiles::remotes().value(QStringLiteral("old")).toMap(), old);
    }
    vc->remoteButton()->click();
    vc->remoteSegmentControl()->setCurrentIndex(1);
    QTRY_VERIFY(vc->connectButton()->isEnabled());
    vc->connectAction();
    // In both cases the profile connects with the old password.
    QCOMPARE(f.delegate->calls, QStringList{"host 10.0.0.4 6170 clear-pw"});
}

// The whole way: a profile saved in one run of the application connects a board to the engine
// simulator over TCP in the next run.
void TstZQRemoteProfiles::savedProfileReachesTheEngineAfterARestart()
{
    QTemporaryDir settings;
    // Both settings formats point into the temporary dir, so the two runs share one store and
    // leave the user's settings alone.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    EngineSimConfig config;
    config.password = QStringLiteral("sim-pw");
    EngineSimServer engine(config);
    // Port 0 lets the system pick a free port, which is read back through tcpPort.
    QVERIFY(engine.listenTcp(QStringLiteral("127.0.0.1"), 0));
    // One keychain object is shared by both runs, standing in for the keychain kept across a
    // restart.
    auto keychain = std::make_shared<MemoryKeychain>();
    {
        DelegateFixture first;
        ZQKeychain::setShared(keychain);
        first.delegate->applicationDidFinishLaunching();
        ZQStartViewController* vc = first.delegate->connectWindow()->startVC();
        typeRemote(vc, QStringLiteral("127.0.0.1"), QString::number(engine.tcpPort()), QStringLiteral("sim-pw"));
        vc->saveRemote(QStringLiteral("simulator"));
        QTRY_COMPARE(vc->profiles(), QStringList{"simulator"});
        first.delegate->connectWindow()->close();
        // Closing the only window with no board open quits the first run once.
        QCOMPARE(first.quits, 1);
    }
    DelegateFixture second;
    ZQKeychain::setShared(keychain);
    second.delegate->applicationDidFinishLaunching();
    ZQStartViewController* vc = second.delegate->connectWindow()->startVC();
    vc->remoteButton()->click();
    vc->remoteSegmentControl()->setCurrentIndex(1);
    QTRY_VERIFY(vc->connectButton()->isEnabled());
    QTest::mouseClick(vc->connectButton(), Qt::LeftButton);
    QCOMPARE(second.delegate->windowControllers().size(), 1);
    // The board's connect status must reach 1 through the simulator while the application keeps
    // running.
    QTRY_COMPARE(second.delegate->windowControllers().first()->connectStatus(), 1);
    QCOMPARE(second.quits, 0);
}

ZD_REGISTER_TEST(TstZQRemoteProfiles)
#include "TstZQRemoteProfiles.moc"

// Runs only inside the private keyring session that the test_shell_keyring test sets up
// (keyring-session.sh): it stores passwords, and the user's own keyring is no place for them.
#include "shell/ZQPopUpButton.h"
#include "tests/common/TestMain.h"
#include "tests/shell/ConnectTestSupport.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

class TstZQKeychainSession : public QObject {
    Q_OBJECT
private slots:
    void profileSurvivesARestart();
};

// Saved in one window, the profile connects from the next one (as after a restart) with the
// password the Secret Service kept; the settings file never sees the password (QtKeychain's
// fallback would have written it there).
void TstZQKeychainSession::profileSurvivesARestart()
{
    // Skipped here rather than in initTestCase: a skipped initTestCase would also silence the
    // test classes that run after this one in the same executable.
    if (qgetenv("ZD_KEYRING_SESSION") != "1")
        QSKIP("needs its private keyring session: run it as the ctest test test_shell_keyring");
    ConnectFixture f(false);
    f.keychainInUse = std::make_shared<ZQSecretServiceKeychain>(QStringLiteral("ZeltoDashboard test profiles"));
    f.open();
    ZQStartViewController* vc = f.vc();
    vc->remoteButton()->click();
    vc->remoteHost()->setText(QStringLiteral("127.0.0.1"));
    vc->remotePort()->setText(QStringLiteral("6170"));
    vc->remotePassword()->setText(QStringLiteral("kept-in-the-keyring"));
    vc->saveRemote(QStringLiteral("simulator"));
    QTRY_VERIFY_WITH_TIMEOUT(vc->profiles().contains(QStringLiteral("simulator")) || vc->alert(), 20000);
    QVERIFY2(!vc->alert(), qPrintable(vc->alert() ? vc->alert()->informativeText() : QString()));
    QVERIFY(!f.settingsContain(QStringLiteral("kept-in-the-keyring")));

    f.open();
    vc = f.vc();
    vc->remoteButton()->click();
    vc->remoteSegmentControl()->setCurrentIndex(1);
    QCOMPARE(vc->storedRemoteConnect()->titleOfSelectedItem(), QStringLiteral("simulator"));
    QTRY_VERIFY_WITH_TIMEOUT(vc->connectButton()->isEnabled(), 20000);
    vc->connectAction();
    QCOMPARE(f.delegate->calls, QStringList{"host 127.0.0.1 6170 kept-in-the-keyring"});

    // Deleting the profile takes the password out of the keyring too.
    f.open();
    vc = f.vc();
    vc->remoteButton()->click();
    vc->remoteSegmentControl()->setCurrentIndex(1);
    vc->removeRemote();
    bool answered = false;
    std::optional<QString> left;
    f.keychainInUse->readPassword(QStringLiteral("simulator"), [&](std::optional<QString> password) {
        answered = true;
        left = password;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
    QVERIFY(!left);
    QVERIFY(!f.settingsContain(QStringLiteral("kept-in-the-keyring")));
}

ZD_REGISTER_TEST(TstZQKeychainSession)
#include "TstZQKeychainSession.moc"

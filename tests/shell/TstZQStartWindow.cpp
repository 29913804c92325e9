/*
 * Tests the connect window's controller. It covers how typed host, port and password enable
 * Connect and Save, the port rules for remote and USB connections, and what a connect passes on
 * for each kind. It also covers how device lists from discovery update the device pop-up, and the
 * window's starting layout. Most tests build a ConnectFixture and drive the ZQStartViewController
 * through its buttons and fields. They then read back the delegate's recorded calls, the analytics
 * events and the window's visibility. One test goes through the real application delegate with a
 * DelegateFixture instead.
 */
#include "board/ZVBoardWindowController.h"
#include "link/devices/ZQDeviceConnection.h"
#include "shell/ZQPopUpButton.h"
#include "shell/ZQRemoteInput.h"
#include "tests/common/TestMain.h"
#include "tests/shell/ConnectTestSupport.h"
#include "tests/shell/DelegateFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include <thread>

// Makes ZQDeviceInfo known to Qt's meta-type system, which storing the value in a QVariant needs.
Q_DECLARE_METATYPE(ZQDeviceInfo)

namespace {

// Builds an iOS device whose identifier is the number as text and whose last argument is the
// number itself; the USB connect tests expect that number, 7, to come back as the connection's
// device id and at the end of the recorded call.
ZQDeviceInfo ios(qint64 number, const QString& name)
{
    return ZQDeviceInfo(ZQDeviceInfo::KindIOS, QString::number(number), name, number);
}

// Builds an Android device whose serial is both its identifier and its last argument; the Android
// path expects that serial, e.g. "S1", back from connection->serial().
ZQDeviceInfo android(const QString& serial, const QString& name)
{
    return ZQDeviceInfo(ZQDeviceInfo::KindAndroid, serial, name, serial);
}

// Reads the pop-up's item titles in order, so a whole list such as {"Ann's (iOS)", "Pixel
// (Android)"} can be compared at once.
QStringList popupTitles(ZQPopUpButton* popup)
{
    QStringList titles;
    for (int i = 0; i < popup->numberOfItems(); ++i)
        titles.append(popup->itemTitle(i));
    return titles;
}

} // namespace

// Each slot ending in _data fills rows for the slot of the same name without it, and QTest runs
// that slot once per row.
class TstZQStartWindow : public QObject {
    Q_OBJECT
private slots:
    void integerValue_data();
    void integerValue();
    void remoteInputEnablesConnectAndSave_data();
    void remoteInputEnablesConnectAndSave();
    void usbPortRule_data();
    void usbPortRule();
    void connectActionPerKind_data();
    void connectActionPerKind();
    void connectMakesTheBoardTheDelegateHolds_data();
    void connectMakesTheBoardTheDelegateHolds();
    void usbWithoutDeviceAlertsAndStays();
    void returnConnectsEscapeDoesNotClose();
    void applyDevices_data();
    void applyDevices();
    void discoveryRunsOnlyWhileTheWindowShows();
    void switchingModesKeepsTheTexts();
    void passwordFieldsGiveNothingAway();
    void fittingSizeAndStartingState();
};

// Reading skips leading blanks, takes a sign, and stops at the first non-digit. It gives 0 when no
// digit leads, and clamps values outside qint64 to its limits instead of wrapping.
void TstZQStartWindow::integerValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << "8080" << qint64(8080);
    QTest::newRow("blanks around") << " \t8080 " << qint64(8080);
    QTest::newRow("digits then letters") << "80abc" << qint64(80);
    QTest::newRow("letters only") << "abc" << qint64(0);
    QTest::newRow("sign") << "-12" << qint64(-12);
    QTest::newRow("blank inside a number ends it") << "80 80" << qint64(80);
    // Twenty nines exceed qint64's largest value, 9223372036854775807, so the reading is expected
    // to clamp to it.
    QTest::newRow("20 digits saturate") << "99999999999999999999" << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest exactly") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
    // One below the smallest qint64 clamps to that smallest value rather than wrapping round to a
    // large positive number.
    QTest::newRow("below smallest saturates") << "-9223372036854775809" << std::numeric_limits<qint64>::min();
    // A wrapped 2^64 + 80 would read as 80, a port.
    QTest::newRow("wrap to a port") << "18446744073709551696" << std::numeric_limits<qint64>::max();
}

void TstZQStartWindow::integerValue()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QCOMPARE(ZQRemoteInput::integerValue(text), value);
}

// Connect and Save enable only with a nonblank host, a port whose read value lies in 1..65535, and
// a nonempty password. The port is read as integerValue reads it, so " 8080 " and "80abc" (80)
// pass, while a 20-digit port clamps to the maximum and fails.
void TstZQStartWindow::remoteInputEnablesConnectAndSave_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("complete") << "10.0.0.2" << "6170" << "pw" << true;
    QTest::newRow("port 0") << "10.0.0.2" << "0" << "pw" << false;
    QTest::newRow("port 65536") << "10.0.0.2" << "65536" << "pw" << false;
    QTest::newRow("port 65535") << "10.0.0.2" << "65535" << "pw" << true;
    QTest::newRow("port letters") << "10.0.0.2" << "abc" << "pw" << false;
    QTest::newRow("port with blanks") << "10.0.0.2" << " 8080 " << "pw" << true;
    QTest::newRow("port digits then letters") << "10.0.0.2" << "80abc" << "pw" << true;
    QTest::newRow("port of 20 digits") << "10.0.0.2" << "18446744073709551696" << "pw" << false;
    QTest::newRow("port blank") << "10.0.0.2" << "   " << "pw" << false;
    QTest::newRow("host blank") << "   " << "6170" << "pw" << false;
    QTest::newRow("password empty") << "10.0.0.2" << "6170" << "" << false;
    // Only an empty password disables; a password of blanks counts as given, unlike a host of
    // blanks.
    QTest::newRow("password of blanks") << "10.0.0.2" << "6170" << "  " << true;
}

void TstZQStartWindow::remoteInputEnablesConnectAndSave()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, password);
    QFETCH(bool, enabled);
    ConnectFixture f;
    ZQStartViewController* vc = f.vc();
    // Remote mode is chosen before the fields are filled, so the enabling checked below follows
    // the remote rules.
    vc->remoteButton()->click();
    vc->remoteHost()->setText(host);
    vc->remotePort()->setText(port);
    vc->remotePassword()->setText(password);
    QCOMPARE(vc->connectButton()->isEnabled(), enabled);
    QCOMPARE(vc->remoteSaveButton()->isEnabled(), enabled);
    // connectAction checks again and does nothing when incomplete.
    vc->connectAction();
    QCOMPARE(f.delegate->calls.size(), enabled ? 1 : 0);
}

// Kind 0 puts one iOS device in the list, 1 one Android device, and -1 none. With no device the
// port and password rules alone enable Connect; the missing device is reported only on click. For
// iOS the port's upper bound is one lower: 65534 passes and 65535 fails, while Android accepts
// 65535.
void TstZQStartWindow::usbPortRule_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("kind"); // -1 no device
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no device, port fine") << "6170" << -1 << "pw" << true;
    QTest::newRow("letters") << "abc" << 0 << "pw" << false;
    QTest::newRow("0") << "0" << 1 << "pw" << false;
    QTest::newRow("empty password") << "6170" << 1 << "" << false;
    QTest::newRow("iOS 65535: its device port would be 65536") << "65535" << 0 << "pw" << false;
    QTest::newRow("iOS 65534") << "65534" << 0 << "pw" << true;
    QTest::newRow("Android 65535") << "65535" << 1 << "pw" << true;
    QTest::newRow("Android 65536") << "65536" << 1 << "pw" << false;
}

void TstZQStartWindow::usbPortRule()
{
    QFETCH(QString, port);
    QFETCH(int, kind);
    QFETCH(QString, password);
    QFETCH(bool, enabled);
    ConnectFixture f;
    ZQStartViewController* vc = f.vc();
    if (kind == 0)
        vc->applyDevices({ios(7, QStringLiteral("Phone"))});
    else if (kind == 1)
        vc->applyDevices({android(QStringLiteral("S1"), QStringLiteral("Pixel"))});
    vc->usbButton()->click();
    vc->usbPort()->setText(port);
    vc->usbPassword()->setText(password);
    QCOMPARE(vc->connectButton()->isEnabled(), enabled);
}

void TstZQStartWindow::connectActionPerKind_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("local") << "local" << "local";
    // The host is used without the blanks around it; the password exactly as typed.
    QTest::newRow("remote, typed") << "remote" << "host 10.0.0.2 8080  pw ";
    QTest::newRow("remote, profile") << "profile" << "host 10.0.0.3 6170 stored";
    QTest::newRow("iOS device") << "ios" << "usb 6170 pw 7";
    QTest::newRow("Android device") << "android" << "android S1 6170 pw";
}

void TstZQStartWindow::connectActionPerKind()
{
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    // Built with false and opened later by f.open(), so the profile list and the keychain item are
    // in place before the window opens.
    ConnectFixture f(false);
    ZQRemoteProfiles::setRemotes({{QStringLiteral("lab"), QVariantMap{{"host", "10.0.0.3"}, {"port", 6170}}}});
    f.keychain->items.insert(QStringLiteral("lab"), QStringLiteral("stored"));
    f.open();
    ZQStartViewController* vc = f.vc();
    if (mode == QLatin1String("remote")) {
        vc->remoteButton()->click();
        vc->remoteHost()->setText(QStringLiteral("  10.0.0.2 "));
        vc->remotePort()->setText(QStringLiteral("8080"));
        vc->remotePassword()->setText(QStringLiteral(" pw "));
    } else if (mode == QLatin1String("profile")) {
        vc->remoteButton()->click();
        // Index 1 of the segment control picks the stored-profile side. Connect is awaited with
        // QTRY_VERIFY rather than checked at once, so the profile's values have time to fill in.
        vc->remoteSegmentControl()->setCurrentIndex(1);
        QTRY_VERIFY(vc->connectButton()->isEnabled());
    } else if (mode == QLatin1String("ios") || mode == QLatin1String("android")) {
        vc->applyDevices({ios(7, QStringLiteral("Phone")), android(QStringLiteral("S1"), QStringLiteral("Pixel"))});
        // Index 0 is the iOS device and index 1 the Android one, in the order given to
        // applyDevices.
        vc->usbDevicePopup()->selectItemAtIndex(mode == QLatin1String("ios") ? 0 : 1);
        vc->usbButton()->click();
        vc->usbPort()->setText(QStringLiteral("6170"));
        vc->usbPassword()->setText(QStringLiteral("pw"));
    }
    QVERIFY(vc->connectButton()->isEnabled());
    // A real mouse click, so the path through the button is exercised and not just connectAction.
    QTest::mouseClick(vc->connectButton(), Qt::LeftButton);
    QCOMPARE(f.delegate->calls, QStringList{expected});
    // The board exists before the window closes, so closing it does not end the program.
    QCOMPARE(f.delegate->windowOpenAtCall, QList<bool>{true});
    QVERIFY(!f.window->isVisible());
}

// For each kind: the id string the board is expected to carry and the ZQDeviceConnection kind its
// connection should report.
void TstZQStartWindow::connectMakesTheBoardTheDelegateHolds_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("idString");
    QTest::addColumn<qint64>("kind");
    QTest::newRow("remote") << "remote" << "REM10.0.0.2:8080@pw" << qint64(ZQDeviceConnection::KindHost);
    QTest::newRow("iOS") << "ios" << "REMUSB:6170@pw#7" << qint64(ZQDeviceConnection::KindUSB);
    QTest::newRow("Android") << "android" << "REMAND:S1@6170" << qint64(ZQDeviceConnection::KindAndroid);
}

// Through the real application delegate: the board is listed under its id with the descriptor of
// its kind, and the program does not quit when the connect window closes.
void TstZQStartWindow::connectMakesTheBoardTheDelegateHolds()
{
    QFETCH(QString, mode);
    QFETCH(QString, idString);
    QFETCH(qint64, kind);
    // The launch step runs first so the connect window exists before connectWindow()->startVC() is
    // asked for it.
    DelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    ZQStartViewController* vc = f.delegate->connectWindow()->startVC();
    if (mode == QLatin1String("remote")) {
        vc->remoteButton()->click();
        vc->remoteHost()->setText(QStringLiteral(" 10.0.0.2 "));
        vc->remotePort()->setText(QStringLiteral("8080"));
        vc->remotePassword()->setText(QStringLiteral("pw"));
    } else {
        // Devices come through the fixture's source and reach the controller later, so both are
        // awaited before a pop-up index is chosen.
        QVERIFY(f.devices->deliver({ios(7, QStringLiteral("Phone")), android(QStringLiteral("S1"), QStringLiteral("Pixel"))}));
        QTRY_COMPARE(vc->usbDevices().size(), 2);
        vc->usbDevicePopup()->selectItemAtIndex(mode == QLatin1String("ios") ? 0 : 1);
        vc->usbButton()->click();
        vc->usbPort()->setText(QStringLiteral("6170"));
        vc->usbPassword()->setText(QStringLiteral("pw"));
    }
    QTest::mouseClick(vc->connectButton(), Qt::LeftButton);
    // f.quits counts quit requests; zero shows that hiding the connect window did not end the
    // program once the board was listed.
    QCOMPARE(f.quits, 0);
    QVERIFY(!f.connectWindowShown());
    QCOMPARE(f.delegate->windowControllers().size(), 1);
    ZVBoardWindowController* board = f.delegate->windowControllers().first();
    QCOMPARE(board->idString(), idString);
    const std::shared_ptr<ZQDeviceConnection> connection = f.delegate->connectionOf(board);
    QVERIFY(connection);
    QCOMPARE(connection->kind(), kind);
    QCOMPARE(connection->password(), QStringLiteral("pw"));
    if (kind == ZQDeviceConnection::KindHost) {
        QCOMPARE(connection->host(), QStringLiteral("10.0.0.2"));
        QCOMPARE(connection->port(), qint64(8080));
    } else if (kind == ZQDeviceConnection::KindUSB) {
        QCOMPARE(connection->deviceID(), std::optional<qint64>(7));
    } else {
        QCOMPARE(connection->serial(), QStringLiteral("S1"));
    }
}

// With no device, Connect is still enabled, but clicking it makes no delegate call and logs one
// connection_failed event with its reason. It also opens an application-modal alert with a single
// Close button, and the window stays shown.
void TstZQStartWindow::usbWithoutDeviceAlertsAndStays()
{
    ConnectFixture f;
    ZQStartViewController* vc = f.vc();
    vc->usbButton()->click();
    vc->usbPort()->setText(QStringLiteral("6170"));
    vc->usbPassword()->setText(QStringLiteral("pw"));
    QVERIFY(vc->connectButton()->isEnabled());
    QTest::mouseClick(vc->connectButton(), Qt::LeftButton);

    QVERIFY(f.delegate->calls.isEmpty());
    QVERIFY(f.window->isVisible());
    QCOMPARE(f.analytics->events.size(), 1);
    QCOMPARE(f.analytics->events[0].first, QStringLiteral("connection_failed"));
    QCOMPARE(f.analytics->events[0].second,
             (QVariantMap{{"connection_type", "usb"}, {"reason", "no_device_selected"}}));
    QMessageBox* alert = vc->alert();
    QVERIFY(alert && alert->isVisible());
    QCOMPARE(alert->text(), QStringLiteral("No device selected"));
    QCOMPARE(alert->windowModality(), Qt::ApplicationModal);
    QCOMPARE(alert->buttons().size(), 1);
    QCOMPARE(alert->buttons().first()->text(), QStringLiteral("Close"));
    alert->buttons().first()->click();
    // The alert goes away only after Close has been handled, so vc->alert() is awaited to become
    // null.
    QTRY_VERIFY(!vc->alert());
    // The user's input stays.
    QCOMPARE(vc->usbPort()->text(), QStringLiteral("6170"));
    QCOMPARE(vc->usbPassword()->text(), QStringLiteral("pw"));
}

void TstZQStartWindow::returnConnectsEscapeDoesNotClose()
{
    ConnectFixture f;
    ZQStartViewController* vc = f.vc();
    f.window->activateWindow();
    // Key events need the window active, so activation is awaited before any key is sent.
    QVERIFY(QTest::qWaitForWindowActive(f.window));
    vc->remoteButton()->click();
    vc->remoteHost()->setFocus();
    QTest::keyClick(vc->remoteHost(), Qt::Key_Escape);
    QVERIFY(f.window->isVisible());
    // Incomplete: Return does nothing.
    QTest::keyClick(vc->remoteHost(), Qt::Key_Return);
    QVERIFY(f.delegate->calls.isEmpty());
    // The host gets "h" by typing, so focus stays on it and Return is sent from there; the port
    // and password are set directly.
    QTest::keyClicks(vc->remoteHost(), QStringLiteral("h"));
    vc->remotePort()->setText(QStringLiteral("1"));
    vc->remotePassword()->setText(QStringLiteral("p"));
    QTest::keyClick(vc->remoteHost(), Qt::Key_Return);
    QCOMPARE(f.delegate->calls, QStringList{"host h 1 p"});
    QVERIFY(!f.window->isVisible());
}

// Each row has a first list, the pop-up index chosen in it, a second list, then the expected "Name
// (Kind)" titles and the selected index. The selection follows the chosen device by kind and
// identifier through reordering and renaming. When that device is gone the first item is selected,
// and an empty list leaves -1.
void TstZQStartWindow::applyDevices_data()
{
    QTest::addColumn<ZQDeviceList>("first");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<ZQDeviceList>("second");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("selected");
    const ZQDeviceInfo a = ios(1, QStringLiteral("Ann's"));
    const ZQDeviceInfo b = android(QStringLiteral("S2"), QStringLiteral("Pixel"));
    const ZQDeviceInfo c = android(QStringLiteral("S3"), QStringLiteral("Tab"));
    // Same kinds, identifiers and names: the pop-up is left alone, the choice too.
    QTest::newRow("same list") << ZQDeviceList{a, b, c} << 2 << ZQDeviceList{a, b, c}
                               << QStringList{"Ann's (iOS)", "Pixel (Android)", "Tab (Android)"} << 2;
    // Index 1 chooses b in {a, b, c}; after the reorder to {c, a, b}, b sits at index 2.
    QTest::newRow("reordered keeps the device") << ZQDeviceList{a, b, c} << 1 << ZQDeviceList{c, a, b}
                                                << QStringList{"Tab (Android)", "Ann's (iOS)", "Pixel (Android)"} << 2;
    // Identifiers are equal across kinds only by chance: the kind must match too.
    QTest::newRow("same identifier, other kind") << ZQDeviceList{android(QStringLiteral("1"), QStringLiteral("X")), a} << 0
                                                 << ZQDeviceList{a}
                                                 << QStringList{"Ann's (iOS)"} << 0;
    // S2 renamed from "Pixel" to "Pixel 8" keeps index 1, and its title shows the new name.
    QTest::newRow("renamed keeps the device") << ZQDeviceList{a, b} << 1
                                              << ZQDeviceList{a, android(QStringLiteral("S2"), QStringLiteral("Pixel 8"))}
                                              << QStringList{"Ann's (iOS)", "Pixel 8 (Android)"} << 1;
    // Device c, chosen at index 2, leaves the list, so the selection falls back to index 0.
    QTest::newRow("chosen device gone") << ZQDeviceList{a, b, c} << 2 << ZQDeviceList{a, b}
                                        << QStringList{"Ann's (iOS)", "Pixel (Android)"} << 0;
    // An empty second list leaves no titles and index -1, and the pop-up is expected to be
    // disabled.
    QTest::newRow("empty") << ZQDeviceList{a, b} << 1 << ZQDeviceList{} << QStringList{} << -1;
    // Nothing was chosen before, so the first list to arrive gets its first item selected.
    QTest::newRow("first list") << ZQDeviceList{} << -1 << ZQDeviceList{b, c}
                                << QStringList{"Pixel (Android)", "Tab (Android)"} << 0;
}

void TstZQStartWindow::applyDevices()
{
    QFETCH(ZQDeviceList, first);
    QFETCH(int, chosen);
    QFETCH(ZQDeviceList, second);
    QFETCH(QStringList, titles);
    QFETCH(int, selected);
    ConnectFixture f;
    ZQStartViewController* vc = f.vc();
    vc->usbButton()->click();
    // Delivered lists reach the controller later, so the list size is awaited before an index is
    // chosen in it.
    QVERIFY(f.devices->deliver(first));
    QTRY_COMPARE(vc->usbDevices().size(), first.size());
    vc->usbDevicePopup()->selectItemAtIndex(chosen);
    // The delivery comes from another thread, as a discovery's may.
    std::thread([&] { f.devices->deliver(second); }).join();
    // QTRY_COMPARE waits until the list delivered from the other thread has been applied.
    QTRY_COMPARE(vc->usbDevices(), second);
    QCOMPARE(popupTitles(vc->usbDevicePopup()), titles);
    QCOMPARE(vc->usbDevicePopup()->indexOfSelectedItem(), selected);
    QCOMPARE(vc->usbDevicePopup()->isEnabled(), !second.isEmpty());
}

// Discovery starts once when the window opens and stops once when Cancel hides it. The handler,
// captured before Cancel, stands for a list already in flight, which must not reach the
// controller.
void TstZQStartWindow::discoveryRunsOnlyWhileTheWindowShows()
{
    ConnectFixture f;
    QCOMPARE(f.devices->starts, 1);
    QCOMPARE(f.devices->stops, 0);
    ZQDeviceSource::Handler handler = f.devices->handler;
    QVERIFY(handler);
    f.window->startVC()->cancelButton()->click();
    QCOMPARE(f.devices->stops, 1);
    QVERIFY(!f.window->isVisible());
    // A list that was already on its way is dropped.
    handler({ios(1, QStringLiteral("late"))});
    // The short wait gives any queued delivery time to land, so an empty list afterwards shows it
    // was dropped and not merely late.
    QTest::qWait(20);
    QVERIFY(f.vc()->usbDevices().isEmpty());
}

// Local mode disables the remote and USB controls but keeps their text, and Connect stays enabled.
// Going back to remote re-enables the fields with the earlier text, and the form is still
// complete.
void TstZQStartWindow::switchingModesKeepsTheTexts()
{
    ConnectFixture f;
    ZQStartViewController* vc = f.vc();
    vc->remoteButton()->click();
    vc->remoteHost()->setText(QStringLiteral("h"));
    vc->remotePort()->setText(QStringLiteral("1"));
    vc->remotePassword()->setText(QStringLiteral("p"));
    vc->localButton()->click();
    QVERIFY(!vc->remoteHost()->isEnabled());
    QVERIFY(!vc->remoteSaveButton()->isEnabled());
    QVERIFY(!vc->remoteSegmentControl()->isEnabled());
    QVERIFY(!vc->usbPort()->isEnabled());
    QVERIFY(vc->connectButton()->isEnabled());
    vc->remoteButton()->click();
    QCOMPARE(vc->remoteHost()->text(), QStringLiteral("h"));
    QVERIFY(vc->remoteHost()->isEnabled());
    QVERIFY(vc->remoteSaveButton()->isEnabled());
    QVERIFY(vc->connectButton()->isEnabled());
}

// Both password fields are enabled by hand so text can be set in any mode. Each must echo as
// Password, refuse drags, and leave the clipboard untouched by copy and cut.
void TstZQStartWindow::passwordFieldsGiveNothingAway()
{
    ConnectFixture f;
    ZQStartViewController* vc = f.vc();
    vc->remoteButton()->click();
    vc->usbButton()->click();
    for (QLineEdit* field : {vc->remotePassword(), vc->usbPassword()}) {
        field->setEnabled(true);
        field->setText(QStringLiteral("secret"));
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QVERIFY(!field->dragEnabled());
        // The clipboard is set to a known text first, so any write by copy or cut would show as a
        // change.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        field->selectAll();
        field->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        // Cutting only deletes.
        field->cut();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }
}

// The window opens in local mode, with the profile control disabled at index 0, the store view
// hidden, and a disabled profile pop-up holding only "No Profile". Its size equals the fitting
// content size.
void TstZQStartWindow::fittingSizeAndStartingState()
{
    ConnectFixture f;
    ZQStartViewController* vc = f.vc();
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Zelto New Dashboard"));
    QVERIFY(vc->localButton()->isChecked());
    QVERIFY(!vc->remoteSegmentControl()->isEnabled());
    QCOMPARE(vc->remoteSegmentControl()->currentIndex(), 0);
    QVERIFY(vc->remoteStoreView()->isHidden());
    QCOMPARE(popupTitles(vc->storedRemoteConnect()), QStringList{"No Profile"});
    QVERIFY(!vc->storedRemoteConnect()->isEnabled());
    const QSize fitting = vc->fittingContentSize();
    QCOMPARE(fitting.width(), 560);
    // QRect's bottom() is inclusive, so adding 1 gives the row just past the USB form; 20 and 45
    // are then added below it.
    QCOMPARE(fitting.height(), vc->usbFormView()->geometry().bottom() + 1 + 20 + 45);
    QCOMPARE(f.window->size(), fitting);
    // The bottom band holds the buttons, Connect 20 from the right edge.
    QCOMPARE(vc->connectButton()->mapTo(vc, QPoint(vc->connectButton()->width(), 0)).x(), 560 - 20);
    // Connect must start below the USB form, in the band under it.
    QVERIFY(vc->connectButton()->mapTo(vc, QPoint(0, 0)).y() > vc->usbFormView()->geometry().bottom());
}

ZD_REGISTER_TEST(TstZQStartWindow)
#include "TstZQStartWindow.moc"

#pragma once

#include "engine/localization/ZVBoard.h"
#include "engine/util/ZVUtils.h"
#include "shell/ZQMenuTarget.h"
#include "shell/ZQStartDelegate.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class ZQAboutWindowController;
class ZQDeviceConnection;
class ZQStartWindowController;
class ZVBoardWindowController;

// The application's one delegate: runs the launch sequence, owns the connect window, the about
// window and every board window, keeps the boards by board id string, decides what a closing
// window does (including quitting), opens the local board for a "local" URL and hosts the board
// code's analytics events. Main thread only.
//
// Board id strings contain passwords: they are kept in memory only and never become a window
// title, object or accessible name, settings key, log line or event parameter.
class AppDelegate : public ZQMenuTarget,
                    public ZVBoardEventHost,
                    public ZQStartDelegate,
                    public std::enable_shared_from_this<AppDelegate> {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // Ends the application; QCoreApplication::quit unless replaced (tests).
    void setQuitHandler(std::function<void()> handler) { m_quit = std::move(handler); }

    // The board id strings of the four kinds of engine.
    static QString localIdString();
    static QString hostIdString(const QString& host, qint64 port, const QString& password);
    static QString usbIdString(qint64 port, const QString& password, qint64 deviceID);
    static QString androidIdString(const QString& serial, qint64 port);

    void applicationDidFinishLaunching();
    bool hasFinishedLaunching() const { return m_launched; }
    // Only the first URL counts: host exactly "local" opens or presents the local board.
    void openURLs(const QStringList& urls);
    void applicationWillTerminate();

    // ZQStartDelegate
    void createLocalWindow() override;
    void createRemoteWindowWithHost(const QString& host, qint64 port, const QString& password) override;
    void createRemoteWindowWithUSBPort(qint64 port, const QString& password, qint64 deviceID) override;
    void createRemoteWindowWithAndroidSerial(const QString& serial, qint64 port, const QString& password) override;
    void presentWindow(ZVBoardWindowController* controller);

    // The close policy, for any window of the process that closes.
    void windowWillClose(QWidget* window);

    // ZVBoardEventHost: passed on unchanged to ZQAnalytics.
    void boardLogEvent(const QString& name, const std::optional<QVariantMap>& parameters) override;

    ZQStartWindowController* connectWindow() const;
    ZVBoardWindowController* localWindow() const;
    ZQAboutWindowController* aboutWindow() const;
    QList<ZVBoardWindowController*> windowControllers() const;
    // The connection a listed remote board was last given; null for any other window.
    std::shared_ptr<ZQDeviceConnection> connectionOf(const ZVBoardWindowController* controller) const;
    bool hasOpenBoard() const;

public slots:
    // ZQMenuTarget
    void about() override;
    void hide() override;
    void hideOthers() override;
    void showAll() override;
    void terminate() override;
    void close() override;
    void showConnectWindow() override;

protected:
    // Notices closing windows that report nothing themselves (dialogs, other top-level widgets).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RemoteBoard {
        QPointer<ZVBoardWindowController> controller;
        std::shared_ptr<ZQDeviceConnection> connection;
    };

    // The system language, set once: at launch, or before the first board when a URL comes first.
    void setLanguageOnce();
    ZVBoardWindowController* makeBoard(const QString& idString);
    void openRemote(const QString& idString, const std::function<std::shared_ptr<ZQDeviceConnection>()>& make,
                    const QString& analyticsType);
    // Gives the window the menu bar and reports its close to windowWillClose().
    template <typename Window>
    void adoptWindow(Window* window);
    static void bringToFront(QWidget* window);
    static void centerOnScreen(QWidget* window);
    // Why the cache folder is not used, when it is not; the user is told once the windows show.
    ZVUtils::CacheFolderProblem deleteDumpFolder();

    std::function<void()> m_quit;
    bool m_launched = false;
    bool m_menuBuilt = false;
    bool m_languageSet = false;
    QPointer<ZQStartWindowController> m_connectWindow;
    QPointer<ZVBoardWindowController> m_localWindow;
    QPointer<ZQAboutWindowController> m_aboutWindow;
    QList<RemoteBoard> m_windowControllers;
    // Windows minimised by "Hide", restored by "Show All".
    QList<QPointer<QWidget>> m_hiddenWindows;
};

#pragma once

#include "board/ZVBoardScreen.h"
#include "platform/NotificationCenter.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QLineEdit;
class QScrollArea;
class QToolBar;
class QWindow;
class ZVBoardConnection;
class ZVBoardContentView;
class ZVConnectingSheet;
class ZVDataProcesser;
class ZVErrorBannerView;
class ZVFilterBarView;

// The window of one board: one engine's connection, its sheets and alerts, pausing while it
// cannot be seen, and the board's screens.
//
// The id string names the board and its processer in ZVDataManager. It may contain the engine's
// password, so it stays in memory: it never becomes a window title, object or accessible name,
// settings key, log line or analytics parameter.
//
// Each connection attempt (open()) takes a new attempt number. The processer's callbacks, the
// one-second connecting check and the sheets belong to the attempt that made them and do nothing
// once another attempt has started or the window is gone. There is at most one connecting sheet
// and one end alert, and the window only ever closes those two of its own.
//
// Its content shows one of five tabs (Recent, Active, DNS, UDP, MitM) under a toolbar with the
// tab control and the search field; the filter bar and the error banner lie above the tab, the
// traffic panel along the bottom. Tab screens are made on first use and kept; the window calls
// their appear and disappear operations itself (ZVBoardScreen). The search field and the
// processer's filter string follow each other; engine errors of this board (and those that name
// no board) show in the banner.
//
// The window does not delete itself when closed: its owner does, on windowWillClose(), or keeps
// it to present() it again.
class ZVBoardWindowController : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window (hidden, empty content). The frame comes from the settings kept under
    // the password-free name, else the default size.
    explicit ZVBoardWindowController(const QString& idString, QWidget* parent = nullptr);
    ~ZVBoardWindowController() override;

    // In memory only; contains the password for remote and iOS boards. The shell looks windows up
    // by it.
    QString idString() const { return m_idString; }
    // "connection_type" of the board's analytics events; "unknown" until a connection is given.
    QString analyticsConnectionType() const { return m_analyticsConnectionType; }

    // Binds a new processer to the id string (replacing any kept for it), keeps the connection,
    // stores the analytics type ("unknown" when empty) and starts an attempt.
    void openWithConnection(const std::shared_ptr<ZVBoardConnection>& connection,
                            const QString& analyticsType);
    // A new attempt on the same processer with the same connection, keeping the lists; nothing
    // without a connection.
    void reconnect();
    // Shows, raises and activates the window; when its processer has ended (status 2) it
    // reconnects first.
    void present();
    // Swaps the kept connection (a corrected password after a rejection). Takes effect at the
    // next attempt: the caller then reconnects.
    void replaceConnection(const std::shared_ptr<ZVBoardConnection>& connection);
    // The processer's status: 0 connecting, 1 connected, 2 ended (also without a processer).
    qint64 connectStatus() const;

    // The settings key of the window frame, built without the password.
    QString windowFrameAutosaveName() const;

    static QString windowTitleText();
    // The end alert's explanation in the user's language: the transport's sentences through their
    // keys; anything else (an engine's own message) as given.
    static QString endMessageText(const QString& message);
    static QSize minimumWindowSize() { return QSize(960, 620); }
    static QSize defaultWindowSize() { return QSize(1140, 720); }

    // Starts a connection attempt; without a kept connection the window closes.
    void open();
    // Disconnects the processer and closes the window.
    void closeBoard();

    // Whether the user can see the window: shown, not minimised, exposed, application not hidden.
    bool windowIsVisible() const;

    // For the board's screens and tests.
    quint64 currentAttempt() const { return m_attempt; }
    ZVConnectingSheet* connectingSheet() const;
    QMessageBox* endAlert() const { return m_endAlert; }
    ZVBoardContentView* contentView() const { return m_content; }
    int connectingSheetsShown() const { return m_connectingSheetsShown; }
    int connectingChecksRun() const { return m_connectingChecksRun; }
    bool reconnectWhenWindowShows() const { return m_reconnectWhenWindowShows; }

    // --- Tabs, toolbar and search ---
    using ScreenFactory = std::function<ZVBoardScreen*(ZVBoardScreenKind kind)>;
    // Who makes the tab screens and the traffic panel; set before the window opens. Without
    // one, screens whose own implementation is not there yet are stand-ins.
    void setScreenFactory(ScreenFactory factory) { m_screenFactory = std::move(factory); }

    static QStringList tabTitles();
    static QString analyticsTabName(int index);
    static QStringList toolbarItemIdentifiers();

    QWidget* mainControl();
    QButtonGroup* mainControlGroup() const { return m_mainControlGroup; }
    QLineEdit* searchField();
    QToolBar* mainToolbar() const { return m_toolbar; }
    ZVBoardScreen* screenForIndex(int index);
    ZVBoardScreen* recentTunnelVC() { return screenForIndex(0); }
    ZVBoardScreen* currentTunnelVC() { return screenForIndex(1); }
    ZVBoardScreen* dnsVC() { return screenForIndex(2); }
    ZVBoardScreen* udpVC() { return screenForIndex(3); }
    ZVBoardScreen* mitMToolsVC() { return screenForIndex(4); }
    ZVTrafficPanelScreen* trafficPanelVC();
    ZVFilterBarView* filterBarView();
    QScrollArea* filterScrollView() const { return m_filterScrollView; }
    bool filterBarHidden() const { return m_filterBarHidden; }
    ZVErrorBannerView* errorBanner() const { return m_errorBanner; }
    ZVBoardScreen* activeTabVC() const { return m_activeTabVC; }

    // The user's choice in the tab control (also a click on the tab on show).
    void selectControl(int index);
    void showTab(ZVBoardScreen* screen);
    void setFilterBarHidden(bool hidden);
    void attachOverlays();
    void attachErrorBanner();
    void layoutErrorBanner();
    // The top offset of the banner in the tab host.
    int errorBannerTopOffset() const;
    // An engine error (kZQServerErrorReceived's user info).
    void showServerError(const QVariantMap& error);
    void checkFilterSearchTextfield();

public slots:
    // The menu bar's "Find…" (Ctrl+F, tag 1): focuses the search field. Other tags do nothing.
    void performFindPanelAction(int tag = 1);

public:
    // Whether the menu bar's item with this tag that sends performFindPanelAction is enabled.
    bool validateFindPanelAction(int tag) const;

signals:
    // The window is closing: its frame is saved and its processer disconnected. The shell
    // forgets the board on it.
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<ZVDataProcesser> processer() const;
    void loadWindow();
    void setupContentContainer();
    void fitWindowOnScreen();
    void installCallbacks(ZVDataProcesser& processer, quint64 attempt);
    void connectionDidComplete(quint64 attempt);
    void connectingCheck(quint64 attempt);
    void connectionDidEnd(quint64 attempt, const std::optional<QString>& title,
                          const std::optional<QString>& message, bool handshake);
    void showEndAlert(const QString& text, const QString& informative);
    void windowVisibilityChanged();
    void closeConnectingSheet();
    void closeEndAlert();
    void logConnectionEvent(const QString& name, const std::optional<QString>& reason = std::nullopt);
    void buildToolbar();
    void buildTabs();
    void addTrafficPanel();
    void addFilterBar();
    QWidget* overlayHost() const;
    void observeBoardNotifications();
    void searchTextEdited(const QString& text);
    bool searchFieldBelongsToWindow() const;

    QString m_idString;
    QString m_analyticsConnectionType;
    std::shared_ptr<ZVBoardConnection> m_connection;
    quint64 m_attempt = 0;
    bool m_connectionEstablished = false;
    bool m_connectionFailureReported = false;
    bool m_reconnectWhenWindowShows = false;
    int m_connectingSheetsShown = 0;
    int m_connectingChecksRun = 0;
    ZVBoardContentView* m_content = nullptr;
    QPointer<QWindow> m_watchedWindow;
    QPointer<ZVConnectingSheet> m_connectingSheet;
    QPointer<QMessageBox> m_endAlert;

    ScreenFactory m_screenFactory;
    QToolBar* m_toolbar = nullptr;
    QWidget* m_mainControl = nullptr;
    QButtonGroup* m_mainControlGroup = nullptr;
    QLineEdit* m_searchField = nullptr;
    QPointer<ZVBoardScreen> m_screens[5];
    QPointer<ZVTrafficPanelScreen> m_trafficPanelVC;
    QPointer<ZVBoardScreen> m_activeTabVC;
    ZVFilterBarView* m_filterBarView = nullptr;
    QScrollArea* m_filterScrollView = nullptr;
    bool m_filterBarHidden = false;
    ZVErrorBannerView* m_errorBanner = nullptr;
    zd::ObserverToken m_serverErrorObserver;
    zd::ObserverToken m_filterStringObserver;
};

#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QWindow;
class ZVBoardConnection;
class ZVBoardContentView;
class ZVConnectingSheet;
class ZVDataProcesser;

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
};

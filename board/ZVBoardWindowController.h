#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>


class ZVBoardConnection;
class ZVDataProcesser;

// The window of one board: one engine's connection, its sheets and alerts, and the board's screens.
//
// The id string names the board and its processer in ZVDataManager. It may contain the engine's
// password, so it stays in memory: it never becomes a window title, object or accessible name,
// settings key, log line or analytics parameter.
//
// Each connection attempt (`open`) takes a new attempt number; the processer's callbacks, the
// one-second connecting check and the sheets' buttons belong to the attempt that made them and do
// nothing once another attempt has started or the window is gone.
class ZVBoardWindowController : public QMainWindow {
    Q_OBJECT
public:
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
    // next attempt; the caller then reconnects.
    void replaceConnection(const std::shared_ptr<ZVBoardConnection>& connection);
    // The processer's status: 0 connecting, 1 connected, 2 ended (also without a processer).
    qint64 connectStatus() const;

    // The settings key the window's frame is kept under: built from the id string without its
    // password.
    QString windowFrameAutosaveName() const;
    static QString frameNameForIdString(const QString& idString);

    // The window's fixed texts and sizes.
    static QString windowTitleText();
    static QSize minimumWindowSize() { return QSize(960, 620); }
    static QSize defaultWindowSize() { return QSize(1140, 720); }

    // Starts a connection attempt.
    void open();
    // Disconnects the processer and closes the window.
    void closeBoard();

    // Whether the user can see the window (shown, not minimised, not hidden by the application).
    bool windowIsVisible() const;
    // The attempt in progress; for tests and the board's own screens.
    quint64 currentAttempt() const { return m_attempt; }
    // The "Connecting..." sheet of the current attempt, or null.
    QMessageBox* connectingSheet() const { return m_connectingSheet; }
    // The closed or rejected alert, or null.
    QMessageBox* endAlert() const { return m_endAlert; }
    // The board's content, built at the first attempt; null before.
    QWidget* contentContainer() const { return m_container; }

signals:
    // Emitted once when the window closes; the shell forgets the board on it.
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<ZVDataProcesser> processer() const;
    void loadWindow();
    void setupContentContainer();
    void fitWindowOnScreen();
    void connectionDidComplete(quint64 attempt);
    void connectingCheck(quint64 attempt);
    void connectionDidEnd(quint64 attempt, const std::optional<QString>& title,
                          const std::optional<QString>& message, bool handshake);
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
    bool m_closed = false;
    std::optional<bool> m_lastPaused;
    QPointer<QWidget> m_container;
    QPointer<QMessageBox> m_connectingSheet;
    QPointer<QMessageBox> m_endAlert;
};

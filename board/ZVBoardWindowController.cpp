/*
 * Runs one board window. It restores the frame, runs connection attempts against the processer
 * registered under the id string, and answers their outcome with a delayed connecting sheet or an
 * end alert. Each open() increments m_attempt. The processer callbacks and the connecting check
 * carry the number they were made with and run on the main queue, where a stale number or a
 * deleted window makes them do nothing. Window state, show, hide, exposure and application state
 * changes all lead to windowVisibilityChanged. It pauses processer updates while the window is
 * unseen and carries out a reconnect held back by an end that came while hidden.
 */
#include "board/ZVBoardWindowController.h"

#include "board/ZVBoardContentView.h"
#include "board/ZVBoardWindowFrame.h"
#include "board/ZVConnectingSheet.h"
#include "engine/localization/ZVBoard.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/util/ZVUtils.h"
#include "link/client/YKSocketErrorText.h"
#include "platform/Queue.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QWindow>

#include <chrono>

namespace {

// How long an attempt may stay connecting before the sheet appears; connectingCheck runs once per
// attempt after this delay.
constexpr auto kConnectingSheetDelay = std::chrono::seconds(1);

// The available area of the screen the widget is on, else of the primary screen; an invalid
// rectangle when there is neither, which callers take as a reason to do nothing.
QRect availableScreenRect(const QWidget* widget)
{
    QScreen* screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

// The frame, toolbar and observers are set up here, but the content and tabs only on the first
// open(), so a window that has never opened has an empty centre.
ZVBoardWindowController::ZVBoardWindowController(const QString& idString, QWidget* parent)
    : QMainWindow(parent), m_idString(idString), m_analyticsConnectionType(QStringLiteral("unknown"))
{
    // A fixed name: the id string may hold a password and must not leak into the object tree.
    setObjectName(QStringLiteral("ZVBoardWindow"));
    loadWindow();
    buildToolbar();
    observeBoardNotifications();
    // The application becoming hidden or active changes windowIsVisible without any event reaching
    // this window, so it is watched separately.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this] { windowVisibilityChanged(); });
}

ZVBoardWindowController::~ZVBoardWindowController() = default;

QString ZVBoardWindowController::windowTitleText()
{
    return QStringLiteral("Zelto Dashboard");
}

QString ZVBoardWindowController::windowFrameAutosaveName() const
{
    return ZVBoardWindowFrame::autosaveName(m_idString);
}

std::shared_ptr<ZVDataProcesser> ZVBoardWindowController::processer() const
{
    // Looked up on every call rather than cached, so a processer newly bound under the same id by
    // openWithConnection is picked up at once.
    return ZVDataManager::getProcesserOfId(m_idString);
}

qint64 ZVBoardWindowController::connectStatus() const
{
    const auto p = processer();
    // A missing processer counts as ended, so present() with a kept connection reconnects in that
    // case too.
    return p ? qint64(p->connectStatus()) : qint64(ZVDataProcesser::StatusEnded);
}

ZVConnectingSheet* ZVBoardWindowController::connectingSheet() const
{
    return m_connectingSheet;
}

void ZVBoardWindowController::loadWindow()
{
    QSettings settings;
    // A rectangle some earlier version may have left; anything else in its place is ignored.
    const QVariant lastFrame = settings.value(QStringLiteral("last_frame"));
    QRect initial;
    if (lastFrame.typeId() == QMetaType::QRect)
        initial = lastFrame.toRect();

    // The maximum is the primary screen's size, raised to at least the minimum, so a screen
    // smaller than 960 by 620 cannot push the maximum below the minimum.
    setMinimumSize(minimumWindowSize());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setMaximumSize(screen->size().expandedTo(minimumWindowSize()));
    setWindowTitle(windowTitleText());
    setAccessibleName(windowTitleText());

    // Centres the current size on the available area; nothing moves when no screen is known.
    const auto centre = [this] {
        const QRect area = availableScreenRect(this);
        if (area.isValid())
            move(area.center() - QPoint(width() / 2, height() / 2));
    };
    // A legacy rectangle sets the size, but the window is centred right after, so only its size
    // survives.
    if (!initial.isEmpty())
        setGeometry(initial);
    centre();

    const QByteArray saved = settings.value(windowFrameAutosaveName()).toByteArray();
    // The per-board saved frame wins when it restores; only when it is missing or unreadable and
    // no legacy rectangle existed does the 1140 by 720 default apply.
    if (saved.isEmpty() || !restoreGeometry(saved)) {
        if (initial.isEmpty()) {
            resize(defaultWindowSize());
            centre();
        }
    }
    // resize() respects the minimum already; a restored frame may come from a smaller minimum.
    resize(size().expandedTo(minimumWindowSize()));
}

void ZVBoardWindowController::setupContentContainer()
{
    m_content = new ZVBoardContentView(this);
    setCentralWidget(m_content);
    // The filter lets eventFilter refit the active tab, the filter bar and the banner each time
    // the tab host changes size.
    m_content->tabHostView()->installEventFilter(this);
    // buildTabs reaches into m_content, so it must run after the content view is created and
    // installed.
    buildTabs();
}

void ZVBoardWindowController::openWithConnection(const std::shared_ptr<ZVBoardConnection>& connection,
                                                 const QString& analyticsType)
{
    // Binding first means the open() below finds the fresh processer, not one left from an earlier
    // connection.
    ZVDataManager::bindProcesserId(m_idString);
    m_connection = connection;
    m_analyticsConnectionType = analyticsType.isEmpty() ? QStringLiteral("unknown") : analyticsType;
    open();
}

void ZVBoardWindowController::reconnect()
{
    if (m_connection)
        open();
}

void ZVBoardWindowController::replaceConnection(const std::shared_ptr<ZVBoardConnection>& connection)
{
    m_connection = connection;
}

void ZVBoardWindowController::present()
{
    // Only a board whose processer has ended or is missing is reconnected; a connecting or
    // connected board is just brought forward.
    if (m_connection && connectStatus() == ZVDataProcesser::StatusEnded)
        reconnect();
    // showNormal restores a minimised window, which a plain show() would leave minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void ZVBoardWindowController::open()
{
    // Numbers start at 1 and rise by one per attempt; anything still holding an older number is
    // now stale.
    const quint64 attempt = ++m_attempt;
    // Per-attempt state is reset so that the logging in connectionDidEnd and the held-back
    // reconnect refer to this attempt only.
    m_connectionEstablished = false;
    m_connectionFailureReported = false;
    m_reconnectWhenWindowShows = false;
    // Whatever the last attempt left up speaks of that attempt.
    closeConnectingSheet();
    closeEndAlert();

    auto p = processer();
    // No processer registered but a kept connection: a fresh processer is bound; with neither, the
    // attempt ends below.
    if (!p && m_connection)
        p = ZVDataManager::bindProcesserId(m_idString);
    if (p)
        installCallbacks(*p, attempt);
    // Logged before the check, so an attempt that cannot start still records connection_started
    // before the window closes.
    logConnectionEvent(QStringLiteral("connection_started"));
    if (!m_connection || !p) {
        closeBoard();
        return;
    }
    p->connectWith(m_connection);

    QPointer<ZVBoardWindowController> self(this);
    // One second later the sheet appears only if this same attempt is still connecting; the
    // QPointer makes the delayed call do nothing once the window is deleted.
    zd::Queue::main()->after(kConnectingSheetDelay, [self, attempt] {
        if (self)
            self->connectingCheck(attempt);
    });

    // First open only: the content and tabs are built, and fitting the frame on screen runs on a
    // later main-queue turn, after this call returns.
    if (!m_content) {
        setupContentContainer();
        zd::Queue::main()->async([self] {
            if (self)
                self->fitWindowOnScreen();
        });
    }
}

void ZVBoardWindowController::installCallbacks(ZVDataProcesser& p, quint64 attempt)
{
    // The processer calls these on any thread; each only hops to the main queue, where the
    // window, if still there, ignores an attempt that is no longer current.
    QPointer<ZVBoardWindowController> self(this);
    p.setConnectCompleteBlock([self, attempt] {
        zd::Queue::main()->async([self, attempt] {
            if (self)
                self->connectionDidComplete(attempt);
        });
    });
    // A disconnect carries only an optional message, no title, and is never treated as a handshake
    // failure.
    p.setDisconnectBlock([self, attempt](const std::optional<QString>& message) {
        zd::Queue::main()->async([self, attempt, message] {
            if (self)
                self->connectionDidEnd(attempt, std::nullopt, message, false);
        });
    });
    // A handshake failure carries a title and the handshake flag, so it is reported as a failure
    // even after the connection was established.
    p.setHandshakeFailBlock([self, attempt](const QString& title) {
        zd::Queue::main()->async([self, attempt, title] {
            if (self)
                self->connectionDidEnd(attempt, title, std::nullopt, true);
        });
    });
}

void ZVBoardWindowController::connectionDidComplete(quint64 attempt)
{
    if (attempt != m_attempt)
        return;
    // Marks this attempt as established, so a later plain disconnect logs connection_ended instead
    // of connection_failed.
    m_connectionEstablished = true;
    logConnectionEvent(QStringLiteral("connection_succeeded"));
    closeConnectingSheet();
}

void ZVBoardWindowController::connectingCheck(quint64 attempt)
{
    if (attempt != m_attempt)
        return;
    // Counted before the guards, so every check of the current attempt counts, whether or not it
    // shows a sheet.
    ++m_connectingChecksRun;
    const auto p = processer();
    // No sheet unless still connecting, none already open and the window shown; a window hidden at
    // the one-second mark gets no sheet for this attempt.
    if (!p || p->connectStatus() != ZVDataProcesser::StatusConnecting || m_connectingSheet || !isVisible())
        return;
    auto* sheet = new ZVConnectingSheet(this);
    m_connectingSheet = sheet;
    ++m_connectingSheetsShown;
    // Closing from the sheet disconnects whichever processer is current and closes the window;
    // closeConnectingSheet cuts this connection before any dismissal.
    connect(sheet, &ZVConnectingSheet::closeChosen, this, [this] {
        if (const auto current = processer())
            current->disconnect();
        closeBoard();
    });
    sheet->open();
}

void ZVBoardWindowController::connectionDidEnd(quint64 attempt, const std::optional<QString>& title,
                                               const std::optional<QString>& message, bool handshake)
{
    if (attempt != m_attempt)
        return;
    // A plain disconnect after success logs ended. A handshake failure, or any end before success,
    // logs one failure per attempt; for example, a handshake failure after success logs failed
    // with reason handshake. A second end in the same attempt logs nothing.
    if (!handshake && m_connectionEstablished) {
        logConnectionEvent(QStringLiteral("connection_ended"));
    } else if (!m_connectionFailureReported) {
        m_connectionFailureReported = true;
        logConnectionEvent(QStringLiteral("connection_failed"),
                           handshake ? QStringLiteral("handshake") : QStringLiteral("transport"));
    }
    closeConnectingSheet();
    // While unseen no alert appears; the end is remembered, and windowVisibilityChanged reopens
    // once the window is visible and the processer has ended.
    if (!windowIsVisible()) {
        m_reconnectWhenWindowShows = true;
        return;
    }
    // An engine title is shown when it has text; a missing or empty title falls back to the
    // localised Connection Closed.
    const QString text = title && !title->isEmpty()
                             ? *title
                             : ZVLocalization::stringForKey(QStringLiteral("board.connection_closed"),
                                                            QStringLiteral("Connection Closed"));
    showEndAlert(text, endMessageText(message.value_or(QString())));
}

QString ZVBoardWindowController::endMessageText(const QString& message)
{
    // Exact, case-sensitive match against each English sentence; a match is translated through its
    // key, with the original text as fallback, and anything else passes through unchanged.
    for (const YKSocketErrorText::Sentence& sentence : YKSocketErrorText::sentences()) {
        if (message == QLatin1StringView(sentence.english))
            return ZVLocalization::stringForKey(QLatin1StringView(sentence.key), message);
    }
    return message;
}

void ZVBoardWindowController::showEndAlert(const QString& text, const QString& informative)
{
    // Keeps at most one end alert: an earlier one is finished first.
    closeEndAlert();
    auto* box = new QMessageBox(this);
    // Window-modal and started with open(), so this call returns at once and the answer comes
    // through buttonClicked.
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    // The title and message come from the engine or the socket: never rich text.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    if (!informative.isEmpty())
        box->setInformativeText(informative);
    // The informative label is found by Qt's internal object name; when no child has that name the
    // lookup gives null and nothing changes.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton* reconnectButton = box->addButton(
        ZVLocalization::stringForKey(QStringLiteral("board.reconnect"), QStringLiteral("Reconnect")),
        QMessageBox::AcceptRole);
    QPushButton* closeButton = box->addButton(
        ZVLocalization::stringForKey(QStringLiteral("board.close"), QStringLiteral("Close")),
        QMessageBox::RejectRole);
    box->setDefaultButton(reconnectButton);
    box->setEscapeButton(closeButton);
    m_endAlert = box;

    QPointer<ZVBoardWindowController> self(this);
    // open() calls closeEndAlert, which finishes this same box; posting to the main queue keeps
    // that out of the click handler, and the QPointer drops the action if the window is gone.
    connect(box, &QMessageBox::buttonClicked, this, [self, reconnectButton](QAbstractButton* button) {
        const bool again = button == reconnectButton;
        zd::Queue::main()->async([self, again] {
            if (!self)
                return;
            if (again)
                self->open();
            else
                self->closeBoard();
        });
    });
    // The box deletes itself however it finishes; m_endAlert is a QPointer and then reads null.
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->open();
}

void ZVBoardWindowController::closeConnectingSheet()
{
    if (ZVConnectingSheet* sheet = m_connectingSheet) {
        // The pointer is cleared and the sheet's connections to this window are cut before
        // dismissal, so closeChosen can no longer reach closeBoard.
        m_connectingSheet = nullptr;
        sheet->disconnect(this);
        sheet->dismiss();
    }
}

void ZVBoardWindowController::closeEndAlert()
{
    if (QMessageBox* box = m_endAlert) {
        m_endAlert = nullptr;
        // Cutting connections to this window first means done() below triggers neither reconnect
        // nor close; the finished-to-deleteLater link targets the box itself and still frees it.
        box->disconnect(this);
        box->done(QDialog::Rejected);
    }
}

void ZVBoardWindowController::closeBoard()
{
    if (const auto p = processer())
        p->disconnect();
    // close() runs closeEvent, which, if the close is accepted, disconnects again and emits
    // windowWillClose.
    close();
}

void ZVBoardWindowController::fitWindowOnScreen()
{
    const QRect visible = availableScreenRect(this);
    if (!visible.isValid())
        return;
    // fittedInto works on the frame including decorations. The client size shrinks by the same
    // amount; for example, a 1200 by 800 frame on a 1000 by 700 area shrinks the client by 200 by
    // 100. move() of a top-level window places the frame's top-left.
    const QRect frame = frameGeometry();
    const QRect fitted = ZVBoardWindowFrame::fittedInto(frame, visible);
    if (fitted == frame)
        return;
    resize(size() - (frame.size() - fitted.size()));
    move(fitted.topLeft());
    update();
}

bool ZVBoardWindowController::windowIsVisible() const
{
    // windowHandle is null before a native window exists, so a window never shown is never
    // visible.
    const QWindow* window = windowHandle();
    return window && isVisible() && !isMinimized() && window->isExposed()
           && QGuiApplication::applicationState() != Qt::ApplicationHidden;
}

void ZVBoardWindowController::windowVisibilityChanged()
{
    const auto p = processer();
    if (!p)
        return;
    const bool visible = windowIsVisible();
    // Updates pause whenever the window is unseen, including minimised or fully covered, and
    // resume when it is seen again.
    p->setUpdatesPaused(!visible);
    if (visible && m_reconnectWhenWindowShows) {
        m_reconnectWhenWindowShows = false;
        // Reopens only if the processer is still ended; a connection restarted in the meantime is
        // left alone.
        if (p->connectStatus() == ZVDataProcesser::StatusEnded)
            open();
    }
}

void ZVBoardWindowController::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // An ignored close skips all teardown; the window, its attempt and its sheets stay as they
    // were.
    if (!event->isAccepted())
        return;
    // Saved under the password-free key from windowFrameAutosaveName.
    QSettings().setValue(windowFrameAutosaveName(), saveGeometry());
    // Nothing of the attempt in progress may act on the closed window.
    ++m_attempt;
    // A reconnect held back while hidden must not fire when a closed window is presented again.
    m_reconnectWhenWindowShows = false;
    closeConnectingSheet();
    closeEndAlert();
    // The processer and its lists stay registered, ready for the board to be presented again.
    if (const auto p = processer())
        p->disconnect();
    // Emitted last, after the frame is saved and the processer disconnected.
    emit windowWillClose();
}

void ZVBoardWindowController::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Minimising and restoring arrive as window state changes, not as show or hide events.
    if (event->type() == QEvent::WindowStateChange)
        windowVisibilityChanged();
}

void ZVBoardWindowController::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The native window may be replaced; the filter moves to the current one so that its Expose
    // events keep arriving.
    if (QWindow* window = windowHandle(); window && window != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window;
        window->installEventFilter(this);
    }
    windowVisibilityChanged();
}

void ZVBoardWindowController::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    windowVisibilityChanged();
}

bool ZVBoardWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Covered, uncovered, minimised by the window manager: the platform says so by exposure.
    if (watched == m_watchedWindow && event->type() == QEvent::Expose)
        windowVisibilityChanged();
    // The active tab fills the host, the filter bar spans its width at the bar's fixed height, and
    // the banner is centred again.
    if (m_content && watched == m_content->tabHostView() && event->type() == QEvent::Resize) {
        const QRect area = m_content->tabHostView()->rect();
        if (m_activeTabVC)
            m_activeTabVC->setGeometry(area);
        if (m_filterScrollView)
            m_filterScrollView->setGeometry(0, 0, area.width(), int(ZVFilterBarHeight()));
        layoutErrorBanner();
    }
    return QMainWindow::eventFilter(watched, event);
}

void ZVBoardWindowController::logConnectionEvent(const QString& name, const std::optional<QString>& reason)
{
    // Every connection event carries connection_type; reason is added only for failures.
    QVariantMap parameters{{QStringLiteral("connection_type"), m_analyticsConnectionType}};
    if (reason)
        parameters.insert(QStringLiteral("reason"), *reason);
    ZVBoard::logEvent(name, parameters);
}

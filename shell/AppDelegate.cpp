#include "shell/AppDelegate.h"

#include "board/ZVBoardWindowController.h"
#include "engine/decoded/ZVDecoderClient.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/util/ZVUtils.h"
#include "inspector/ZVTunnelScreens.h"
#include "link/devices/ZQChildProcess.h"
#include "link/devices/ZQDeviceConnection.h"
#include "platform/Queue.h"
#include "rules/ZVRuleScreens.h"
#include "shell/ZQAboutWindowController.h"
#include "shell/ZQAnalytics.h"
#include "shell/ZQCacheFolderAlert.h"
#include "shell/ZQFileRemoval.h"
#include "shell/ZQMenuBar.h"
#include "shell/ZQQtTranslations.h"
#include "shell/ZQShellTexts.h"
#include "shell/ZQStartWindowController.h"
#include "shell/ZQURLRequest.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLocale>
#include <QScreen>
#include <QWidget>

AppDelegate::AppDelegate() : m_quit([] { QCoreApplication::quit(); }) {}

AppDelegate::~AppDelegate()
{
    if (m_launched)
        qApp->removeEventFilter(this);
    // The delegate owns every window it made.
    QList<QPointer<QWidget>> windows{m_connectWindow.data(), m_localWindow.data(), m_aboutWindow.data()};
    for (const RemoteBoard& board : std::as_const(m_windowControllers))
        windows.append(board.controller.data());
    for (const QPointer<QWidget>& window : windows)
        delete window.data();
}

QString AppDelegate::localIdString()
{
    return QStringLiteral("LCL");
}

// One-pass argument substitution throughout: a host or password containing "%1" stays as typed.
QString AppDelegate::hostIdString(const QString& host, qint64 port, const QString& password)
{
    return QStringLiteral("REM%1:%2@%3").arg(host, QString::number(port), password);
}

QString AppDelegate::usbIdString(qint64 port, const QString& password, qint64 deviceID)
{
    return QStringLiteral("REMUSB:%1@%2#%3").arg(QString::number(port), password, QString::number(deviceID));
}

QString AppDelegate::androidIdString(const QString& serial, qint64 port)
{
    return QStringLiteral("REMAND:%1@%2").arg(serial, QString::number(port));
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    if (ZQAnalytics::configureIfResourcePresent() && ZQAnalytics::previousRunCrashed())
        ZQAnalytics::logEvent(QStringLiteral("app_crashed_last_run"));
    ZQAnalytics::logEvent(QStringLiteral("dashboard_started"));
    ZVBoard::setHost(weak_from_this());
    setLanguageOnce();
    ZVDecoderClient::setServiceName(ZVDecoderClient::applicationIdentifier() + QStringLiteral(".BodyDecoder"));
    const ZVUtils::CacheFolderProblem cacheProblem = deleteDumpFolder();

    // The menu bar: windows made before this point get theirs now, later ones when made.
    m_menuBuilt = true;
    QList<QWidget*> early{m_localWindow.data()};
    for (const RemoteBoard& board : std::as_const(m_windowControllers))
        early.append(board.controller.data());
    for (QWidget* window : early) {
        if (window)
            ZQMenuBar::install(this, window);
    }

    if (!m_localWindow)
        showConnectWindow();
    QWidget* front = m_localWindow ? static_cast<QWidget*>(m_localWindow) : m_connectWindow.data();
    if (front)
        front->activateWindow();
    // Opened last, over the window just brought to the front, so no window hides it.
    if (cacheProblem != ZVUtils::CacheFolderProblem::None)
        ZQCacheFolderAlert::show(cacheProblem, ZVUtils::tmpFolderPath(), front);
    qApp->installEventFilter(this);
    m_launched = true;
}

ZVUtils::CacheFolderProblem AppDelegate::deleteDumpFolder()
{
    ZVUtils::CacheFolderProblem problem = ZVUtils::CacheFolderProblem::None;
    const std::optional<QString> folder = ZVUtils::getAndCreateTmpFolder(&problem);
    // Nothing in an unsafe folder is touched: the user decides what becomes of it.
    if (problem != ZVUtils::CacheFolderProblem::None || !folder || folder->isEmpty())
        return problem;
    // Failures are ignored: the folder only holds leftovers of an earlier run, which can be many
    // files, so they are removed away from the main thread.
    ZQFileRemoval::discardEntry(QDir(*folder).filePath(QStringLiteral("Dump")));
    return problem;
}

void AppDelegate::openURLs(const QStringList& urls)
{
    if (ZQURLRequest::opensLocalBoard(urls))
        createLocalWindow();
}

void AppDelegate::applicationWillTerminate()
{
    // Nothing is torn down; a clean end is recorded for the crash report of the next run, and a
    // device tool still running (a bridge tool that hangs) is ended with whatever it started, as
    // nothing would end it once the program is gone.
    ZQAnalytics::applicationWillTerminate();
    zqEndChildProcesses();
}

template <typename Window>
void AppDelegate::adoptWindow(Window* window)
{
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (m_menuBuilt)
        ZQMenuBar::install(this, window);
    // The guard keeps a close that arrives after the window is gone from being reported.
    QPointer<Window> guard(window);
    connect(window, &Window::windowWillClose, this, [this, guard] {
        if (guard)
            windowWillClose(guard);
    });
}

void AppDelegate::setLanguageOnce()
{
    if (m_languageSet)
        return;
    m_languageSet = true;
    ZVLocalization::setLanguage(ZVLocalization::systemLanguage());
    ZQQtTranslations::install(ZVLocalization::language(), QLocale::system().uiLanguages(),
                              ZQQtTranslations::systemFolder());
    ZQShellTexts::install(ZVLocalization::language());
}

ZVBoardWindowController* AppDelegate::makeBoard(const QString& idString)
{
    // A board fetches its texts as it is built, and a URL may open one before launch finishes.
    setLanguageOnce();
    auto* board = new ZVBoardWindowController(idString);
    board->setScreenFactory(ZVTunnelScreenFactory(ZVRuleScreenFactory()));
    adoptWindow(board);
    return board;
}

void AppDelegate::createLocalWindow()
{
    if (!m_localWindow) {
        m_localWindow = makeBoard(localIdString());
        m_localWindow->openWithConnection(ZQDeviceConnection::localConnection(), QStringLiteral("local"));
    }
    presentWindow(m_localWindow);
}

void AppDelegate::openRemote(const QString& idString,
                             const std::function<std::shared_ptr<ZQDeviceConnection>()>& make,
                             const QString& analyticsType)
{
    for (RemoteBoard& board : m_windowControllers) {
        if (!board.controller || board.controller->idString() != idString)
            continue;
        // An ended board asked for again with other parameters (a password corrected after a
        // rejection, where the id string carries no password) reconnects with the new ones
        // instead of retrying the old.
        if (board.controller->connectStatus() == 2) {
            std::shared_ptr<ZQDeviceConnection> fresh = make();
            if (!board.connection || fresh->password() != board.connection->password()) {
                board.connection = fresh;
                board.controller->replaceConnection(fresh);
            }
        }
        presentWindow(board.controller);
        return;
    }
    ZVBoardWindowController* controller = makeBoard(idString);
    std::shared_ptr<ZQDeviceConnection> connection = make();
    controller->openWithConnection(connection, analyticsType);
    m_windowControllers.append({controller, connection});
    presentWindow(controller);
}

void AppDelegate::createRemoteWindowWithHost(const QString& host, qint64 port, const QString& password)
{
    openRemote(hostIdString(host, port, password),
               [&] { return ZQDeviceConnection::connectionToHost(host, port, password); },
               QStringLiteral("remote"));
}

void AppDelegate::createRemoteWindowWithUSBPort(qint64 port, const QString& password, qint64 deviceID)
{
    openRemote(usbIdString(port, password, deviceID),
               [&] { return ZQDeviceConnection::connectionToUSBPort(port, password, deviceID); },
               QStringLiteral("ios_usb"));
}

void AppDelegate::createRemoteWindowWithAndroidSerial(const QString& serial, qint64 port, const QString& password)
{
    openRemote(androidIdString(serial, port),
               [&] { return ZQDeviceConnection::connectionToAndroidSerial(serial, port, password); },
               QStringLiteral("android_usb"));
}

void AppDelegate::presentWindow(ZVBoardWindowController* controller)
{
    // The board reconnects first when its processer has ended, then shows, raises and activates.
    if (controller)
        controller->present();
}

ZQStartWindowController* AppDelegate::connectWindow() const
{
    return m_connectWindow;
}

ZVBoardWindowController* AppDelegate::localWindow() const
{
    return m_localWindow;
}

ZQAboutWindowController* AppDelegate::aboutWindow() const
{
    return m_aboutWindow;
}

QList<ZVBoardWindowController*> AppDelegate::windowControllers() const
{
    QList<ZVBoardWindowController*> result;
    for (const RemoteBoard& board : m_windowControllers) {
        if (board.controller)
            result.append(board.controller);
    }
    return result;
}

std::shared_ptr<ZQDeviceConnection> AppDelegate::connectionOf(const ZVBoardWindowController* controller) const
{
    for (const RemoteBoard& board : m_windowControllers) {
        if (controller && board.controller == controller)
            return board.connection;
    }
    return nullptr;
}

bool AppDelegate::hasOpenBoard() const
{
    return m_localWindow || !windowControllers().isEmpty();
}

void AppDelegate::windowWillClose(QWidget* window)
{
    if (!window)
        return;
    bool quitWhenEmpty = false;
    if (window == m_localWindow) {
        m_localWindow = nullptr;
    } else if (window == m_connectWindow) {
        m_connectWindow = nullptr;
        quitWhenEmpty = true;
    } else if (window == m_aboutWindow) {
        m_aboutWindow = nullptr;
    } else {
        m_windowControllers.removeIf([window](const RemoteBoard& board) {
            return !board.controller || board.controller == window;
        });
    }
    // The window is released once its close has finished; its own close handling runs first.
    if (qobject_cast<ZVBoardWindowController*>(window) || qobject_cast<ZQStartWindowController*>(window) ||
        qobject_cast<ZQAboutWindowController*>(window))
        window->deleteLater();
    if (hasOpenBoard())
        return;
    if (quitWhenEmpty)
        terminate();
    else
        showConnectWindow();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Close || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const Qt::WindowType type = widget->windowType();
    if (!widget->isWindow() || (type != Qt::Window && type != Qt::Dialog))
        return false;
    // The delegate's own windows report their closing themselves.
    if (qobject_cast<ZVBoardWindowController*>(widget) || qobject_cast<ZQStartWindowController*>(widget) ||
        qobject_cast<ZQAboutWindowController*>(widget))
        return false;
    // Whether the window accepts the close is known only after it has handled the event.
    QPointer<QWidget> guard(widget);
    QPointer<AppDelegate> self(this);
    zd::Queue::main()->async([self, guard] {
        if (!self || (guard && guard->isVisible()))
            return;
        if (!self->hasOpenBoard())
            self->showConnectWindow();
    });
    return false;
}

void AppDelegate::boardLogEvent(const QString& name, const std::optional<QVariantMap>& parameters)
{
    ZQAnalytics::logEvent(name, parameters);
}

void AppDelegate::centerOnScreen(QWidget* window)
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void AppDelegate::bringToFront(QWidget* window)
{
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::showConnectWindow()
{
    if (!m_connectWindow) {
        m_connectWindow = new ZQStartWindowController(weak_from_this());
        adoptWindow(m_connectWindow.data());
        m_connectWindow->open();
    }
    bringToFront(m_connectWindow);
}

void AppDelegate::about()
{
    if (!m_aboutWindow) {
        m_aboutWindow = new ZQAboutWindowController;
        adoptWindow(m_aboutWindow.data());
        centerOnScreen(m_aboutWindow);
    }
    bringToFront(m_aboutWindow);
}

void AppDelegate::hide()
{
    // Linux has no hidden state for a whole program: its windows are minimised instead, so the
    // window manager can still give them back.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && !window->isMinimized() && (type == Qt::Window || type == Qt::Dialog)) {
            m_hiddenWindows.append(window);
            window->showMinimized();
        }
    }
}

void AppDelegate::hideOthers()
{
    // Other programs' windows are not this program's to hide on Linux; the item stays disabled.
}

void AppDelegate::showAll()
{
    const QList<QPointer<QWidget>> hidden = std::exchange(m_hiddenWindows, {});
    for (const QPointer<QWidget>& window : hidden) {
        if (window && window->isMinimized())
            window->showNormal();
    }
}

void AppDelegate::terminate()
{
    if (m_quit)
        m_quit();
}

void AppDelegate::close()
{
    if (QWidget* window = QApplication::activeWindow())
        window->close();
}

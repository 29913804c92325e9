/*
 * Hosts the connect view in a fixed-size window and creates that view on first use, passing it the
 * delegate, keychain and device source. open() fits the window to the view's content size and
 * centres it, and it starts device discovery only the first time it runs. closeEvent, once a close
 * is accepted, stops discovery and emits windowWillClose, and it does this no more than once.
 */
#include "shell/ZQStartWindowController.h"

#include "shell/ZQAppIcon.h"
#include "shell/ZQStartViewController.h"
#include "shell/ZQText.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

ZQStartWindowController::ZQStartWindowController(std::weak_ptr<ZQStartDelegate> delegate,
                                                 std::shared_ptr<ZQKeychain> keychain,
                                                 std::shared_ptr<ZQDeviceSource> devices)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_delegate(std::move(delegate)), m_keychain(std::move(keychain)), m_devices(std::move(devices))
{
    setWindowTitle(ZQLocalized("Zelto New Dashboard"));
    setWindowIcon(ZQAppIcon::icon());
    // This size only holds until open() replaces it with the view's fitted content size.
    setFixedSize(560, 500);
    center();
}

ZQStartWindowController::~ZQStartWindowController() = default;

ZQStartViewController* ZQStartWindowController::startVC()
{
    if (!m_startVC)
        m_startVC = new ZQStartViewController(m_delegate, m_keychain, m_devices, this);
    return m_startVC;
}

void ZQStartWindowController::open()
{
    ZQStartViewController* view = startVC();
    const QSize size = view->fittingContentSize();
    setFixedSize(size);
    view->setGeometry(0, 0, size.width(), size.height());
    center();
    // m_opened stops repeated open() calls from starting discovery twice. Later calls only refit
    // and recentre the window.
    if (!m_opened) {
        m_opened = true;
        view->viewWillAppear();
    }
}

QPushButton* ZQStartWindowController::connectButton()
{
    return startVC()->connectButton();
}

QPushButton* ZQStartWindowController::cancelButton()
{
    return startVC()->cancelButton();
}

void ZQStartWindowController::center()
{
    // With no primary screen the window stays where it is.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void ZQStartWindowController::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Only an accepted close counts. m_willCloseSent keeps a second close from stopping discovery
    // again or signalling twice.
    if (event->isAccepted() && !m_willCloseSent) {
        m_willCloseSent = true;
        if (m_startVC)
            m_startVC->viewWillDisappear();
        emit windowWillClose();
    }
}

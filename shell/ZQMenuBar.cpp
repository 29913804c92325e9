/*
 * Assembles one QMenuBar per window and wires each item to one of three receivers. Application
 * items call a ZQMenuTarget slot through a guarded pointer. Edit items look up the focused widget
 * when they are triggered. Find and window items act on the window the bar was built for.
 * install() either sets the bar on a QMainWindow or hides it and adds every leaf action to the
 * window so that its shortcuts still fire. The window menu rebuilds its list of open windows each
 * time it is about to show.
 */
#include "shell/ZQMenuBar.h"

#include "shell/ZQMenuTarget.h"
#include "shell/ZQText.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QPointer>

namespace {

// Localizes the title; an empty key leaves the item without a shortcut.
QAction* addItem(QMenu* menu, const char* title, const QString& key)
{
    QAction* action = menu->addAction(ZQLocalized(title));
    if (!key.isEmpty())
        action->setShortcut(QKeySequence(key));
    return action;
}

// Matches by normalized signature, so only an object declaring exactly that method, such as undo()
// with no arguments, qualifies; a null object never does.
bool hasInvokable(const QObject* object, const char* signature)
{
    return object && object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature)) >= 0;
}

// A window whose minimum and maximum sizes are equal cannot be resized, so zoom does nothing
// there; otherwise it flips between maximized and normal.
void toggleZoom(QWidget* window)
{
    if (!window || window->minimumSize() == window->maximumSize())
        return;
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

void bringAllToFront()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Menus are top-level widgets too; they stay put, as do hidden and minimized windows.
        if (w->isVisible() && !w->isMinimized() && w->isWindow() && !qobject_cast<QMenu*>(w))
            w->raise();
    }
}

// The system lists the open windows in the window menu: here the menu lists them itself, each time
// it opens, after its fixed items.
void listWindows(QMenu* menu, const QList<QAction*>& fixed)
{
    // Every action outside the fixed items is an earlier listing and is removed before rebuilding,
    // with deletion deferred to the event loop.
    for (QAction* action : menu->actions()) {
        if (!fixed.contains(action)) {
            menu->removeAction(action);
            action->deleteLater();
        }
    }
    bool separated = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Popups, menus and tooltips are top-level widgets but not windows a user switches to.
        if (!w->isVisible() || qobject_cast<QMenu*>(w) || w->windowType() == Qt::Popup ||
            w->windowType() == Qt::ToolTip)
            continue;
        QString title = w->windowTitle();
        // An untitled window falls back to its accessible name and is left out if that is empty
        // too.
        if (title.isEmpty())
            title = w->accessibleName();
        if (title.isEmpty())
            continue;
        // The separator is added only before the first listed window, so it is absent when no
        // window qualifies.
        if (!separated) {
            menu->addSeparator();
            separated = true;
        }
        QAction* item = menu->addAction(title);
        item->setCheckable(true);
        item->setChecked(w == QApplication::activeWindow());
        // The window may close while this item lives; the guard makes the item do nothing then.
        QPointer<QWidget> target(w);
        QObject::connect(item, &QAction::triggered, item, [target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
}

} // namespace

bool ZQMenuBar::performEditAction(const char* slot)
{
    // Acts on whatever has focus when the item is triggered, not when the bar was built.
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    // For "delete", a synthetic Delete key press and release go to the focused widget, and true is
    // returned whether or not the widget reacts.
    if (qstrcmp(slot, "delete") == 0) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
        QApplication::sendEvent(focus, &release);
        return true;
    }
    // "copy" becomes "copy()": only a no-argument method of that name is invoked, and a widget
    // without one is left alone with false returned.
    const QByteArray signature = QByteArray(slot) + "()";
    if (!hasInvokable(focus, signature.constData()))
        return false;
    return QMetaObject::invokeMethod(focus, slot);
}

QMenuBar* ZQMenuBar::build(ZQMenuTarget* target, QWidget* window)
{
    auto* bar = new QMenuBar(window);
    // Guarded pointers let the bar outlive the delegate or the window; a triggered item then does
    // nothing.
    QPointer<ZQMenuTarget> delegate(target);
    QPointer<QWidget> owner(window);
    // Each application item calls one ZQMenuTarget member through a member pointer, with the guard
    // checked at trigger time.
    const auto toDelegate = [bar, delegate](QAction* action, void (ZQMenuTarget::*slot)()) {
        QObject::connect(action, &QAction::triggered, bar, [delegate, slot] {
            if (delegate)
                (delegate.data()->*slot)();
        });
    };
    const auto toFocus = [bar](QAction* action, const char* slot) {
        QObject::connect(action, &QAction::triggered, bar, [slot] { performEditAction(slot); });
    };

    // The application menu carries the program's name.
    QMenu* app = bar->addMenu(QCoreApplication::applicationName());
    toDelegate(addItem(app, "About", {}), &ZQMenuTarget::about);
    app->addSeparator();
    toDelegate(addItem(app, "Hide", QStringLiteral("Ctrl+H")), &ZQMenuTarget::hide);
    QAction* hideOthers = addItem(app, "Hide Others", QStringLiteral("Ctrl+Shift+H"));
    toDelegate(hideOthers, &ZQMenuTarget::hideOthers);
    // Other programs' windows are not this program's to hide on Linux.
    hideOthers->setEnabled(false);
    toDelegate(addItem(app, "Show All", {}), &ZQMenuTarget::showAll);
    app->addSeparator();
    toDelegate(addItem(app, "Quit", QStringLiteral("Ctrl+Q")), &ZQMenuTarget::terminate);

    QMenu* file = bar->addMenu(QStringLiteral("File"));
    toDelegate(addItem(file, "Connect to other device", QStringLiteral("Ctrl+N")), &ZQMenuTarget::showConnectWindow);
    file->addSeparator();
    toDelegate(addItem(file, "Close", QStringLiteral("Ctrl+W")), &ZQMenuTarget::close);

    QMenu* edit = bar->addMenu(ZQLocalized("Edit"));
    toFocus(addItem(edit, "Undo", QStringLiteral("Ctrl+Z")), "undo");
    toFocus(addItem(edit, "Redo", QStringLiteral("Ctrl+Shift+Z")), "redo");
    edit->addSeparator();
    toFocus(addItem(edit, "Cut", QStringLiteral("Ctrl+X")), "cut");
    toFocus(addItem(edit, "Copy", QStringLiteral("Ctrl+C")), "copy");
    toFocus(addItem(edit, "Paste", QStringLiteral("Ctrl+V")), "paste");
    toFocus(addItem(edit, "Delete", {}), "delete");
    toFocus(addItem(edit, "Select All", QStringLiteral("Ctrl+A")), "selectAll");
    edit->addSeparator();
    QMenu* find = edit->addMenu(ZQLocalized("Find"));
    QAction* findItem = addItem(find, "Find\u2026", QStringLiteral("Ctrl+F"));
    // The item's data is the argument later passed to performFindPanelAction.
    findItem->setData(1);
    // The board window decides; a window without a find action leaves the item off.
    findItem->setEnabled(hasInvokable(window, "performFindPanelAction(int)"));
    QObject::connect(findItem, &QAction::triggered, bar, [owner, findItem] {
        // Checked again at trigger time, since the window may be gone or its check at build time
        // may no longer hold.
        if (owner && hasInvokable(owner, "performFindPanelAction(int)"))
            QMetaObject::invokeMethod(owner, "performFindPanelAction", Q_ARG(int, findItem->data().toInt()));
    });

    QMenu* windowMenu = bar->addMenu(ZQLocalized("Window"));
    QAction* minimize = addItem(windowMenu, "Minimize", QStringLiteral("Ctrl+M"));
    QObject::connect(minimize, &QAction::triggered, bar, [owner] {
        if (owner)
            owner->showMinimized();
    });
    QAction* zoom = addItem(windowMenu, "Zoom", {});
    QObject::connect(zoom, &QAction::triggered, bar, [owner] { toggleZoom(owner); });
    QAction* separator = windowMenu->addSeparator();
    QAction* front = addItem(windowMenu, "Bring All to Front", {});
    QObject::connect(front, &QAction::triggered, bar, &bringAllToFront);
    // Remembered so that listWindows() deletes only the window entries it added earlier.
    const QList<QAction*> fixed{minimize, zoom, separator, front};
    QObject::connect(windowMenu, &QMenu::aboutToShow, windowMenu,
                     [windowMenu, fixed] { listWindows(windowMenu, fixed); });
    return bar;
}

void ZQMenuBar::install(ZQMenuTarget* target, QWidget* window)
{
    QMenuBar* bar = build(target, window);
    // A QMainWindow shows the bar as its own.
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        main->setMenuBar(bar);
        return;
    }
    // Other windows keep the bar hidden; the leaf actions added to the window keep their shortcuts
    // working while it is active.
    bar->hide();
    for (QAction* action : leafActions(bar))
        window->addAction(action);
}

QList<QAction*> ZQMenuBar::leafActions(QMenuBar* bar)
{
    QList<QAction*> result;
    // Depth-first walk: separators are skipped, submenus are descended into, and other actions are
    // collected, so the order follows the menus.
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (action->menu())
                walk(action->menu());
            else
                result.append(action);
        }
    };
    for (QAction* top : bar->actions()) {
        if (top->menu())
            walk(top->menu());
    }
    return result;
}

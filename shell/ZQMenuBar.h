#pragma once

#include <QList>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class ZQMenuTarget;

// The program's menu bar. Each window carries its own copy (Qt has no application-wide bar on
// Linux); the program-wide items go to the menu target (the application delegate), the edit
// items to the focused widget of the window, the find item and the window items to the window.
// Control takes the place of Command in every key.
class ZQMenuBar {
public:
    // Builds the bar for `window` (its parent). A board window shows it; other windows get its
    // actions' keys without showing it (install()).
    static QMenuBar* build(ZQMenuTarget* target, QWidget* window);
    // Makes `window` carry a new bar: shown as the menu bar of a main window, else only its keys.
    static void install(ZQMenuTarget* target, QWidget* window);

    // Every item with an action, in menu order, submenus included.
    static QList<QAction*> leafActions(QMenuBar* bar);

    // The edit actions run the focused widget's own slot of this name ("copy", "paste", ...), or
    // send it a Delete key for "delete"; a widget without that slot is left alone. Nothing is read
    // from or written to any widget's text here.
    static bool performEditAction(const char* slot);
};

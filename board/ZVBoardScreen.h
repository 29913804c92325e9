#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// A screen the board window hosts in its tab area. The window hands it the board id string when
// it makes it and calls the appear and disappear operations itself, around putting the screen
// into the tab host and taking it out; a screen starts and stops its work on them, not on show
// events. Screens look their processer up by the id string each time they need it.
class ZVBoardScreen : public QWidget {
    Q_OBJECT
public:
    explicit ZVBoardScreen(QWidget* parent = nullptr) : QWidget(parent) {}

    QString idString() const { return m_idString; }
    virtual void setIdString(const QString& idString) { m_idString = idString; }

    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}
    // Asked of the MitM screen each time its tab is chosen, after it has appeared.
    virtual void refreshCurrentTab() {}

private:
    QString m_idString;
};

// The panel in the board window's traffic bar. It grows and collapses the bar through the
// height setter the window hands it.
class ZVTrafficPanelScreen : public ZVBoardScreen {
    Q_OBJECT
public:
    using BarHeightSetter = std::function<void(int)>;

    explicit ZVTrafficPanelScreen(QWidget* parent = nullptr) : ZVBoardScreen(parent) {}

    static int collapsedBarHeight() { return 44; }
    virtual void setBarHeightSetter(BarHeightSetter setter) { m_barHeightSetter = std::move(setter); }
    // Back to the collapsed bar when expanded.
    virtual void collapseIfNeeded() {}

protected:
    const BarHeightSetter& barHeightSetter() const { return m_barHeightSetter; }

private:
    BarHeightSetter m_barHeightSetter;
};

// The board window's tab screens, by index of the tab control, and the traffic panel.
enum class ZVBoardScreenKind { Recent = 0, Active = 1, DNS = 2, UDP = 3, MitM = 4, TrafficPanel = 5 };

// What the window shows for a screen whose own implementation is not part of the program yet:
// an empty area in the window background, with the same appear and disappear interface.
class ZVStandInScreen : public ZVTrafficPanelScreen {
    Q_OBJECT
public:
    explicit ZVStandInScreen(ZVBoardScreenKind kind, QWidget* parent = nullptr)
        : ZVTrafficPanelScreen(parent), m_kind(kind)
    {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
    }
    ZVBoardScreenKind kind() const { return m_kind; }

private:
    ZVBoardScreenKind m_kind;
};

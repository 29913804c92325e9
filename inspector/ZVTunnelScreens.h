#pragma once

#include "board/ZVBoardScreen.h"
#include "board/ZVBoardWindowController.h"
#include "inspector/ZVBaseTunnelViewController.h"

class QSplitter;
class ZVBaseSectionViewController;
class ZVTunnelScreenListViewController;

// --- Table screens: the list, its strip and the inspector, stacked ---

// What the Active and Recent table screens share: they pass the screen's appearing on to their
// list.
class ZVTunnelTableViewController : public ZVBaseTunnelViewController {
    Q_OBJECT
public:
    using ZVBaseTunnelViewController::ZVBaseTunnelViewController;
    ZVTunnelScreenListViewController* screenList();
    void viewWillAppear();
    void viewDidDisappear();
};

class ZVCurTunTableViewController : public ZVTunnelTableViewController {
    Q_OBJECT
public:
    using ZVTunnelTableViewController::ZVTunnelTableViewController;
    // "Reload": one request for the live connections.
    void reloadTunnels() override;

protected:
    ZVBaseTunnelListViewController* makeListViewController() override;
    ZVBaseToolViewController* makeToolViewController() override;
};

class ZVRecTunTableViewController : public ZVTunnelTableViewController {
    Q_OBJECT
public:
    using ZVTunnelTableViewController::ZVTunnelTableViewController;
    // "Reload": the history since the newest record known (the newest page when none is).
    void reloadTunnels() override;
    // "Clean": forgets the history on this side; the engine is not asked.
    void cleanRecord() override;

protected:
    ZVBaseTunnelListViewController* makeListViewController() override;
    ZVBaseToolViewController* makeToolViewController() override;
};

// --- Split screens: the process sidebar beside the table screen ---

// The Active or Recent tab of a board window. The split sits below the filter bar's strip (the
// window lays the bar over it) and keeps its divider under the screen's autosave name. Picking a
// client stores it in the processer and announces the screen's list change with no sender, so
// every board's same screen refills, each with its own processer's client.
//
// The children are made when the screen first appears or is asked for them, after the window
// has given it the board id string.
class ZVTunnelSplitScreen : public ZVBoardScreen {
    Q_OBJECT
public:
    static constexpr int kSidebarMinimum = 200;
    static constexpr int kSidebarStart = 240;
    static constexpr int kTableMinimum = 700;

    explicit ZVTunnelSplitScreen(QWidget* parent = nullptr);

    void loadViewIfNeeded();
    ZVBaseSectionViewController* sectionVC();
    ZVTunnelTableViewController* tableVC();
    QSplitter* splitView() const { return m_splitView; }
    // The settings key of the divider position, also the split's identifier.
    virtual QString autosaveName() const = 0;

    void viewWillAppear() override;
    void viewDidDisappear() override;

    // The sidebar's pick; the name is not used.
    void selectProcessName(const QString& processName, const QString& bundleId);

protected:
    virtual ZVBaseSectionViewController* makeSection() = 0;
    virtual ZVTunnelTableViewController* makeTable() = 0;
    virtual void storeClientKey(const QString& key) = 0;
    virtual QString listNotification() const = 0;

private:
    void saveSplitState();

    QSplitter* m_splitView = nullptr;
    ZVBaseSectionViewController* m_section = nullptr;
    ZVTunnelTableViewController* m_table = nullptr;
};

class ZVCurTunViewController : public ZVTunnelSplitScreen {
    Q_OBJECT
public:
    using ZVTunnelSplitScreen::ZVTunnelSplitScreen;
    QString autosaveName() const override;

protected:
    ZVBaseSectionViewController* makeSection() override;
    ZVTunnelTableViewController* makeTable() override;
    void storeClientKey(const QString& key) override;
    QString listNotification() const override;
};

class ZVRecTunViewController : public ZVTunnelSplitScreen {
    Q_OBJECT
public:
    using ZVTunnelSplitScreen::ZVTunnelSplitScreen;
    QString autosaveName() const override;

protected:
    ZVBaseSectionViewController* makeSection() override;
    ZVTunnelTableViewController* makeTable() override;
    void storeClientKey(const QString& key) override;
    QString listNotification() const override;
};

// The board window's screen factory for the screens of this layer (Active, Recent and UDP); other
// kinds are left to `fallback`, or to the window's stand-ins without one.
ZVBoardWindowController::ScreenFactory ZVTunnelScreenFactory(ZVBoardWindowController::ScreenFactory fallback = {});

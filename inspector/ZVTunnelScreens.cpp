/*
 * Builds the Active and Recent board tabs: a horizontal splitter holding a process sidebar and a
 * table screen whose list is the matching screen list controller. The split screen makes its
 * children lazily in loadViewIfNeeded, restores and saves the divider in QSettings under its
 * autosave name, and passes appearing and disappearing to the table, which passes them on to its
 * list. A sidebar pick stores the client key in the board's processer and posts the list's refresh
 * notification, which the list controllers observe. Table buttons call the processer directly, and
 * ZVTunnelScreenFactory maps screen kinds to these classes.
 */
#include "inspector/ZVTunnelScreens.h"

#include "board/ZVSectionViewController.h"
#include "board/ZVTunnelToolViewControllers.h"
#include "engine/processer/ZVDataManager.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/util/ZVUtils.h"
#include "inspector/ZVTunnelScreenLists.h"
#include "inspector/udp/ZVUDPTunListViewController.h"
#include "platform/NotificationCenter.h"

#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

std::shared_ptr<ZVDataProcesser> processerOf(const QString& idString)
{
    return ZVDataManager::getProcesserOfId(idString);
}

} // namespace

// --- Table screens ---

ZVTunnelScreenListViewController* ZVTunnelTableViewController::screenList()
{
    // Both table subclasses make their list as a ZVTunnelScreenListViewController subclass, and
    // this unchecked cast depends on that.
    return static_cast<ZVTunnelScreenListViewController*>(listViewController());
}

void ZVTunnelTableViewController::viewWillAppear()
{
    loadViewIfNeeded();
    screenList()->viewWillAppear();
}

void ZVTunnelTableViewController::viewDidDisappear()
{
    // Unlike appearing, this does not load the view; the split screen calls it only once its table
    // exists.
    screenList()->viewDidDisappear();
}

void ZVCurTunTableViewController::reloadTunnels()
{
    // When no processer matches this id string, the button does nothing.
    if (const auto p = processerOf(idString()))
        p->refreshCurrentRecord();
}

ZVBaseTunnelListViewController* ZVCurTunTableViewController::makeListViewController()
{
    return new ZVCurTunListViewController(idString());
}

ZVBaseToolViewController* ZVCurTunTableViewController::makeToolViewController()
{
    return new ZVCurTunToolViewController;
}

void ZVRecTunTableViewController::reloadTunnels()
{
    if (const auto p = processerOf(idString()))
        p->reloadRecentRecord();
}

void ZVRecTunTableViewController::cleanRecord()
{
    if (const auto p = processerOf(idString()))
        p->cleanRecentRecord();
}

ZVBaseTunnelListViewController* ZVRecTunTableViewController::makeListViewController()
{
    return new ZVRecTunListViewController(idString());
}

ZVBaseToolViewController* ZVRecTunTableViewController::makeToolViewController()
{
    return new ZVRecTunToolViewController;
}

// --- Split screens ---

ZVTunnelSplitScreen::ZVTunnelSplitScreen(QWidget* parent) : ZVBoardScreen(parent)
{
    resize(1000, 600);
    m_splitView = new QSplitter(Qt::Horizontal, this);
    m_splitView->setHandleWidth(1);
    m_splitView->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    // The window's filter bar lies over the strip above the split.
    layout->setContentsMargins(0, int(ZVFilterBarHeight()), 0, 0);
    layout->addWidget(m_splitView);
}

void ZVTunnelSplitScreen::loadViewIfNeeded()
{
    if (m_section)
        return;
    // Done here rather than in the constructor, because autosaveName and the make methods are
    // virtual and would not reach the subclass during construction.
    m_splitView->setObjectName(autosaveName());
    m_section = makeSection();
    m_section->setMinimumWidth(kSidebarMinimum);
    connect(m_section, &ZVBaseSectionViewController::processPicked, this,
            [this](const QString& name, const QString& key) { selectProcessName(name, key); });
    m_splitView->addWidget(m_section);

    m_table = makeTable();
    // The table gets the id string before it loads, so the list it makes can find its processer.
    m_table->setIdString(idString());
    m_table->setMinimumWidth(kTableMinimum);
    m_table->loadViewIfNeeded();
    m_splitView->addWidget(m_table);
    // The sidebar keeps its width while the window resizes, and the table takes all the extra
    // space.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);

    const QByteArray state = QSettings().value(autosaveName()).toByteArray();
    // With no saved state, or one the splitter cannot read, the sidebar starts at 240 and the
    // table gets the rest less the 1-pixel handle, never under 700; at the constructor's width of
    // 1000 that gives 240 and 759.
    if (state.isEmpty() || !m_splitView->restoreState(state))
        m_splitView->setSizes({kSidebarStart, std::max(kTableMinimum, width() - kSidebarStart - 1)});
    // Each drag writes the whole state at once, so the last position is found again on the next
    // load.
    connect(m_splitView, &QSplitter::splitterMoved, this, [this] { saveSplitState(); });
}

ZVBaseSectionViewController* ZVTunnelSplitScreen::sectionVC()
{
    loadViewIfNeeded();
    return m_section;
}

ZVTunnelTableViewController* ZVTunnelSplitScreen::tableVC()
{
    loadViewIfNeeded();
    return m_table;
}

void ZVTunnelSplitScreen::saveSplitState()
{
    QSettings().setValue(autosaveName(), m_splitView->saveState());
}

void ZVTunnelSplitScreen::viewWillAppear()
{
    loadViewIfNeeded();
    m_table->viewWillAppear();
}

void ZVTunnelSplitScreen::viewDidDisappear()
{
    // A screen hidden before it ever appeared has no table, and the check avoids building the
    // children just to hide them.
    if (m_table)
        m_table->viewDidDisappear();
}

void ZVTunnelSplitScreen::selectProcessName(const QString& processName, const QString& bundleId)
{
    Q_UNUSED(processName);
    storeClientKey(bundleId);
    // No sender: every board's same screen refills, each with its own processer's client.
    zd::NotificationCenter::defaultCenter().post(listNotification());
}

QString ZVCurTunViewController::autosaveName() const
{
    return QStringLiteral("com.marvok.zeltodashboard.currenttunnel.splitview");
}

ZVBaseSectionViewController* ZVCurTunViewController::makeSection()
{
    return new ZVCurTunSectionViewController(idString());
}

ZVTunnelTableViewController* ZVCurTunViewController::makeTable()
{
    return new ZVCurTunTableViewController;
}

void ZVCurTunViewController::storeClientKey(const QString& key)
{
    if (const auto p = processerOf(idString()))
        p->setCurrentFilterBundleId(key);
}

QString ZVCurTunViewController::listNotification() const
{
    return kZQCurrentTunnelRefreshed;
}

QString ZVRecTunViewController::autosaveName() const
{
    return QStringLiteral("com.marvok.zeltodashboard.recenttunnel.splitview");
}

ZVBaseSectionViewController* ZVRecTunViewController::makeSection()
{
    return new ZVRecTunSectionViewController(idString());
}

ZVTunnelTableViewController* ZVRecTunViewController::makeTable()
{
    return new ZVRecTunTableViewController;
}

void ZVRecTunViewController::storeClientKey(const QString& key)
{
    if (const auto p = processerOf(idString()))
        p->setRecentFilterBundleId(key);
}

QString ZVRecTunViewController::listNotification() const
{
    return kZQRecentTunnelRefreshed;
}

ZVBoardWindowController::ScreenFactory ZVTunnelScreenFactory(ZVBoardWindowController::ScreenFactory fallback)
{
    // fallback is moved into the closure, which owns it for as long as the factory lives.
    return [fallback = std::move(fallback)](ZVBoardScreenKind kind) -> ZVBoardScreen* {
        switch (kind) {
        case ZVBoardScreenKind::Recent:
            return new ZVRecTunViewController;
        case ZVBoardScreenKind::Active:
            return new ZVCurTunViewController;
        case ZVBoardScreenKind::UDP:
            return new ZVUDPTunListViewController;
        default:
            return fallback ? fallback(kind) : nullptr;
        }
    };
}

// The board window's tabs, toolbar, search field, filter bar and error banner.

#include "board/ZVBoardContentView.h"
#include "board/ZVBoardScreens.h"
#include "board/ZVBoardWindowController.h"
#include "board/ZVErrorBannerView.h"
#include "board/ZVFilterBarView.h"
#include "board/ZVSearchField.h"
#include "board/ZVTunnelListStandIn.h"
#include "engine/localization/ZVBoard.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/util/ZVUtils.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {

// Toolbar items in their order; buildToolbar matches only the control and filter ids, so any other
// id, the flexible space included, becomes an expanding spacer.
const QString kMainControlItem = QStringLiteral("ZWMainControl");
const QString kFlexibleSpaceItem = QStringLiteral("NSToolbarFlexibleSpaceItem");
const QString kFilterItem = QStringLiteral("ZWFilter");
// The five tab indices 0 to 4 are the first five ZVBoardScreenKind values; MitM is index 4.
constexpr int kTabCount = 5;
constexpr int kMitMIndex = 4;

} // namespace

QStringList ZVBoardWindowController::tabTitles()
{
    // Titles in tab index order, each falling back to its English text when the key is missing.
    return {ZVLocalization::stringForKey(QStringLiteral("board.recent"), QStringLiteral("Recent")),
            ZVLocalization::stringForKey(QStringLiteral("board.active"), QStringLiteral("Active")),
            ZVLocalization::stringForKey(QStringLiteral("board.dns"), QStringLiteral("DNS")),
            ZVLocalization::stringForKey(QStringLiteral("board.udp"), QStringLiteral("UDP")),
            ZVLocalization::stringForKey(QStringLiteral("board.mitm"), QStringLiteral("MitM"))};
}

QString ZVBoardWindowController::analyticsTabName(int index)
{
    // Index 1 logs as current, not active; any index outside 0 to 4 gives an empty name.
    static const QStringList names{QStringLiteral("recent"), QStringLiteral("current"), QStringLiteral("dns"),
                                   QStringLiteral("udp"), QStringLiteral("mitm")};
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

QStringList ZVBoardWindowController::toolbarItemIdentifiers()
{
    return {kMainControlItem, kFlexibleSpaceItem, kFilterItem};
}

void ZVBoardWindowController::buildToolbar()
{
    // The toolbar cannot be moved, floated, hidden through its view action or given a context
    // menu.
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("ZVMainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->toggleViewAction()->setVisible(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    // Items go in as tab control, spacer, search field; the spacer pushes the field to the right
    // end.
    for (const QString& identifier : toolbarItemIdentifiers()) {
        if (identifier == kMainControlItem) {
            m_toolbar->addWidget(mainControl());
        } else if (identifier == kFilterItem) {
            m_toolbar->addWidget(searchField());
        } else {
            auto* space = new QWidget(m_toolbar);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            m_toolbar->addWidget(space);
        }
    }
    addToolBar(Qt::TopToolBarArea, m_toolbar);
}

QWidget* ZVBoardWindowController::mainControl()
{
    // Built once; buildToolbar's call creates it, and later calls return the same widget.
    if (m_mainControl)
        return m_mainControl;
    m_mainControl = new QWidget(this);
    m_mainControl->setObjectName(QStringLiteral("ZWMainControl"));
    auto* layout = new QHBoxLayout(m_mainControl);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_mainControlGroup = new QButtonGroup(m_mainControl);
    // Exclusive, so checking one segment unchecks the others; the button ids equal the tab
    // indices.
    m_mainControlGroup->setExclusive(true);
    const QStringList titles = tabTitles();
    int widest = 0;
    QList<QToolButton*> buttons;
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(m_mainControl);
        button->setText(titles.at(i));
        button->setCheckable(true);
        button->setAutoRaise(false);
        m_mainControlGroup->addButton(button, i);
        layout->addWidget(button);
        // The widest hint sets every segment; hints of 60, 70, 52, 55 and 64 give five buttons 70
        // pixels wide.
        widest = std::max(widest, button->sizeHint().width());
        buttons << button;
    }
    // Segments of equal width.
    for (QToolButton* button : std::as_const(buttons))
        button->setFixedWidth(widest);
    // idClicked fires on every click, including on the segment already checked, so the shown tab's
    // click still reaches selectControl.
    connect(m_mainControlGroup, &QButtonGroup::idClicked, this, [this](int id) { selectControl(id); });
    return m_mainControl;
}

QLineEdit* ZVBoardWindowController::searchField()
{
    // Built once, like the tab control.
    if (m_searchField)
        return m_searchField;
    auto* field = new ZVSearchField(this);
    // At least 160 px wide, 220 px when there is room.
    field->setPreferredWidth(220);
    field->setLeastWidth(160);
    m_searchField = field;
    m_searchField->setObjectName(QStringLiteral("ZWFilter"));
    const QString placeholder = ZVLocalization::stringForKey(QStringLiteral("board.filter"), QStringLiteral("Filter"));
    m_searchField->setPlaceholderText(placeholder);
    m_searchField->setAccessibleName(placeholder);
    // The field never grows beyond 500 pixels, whatever its preferred width.
    m_searchField->setMaximumWidth(500);
    // The flexible space takes what is left; the field keeps its own width.
    m_searchField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Only the user's edits: the field taking the processer's filter string is no edit.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) { searchTextEdited(text); });
    return m_searchField;
}

void ZVBoardWindowController::searchTextEdited(const QString& text)
{
    // Typed text goes only to the filter bar's host pattern; the processer is not touched here.
    filterBarView()->setHostPattern(text);
}

ZVBoardScreen* ZVBoardWindowController::screenForIndex(int index)
{
    // Indices outside 0 to 4 give null; the traffic panel is made by trafficPanelVC instead.
    if (index < 0 || index >= kTabCount)
        return nullptr;
    if (!m_screens[index]) {
        const auto kind = ZVBoardScreenKind(index);
        // Makers in order: the factory, then ZVTunnelListStandIn for Recent and Active, then the
        // built-ins (DNS among the tabs), then ZVStandInScreen. Without a factory, UDP and MitM
        // get ZVStandInScreen.
        ZVBoardScreen* screen = m_screenFactory ? m_screenFactory(kind) : nullptr;
        if (!screen && (kind == ZVBoardScreenKind::Active || kind == ZVBoardScreenKind::Recent))
            screen = new ZVTunnelListStandIn(kind);
        if (!screen)
            screen = zvMakeBuiltInBoardScreen(kind);
        if (!screen)
            screen = new ZVStandInScreen(kind);
        // Goes into the tab host once the content exists, else into the window; buildTabs moves
        // screens made earlier into the host.
        screen->setParent(m_content ? m_content->tabHostView() : static_cast<QWidget*>(this));
        // Stays hidden until showTab shows it.
        screen->hide();
        screen->setIdString(m_idString);
        // Kept in a QPointer: if the screen is deleted elsewhere, the slot reads null and the next
        // call makes a new one.
        m_screens[index] = screen;
    }
    return m_screens[index];
}

ZVTrafficPanelScreen* ZVBoardWindowController::trafficPanelVC()
{
    if (!m_trafficPanelVC) {
        ZVBoardScreen* made = m_screenFactory ? m_screenFactory(ZVBoardScreenKind::TrafficPanel) : nullptr;
        if (!made)
            made = zvMakeBuiltInBoardScreen(ZVBoardScreenKind::TrafficPanel);
        // A result that is not a traffic panel screen, null included, is deleted and replaced;
        // deleting null does nothing, and ZVStandInScreen derives from ZVTrafficPanelScreen.
        auto* panel = qobject_cast<ZVTrafficPanelScreen*>(made);
        if (!panel) {
            delete made;
            panel = new ZVStandInScreen(ZVBoardScreenKind::TrafficPanel);
        }
        // Parented to the window until addTrafficPanel moves it into the bar.
        panel->setParent(this);
        panel->hide();
        m_trafficPanelVC = panel;
    }
    return m_trafficPanelVC;
}

ZVFilterBarView* ZVBoardWindowController::filterBarView()
{
    if (!m_filterBarView) {
        // Made hidden and parked on the window; addFilterBar resizes it to 960 by 34 and puts it
        // in the scroll area.
        m_filterBarView = new ZVFilterBarView(this);
        m_filterBarView->resize(800, 34);
        m_filterBarView->hide();
    }
    return m_filterBarView;
}

void ZVBoardWindowController::buildTabs()
{
    // Panel and filter bar first; then screens made before the content existed move into the tab
    // host.
    addTrafficPanel();
    addFilterBar();
    for (QPointer<ZVBoardScreen>& screen : m_screens)
        if (screen)
            screen->setParent(m_content->tabHostView());
    // The first tab is Active, shown without counting as the user's choice.
    showTab(currentTunnelVC());
    if (QAbstractButton* active = m_mainControlGroup->button(1))
        active->setChecked(true);
}

void ZVBoardWindowController::addTrafficPanel()
{
    ZVTrafficPanelScreen* panel = trafficPanelVC();
    panel->setIdString(m_idString);
    QWidget* bar = m_content->trafficBarView();
    panel->setParent(bar);
    // The layout makes the panel fill the bar at whatever height the content view gives it.
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    panel->show();
    QPointer<ZVBoardContentView> content(m_content);
    // A call after the content view is gone does nothing; the content view clamps negative heights
    // to zero.
    panel->setBarHeightSetter([content](int height) {
        if (content)
            content->setTrafficBarHeight(height);
    });
}

void ZVBoardWindowController::addFilterBar()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ZVFilterScrollView"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not resizable: the bar keeps its 960-pixel width, so a narrower host scrolls it
    // horizontally, never vertically.
    scroll->setWidgetResizable(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    ZVFilterBarView* bar = filterBarView();
    bar->resize(960, 34);
    scroll->setWidget(bar);
    bar->show();
    m_filterScrollView = scroll;
    // Puts the scroll area into the overlay host at once, sized and raised.
    attachOverlays();

    QPointer<ZVBoardWindowController> self(this);
    bar->setFilterChangedBlock([self](const ZVTunnelFilter& filter) {
        if (!self)
            return;
        const auto p = self->processer();
        if (!p)
            return;
        // Each change in the bar sets both the tunnel filter and the filter string; an empty host
        // pattern is passed as a null QString.
        p->setTunnelFilter(filter);
        p->setFilterString(filter.hostPattern().isEmpty() ? QString() : filter.hostPattern());
    });
}

QWidget* ZVBoardWindowController::overlayHost() const
{
    // The tab host once the content exists; before that, whatever central widget is set, possibly
    // null.
    if (m_content)
        return m_content->tabHostView();
    return centralWidget();
}

void ZVBoardWindowController::selectControl(int index)
{
    // Out-of-range indices from the button group or callers change nothing and log nothing.
    if (index < 0 || index >= kTabCount)
        return;
    ZVBoardScreen* screen = screenForIndex(index);
    if (!screen)
        return;
    if (QAbstractButton* button = m_mainControlGroup->button(index))
        button->setChecked(true);
    showTab(screen);
    // The filter bar shows only on Recent and Active (0 and 1); DNS, UDP and MitM hide it, and the
    // banner moves up to match.
    setFilterBarHidden(index >= 2);
    // MitM is refreshed on every choice, after showTab has made it appear.
    if (index == kMitMIndex)
        screen->refreshCurrentTab();
    // Logged on every choice, including a click on the tab already shown.
    ZVBoard::logEvent(QStringLiteral("dashboard_tab_selected"),
                      QVariantMap{{QStringLiteral("tab"), analyticsTabName(index)}});
}

void ZVBoardWindowController::showTab(ZVBoardScreen* screen)
{
    if (!screen)
        return;
    // Choosing the shown tab again only re-attaches the overlays: no appear or disappear calls and
    // no panel collapse.
    if (screen == m_activeTabVC) {
        attachOverlays();
        return;
    }
    // The panel collapses before each real tab switch.
    if (m_trafficPanelVC)
        m_trafficPanelVC->collapseIfNeeded();
    if (ZVBoardScreen* previous = m_activeTabVC) {
        // Disappear calls bracket hide(); the appear calls below both follow show().
        previous->viewWillDisappear();
        previous->hide();
        previous->viewDidDisappear();
    }
    m_activeTabVC = screen;
    if (QWidget* host = m_content ? m_content->tabHostView() : nullptr) {
        screen->setParent(host);
        // Sized to the host now; later host resizes reach it through eventFilter.
        screen->setGeometry(host->rect());
    }
    screen->show();
    screen->viewWillAppear();
    screen->viewDidAppear();
    attachOverlays();
}

void ZVBoardWindowController::attachOverlays()
{
    QWidget* host = overlayHost();
    if (!host)
        return;
    if (m_filterScrollView) {
        // Moved into the current host if needed, spanning its width, raised above the tab and
        // shown only when not hidden.
        if (m_filterScrollView->parentWidget() != host)
            m_filterScrollView->setParent(host);
        m_filterScrollView->setGeometry(0, 0, host->width(), int(ZVFilterBarHeight()));
        m_filterScrollView->raise();
        m_filterScrollView->setVisible(!m_filterBarHidden);
    }
    // Attached after the filter bar, so the banner's raise puts it above the bar.
    attachErrorBanner();
}

void ZVBoardWindowController::setFilterBarHidden(bool hidden)
{
    // The flag is kept even before the scroll view exists, and attachOverlays applies it later.
    m_filterBarHidden = hidden;
    if (m_filterScrollView)
        m_filterScrollView->setHidden(hidden);
    layoutErrorBanner();
}

void ZVBoardWindowController::attachErrorBanner()
{
    QWidget* host = overlayHost();
    if (!m_errorBanner || !host)
        return;
    if (m_errorBanner->parentWidget() != host) {
        // setParent hides a widget, so the banner's visibility is saved before and restored after.
        const bool visible = !m_errorBanner->isHidden();
        m_errorBanner->setParent(host);
        m_errorBanner->setVisible(visible);
    }
    // The last child is topmost; raise() runs only when the banner is not already there.
    if (host->children().isEmpty() || host->children().constLast() != m_errorBanner)
        m_errorBanner->raise();
    layoutErrorBanner();
}

int ZVBoardWindowController::errorBannerTopOffset() const
{
    const QWidget* host = overlayHost();
    // Below the filter bar plus 10 pixels when the bar is in this host and shown; otherwise 10
    // pixels from the top.
    if (m_filterScrollView && host && m_filterScrollView->parentWidget() == host && !m_filterBarHidden)
        return int(ZVFilterBarHeight()) + 10;
    return 10;
}

void ZVBoardWindowController::layoutErrorBanner()
{
    QWidget* host = overlayHost();
    if (!m_errorBanner || !host || m_errorBanner->parentWidget() != host)
        return;
    m_errorBanner->sizeToMessage();
    // Centred horizontally; a 300-pixel banner in an 800-pixel host sits at x 250.
    m_errorBanner->move((host->width() - m_errorBanner->width()) / 2, errorBannerTopOffset());
}

void ZVBoardWindowController::observeBoardNotifications()
{
    QPointer<ZVBoardWindowController> self(this);
    auto& center = zd::NotificationCenter::defaultCenter();
    // A null sender means every board's notifications arrive here; showServerError drops other
    // boards' errors. The tokens keep the observers registered.
    m_serverErrorObserver = center.addObserver(kZQServerErrorReceived, nullptr, [self](const zd::Notification& n) {
        if (self)
            self->showServerError(n.userInfo);
    });
    m_filterStringObserver = center.addObserver(kZQFilterStringChanged, nullptr, [self](const zd::Notification&) {
        if (self)
            self->checkFilterSearchTextfield();
    });
}

void ZVBoardWindowController::showServerError(const QVariantMap& error)
{
    const auto manager = error.constFind(QStringLiteral("manager"));
    // An error that names a manager is shown only if it is this processer's dump manager, compared
    // by address; an error naming none is shown in every board window.
    if (manager != error.constEnd()) {
        const auto p = processer();
        // Another board's error.
        if (!p || manager->value<void*>() != static_cast<void*>(&p->dumpManager()))
            return;
    }
    const qint64 cmd = error.value(QStringLiteral("cmd")).toLongLong();
    // The icon and body requests report their own failures where they were made.
    if (cmd == 19 || cmd == 20 || cmd == 21)
        return;
    const QString message = error.value(QStringLiteral("message")).toString();
    // An error without a message text shows nothing.
    if (message.isEmpty())
        return;
    // Made on the first error shown, in the tab host when there is one, else in the window.
    if (!m_errorBanner) {
        QWidget* host = overlayHost();
        m_errorBanner = new ZVErrorBannerView(host ? host : static_cast<QWidget*>(this));
    }
    attachErrorBanner();
    m_errorBanner->showMessage(message);
    layoutErrorBanner();
}

void ZVBoardWindowController::checkFilterSearchTextfield()
{
    const auto p = processer();
    if (!p)
        return;
    // A field holding "foo " and a string "foo" compare equal, so the user's trailing blank stays.
    const QString filterString = p->filterString();
    // Compared trimmed: a blank typed by the user must not be taken out from under them.
    if (searchField()->text().trimmed() != filterString.trimmed())
        searchField()->setText(filterString);
    // A filter string set without the bar (the DNS screen, say) is the bar's host pattern too:
    // with a criterion of the bar set, the lists match by the bar's pattern, not by the string.
    filterBarView()->setHostPattern(filterString);
}

bool ZVBoardWindowController::searchFieldBelongsToWindow() const
{
    // True only while the field sits in this window's own toolbar; otherwise the find action
    // neither focuses it nor is enabled.
    return m_searchField && m_toolbar && m_searchField->window() == this && m_toolbar->isAncestorOf(m_searchField);
}

void ZVBoardWindowController::performFindPanelAction(int tag)
{
    // Tags 0 and 1 focus the field; any other tag returns at once.
    if (tag != 0 && tag != 1)
        return;
    if (searchFieldBelongsToWindow())
        m_searchField->setFocus(Qt::ShortcutFocusReason);
}

bool ZVBoardWindowController::validateFindPanelAction(int tag) const
{
    // Enabled only for tag 1 and only while the field is in this window's toolbar.
    return tag == 1 && searchFieldBelongsToWindow();
}

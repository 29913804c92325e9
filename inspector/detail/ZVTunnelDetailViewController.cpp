/*
 * The inspector: a top bar, a tab bar set between two separator lines, and a content area below
 * them. setTunnelInfo shows a connection from scratch: it switches to General, refills, rebuilds
 * the content and sets which tabs are enabled. updateTunnelInfo only refreshes the icon and
 * refills the kept General view, so a live connection can be followed without rebuilding.
 * selectSegment always clears the old content first, then wraps the General view in a new scroll
 * area or calls the tab's builder. Each icon request is tagged so that only the latest answer is
 * shown.
 */
#include "inspector/detail/ZVTunnelDetailViewController.h"

#include "board/ZVFillView.h"
#include "inspector/detail/ZVTunnelDetailGeneralView.h"
#include "inspector/detail/ZVTunnelDetailTopView.h"

#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTabBarLeft = 30;
constexpr int kSeparatorInset = 20;
constexpr int kContentGap = 10;
constexpr int kContentSide = 25;
// The icon is asked for larger than it shows, for screens with more than one pixel a point.
constexpr double kIconRequestSide = 60;

} // namespace

ZVTunnelDetailViewController::ZVTunnelDetailViewController(QWidget* parent) : QWidget(parent)
{
    resize(800, 30);
    m_topView = new ZVTunnelDetailTopView(this);

    m_tabBar = new QTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("inspectorTabs"));
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    m_tabBar->setDocumentMode(true);
    // A tab's index equals its enum value; selectSegment casts the index back to the enum.
    for (int i = 0; i < kZVTunnelDetailTabCount; ++i)
        m_tabBar->addTab(ZVTunnelDetailTabs::title(ZVTunnelDetailTab(i)));
    // Any change of tab rebuilds the content.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this] { selectSegment(); });
    m_leftSeparator = ZVFillView::separator(this);
    m_rightSeparator = ZVFillView::separator(this);

    m_bottomView = new QWidget(this);
    m_bottomView->setObjectName(QStringLiteral("inspectorContent"));
    auto* pin = new QVBoxLayout(m_bottomView);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->setSpacing(0);

    // Kept for the inspector's life and refilled with every record; hosted by the General tab.
    m_generalView = new ZVTunnelDetailGeneralView(this);
    // Hidden until makeGeneralContent puts it into a scroll area.
    m_generalView->hide();

    // With a key the shared manager loads that bundle id's icon, otherwise its default image;
    // setIconLoader can replace this.
    m_iconLoader = [](const std::optional<QString>& key, const QSizeF& size,
                      ZVICONImageManager::Completion completion) {
        if (key)
            ZVICONImageManager::sharedInstance().loadICONofBundleId(*key, size, std::move(completion));
        else
            ZVICONImageManager::sharedInstance().returnDefaultImageSize(size, std::move(completion));
    };
}

ZVTunnelDetailViewController::~ZVTunnelDetailViewController()
{
    // The content goes before the controllers it may use; the General view goes with it when it
    // shows, since nothing is kept any more.
    qDeleteAll(m_bottomView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    m_activeControllers.clear();
}

void ZVTunnelDetailViewController::setIconLoader(IconLoader loader)
{
    m_iconLoader = std::move(loader);
}

int ZVTunnelDetailViewController::currentTabIndex() const
{
    return m_tabBar->currentIndex();
}

void ZVTunnelDetailViewController::setCurrentTabIndex(int index)
{
    m_tabBar->setCurrentIndex(index);
}

QList<QObject*> ZVTunnelDetailViewController::activeChildViewControllers() const
{
    QList<QObject*> list;
    for (const auto& controller : m_activeControllers)
        list << controller.get();
    return list;
}

void ZVTunnelDetailViewController::setTunnelInfo(const ZVTunnelInfoPtr& tunnel)
{
    if (!tunnel)
        return;
    {
        // Quiet so the switch doesn't rebuild content before updateTunnelInfo has stored the new
        // record; selectSegment is called below instead.
        const QSignalBlocker quiet(m_tabBar);
        m_tabBar->setCurrentIndex(int(ZVTunnelDetailTab::General));
    }
    updateTunnelInfo(tunnel);
    m_topView->showTunnel(*tunnel);
    // Built afresh even when General already showed this connection.
    selectSegment();
    // Starts at the header tabs: General and Timing are always enabled.
    for (int i = int(ZVTunnelDetailTab::RequestHeader); i < kZVTunnelDetailTabCount; ++i)
        m_tabBar->setTabEnabled(i, ZVTunnelDetailTabs::isEnabled(ZVTunnelDetailTab(i), *tunnel));
    layoutTabBar();
}

void ZVTunnelDetailViewController::updateTunnelInfo(const ZVTunnelInfoPtr& tunnel)
{
    // A null record is ignored, and the one shown stays.
    if (!tunnel)
        return;
    m_info = tunnel;
    requestIcon();
    m_generalView->setTunnelInfo(*tunnel);
}

void ZVTunnelDetailViewController::requestIcon()
{
    const std::optional<QString> iconKey = m_info->iconKey();
    const std::optional<QString> key =
        iconKey && !iconKey->isEmpty() ? iconKey : std::nullopt;
    // Example: key "x" gives "id:x"; no key gives "default". The prefix keeps a key from matching
    // the default request.
    const QString request = key ? QStringLiteral("id:") + *key : QStringLiteral("default");
    // A new icon clears the old one at once; the same icon stays while it is asked for again.
    if (request != m_iconRequest)
        m_topView->clearIcon();
    m_iconRequest = request;
    // Guarded so a completion arriving after the inspector is gone does nothing.
    QPointer<ZVTunnelDetailViewController> self(this);
    m_iconLoader(key, QSizeF(kIconRequestSide, kIconRequestSide), [self, request](const QImage& image) {
        // Only the answer to the latest request counts, whatever order answers come in.
        if (self && self->m_iconRequest == request)
            self->m_topView->setIcon(image);
    });
}

void ZVTunnelDetailViewController::clearContent()
{
    if (m_generalScroll) {
        // The General view outlives its scroll area: it is the inspector's, kept for the next time.
        QWidget* general = m_generalScroll->takeWidget();
        general->setParent(this);
        general->hide();
        m_generalScroll = nullptr;
    }
    const QList<QWidget*> children = m_bottomView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Deleting each child takes its own children with it.
    for (QWidget* child : children)
        delete child;
    // Controllers go after the views that may use them.
    m_activeControllers.clear();
}

QWidget* ZVTunnelDetailViewController::makeGeneralContent()
{
    m_generalScroll = new QScrollArea;
    m_generalScroll->setObjectName(QStringLiteral("generalScroll"));
    m_generalScroll->setFrameShape(QFrame::NoFrame);
    m_generalScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_generalScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The General view sets its own size in layoutContent; the scroll area must not.
    m_generalScroll->setWidgetResizable(false);
    // Starts at zero size; once it is in the viewport, its parent change installs the filter and
    // asks for a layout at the viewport's size.
    m_generalView->setGeometry(0, 0, 0, 0);
    m_generalScroll->setWidget(m_generalView);
    // No background of their own: the inspector's shows through.
    m_generalScroll->viewport()->setAutoFillBackground(false);
    m_generalView->setAutoFillBackground(false);
    m_generalView->show();
    return m_generalScroll;
}

void ZVTunnelDetailViewController::selectSegment()
{
    clearContent();
    // Without a record the content area stays empty.
    if (!m_info)
        return;
    const auto tab = ZVTunnelDetailTab(m_tabBar->currentIndex());
    QWidget* view = nullptr;
    if (tab == ZVTunnelDetailTab::General) {
        view = makeGeneralContent();
    } else {
        ZVTunnelDetailTabContent content = ZVTunnelDetailTabs::builder(tab)({m_idString, m_info});
        m_activeControllers = std::move(content.controllers);
        view = content.view;
    }
    // The layout moves the view into the bottom view, where the next clearContent finds it.
    if (view)
        m_bottomView->layout()->addWidget(view);
}

void ZVTunnelDetailViewController::resizeEvent(QResizeEvent*)
{
    m_topView->setGeometry(0, 0, width(), ZVTunnelDetailTopView::kHeight);
    layoutTabBar();
}

void ZVTunnelDetailViewController::layoutTabBar()
{
    const int w = width();
    const QSize tabs = m_tabBar->sizeHint();
    // The tab bar keeps its natural width when it fits. Example: w = 800 and a hint of 500 place
    // it from 30 to 530, and the right separator runs from 530 to 780.
    const int tabWidth = std::max(0, std::min(tabs.width(), w - kTabBarLeft - kSeparatorInset));
    const int top = ZVTunnelDetailTopView::kHeight;
    m_tabBar->setGeometry(kTabBarLeft, top, tabWidth, tabs.height());
    // Both separators run at half the tab bar's height, the left one from 20 to 30.
    const int lineY = top + tabs.height() / 2;
    m_leftSeparator->setGeometry(kSeparatorInset, lineY, kTabBarLeft - kSeparatorInset, 1);
    const int rightStart = kTabBarLeft + tabWidth;
    m_rightSeparator->setGeometry(rightStart, lineY, std::max(0, w - kSeparatorInset - rightStart), 1);
    // The content starts 10 below the tabs, with 25 on each side and 10 above the bottom edge.
    const int contentTop = top + tabs.height() + kContentGap;
    m_bottomView->setGeometry(kContentSide, contentTop, std::max(0, w - 2 * kContentSide),
                              std::max(0, height() - contentTop - kContentGap));
}

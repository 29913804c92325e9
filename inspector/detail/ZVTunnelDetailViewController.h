#pragma once

#include "engine/model/ZVTunnelInfo.h"
#include "engine/util/ZVICONImageManager.h"
#include "inspector/detail/ZVTunnelDetailTabs.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QTabBar;
class ZVFillView;
class ZVTunnelDetailGeneralView;
class ZVTunnelDetailTopView;

// The inspector of one captured connection, in the lower pane of the connection screen's split:
// a top bar naming the process, server and state, a tab bar (General, Timing, the request and
// response headers and bodies), and the chosen tab's content below.
//
// A newly selected connection (setTunnelInfo) is shown afresh from General. A fresher record of the
// connection shown (updateTunnelInfo) replaces the record, the icon and the General view only:
// the top bar, the enabled tabs and the content of another tab keep what the last setTunnelInfo
// built, and other tabs use the new record the next time they are built. A tab's content is built
// anew each time the tab is chosen (see ZVTunnelDetailTabs).
//
// The board id string is set by the split before the first connection is shown. Main thread only.
class ZVTunnelDetailViewController : public QWidget {
    Q_OBJECT
public:
    // Asks for a process icon: by icon key, or the default icon without one; completes on the
    // main thread.
    using IconLoader = std::function<void(const std::optional<QString>& key, const QSizeF& size,
                                          ZVICONImageManager::Completion completion)>;

    explicit ZVTunnelDetailViewController(QWidget* parent = nullptr);
    ~ZVTunnelDetailViewController() override;

    QString idString() const { return m_idString; }
    void setIdString(const QString& id) { m_idString = id; }

    // A newly selected connection: shown from the General tab.
    void setTunnelInfo(const ZVTunnelInfoPtr& tunnel);
    // The shown connection again, possibly a fresher record: the current tab stays.
    void updateTunnelInfo(const ZVTunnelInfoPtr& tunnel);

    ZVTunnelInfoPtr tunnelInfo() const { return m_info; }
    // The tab shown; 0 is General.
    int currentTabIndex() const;
    // Chooses a tab, as a click on it does.
    void setCurrentTabIndex(int index);

    // The icon requests go to the shared icon store unless a loader is set here.
    void setIconLoader(IconLoader loader);
    // The key of the icon asked for last: "id:<icon key>", or "default".
    const QString& iconRequest() const { return m_iconRequest; }

    ZVTunnelDetailTopView* topView() const { return m_topView; }
    QTabBar* segmentedControl() const { return m_tabBar; }
    QWidget* bottomView() const { return m_bottomView; }
    ZVTunnelDetailGeneralView* generalView() const { return m_generalView; }
    // The controllers the tab shown needs alive, if any.
    QList<QObject*> activeChildViewControllers() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void selectSegment();
    void clearContent();
    QWidget* makeGeneralContent();
    void requestIcon();
    void layoutTabBar();

    QString m_idString;
    ZVTunnelInfoPtr m_info;
    QString m_iconRequest;
    IconLoader m_iconLoader;

    ZVTunnelDetailTopView* m_topView = nullptr;
    QTabBar* m_tabBar = nullptr;
    ZVFillView* m_leftSeparator = nullptr;
    ZVFillView* m_rightSeparator = nullptr;
    QWidget* m_bottomView = nullptr;
    ZVTunnelDetailGeneralView* m_generalView = nullptr;
    QScrollArea* m_generalScroll = nullptr;
    std::vector<std::unique_ptr<QObject>> m_activeControllers;
};

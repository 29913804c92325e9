#pragma once

#include "board/ZVBaseToolViewController.h"
#include "inspector/list/ZVBaseTunnelListDelegate.h"

#include <QString>
#include <QWidget>

class QSplitter;
class ZVBaseTunnelListViewController;
class ZVTunnelDetailViewController;

// The right-hand side of the Active and Recent screens: the connection list with its tool strip
// above the inspector of the selected connection. The list asks it to open, refresh and collapse
// the inspector, as does the strip's "Close Details".
//
// The inspector starts collapsed and keeps its height when the window resizes (the list takes
// the difference). It opens at the user's last dragged height, else at 42 % of the split, always
// leaving the list its minimum and never below its own. Only a drag of the divider by the user
// changes the stored height; resizes and the split's own moves never do.
//
// Subclasses supply their own list and strip through the two make...() hooks; the three children
// are made once, with the split's board id string, and live as long as the split.
class ZVBaseTunnelViewController : public QWidget,
                                   public ZVBaseTunnelListDelegate,
                                   public ZVBaseToolDelegate {
    Q_OBJECT
public:
    static constexpr int kListMinimum = 134;
    static constexpr int kDetailMinimum = 220;
    static constexpr int kToolHeight = 34;

    explicit ZVBaseTunnelViewController(QWidget* parent = nullptr);
    ~ZVBaseTunnelViewController() override;

    QString idString() const { return m_idString; }
    // Set before the view is built; the children take it when they are made.
    void setIdString(const QString& id) { m_idString = id; }

    // Builds the split and its panes once; the accessors below call it.
    void loadViewIfNeeded();

    ZVBaseTunnelListViewController* listViewController();
    ZVBaseToolViewController* toolViewController();
    ZVTunnelDetailViewController* detailViewController();
    QSplitter* splitView();
    bool isDetailCollapsed() const;

    static QString viewControllerId();
    // The user default with the inspector height last dragged to (points, shared by every screen).
    static QString detailHeightKey();
    // The inspector's opening height for a split of `available` points (its height less the
    // divider) and a stored height (0 or less: none stored).
    static int preferredDetailHeight(int available, double stored);
    int preferredDetailHeight() const;

    // --- ZVBaseTunnelListDelegate ---
    void openDetailFor(const ZVTunnelInfoPtr& tunnel) override;
    void updateDetailFor(const ZVTunnelInfoPtr& tunnel) override;
    void collapseDetail() override;

protected:
    virtual ZVBaseTunnelListViewController* makeListViewController();
    virtual ZVBaseToolViewController* makeToolViewController();

private:
    void expandDetail();
    void applyDetailHeight(int height);
    // After the user has dragged the divider.
    void splitViewDidResizeSubviews();

    QString m_idString;
    QSplitter* m_splitView = nullptr;
    QWidget* m_topPane = nullptr;
    ZVBaseTunnelListViewController* m_list = nullptr;
    ZVBaseToolViewController* m_tool = nullptr;
    ZVTunnelDetailViewController* m_detail = nullptr;
    bool m_settingDetailHeight = false;
};

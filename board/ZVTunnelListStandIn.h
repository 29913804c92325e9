#pragma once

#include "board/ZVBoardScreen.h"

class ZVBaseSectionViewController;

// What the Active and Recent tabs show until their connection lists are part of the program:
// the screen's process sidebar at the left, below the filter strip, and an empty list area. A
// pick in the sidebar is stored as the processer's client key of the screen and announced, as
// the screen will do.
class ZVTunnelListStandIn : public ZVStandInScreen {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 200;

    explicit ZVTunnelListStandIn(ZVBoardScreenKind kind, QWidget* parent = nullptr);

    // Makes the sidebar for the board on the first id string.
    void setIdString(const QString& idString) override;
    ZVBaseSectionViewController* sidebar() const { return m_sidebar; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void clientPicked(const QString& key);
    void layoutSidebar();

    ZVBaseSectionViewController* m_sidebar = nullptr;
};

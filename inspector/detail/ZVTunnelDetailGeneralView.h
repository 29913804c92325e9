#pragma once

#include "engine/model/ZVTunnelInfo.h"
#include "inspector/detail/ZVTunnelDetailGeneralContent.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class ZVLabel;
class ZVSectionView;

// The content of the inspector's General tab: ten sections summarising one connection in a grid of
// one to four columns, and under them the rules that fired on it. One per inspector, refilled in
// place with every record, so it follows a live connection while it shows.
//
// Placed directly in a scroll area's viewport it takes the viewport's width and at least its
// height, and lays the grid out again for a narrower width when its own growth brings in a
// vertical scroll bar, at most twice per layout. Elsewhere it lays out at its own size. Layouts
// are coalesced: any number of refills in one event-loop pass cost one layout. Main thread only.
class ZVTunnelDetailGeneralView : public QWidget {
    Q_OBJECT
public:
    explicit ZVTunnelDetailGeneralView(QWidget* parent = nullptr);

    void setTunnelInfo(const ZVTunnelInfo& tunnel);

    // Lays the content out now (a pending layout is then dropped).
    void layoutContent();

    const QList<ZVSectionView*>& sectionViews() const { return m_sections; }
    ZVLabel* hitsTitleLabel() const { return m_hitsTitle; }
    QLabel* hitsLabel() const { return m_hits; }
    // The grid of the last layout, and how many passes it took (1 or 2).
    const ZVGeneralGrid& lastGrid() const { return m_grid; }
    int lastLayoutPasses() const { return m_passes; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setNeedsLayout();
    // The measured heights of the hit heading and list at this width; absent while hidden.
    std::optional<std::pair<double, double>> hitHeights(int hitWidth) const;
    QWidget* clipView() const;
    void placeContent();

    QList<ZVSectionView*> m_sections;
    ZVLabel* m_hitsTitle = nullptr;
    QLabel* m_hits = nullptr;
    QPointer<QWidget> m_watchedClip;
    ZVGeneralGrid m_grid;
    int m_passes = 0;
    bool m_layoutPending = false;
    bool m_inLayout = false;
};

#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QStackedLayout;
class ZVSegmentedControl;

// The small switcher inside the inspector's header tabs: a segmented control at the top left and,
// 8 px below it, a content area showing one of the given views (one title per view), the first
// at the start. The container owns the views. Main thread only.
class ZVTunnelDetailSegmentContainerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentGap = 8;

    ZVTunnelDetailSegmentContainerView(const QStringList& titles, const QList<QWidget*>& views,
                                       QWidget* parent = nullptr);

    ZVSegmentedControl* segmentedControl() const { return m_control; }
    QWidget* contentView() const { return m_contentView; }
    const QList<QWidget*>& contentViews() const { return m_views; }

    // Shows the view at `index` and hides the others, as a click on its segment does.
    void selectSegment(int index);

private:
    ZVSegmentedControl* m_control = nullptr;
    QWidget* m_contentView = nullptr;
    QStackedLayout* m_stack = nullptr;
    QList<QWidget*> m_views;
};

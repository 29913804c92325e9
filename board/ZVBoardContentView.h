#pragma once

#include <QWidget>

class ZVFillView;

// The board window's content: the host of the tab on show above the traffic bar, with a
// one-pixel separator along the bar's top edge. The tab host ends a collapsed bar's height above
// the bottom, so a taller bar covers the tab's lower part instead of shrinking it.
class ZVBoardContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedBarHeight = 44;

    explicit ZVBoardContentView(QWidget* parent = nullptr);

    QWidget* tabHostView() const { return m_tabHost; }
    QWidget* trafficBarView() const { return m_trafficBar; }
    ZVFillView* separatorView() const { return m_separator; }

    int trafficBarHeight() const { return m_trafficBarHeight; }
    void setTrafficBarHeight(int height);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    QWidget* m_tabHost = nullptr;
    QWidget* m_trafficBar = nullptr;
    ZVFillView* m_separator = nullptr;
    int m_trafficBarHeight = kCollapsedBarHeight;
};

/*
 * Lays out the board content's tab host, traffic bar and one-pixel separator again on
 * construction, on each resize and on every change of the bar height.
 */
#include "board/ZVBoardContentView.h"

#include "board/ZVFillView.h"

ZVBoardContentView::ZVBoardContentView(QWidget* parent) : QWidget(parent)
{
    m_tabHost = new QWidget(this);
    // Created after the tab host so that it lies above it.
    m_trafficBar = new QWidget(this);
    m_trafficBar->setAutoFillBackground(true);
    m_trafficBar->setBackgroundRole(QPalette::Window);
    m_separator = ZVFillView::separator(this);
    layoutChildren();
}

void ZVBoardContentView::setTrafficBarHeight(int height)
{
    // A negative height is clamped to 0, which leaves the bar with no height at the window's
    // bottom edge.
    m_trafficBarHeight = qMax(0, height);
    layoutChildren();
}

void ZVBoardContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ZVBoardContentView::layoutChildren()
{
    const int w = width();
    const int h = height();
    m_tabHost->setGeometry(0, 0, w, qMax(0, h - kCollapsedBarHeight));
    // With a height of 600 and a bar of 200, the bar starts at 400 and covers the lower 156 pixels
    // of the tab host, which still ends at 556.
    const int barTop = h - m_trafficBarHeight;
    m_trafficBar->setGeometry(0, barTop, w, m_trafficBarHeight);
    m_separator->setGeometry(0, barTop, w, 1);
    m_separator->raise();
}

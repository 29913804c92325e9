/*
 * Stacks the given views in a QStackedLayout under a segmented control. Both a click, through the
 * segmentSelected signal, and a direct call go through selectSegment, which keeps the control's
 * highlighted segment and the stack's page in step. The stack shows the first view it was given
 * until a segment is chosen.
 */
#include "inspector/detail/ZVTunnelDetailSegmentContainerView.h"

#include "inspector/detail/ZVSegmentedControl.h"

#include <QStackedLayout>
#include <QVBoxLayout>

ZVTunnelDetailSegmentContainerView::ZVTunnelDetailSegmentContainerView(const QStringList& titles,
                                                                       const QList<QWidget*>& views,
                                                                       QWidget* parent)
    : QWidget(parent), m_views(views)
{
    m_control = new ZVSegmentedControl(titles, this);
    m_contentView = new QWidget(this);
    m_stack = new QStackedLayout(m_contentView);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // addWidget moves each view into m_contentView.
    for (QWidget* view : views)
        m_stack->addWidget(view);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kContentGap);
    layout->addWidget(m_control, 0, Qt::AlignLeft | Qt::AlignTop);
    // Stretch 1: the content area takes all the height the control leaves.
    layout->addWidget(m_contentView, 1);
    connect(m_control, &ZVSegmentedControl::segmentSelected, this,
            &ZVTunnelDetailSegmentContainerView::selectSegment);
}

void ZVTunnelDetailSegmentContainerView::selectSegment(int index)
{
    // Indices outside the view list are ignored; the number of titles is not checked against it.
    if (index < 0 || index >= m_views.size())
        return;
    m_control->setSelectedIndex(index);
    m_stack->setCurrentIndex(index);
}

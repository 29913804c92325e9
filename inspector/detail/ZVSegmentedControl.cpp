/*
 * Builds one checkable tool button per title in an exclusive QButtonGroup, using each button's
 * position as its group id. This lets selectedIndex, setSelectedIndex and segment address segments
 * by index. equalWidths gives every button the widest button's size hint as a fixed width, and
 * runs again after a font change. User clicks reach segmentSelected through the group's idClicked,
 * which a programmatic setChecked does not emit.
 */
#include "inspector/detail/ZVSegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>

ZVSegmentedControl::ZVSegmentedControl(const QStringList& titles, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    // With no titles there are no buttons, and selectedIndex returns -1.
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(titles.at(i));
        button->setCheckable(true);
        button->setChecked(i == 0);
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    equalWidths();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_group, &QButtonGroup::idClicked, this, &ZVSegmentedControl::segmentSelected);
}

void ZVSegmentedControl::equalWidths()
{
    int widest = 0;
    for (QAbstractButton* button : m_group->buttons()) {
        // Earlier fixed widths are lifted first so that each button is measured and sized afresh.
        button->setMinimumWidth(0);
        button->setMaximumWidth(QWIDGETSIZE_MAX);
        widest = std::max(widest, button->sizeHint().width());
    }
    for (QAbstractButton* button : m_group->buttons())
        button->setFixedWidth(widest);
}

int ZVSegmentedControl::count() const
{
    return int(m_group->buttons().size());
}

int ZVSegmentedControl::selectedIndex() const
{
    // Returns -1 when no button is checked. Otherwise the first button's initial check plus
    // exclusivity keep exactly one id.
    return m_group->checkedId();
}

void ZVSegmentedControl::setSelectedIndex(int index)
{
    // An index with no button (out of range) is ignored.
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}

QAbstractButton* ZVSegmentedControl::segment(int index) const
{
    return m_group->button(index);
}

void ZVSegmentedControl::setSegmentFont(const QFont& font)
{
    for (QAbstractButton* button : m_group->buttons())
        button->setFont(font);
    // A new font changes the size hints, so the widths are equalized again.
    equalWidths();
}

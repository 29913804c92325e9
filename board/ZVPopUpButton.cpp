/*
 * Builds a tool button whose instant menu holds one checkable action per title in an exclusive
 * group, each tagged with its index. A menu pick goes through selectItemAtIndex, which updates the
 * shown title and emits selectionChanged. showItemAtIndex does the same update silently.
 */
#include "board/ZVPopUpButton.h"

#include <QActionGroup>
#include <QMenu>

ZVPopUpButton::ZVPopUpButton(const QStringList& titles, QWidget* parent) : QToolButton(parent), m_titles(titles)
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(this);
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        QAction* item = menu->addAction(titles.at(i));
        item->setCheckable(true);
        // The triggered handler reads this index back to know which item was picked.
        item->setData(i);
        group->addAction(item);
    }
    connect(menu, &QMenu::triggered, this, [this](QAction* item) { selectItemAtIndex(item->data().toInt()); });
    setMenu(menu);
    // Item 0 starts chosen without a signal.
    showItemAtIndex(0);
}

void ZVPopUpButton::selectItemAtIndex(int index)
{
    if (index < 0 || index >= m_titles.size())
        return;
    showItemAtIndex(index);
    emit selectionChanged(index);
}

void ZVPopUpButton::showItemAtIndex(int index)
{
    if (index < 0 || index >= m_titles.size())
        return;
    m_selected = index;
    // Actions were added in title order, so index i is the i-th action; the exclusive group
    // unchecks the others.
    menu()->actions().at(index)->setChecked(true);
    setText(m_titles.at(index));
}

/*
 * Builds a pop-up chooser from a QToolButton, a QMenu of checkable actions and an exclusive
 * QActionGroup that holds the one checked item. Each action keeps its tag as data and its
 * unescaped title as a property, because its text has ampersands doubled. Queries read the group's
 * checked action and map it to an index through the menu's order. Every change ends in
 * showSelection(), which copies the checked action's text onto the button.
 */
#include "shell/ZQPopUpButton.h"

#include <QActionGroup>
#include <QMenu>

ZQPopUpButton::ZQPopUpButton(QWidget* parent)
    : QToolButton(parent), m_menu(new QMenu(this)), m_group(new QActionGroup(this))
{
    m_group->setExclusive(true);
    setMenu(m_menu);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The group's triggered signal follows a user's click, while setChecked from code only
    // toggles, so selections made in code emit no activated.
    connect(m_group, &QActionGroup::triggered, this, [this] {
        showSelection();
        emit activated();
    });
}

void ZQPopUpButton::addItem(const QString& title, qint64 tag)
{
    // Titles may come from a device or a profile name: "&" is shown, not taken as a shortcut.
    QString shown = title;
    // A title "R&D" is shown as "R&&D", which the menu displays with one ampersand; the original
    // is kept in zqTitle for lookups.
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    QAction* action = m_menu->addAction(shown);
    action->setCheckable(true);
    action->setData(tag);
    action->setProperty("zqTitle", title);
    m_group->addAction(action);
    // A newly added item is unchecked, so the button text stays as it was.
    showSelection();
}

void ZQPopUpButton::removeAllItems()
{
    // The menu owns its items and deletes them when cleared.
    for (QAction* action : m_menu->actions())
        m_group->removeAction(action);
    m_menu->clear();
    showSelection();
}

int ZQPopUpButton::numberOfItems() const
{
    return int(m_menu->actions().size());
}

QString ZQPopUpButton::itemTitle(int index) const
{
    const QList<QAction*> actions = m_menu->actions();
    return index >= 0 && index < actions.size() ? actions[index]->property("zqTitle").toString() : QString();
}

int ZQPopUpButton::indexOfSelectedItem() const
{
    QAction* checked = m_group->checkedAction();
    // The menu's order is the index order, matching itemTitle() and selectItemAtIndex().
    return checked ? int(m_menu->actions().indexOf(checked)) : -1;
}

void ZQPopUpButton::selectItemAtIndex(int index)
{
    const QList<QAction*> actions = m_menu->actions();
    if (index >= 0 && index < actions.size()) {
        // In an exclusive group, checking this item unchecks the previous one.
        actions[index]->setChecked(true);
    } else if (QAction* checked = m_group->checkedAction()) {
        // An exclusive group keeps one action checked; leaving it for a moment clears it.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    showSelection();
}

bool ZQPopUpButton::selectItemWithTitle(const QString& title)
{
    // Compares the unescaped titles, so "A&B" finds the item added as "A&B".
    for (int i = 0; i < numberOfItems(); ++i) {
        if (itemTitle(i) == title) {
            selectItemAtIndex(i);
            return true;
        }
    }
    return false;
}

qint64 ZQPopUpButton::selectedTag() const
{
    QAction* checked = m_group->checkedAction();
    return checked ? checked->data().toLongLong() : -1;
}

QString ZQPopUpButton::titleOfSelectedItem() const
{
    QAction* checked = m_group->checkedAction();
    return checked ? checked->property("zqTitle").toString() : QString();
}

void ZQPopUpButton::showSelection()
{
    QAction* checked = m_group->checkedAction();
    // The escaped text is used, since the button reads "&" the same way the menu does.
    setText(checked ? checked->text() : QString());
}

#pragma once

#include <QStringList>
#include <QToolButton>

// A pop-up button: it shows the chosen item, and its menu offers the items, one chosen at a time;
// the first is chosen at first. Main thread only.
class ZVPopUpButton : public QToolButton {
    Q_OBJECT
public:
    ZVPopUpButton(const QStringList& titles, QWidget* parent = nullptr);

    int indexOfSelectedItem() const { return m_selected; }
    QString titleOfSelectedItem() const { return m_titles.value(m_selected); }
    // Chooses an item as the user does, reporting the change; an index out of range does nothing.
    void selectItemAtIndex(int index);
    // Shows an item as chosen without reporting it, for a state set by its owner; an index out of
    // range does nothing.
    void showItemAtIndex(int index);

signals:
    void selectionChanged(int index);

private:
    QStringList m_titles;
    int m_selected = 0;
};

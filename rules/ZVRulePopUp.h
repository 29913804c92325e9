#pragma once

#include <QStringList>
#include <QToolButton>

class QActionGroup;

// The pop-up buttons of the add dialogs: a button showing the chosen item, whose menu offers the
// items, one chosen at a time; the first is chosen at first. Main thread only.
class ZVRulePopUp : public QToolButton {
    Q_OBJECT
public:
    ZVRulePopUp(const QStringList& titles, QWidget* parent = nullptr);

    int indexOfSelectedItem() const { return m_selected; }
    QString titleOfSelectedItem() const { return m_titles.value(m_selected); }
    // Chooses an item as the user does, reporting the change; an index out of range does nothing.
    void selectItemAtIndex(int index);

signals:
    void selectionChanged(int index);

private:
    QStringList m_titles;
    int m_selected = 0;
};

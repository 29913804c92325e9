#pragma once

#include <QToolButton>

class QActionGroup;
class QMenu;

// A pop-up button: a button showing the chosen item's title that opens a menu of all items, one
// of them checked. Every item carries a tag. A user's choice emits `activated`; choices made in
// code do not.
class ZQPopUpButton : public QToolButton {
    Q_OBJECT
public:
    explicit ZQPopUpButton(QWidget* parent = nullptr);

    void addItem(const QString& title, qint64 tag);
    void removeAllItems();
    int numberOfItems() const;
    QString itemTitle(int index) const;
    // -1 when nothing is chosen.
    int indexOfSelectedItem() const;
    void selectItemAtIndex(int index);
    // Selects the first item of that title; whether there was one.
    bool selectItemWithTitle(const QString& title);
    // The chosen item's tag, -1 when nothing is chosen.
    qint64 selectedTag() const;
    // The chosen item's title, empty when nothing is chosen.
    QString titleOfSelectedItem() const;

signals:
    void activated();

private:
    void showSelection();

    QMenu* m_menu = nullptr;
    QActionGroup* m_group = nullptr;
};

#pragma once

#include <QLineEdit>

class QAction;

// A one-line search field with a clear button. Clearing with the button counts as the user's
// edit: textEdited is emitted with the empty text, as for a typed change. Text set by the program
// is no edit.
class ZVSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit ZVSearchField(QWidget* parent = nullptr);

    // Widths the field asks for in a layout; 0 keeps the line edit's own.
    void setPreferredWidth(int width) { m_preferredWidth = width; updateGeometry(); }
    void setLeastWidth(int width) { m_leastWidth = width; updateGeometry(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAction* clearAction() const { return m_clearAction; }

private:
    QAction* m_clearAction = nullptr;
    int m_preferredWidth = 0;
    int m_leastWidth = 0;
};

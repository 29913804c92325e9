#pragma once

#include "engine/rules/ZVRuleLine.h"

#include <QDialog>

#include <functional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QPushButton;

// The add dialogs of the rule panels share one frame: a window-modal sheet of the panel whose
// content the panel lays out, with "Add" (Return) at the bottom right and "Cancel" (Escape) 10 px
// to its left. "Add" runs the panel's add action, which decides whether the sheet closes;
// "Cancel" and Escape close it. Why "Add" was refused shows in a line under the content, so that
// the user learns it without a system beep. Main thread only.
class ZVRuleSheet : public QDialog {
    Q_OBJECT
public:
    explicit ZVRuleSheet(QWidget* panel);

    // Where the panel puts its title, fields and notes, top down.
    QBoxLayout* contentLayout() const { return m_content; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* cancelButton() const { return m_cancel; }
    void setAddAction(std::function<void()> action) { m_addAction = std::move(action); }
    // The reason line: hidden until a refusal; a fixed-size sheet grows to make room for it.
    QLabel* faultLabel() const { return m_fault; }
    void showFault(const QString& text);
    // A builder refused `field`: the alert sounds, the focus goes to the field (the child named
    // after it) and the reason, naming the field by its accessible name, shows.
    void refuse(const QString& field, ZVRuleProblem problem);

private:
    QBoxLayout* m_content = nullptr;
    QLabel* m_fault = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_cancel = nullptr;
    std::function<void()> m_addAction;
};

// A board text of the rule editors: the localized text of `key`, `english` without one.
QString ZVRuleText(const char* key, const char* english);

// The labels of the add dialogs; each is new, plain text and not editable.
QLabel* ZVRuleDialogTitleLabel(const QString& text); // bold, 14 px
QLabel* ZVRuleDialogFieldLabel(const QString& text); // 11 px
// Wrapping, 11 px, in the secondary label colour, selectable.
QLabel* ZVRuleDialogNoteLabel(const QString& text);

// A text field of an add dialog, named after the rule field it holds: the panel reads it, and puts
// the focus in the field at fault, by that name. Its accessible name is its label's text. It holds
// one character more than a rule field takes, so that a pasted text it cuts is refused, not sent.
QLineEdit* ZVRuleDialogTextField(QWidget* sheet, const QString& name, const QString& placeholder,
                                 const QString& accessibleName);
// A field label with its control 4 px below it.
QVBoxLayout* ZVRuleDialogLabelled(QLabel* label, QWidget* control);

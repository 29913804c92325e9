/*
 * Builds the shared frame of the rule panels' add dialogs and the small widgets the panels fill it
 * with. ZVRuleSheet stacks a content column that the panel fills, a hidden fault line, and a
 * right-aligned Cancel/Add row. Add only calls the action the panel set, so the sheet stays open
 * unless that action closes it. refuse focuses the named child and passes the problem text to
 * showFault, which grows a fixed-height sheet once, when the line first appears. The free
 * functions return new, unparented labels, fields and label-over-control columns that the panel
 * places in the content layout.
 */
#include "rules/ZVRuleDialog.h"

#include "board/ZVAlertSound.h"
#include "board/ZVTrafficPanelView.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/rules/ZVRuleProblemText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Every dialog label is built here, so its text is never read as rich text and its size is set in
// pixels rather than points.
QLabel* plainLabel(const QString& text, int pixelSize, bool bold)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

ZVRuleSheet::ZVRuleSheet(QWidget* panel) : QDialog(panel)
{
    setWindowModality(Qt::WindowModal);
    // The sheet frees itself once closed, so no pointer to it may be kept past its closing.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 15);
    outer->setSpacing(0);
    // Made without a parent; addLayout below puts it under the outer layout.
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    outer->addLayout(m_content);
    m_fault = new QLabel(this);
    m_fault->setObjectName(QStringLiteral("faultLabel"));
    m_fault->setTextFormat(Qt::PlainText);
    m_fault->setWordWrap(true);
    // The two 8 px spacings around the line stay in the layout even while it is hidden.
    m_fault->hide();
    outer->addSpacing(8);
    outer->addWidget(m_fault);
    outer->addSpacing(8);

    m_cancel = new QPushButton(ZVLocalization::stringForKey(QStringLiteral("board.cancel"), QStringLiteral("Cancel")), this);
    m_add = new QPushButton(ZVLocalization::stringForKey(QStringLiteral("board.add"), QStringLiteral("Add")), this);
    // Return presses "Add"; Escape rejects the dialog, as "Cancel" does.
    m_add->setDefault(true);
    m_add->setAutoDefault(true);
    // With autoDefault off, moving the focus to Cancel does not take Return away from Add.
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    outer->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // With no action set, Add does nothing and the sheet stays open.
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_addAction)
            m_addAction();
    });
}

void ZVRuleSheet::showFault(const QString& text)
{
    // Read before the text changes because only the first showing grows the sheet; later refusals
    // only replace the text.
    const bool wasHidden = m_fault->isHidden();
    m_fault->setText(text);
    m_fault->setAccessibleName(text);
    if (!wasHidden)
        return;
    m_fault->show();
    // Equal minimum and maximum heights mean a fixed height, which would otherwise clip the new
    // line; a resizable sheet is left to its layout.
    if (minimumHeight() == maximumHeight()) {
        // Before the layout has run, the width is estimated as the dialog width less the 20 px
        // left and right margins; for example, a 520 px sheet wraps the text at 480 px.
        const int width = m_content->contentsRect().width() > 0 ? m_content->contentsRect().width() : this->width() - 40;
        // Only the wrapped text's height is added, because the spacings around it are already part
        // of the height.
        setFixedHeight(height() + m_fault->heightForWidth(width));
    }
}

void ZVRuleSheet::refuse(const QString& field, ZVRuleProblem problem)
{
    ZVAlertSound::play();
    // findChild searches all descendants by object name; with no match the focus stays where it is
    // and the raw field name is used in the message.
    QWidget* atFault = findChild<QWidget*>(field);
    if (atFault)
        atFault->setFocus(Qt::OtherFocusReason);
    showFault(ZVRuleProblemText(problem, atFault && !atFault->accessibleName().isEmpty() ? atFault->accessibleName()
                                                                                         : field));
}

QString ZVRuleText(const char* key, const char* english)
{
    return ZVLocalization::text(key, english);
}

QLabel* ZVRuleDialogTitleLabel(const QString& text)
{
    return plainLabel(text, 14, true);
}

QLabel* ZVRuleDialogFieldLabel(const QString& text)
{
    return plainLabel(text, 11, false);
}

// The note can be selected with the mouse, but Tab skips it.
QLabel* ZVRuleDialogNoteLabel(const QString& text)
{
    QLabel* label = plainLabel(text, 11, false);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFocusPolicy(Qt::NoFocus);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ZVTrafficPanelView::labelColor(palette, 2));
    label->setPalette(palette);
    return label;
}

QLineEdit* ZVRuleDialogTextField(QWidget* sheet, const QString& name, const QString& placeholder,
                                 const QString& accessibleName)
{
    auto* field = new QLineEdit(sheet);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    field->setMaxLength(ZVRuleLine::kFieldCapacity);
    return field;
}

QVBoxLayout* ZVRuleDialogLabelled(QLabel* label, QWidget* control)
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Setting the buddy makes the label's mnemonic move the focus to the control.
    label->setBuddy(control);
    column->addWidget(label);
    column->addWidget(control);
    return column;
}

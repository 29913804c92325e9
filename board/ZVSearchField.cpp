/*
 * Line edit with a trailing clear action that is visible only while the field holds text.
 * Triggering it clears the field and emits textEdited with an empty string, so listeners to user
 * edits see the clearing. The size hints replace only the width, and only when a positive width
 * was set.
 */
#include "board/ZVSearchField.h"

#include "engine/localization/ZVLocalization.h"

#include <QAction>
#include <QStyle>

ZVSearchField::ZVSearchField(QWidget* parent) : QLineEdit(parent)
{
    m_clearAction = addAction(style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
    m_clearAction->setObjectName(QStringLiteral("ZVSearchFieldClear"));
    m_clearAction->setText(ZVLocalization::stringForKey(QStringLiteral("board.clear"), QStringLiteral("Clear")));
    m_clearAction->setVisible(false);
    // textChanged also fires for text set by the program, so the button's visibility follows every
    // change.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { m_clearAction->setVisible(!text.isEmpty()); });
    connect(m_clearAction, &QAction::triggered, this, [this] {
        // An empty field has nothing to clear, so no edit is reported.
        if (text().isEmpty())
            return;
        clear();
        // clear() emits textChanged but not textEdited, hence the explicit signal.
        emit textEdited(QString());
    });
}

QSize ZVSearchField::sizeHint() const
{
    QSize size = QLineEdit::sizeHint();
    if (m_preferredWidth > 0)
        size.setWidth(m_preferredWidth);
    return size;
}

QSize ZVSearchField::minimumSizeHint() const
{
    QSize size = QLineEdit::minimumSizeHint();
    if (m_leastWidth > 0)
        size.setWidth(m_leastWidth);
    return size;
}

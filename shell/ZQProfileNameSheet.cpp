/*
 * Builds the name sheet in a fixed order: a bold prompt, the informative text (hidden when empty),
 * the preselected name field, and Close then Save at the right. Save reads the field, closes the
 * sheet with accept() and then emits saveRequested, so receivers get the name from the signal
 * rather than from the closing sheet.
 */
#include "shell/ZQProfileNameSheet.h"

#include "shell/ZQText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ZQProfileNameSheet::ZQProfileNameSheet(const QString& informativeText, const QString& initialName, QWidget* parent)
    : QDialog(parent), m_informative(informativeText)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ZQLocalized("Save"));

    auto* message = new QLabel(ZQLocalized("Please input name of the profile:"), this);
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* informative = new QLabel(informativeText, this);
    // Plain text, so an error message passed in is never interpreted as rich text.
    informative->setTextFormat(Qt::PlainText);
    informative->setWordWrap(true);
    informative->setVisible(!informativeText.isEmpty());

    m_field = new QLineEdit(initialName, this);
    m_field->setFixedSize(200, 24);
    m_field->setAccessibleName(ZQLocalized("Profile name"));

    m_save = new QPushButton(ZQLocalized("Save"), this);
    m_save->setDefault(true);
    m_close = new QPushButton(ZQLocalized("Close"), this);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The name is read before accept(), which closes the sheet and, through WA_DeleteOnClose,
        // schedules its deletion.
        const QString name = m_field->text();
        accept();
        emit saveRequested(name);
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_save);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(informative);
    layout->addWidget(m_field);
    layout->addLayout(buttons);
    // Selecting the initial name lets typing replace it at once.
    m_field->selectAll();
}

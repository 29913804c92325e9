/*
 * Builds a window-modal dialog with a bold plain-text label, an indeterminate progress bar and one
 * default button. The button's handler ends the sheet through dismiss() and then emits
 * closeChosen. Because reject() is overridden to do nothing, dismiss() is the only path shown that
 * ends and frees the sheet.
 */
#include "board/ZVConnectingSheet.h"

#include "engine/localization/ZVLocalization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ZVConnectingSheet::ZVConnectingSheet(QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setModal(true);
    m_label = new QLabel(ZVLocalization::stringForKey(QStringLiteral("board.connecting"),
                                                      QStringLiteral("Connecting...")),
                         this);
    // Plain text, so that a localized string is never read as rich text.
    m_label->setTextFormat(Qt::PlainText);
    QFont bold = m_label->font();
    bold.setBold(true);
    m_label->setFont(bold);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0); // indeterminate: runs on its own
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(200, 24);
    m_progress->setAccessibleName(m_label->text());

    auto* buttons = new QDialogButtonBox(this);
    m_close = buttons->addButton(ZVLocalization::stringForKey(QStringLiteral("board.close"),
                                                              QStringLiteral("Close")),
                                 QDialogButtonBox::ActionRole);
    m_close->setDefault(true);
    // dismiss() runs first. Deletion is only queued, so the object still exists when closeChosen
    // is emitted right after.
    connect(m_close, &QPushButton::clicked, this, [this] {
        dismiss();
        emit closeChosen();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_progress, 0, Qt::AlignLeft);
    layout->addWidget(buttons);
}

QString ZVConnectingSheet::text() const
{
    return m_label->text();
}

void ZVConnectingSheet::dismiss()
{
    // Calling QDialog::done directly bypasses the empty reject() override. deleteLater frees the
    // sheet once control returns to the event loop, so holders of a pointer to it must drop that
    // pointer after dismissing.
    QDialog::done(QDialog::Rejected);
    deleteLater();
}

void ZVConnectingSheet::reject()
{
    // Escape and the title bar's close leave the sheet up: only "Close" ends the attempt.
}

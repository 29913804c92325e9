/*
 * Adds a dialog's two header labels, a bold title and a word-wrapped detail below it. Both are
 * plain text, so markup in a host name shows literally.
 */
#include "inspector/menu/ZVSheetText.h"

#include <QBoxLayout>
#include <QLabel>

void zv_addSheetMessage(QWidget* sheet, QBoxLayout* layout, const QString& message, const QString& informative)
{
    auto* title = new QLabel(message, sheet);
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* detail = new QLabel(informative, sheet);
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(detail);
}

#pragma once

#include <QString>

class QBoxLayout;
class QWidget;

// The top of the connection table's small sheets, as an alert shows it: the message in bold and
// the informative text below it, both plain text. Adds them to `layout`, owned by `sheet`.
void zv_addSheetMessage(QWidget* sheet, QBoxLayout* layout, const QString& message, const QString& informative);

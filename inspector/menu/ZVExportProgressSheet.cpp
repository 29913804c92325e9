/*
 * Builds the export progress dialog and maps a fraction onto a bar of kSteps integer steps, so
 * progress() reads back the value rounded to a thousandth.
 */
#include "inspector/menu/ZVExportProgressSheet.h"

#include "inspector/menu/ZVSheetText.h"

#include <QDialogButtonBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Bar resolution: a fraction is kept to the nearest 1/1000.
constexpr int kSteps = 1000;

} // namespace

ZVExportProgressSheet::ZVExportProgressSheet(QWidget* parent, const QString& message, const QString& informative,
                                             const QString& cancelTitle)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("exportProgressSheet"));
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself when closed, so holders keep it only through QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(message);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("exportProgress"));
    m_bar->setAccessibleName(message);
    m_bar->setRange(0, kSteps);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(240, 20);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(cancelTitle, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("exportCancelButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    zv_addSheetMessage(this, layout, message, informative);
    layout->addWidget(m_bar);
    layout->addWidget(buttons);
}

void ZVExportProgressSheet::setProgress(double fraction)
{
    // The fraction is clamped first, so 1.5 shows as full. For example, 0.12345 gives
    // lround(123.45) = 123, which progress() reads back as 0.123.
    m_bar->setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * kSteps)));
}

double ZVExportProgressSheet::progress() const
{
    return double(m_bar->value()) / kSteps;
}

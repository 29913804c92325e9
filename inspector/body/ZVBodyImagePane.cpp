/*
 * Shows one image in a scroll area through a QLabel. setImage keeps the original and shows it
 * unscaled, fitImage draws a smoothly scaled copy of the kept original, and actualSizeImage puts
 * back the original pixels at their own size so the area scrolls.
 */
#include "inspector/body/ZVBodyImagePane.h"

#include <QLabel>
#include <QPixmap>

ZVBodyImagePane::ZVBodyImagePane(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("bodyImage"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setAutoFillBackground(false);
    setWidget(m_label);
}

void ZVBodyImagePane::setImage(const QImage& image)
{
    m_image = image;
    m_label->setPixmap(QPixmap::fromImage(image));
}

void ZVBodyImagePane::fitImage()
{
    if (m_image.isNull())
        return;
    // Before layout the viewport can be empty, so the pane's own size is measured instead.
    const QSize area = viewport()->size().isEmpty() ? size() : viewport()->size();
    const QSize scaled = m_image.size().scaled(area, Qt::KeepAspectRatio);
    if (scaled.isEmpty())
        return;
    m_label->setPixmap(QPixmap::fromImage(m_image.scaled(scaled, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // The label fills the whole area, and its centred alignment places the smaller picture in the
    // middle.
    m_label->setFixedSize(area);
}

void ZVBodyImagePane::actualSizeImage()
{
    if (m_image.isNull() || m_image.width() <= 0 || m_image.height() <= 0)
        return;
    m_label->setPixmap(QPixmap::fromImage(m_image));
    m_label->setFixedSize(m_image.size());
}

QRect ZVBodyImagePane::imageFrame() const
{
    return m_label->geometry();
}

QSize ZVBodyImagePane::drawnSize() const
{
    return m_label->pixmap().size();
}

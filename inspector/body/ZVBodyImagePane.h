#pragma once

#include <QImage>
#include <QScrollArea>

class QLabel;

// The body view's Image format: the decoded picture in a scroll area, fitted to the visible area
// (proportionally, centred) or at its own pixel size. Fitting measures the area at that moment
// only; a later resize leaves the picture as it is. Main thread.
class ZVBodyImagePane : public QScrollArea {
    Q_OBJECT
public:
    explicit ZVBodyImagePane(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }
    void fitImage();
    void actualSizeImage();
    // The picture as drawn at the moment: its frame inside the scroll area.
    QRect imageFrame() const;
    QSize drawnSize() const;

private:
    QLabel* m_label = nullptr;
    QImage m_image;
};

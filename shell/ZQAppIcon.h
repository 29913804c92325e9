#pragma once

#include <QIcon>
#include <QImage>

// The program's icon, drawn rather than shipped as a picture: a rounded square in the palette's
// highlight colour carrying a "Z".
class ZQAppIcon {
public:
    static QImage image(int size);
    static QIcon icon();
};

#pragma once

#include "engine/model/ZVTunnelInfo.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QString>

// One badge of a connection row: what interception did to the connection.
class ZVTunnelFlag {
public:
    // A badge with those texts and its (cached) image.
    static ZVTunnelFlag flagWithLetter(const QString& letter, const QString& symbol, const QString& title);

    QString letter;
    QString symbolName;
    QString title;  // tooltip and accessible text
    QImage image;   // alpha mask, tinted where it is drawn

    // The badge image, cached by symbol, letter and title. No symbol set ships with the program,
    // so every badge is its letter.
    static QImage _imageWithLetter(const QString& letter, const QString& symbol, const QString& title);
    // The letter drawn centred in a 13 x 13 image, semibold 10 px; an empty letter draws nothing.
    static QImage _letterImage(const QString& letter);
};

// The state of a connection as a picture and a tint.
enum class ZVStatusTint { Blue, Green, Orange, Secondary };

// A connection row's status icon and flag badges.
class ZVTunnelCellViewModel {
public:
    static ZVTunnelCellViewModel viewModelWithTunnelInfo(const ZVTunnelInfo& tunnel);
    // Status icon and tint of a status number (0 active, 1 completed, 2 suspended, else unknown).
    static ZVTunnelCellViewModel statusOnly(int status);
    // The badges of a connection, in display order (M, H, B, R, K); empty without interception.
    static QList<ZVTunnelFlag> flagsOfTunnel(const ZVTunnelInfo& tunnel);
    // The R badge's title: the heading, and when hits are stored, an empty line, one line per hit
    // and a line for the hits the engine counted but did not store.
    static QString rewriteTitle(const QStringList& descriptions, qint64 hitCount);

    // The one colour of a connection state wherever it is drawn.
    static QColor colorOfTint(ZVStatusTint tint, const QPalette& palette);
    QColor statusTintColor(const QPalette& palette) const { return colorOfTint(statusTint, palette); }

    QImage statusIcon;  // alpha mask
    QString statusDescription;
    ZVStatusTint statusTint = ZVStatusTint::Secondary;
    QList<ZVTunnelFlag> flags;

    // The status image, cached by symbol, fallback and description.
    static QImage _statusImageNamed(const QString& symbol, const QString& fallback, const QString& description);
};

// Draws an alpha-mask image filled with one colour into `target`.
void zv_drawTinted(class QPainter& painter, const class QRectF& target, const QImage& mask, const QColor& color);

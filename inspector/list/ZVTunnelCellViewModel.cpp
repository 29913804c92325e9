/*
 * Builds the pictures and texts of a connection row's status icon and interception badges, and
 * draws alpha masks in one colour. Status symbols and letter badges are painted once, black on
 * transparent at twice their logical size, and kept in two process-wide QCaches keyed by their
 * texts. zv_drawTinted keeps a third cache of mask-and-colour pairs, so a given mask is tinted
 * once per colour. statusOnly and flagsOfTunnel are the entry points, and viewModelWithTunnelInfo
 * combines them.
 */
#include "inspector/list/ZVTunnelCellViewModel.h"

#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"

#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <iterator>

namespace {

// Images are drawn at twice their logical size so they stay sharp on high-density screens.
constexpr qreal kImageScale = 2.0;

QImage blankImage(qreal side)
{
    // Example: side 12 gives 24 x 24 pixels with a device pixel ratio of 2, so painters on it work
    // in 12 x 12 logical coordinates.
    QImage image(QSize(int(side * kImageScale), int(side * kImageScale)), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared to transparent before any shape is
    // drawn.
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(kImageScale);
    return image;
}

QCache<QString, QImage>& flagCache()
{
    // Each insert costs 1, so up to 256 images stay cached. Past that, QCache drops the least
    // recently used ones.
    static QCache<QString, QImage> cache(256);
    return cache;
}

QCache<QString, QImage>& statusCache()
{
    static QCache<QString, QImage> cache(32);
    return cache;
}

QString cacheKey(const QString& a, const QString& b, const QString& c)
{
    // Newlines separate the parts, so for parts without newlines, shifting characters from one
    // part to the next changes the key.
    return a + u'\n' + b + u'\n' + c;
}

// The drawn stand-ins for the status symbols, 12 x 12, black on transparent.
QImage drawStatusSymbol(const QString& symbol)
{
    // Shapes are drawn in a 10 x 10 box inset 1 px inside the 12 x 12 logical image.
    QImage image = blankImage(12);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, 10, 10);
    if (symbol == QLatin1String("circle.dotted")) {
        QPen pen(Qt::black, 1.4, Qt::DotLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawEllipse(box);
    } else if (symbol == QLatin1String("checkmark.circle.fill")) {
        QPainterPath disc;
        disc.addEllipse(box);
        QPainterPath check;
        check.moveTo(3.6, 6.2);
        check.lineTo(5.3, 7.9);
        check.lineTo(8.5, 4.3);
        QPainterPathStroker stroker;
        stroker.setWidth(1.5);
        stroker.setCapStyle(Qt::RoundCap);
        p.fillPath(disc.subtracted(stroker.createStroke(check)), Qt::black);
    } else if (symbol == QLatin1String("exclamationmark.triangle.fill")) {
        // The exclamation bar and dot are cut out of the filled triangle in the same way.
        QPainterPath triangle;
        triangle.moveTo(6, 0.8);
        triangle.lineTo(11.4, 11);
        triangle.lineTo(0.6, 11);
        triangle.closeSubpath();
        QPainterPath mark;
        mark.addRect(QRectF(5.3, 4, 1.4, 3.8));
        mark.addEllipse(QRectF(5.25, 8.6, 1.5, 1.5));
        p.fillPath(triangle.subtracted(mark), Qt::black);
    } else {
        // Any other name gets an outlined circle with a question mark. The unknown status's
        // "questionmark.circle" lands here.
        p.setPen(QPen(Qt::black, 1.2));
        p.drawEllipse(box);
        QFont font;
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 12, 12), Qt::AlignCenter, QStringLiteral("?"));
    }
    return image;
}

// Other letters get an empty title. The R badge's title comes from rewriteTitle instead.
QString flagTitle(char letter)
{
    switch (letter) {
    case 'M': return ZVLocalization::stringForKey(QStringLiteral("board.m_mitm_intercepted"), QStringLiteral("M: MitM intercepted"));
    case 'H': return ZVLocalization::stringForKey(QStringLiteral("board.h_header_modified"), QStringLiteral("H: header modified"));
    case 'B': return ZVLocalization::stringForKey(QStringLiteral("board.b_body_modified"), QStringLiteral("B: body modified"));
    case 'K':
        return ZVLocalization::stringForKey(QStringLiteral("board.k_answered_by_a_mock_response_rule"),
                                            QStringLiteral("K: answered by a Mock Response rule"));
    default: break;
    }
    return QString();
}

} // namespace

ZVTunnelFlag ZVTunnelFlag::flagWithLetter(const QString& letter, const QString& symbol, const QString& title)
{
    // The fields are filled in declaration order: letter, symbolName, title, image.
    return ZVTunnelFlag{letter, symbol, title, _imageWithLetter(letter, symbol, title)};
}

QImage ZVTunnelFlag::_imageWithLetter(const QString& letter, const QString& symbol, const QString& title)
{
    // The title is part of the key, so R badges with different hit descriptions get separate
    // entries, even though the image depends on the letter alone.
    const QString key = cacheKey(symbol, letter, title);
    if (const QImage* hit = flagCache().object(key))
        return *hit;
    const QImage image = _letterImage(letter);
    // The cache owns the heap copy. The QImage returned shares its pixel data implicitly.
    flagCache().insert(key, new QImage(image));
    return image;
}

QImage ZVTunnelFlag::_letterImage(const QString& letter)
{
    QImage image = blankImage(13);
    // An empty letter returns the blank transparent 13 x 13 image.
    if (letter.isEmpty())
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A rounded outline keeps the badge readable as a badge, not as stray text.
    p.setPen(QPen(Qt::black, 1.0));
    // The half-pixel offset keeps the 1 px outline inside the 13 x 13 box.
    p.drawRoundedRect(QRectF(0.5, 0.5, 12, 12), 2.5, 2.5);
    QFont font;
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    const QSizeF text = QFontMetricsF(font).size(Qt::TextSingleLine, letter);
    // Centred from the measured text size. Example: a 7 x 12 letter starts at (3, 0.5).
    const QPointF origin((13 - text.width()) / 2, (13 - text.height()) / 2);
    p.drawText(QRectF(origin, text), Qt::AlignCenter, letter);
    return image;
}

QImage ZVTunnelCellViewModel::_statusImageNamed(const QString& symbol, const QString& fallback,
                                                const QString& description)
{
    // The fallback and description only widen the key; the drawing depends on the symbol alone. A
    // change of language therefore adds new entries.
    const QString key = cacheKey(symbol, fallback, description);
    if (const QImage* hit = statusCache().object(key))
        return *hit;
    const QImage image = drawStatusSymbol(symbol);
    statusCache().insert(key, new QImage(image));
    return image;
}

ZVTunnelCellViewModel ZVTunnelCellViewModel::statusOnly(int status)
{
    struct StatusLook {
        const char* key;
        const char* english;
        const char* symbol;
        const char* fallback;
        ZVStatusTint tint;
    };
    // By status: active, complete, suspended; the last serves any other value.
    static constexpr StatusLook kLooks[] = {
        {"board.active", "Active", "circle.dotted", "StatusPartiallyAvailable", ZVStatusTint::Blue},
        {"board.complete", "Complete", "checkmark.circle.fill", "StatusAvailable", ZVStatusTint::Green},
        {"board.suspend", "Suspend", "exclamationmark.triangle.fill", "StatusUnavailable", ZVStatusTint::Orange},
        {"board.unknown", "Unknown", "questionmark.circle", "StatusNone", ZVStatusTint::Secondary},
    };
    constexpr int kUnknown = int(std::size(kLooks)) - 1;
    // kUnknown is 3. Example: status 1 picks Complete, while -1 or 7 pick the last entry, Unknown.
    const StatusLook& look = kLooks[status >= 0 && status < kUnknown ? status : kUnknown];

    ZVTunnelCellViewModel model;
    model.statusDescription =
        ZVLocalization::stringForKey(QString::fromLatin1(look.key), QString::fromLatin1(look.english));
    model.statusIcon = _statusImageNamed(QString::fromLatin1(look.symbol), QString::fromLatin1(look.fallback),
                                         model.statusDescription);
    model.statusTint = look.tint;
    return model;
}

QString ZVTunnelCellViewModel::rewriteTitle(const QStringList& descriptions, qint64 hitCount)
{
    const QString heading =
        ZVLocalization::stringForKey(QStringLiteral("board.r_rewrite_rule_fired"), QStringLiteral("R: rewrite rule fired"));
    if (descriptions.isEmpty())
        return heading;
    QStringList lines{heading, QString()};
    lines += descriptions;
    // Example: 2 stored descriptions and a hitCount of 5 add a line for 3 more. A count no larger
    // than the list adds nothing.
    if (qint64(descriptions.size()) < hitCount) {
        // The count goes through the user's locale (digit grouping), as the rest of the line does.
        const QString more = ZVLocalization::stringForKey(QStringLiteral("board.more_not_stored_by_the_engine"),
                                                          QStringLiteral("… %ld more not stored by the engine"));
        // QLocale() uses the default locale, so 12345 is grouped as "12,345" in English.
        const QString count = QLocale().toString(hitCount - qint64(descriptions.size()));
        // The formatted count is filled into the localised template.
        lines << ZVFormat::fill(more, {count});
    }
    return lines.join(u'\n');
}

QList<ZVTunnelFlag> ZVTunnelCellViewModel::flagsOfTunnel(const ZVTunnelInfo& t)
{
    QList<ZVTunnelFlag> flags;
    // The order of these checks fixes the badge order M, H, B, R, K and so each badge's flagRect
    // index.
    if (t.isMitMIntercepted())
        flags << ZVTunnelFlag::flagWithLetter(QStringLiteral("M"), QStringLiteral("lock.open.fill"), flagTitle('M'));
    if (t.isHeaderModified())
        flags << ZVTunnelFlag::flagWithLetter(QStringLiteral("H"), QStringLiteral("list.bullet.rectangle"), flagTitle('H'));
    if (t.isBodyModified())
        flags << ZVTunnelFlag::flagWithLetter(QStringLiteral("B"), QStringLiteral("doc.text.fill"), flagTitle('B'));
    // R counts only rewrite hits that are not mocks; mocked connections get K instead.
    if (t.hasNonMockRewriteHits())
        flags << ZVTunnelFlag::flagWithLetter(QStringLiteral("R"), QStringLiteral("arrow.triangle.2.circlepath"),
                                              rewriteTitle(t.rewriteHitDescriptions(), t.rewriteHitCount()));
    if (t.isMocked())
        flags << ZVTunnelFlag::flagWithLetter(QStringLiteral("K"), QStringLiteral("wand.and.stars"), flagTitle('K'));
    return flags;
}

ZVTunnelCellViewModel ZVTunnelCellViewModel::viewModelWithTunnelInfo(const ZVTunnelInfo& tunnel)
{
    ZVTunnelCellViewModel model = statusOnly(int(tunnel.status()));
    model.flags = flagsOfTunnel(tunnel);
    return model;
}

QColor ZVTunnelCellViewModel::colorOfTint(ZVStatusTint tint, const QPalette& palette)
{
    switch (tint) {
    // Blue, Green and Orange are fixed RGB values. Only Secondary follows the palette.
    case ZVStatusTint::Blue: return QColor(0, 122, 255);
    case ZVStatusTint::Green: return QColor(52, 199, 89);
    case ZVStatusTint::Orange: return QColor(255, 149, 0);
    case ZVStatusTint::Secondary: break;
    }
    return palette.color(QPalette::PlaceholderText);
}

void zv_drawTinted(QPainter& painter, const QRectF& target, const QImage& mask, const QColor& color)
{
    if (mask.isNull())
        return;
    // A few masks in a few colours: tint each pair once, not on every paint.
    static QCache<QPair<qint64, QRgb>, QImage> tintedCache(512);
    // QImage::cacheKey is shared by copies that share pixel data, so the cached flag and status
    // images hit here on every paint after the first.
    const QPair<qint64, QRgb> key(mask.cacheKey(), color.rgba());
    if (const QImage* hit = tintedCache.object(key)) {
        painter.drawImage(target, *hit);
        return;
    }
    // The copy detaches from the mask once it is painted on, leaving the cached mask untouched.
    auto* tinted = new QImage(mask);
    {
        QPainter p(tinted);
        // SourceIn keeps each pixel's alpha and replaces its colour, so the mask's shape comes out
        // in the tint at its own opacity.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The painter on a ratio-2 image works in logical units. Example: 26 x 26 pixels / 2 = 13
        // x 13.
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(mask.size()) / mask.devicePixelRatio()), color);
    }
    painter.drawImage(target, *tinted);
    // The cache takes ownership of the tinted image once it has been drawn.
    tintedCache.insert(key, tinted);
}

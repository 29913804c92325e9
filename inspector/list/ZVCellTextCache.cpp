#include "inspector/list/ZVCellTextCache.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <utility>

namespace {

// What an entry takes besides its texts and glyphs: the hash node, the key's fonts, the line's
// fields and the runs' shared data.
constexpr qsizetype kEntryBytes = 256;
constexpr qsizetype kRunBytes = 160;

qsizetype textBytes(const QString& text)
{
    return text.capacity() * qsizetype(sizeof(QChar));
}

constexpr int kLineFlags = int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);

// Characters the painter's text formatting treats specially (line breaks, tabs, mnemonics) or
// that make the line's direction matter: such texts are drawn as before, uncached.
bool needsDirectDrawing(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c == u'&' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

// Lays `shown` out in the painter's current font.
ZVCellTextCache::Line ZVCellTextCache::makeLine(const QString& shown, QPainter& p)
{
    ++m_layouts;
    Line line;
    line.shown = shown;
    line.direct = needsDirectDrawing(shown);
    if (line.direct || shown.isEmpty())
        return line;
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(p.layoutDirection());
    option.setWrapMode(QTextOption::NoWrap);
    // Laid out as the painter lays out a line for the same device; its ascent and descent
    // (fallback fonts included) place it as the painter does.
    QTextLayout layout(shown, p.font(), p.device());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine measured = layout.createLine();
    layout.endLayout();
    line.ascent = measured.ascent();
    line.height = measured.ascent() + measured.descent();
    line.width = measured.naturalTextWidth();
    line.glyphs = layout.glyphRuns();
    return line;
}

void ZVCellTextCache::drawGlyphs(QPainter& p, const Line& line, const QPointF& topLeft)
{
    for (const QGlyphRun& run : line.glyphs)
        p.drawGlyphRun(topLeft, run);
}

qsizetype ZVCellTextCache::bytesOf(const Line& line)
{
    qsizetype bytes = textBytes(line.shown);
    for (const QGlyphRun& run : line.glyphs)
        bytes += kRunBytes + run.glyphIndexes().size() * qsizetype(sizeof(quint32) + sizeof(QPointF));
    return bytes;
}

qsizetype ZVCellTextCache::bytesOf(const TextKey& key, const Line& line)
{
    return kEntryBytes + textBytes(key.text) + bytesOf(line);
}

qsizetype ZVCellTextCache::bytesOf(const TrafficKey& key, const Traffic& entry)
{
    return kEntryBytes + textBytes(key.number) + textBytes(key.unit) + bytesOf(entry.number) + bytesOf(entry.unit)
           + bytesOf(entry.whole);
}

void ZVCellTextCache::makeRoom(qsizetype bytes)
{
    if (m_bytes + bytes > kMaxBytes / 2) {
        m_oldTexts = std::exchange(m_texts, {});
        m_oldTraffic = std::exchange(m_traffic, {});
        m_oldBytes = std::exchange(m_bytes, 0);
    }
    m_bytes += bytes;
}

template <class Key, class Value>
const Value* ZVCellTextCache::kept(QHash<Key, Value>& young, QHash<Key, Value>& old, const Key& key)
{
    if (const auto it = young.constFind(key); it != young.cend())
        return &*it;
    const auto it = old.find(key);
    if (it == old.end())
        return nullptr;
    Value value = std::move(*it);
    old.erase(it);
    const qsizetype bytes = bytesOf(key, value);
    m_oldBytes -= bytes;
    makeRoom(bytes);
    return &*young.insert(key, std::move(value));
}

void ZVCellTextCache::clear()
{
    m_texts.clear();
    m_traffic.clear();
    m_oldTexts.clear();
    m_oldTraffic.clear();
    m_bytes = 0;
    m_oldBytes = 0;
}

void ZVCellTextCache::drawText(QPainter& p, const QRect& cell, const QString& text, const QFont& font,
                               const QColor& color)
{
    p.setFont(font);
    TextKey key{text, font, p.font(), cell.width(), p.layoutDirection()};
    const Line* line = kept(m_texts, m_oldTexts, key);
    if (!line) {
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, cell.width());
        Line made = makeLine(shown, p);
        makeRoom(bytesOf(key, made));
        line = &*m_texts.insert(std::move(key), std::move(made));
    }
    drawCentred(p, cell, *line, color);
}

// Draws `line` in the painter's current font.
void ZVCellTextCache::drawCentred(QPainter& p, const QRect& cell, const Line& line, const QColor& color)
{
    if (line.shown.isEmpty())
        return;
    p.setPen(color);
    if (line.direct) {
        p.drawText(cell, kLineFlags, line.shown);
        return;
    }
    // Where the painter puts a centred line: the slack above and below halved, not rounded.
    const QPointF topLeft(cell.left(), cell.top() + (cell.height() - line.height) / 2);
    // Cut at the cell's edges when it overflows them (a text cut by other metrics than the
    // painter's font, a cell lower than the line), as the painter does.
    if (QRectF(cell).contains(QRectF(topLeft, QSizeF(line.width, line.height)))) {
        drawGlyphs(p, line, topLeft);
        return;
    }
    p.save();
    p.setClipRect(cell, Qt::IntersectClip);
    drawGlyphs(p, line, topLeft);
    p.restore();
}

void ZVCellTextCache::drawTraffic(QPainter& p, const QRect& cell, const ZVTrafficText& text, const QColor& color)
{
    p.setFont(text.unitFont);
    const QFont painterUnitFont = p.font();
    p.setFont(text.numberFont);
    TrafficKey key{text.number,   text.unit,    text.numberFont,         text.unitFont,
                   p.font(),      painterUnitFont, cell.width(),         cell.height(), p.layoutDirection()};
    const Traffic* found = kept(m_traffic, m_oldTraffic, key);
    if (!found) {
        const QFontMetrics numberMetrics(text.numberFont);
        const QFontMetrics unitMetrics(text.unitFont);
        Traffic entry;
        entry.numberWidth = numberMetrics.horizontalAdvance(text.number);
        entry.fits = entry.numberWidth + unitMetrics.horizontalAdvance(text.unit) <= cell.width();
        if (entry.fits) {
            entry.baselineOffset = (cell.height() - numberMetrics.height()) / 2 + numberMetrics.ascent();
            entry.number = makeLine(text.number, p);
            p.setFont(text.unitFont);
            entry.unit = makeLine(text.unit, p);
            p.setFont(text.numberFont);
        } else {
            entry.whole = makeLine(numberMetrics.elidedText(text.text(), Qt::ElideRight, cell.width()), p);
        }
        makeRoom(bytesOf(key, entry));
        found = &*m_traffic.insert(std::move(key), std::move(entry));
    }
    const Traffic& entry = *found;
    if (!entry.fits) {
        drawCentred(p, cell, entry.whole, color);
        return;
    }
    p.setPen(color);
    // Both parts on the number's baseline.
    const int baseline = cell.top() + entry.baselineOffset;
    const auto drawAt = [&p, baseline](const Line& line, int left) {
        if (line.direct)
            p.drawText(QPoint(left, baseline), line.shown);
        else
            drawGlyphs(p, line, QPointF(left, baseline - line.ascent));
    };
    drawAt(entry.number, cell.left());
    p.setFont(text.unitFont);
    drawAt(entry.unit, cell.left() + entry.numberWidth);
}

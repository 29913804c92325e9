#pragma once

#include "engine/util/ZVUtils.h"

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QString>

class QColor;
class QPainter;
class QRect;

// The shaped, cut texts of a table's cells, kept between paints. Shaping and cutting a text is
// most of what painting a cell costs; a repaint of unchanged cells (a sheet opening, a scroll
// back) then only draws glyphs already laid out. Entries are keyed by everything the layout
// depends on (text, fonts, cell size, direction), so a changed record, column width or font
// simply misses and lays out anew; colours are applied when drawing, so selection costs nothing.
// The same pixels as drawing the text directly.
class ZVCellTextCache {
public:
    // As QPainter::drawText(cell, left | vertical centre | single line, the text cut at its tail).
    void drawText(QPainter& p, const QRect& cell, const QString& text, const QFont& font, const QColor& color);
    // A count or speed: the number, then its unit in its smaller font on the same baseline; the
    // whole text cut in the number's font when both do not fit.
    void drawTraffic(QPainter& p, const QRect& cell, const ZVTrafficText& text, const QColor& color);

    // Layouts made so far (misses).
    quint64 layouts() const { return m_layouts; }
    // About what the kept layouts take of the heap; never much above kMaxBytes.
    qsizetype bytes() const { return m_bytes + m_oldBytes; }
    void clear();

    // Enough for every cell of a large screen a few times over, whatever the texts' lengths:
    // paging through thousands of records with long texts would otherwise keep a layout of
    // each. Layouts are kept in two generations of half of it each rather than tracking use:
    // new ones join the young generation; when it is full it becomes the old one, and the old
    // one goes. A layout still drawn moves from the old generation back to the young one, so
    // the cells on screen are not laid out again.
    static constexpr qsizetype kMaxBytes = 1 << 20;

private:
    struct Line {
        QString shown;
        QList<QGlyphRun> glyphs; // placed from the line's top left
        qreal ascent = 0;
        qreal height = 0;    // ascent and descent, as the painter centres a line
        qreal width = 0;
        bool direct = false; // drawn through the painter's own formatting, uncached (see the .cpp)
    };
    // The fonts asked for give the metrics cells are cut by; the painter's fonts (the asked ones
    // resolved against the widget's) give the glyphs.
    struct TextKey {
        QString text;
        QFont font;
        QFont painterFont;
        int width;
        Qt::LayoutDirection direction;
        bool operator==(const TextKey&) const = default;
    };
    struct TrafficKey {
        QString number;
        QString unit;
        QFont numberFont;
        QFont unitFont;
        QFont painterNumberFont;
        QFont painterUnitFont;
        int width;
        int height;
        Qt::LayoutDirection direction;
        bool operator==(const TrafficKey&) const = default;
    };
    struct Traffic {
        bool fits = false;
        int numberWidth = 0;
        int baselineOffset = 0; // from the cell's top
        Line number, unit, whole;
    };
    friend size_t qHash(const TextKey& k, size_t seed) { return qHashMulti(seed, k.text, k.font, k.width, int(k.direction)); }
    friend size_t qHash(const TrafficKey& k, size_t seed)
    {
        return qHashMulti(seed, k.number, k.unit, k.numberFont, k.unitFont, k.width, k.height, int(k.direction));
    }

    Line makeLine(const QString& shown, QPainter& p);
    static qsizetype bytesOf(const Line& line);
    static void drawGlyphs(QPainter& p, const Line& line, const QPointF& topLeft);
    static void drawCentred(QPainter& p, const QRect& cell, const Line& line, const QColor& color);
    static qsizetype bytesOf(const TextKey& key, const Line& line);
    static qsizetype bytesOf(const TrafficKey& key, const Traffic& entry);
    void makeRoom(qsizetype bytes);
    // The kept layout of `key`, taken back from the old generation when it is there; null when
    // neither generation has it.
    template <class Key, class Value>
    const Value* kept(QHash<Key, Value>& young, QHash<Key, Value>& old, const Key& key);

    QHash<TextKey, Line> m_texts, m_oldTexts;
    QHash<TrafficKey, Traffic> m_traffic, m_oldTraffic;
    quint64 m_layouts = 0;
    qsizetype m_bytes = 0;    // of the young generation
    qsizetype m_oldBytes = 0;
};

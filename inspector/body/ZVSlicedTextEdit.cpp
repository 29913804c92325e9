#include "inspector/body/ZVSlicedTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextDocumentLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/Queue.h"

#include <algorithm>
#include <cmath>

ZVSlicedTextEdit::ZVSlicedTextEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    m_pass.setSingleShot(true);
    m_pass.setInterval(0);
    connect(&m_pass, &QTimer::timeout, this, &ZVSlicedTextEdit::pump);
}

ZVSlicedTextEdit::~ZVSlicedTextEdit()
{
    // The tab change that drops the pane should not wait for a large document to be freed. The
    // swap tells no one: the view that owns the pane is being torn down.
    const QSignalBlocker quiet(this);
    dropDocument();
}

void ZVSlicedTextEdit::dropDocument()
{
    QTextDocument* old = document();
    if (old->blockCount() <= kReleaseOffMainBlocks && old->characterCount() <= kReleaseOffMainCharacters) {
        clear();
        return;
    }
    auto* fresh = new QTextDocument(this);
    fresh->setUndoRedoEnabled(false);
    fresh->setDefaultFont(font());
    fresh->setDefaultTextOption(old->defaultTextOption());
    fresh->setDocumentMargin(old->documentMargin());
    fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
    // Taken from the pane's control first, which would otherwise free it in place; it leaves the
    // main thread's event handling before a worker frees it.
    old->setParent(nullptr);
    setDocument(fresh);
    m_layoutWidth = viewport()->width();
    old->moveToThread(nullptr);
    zd::Queue::globalUtility()->async([old] { delete old; });
}

void ZVSlicedTextEdit::replaceText(const QString& text)
{
    m_pass.stop();
    m_rangeShown.invalidate();
    m_pending.clear();
    m_continuations.clear();
    m_lineLength = 0;
    m_blockLength = 0;
    m_blockLines.assign(1, 1);
    m_ownSeparators.clear();
    m_lineAnchor.reset();
    m_longestLine = 0;
    m_simpleText = true;
    m_otherCharacters.clear();
    dropDocument();
    if (!text.isEmpty())
        m_pending.push_back({text, QTextCharFormat(), 0});
    pump();
}

void ZVSlicedTextEdit::appendRuns(const QList<ZVStyledRun>& runs)
{
    const bool idle = m_pending.empty();
    for (const ZVStyledRun& run : runs) {
        if (!run.text.isEmpty())
            m_pending.push_back({run.text, formatOf(run), 0});
    }
    // While loading, the runs wait for their turn behind the text before them.
    if (idle)
        pump();
}

QTextCharFormat ZVSlicedTextEdit::formatOf(const ZVStyledRun& run) const
{
    QFont f = font();
    f.setPixelSize(std::max(1, int(std::lround(run.pointSize))));
    f.setBold(run.bold);
    QTextCharFormat format;
    format.setFont(f);
    return format;
}

void ZVSlicedTextEdit::pump()
{
    QElapsedTimer elapsed;
    elapsed.start();
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    // Text added below the visible area changes only the scroll bar: the text shown stays as it
    // is and need not be painted again.
    const QRectF end = blockBoundingGeometry(document()->lastBlock()).translated(contentOffset());
    const bool endShown = end.top() <= viewport()->height();
    {
        // The view measures the document and repaints after every insertion it hears of; once a
        // pass is enough, so the slices of a pass go in unheard.
        const QSignalBlocker quiet(layout);
        while (!m_pending.empty()) {
            insertSlice();
            if (elapsed.elapsed() >= kPassBudgetMs)
                break;
        }
    }
    // The scroll range follows a few times a second while loading, not after every pass: each
    // time the view measures the document's end and the scroll bar repaints.
    if (endShown || m_pending.empty() || !m_rangeShown.isValid() || m_rangeShown.elapsed() >= kRangeIntervalMs) {
        emit layout->documentSizeChanged(layout->documentSize());
        m_rangeShown.start();
    }
    if (endShown)
        viewport()->update();
    if (!m_pending.empty())
        m_pass.start();
    else
        emit loadingFinished();
}

void ZVSlicedTextEdit::insertSlice()
{
    Piece& piece = m_pending.front();
    const QString& source = piece.text;
    qsizetype end = std::min(source.size(), piece.done + kSliceCharacters);
    if (end < source.size() && end - 1 > piece.done && source.at(end - 1).isHighSurrogate())
        --end;

    QString out;
    out.reserve(end - piece.done + (end - piece.done) / kMaximumLine + 1);
    const int at = document()->characterCount() - 1;
    const int firstBlock = int(m_blockLines.size()) - 1;

    auto breakBlock = [&] {
        out += u'\n';
        m_blockLines.push_back(1);
        m_blockLength = 0;
        m_lineLength = 0;
    };

    // Copies a run without line ends, adding a break whenever the line reaches kMaximumLine.
    auto copyRun = [&](QStringView run) {
        while (!run.isEmpty()) {
            qsizetype room = kMaximumLine - m_lineLength;
            qsizetype take = std::min(room, run.size());
            // A surrogate pair stays on one line.
            if (take > 0 && take < run.size() && run.at(take - 1).isHighSurrogate())
                --take;
            if (take <= 0) {
                breakBlock();
                m_continuations.push_back(int(m_blockLines.size()) - 1);
                continue;
            }
            out += run.left(take);
            m_lineLength += take;
            m_blockLength += take;
            m_longestLine = std::max(m_longestLine, m_lineLength);
            run = run.mid(take);
        }
    };

    if (!piece.format.properties().isEmpty())
        m_simpleText = false;
    const QChar* chars = source.constData();
    qsizetype i = piece.done;
    qsizetype runStart = i;
    qsizetype lines = 0;
    while (i < end) {
        const char16_t c = chars[i].unicode();
        // Every line end the document knows (CR LF, CR, LF, paragraph separator) becomes one
        // break, so the lines counted here are the lines shown.
        if (c == u'\n' || c == u'\r' || c == 0x2029) {
            copyRun(QStringView(chars + runStart, i - runStart));
            if (c == u'\r' && i + 1 < source.size() && chars[i + 1] == u'\n')
                ++i;
            runStart = ++i;
            // The next line joins this block when all of it is known to fit; one that may not is
            // left to start a block, where a long line is split as it always was.
            if (m_blockLines.back() < kLinesPerBlock
                && lineEndsWithin(source, i, kMaximumLine - m_blockLength - 1)) {
                out += QChar::LineSeparator;
                ++m_blockLines.back();
                ++m_blockLength;
                m_lineLength = 0;
            } else {
                breakBlock();
            }
            // Each line costs the document layout work: a slice of many short lines takes as long
            // as one of many characters.
            if (++lines == kSliceLines)
                break;
        } else if (c == 0x2028) {
            // The text's own line separator: noted, so that it is not read back as a line feed.
            copyRun(QStringView(chars + runStart, i - runStart));
            copyRun(u"\u2028");
            m_ownSeparators.push_back(at + int(out.size()) - 1);
            ++m_blockLines.back();
            noteOtherCharacter(c);
            runStart = ++i;
        } else if (c == 0xFDD0 || c == 0xFDD1) {
            // The document's own frame markers: shown as replacement characters.
            copyRun(QStringView(chars + runStart, i - runStart));
            copyRun(u"\uFFFD");
            m_simpleText = false;
            runStart = ++i;
        } else {
            if (c < 0x20 || c > 0x7E)
                noteOtherCharacter(c);
            ++i;
        }
    }
    copyRun(QStringView(chars + runStart, i - runStart));
    piece.done = i;

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(out, piece.format);
    applyLineCounts(firstBlock, firstBlock + 1);
    if (piece.done >= source.size())
        m_pending.pop_front();
}

bool ZVSlicedTextEdit::lineEndsWithin(QStringView source, qsizetype from, qsizetype room)
{
    const qsizetype last = std::min(source.size() - 1, from + room);
    for (qsizetype k = from; k <= last; ++k) {
        const char16_t c = source.at(k).unicode();
        if (c == u'\n' || c == u'\r' || c == 0x2029)
            return true;
    }
    return false;
}

void ZVSlicedTextEdit::applyLineCounts(int first, int fresh)
{
    QTextBlock block = document()->findBlockByNumber(first);
    for (int n = first; block.isValid() && n < int(m_blockLines.size()); ++n, block = block.next()) {
        // A laid-out block has counted its lines itself, wrapped ones too. Blocks from `fresh` on
        // were just made and have no layout; asking them for one would make one.
        if (block.lineCount() != m_blockLines[size_t(n)] && (n >= fresh || block.layout()->lineCount() == 0))
            block.setLineCount(m_blockLines[size_t(n)]);
    }
}

void ZVSlicedTextEdit::noteOtherCharacter(char16_t c)
{
    // Tabs jump to stops, control characters show as boxes and a surrogate pair's glyph is
    // measured as one: the width of such a text is not bounded here.
    const bool measurable = c >= 0xA0 && !QChar::isSurrogate(c);
    if (!measurable || m_otherCharacters.size() >= kOtherCharactersMeasured) {
        m_simpleText = false;
        return;
    }
    m_otherCharacters.push_back(c);
}

bool ZVSlicedTextEdit::linesFitWithin(int width) const
{
    if (!m_simpleText)
        return false;
    const QFontMetricsF metrics(document()->defaultFont());
    qreal widest = 0;
    for (char16_t c = 0x20; c <= 0x7E; ++c)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
    // Every character counted as the widest printable ASCII one, plus what each of the few
    // others (a note's ellipsis, an umlaut) may add, wherever its line is.
    qreal needed = qreal(m_longestLine) * widest;
    for (const char16_t c : m_otherCharacters)
        needed += std::max<qreal>(0, metrics.horizontalAdvance(QChar(c)) - widest);
    // The layout leaves the document margin on both sides and room for the cursor.
    needed += 2 * document()->documentMargin() + cursorWidth() + 1;
    return needed <= qreal(width);
}

void ZVSlicedTextEdit::resizeEvent(QResizeEvent* event)
{
    // Qt lays out every line again whenever the width changes, which takes long for a large text.
    // When no line wraps at the width the layout has nor at the new one, nothing would move: only
    // the scroll range follows the new height.
    const int width = viewport()->width();
    if (event->oldSize().width() != event->size().width() && m_layoutWidth > 0
        && linesFitWithin(std::min(width, m_layoutWidth))) {
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        emit layout->documentSizeChanged(layout->documentSize());
        return;
    }
    QPlainTextEdit::resizeEvent(event);
    m_layoutWidth = width;
    if (event->oldSize().width() != event->size().width()) {
        // Laying out again counted one line a block; the scroll range follows the real counts.
        applyLineCounts(0, int(m_blockLines.size()));
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        emit layout->documentSizeChanged(layout->documentSize());
    }
}

bool ZVSlicedTextEdit::isContinuation(int blockNumber) const
{
    return std::binary_search(m_continuations.cbegin(), m_continuations.cend(), blockNumber);
}

bool ZVSlicedTextEdit::isOwnSeparator(int position) const
{
    return std::binary_search(m_ownSeparators.cbegin(), m_ownSeparators.cend(), position);
}

QString ZVSlicedTextEdit::withLineFeeds(QString text, int at) const
{
    if (m_ownSeparators.empty())
        return text.replace(QChar::LineSeparator, u'\n');
    QChar* chars = text.data();
    for (qsizetype k = 0; k < text.size(); ++k) {
        if (chars[k] == QChar::LineSeparator && !isOwnSeparator(at + int(k)))
            chars[k] = u'\n';
    }
    return text;
}

QString ZVSlicedTextEdit::joinedText(int from, int to) const
{
    QString out;
    QTextBlock block = document()->findBlock(from);
    const QTextBlock first = block;
    for (; block.isValid() && block.position() <= to; block = block.next()) {
        if (block != first && !isContinuation(block.blockNumber()))
            out += u'\n';
        const int start = std::max(from, block.position()) - block.position();
        const int stop = std::min(to, block.position() + block.length() - 1) - block.position();
        if (stop > start)
            out += withLineFeeds(block.text().mid(start, stop - start), block.position() + start);
    }
    return out;
}

QString ZVSlicedTextEdit::text() const
{
    QString out;
    if (m_continuations.empty()) {
        // No display breaks to take out: the document's own text, one pass over its buffer.
        out = withLineFeeds(document()->toRawText(), 0);
        out.replace(QChar::ParagraphSeparator, u'\n');
    } else {
        out = joinedText(0, document()->characterCount() - 1);
    }
    for (const Piece& piece : m_pending)
        out += QStringView(piece.text).mid(piece.done);
    return out;
}

std::pair<int, int> ZVSlicedTextEdit::lineAround(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const int start = block.position();
    const QString text = block.text();
    auto paneSeparator = [&](int k) { return text.at(k) == QChar::LineSeparator && !isOwnSeparator(start + k); };
    const int at = std::clamp(position - start, 0, int(text.size()));
    int from = at;
    while (from > 0 && !paneSeparator(from - 1))
        --from;
    int to = at;
    while (to < text.size() && !paneSeparator(to))
        ++to;
    // The separator goes with the line, as a block's end goes with a block; the last block has
    // none.
    if (to < text.size())
        return {start + from, start + to + 1};
    return {start + from, start + block.length() - (block.next().isValid() ? 0 : 1)};
}

void ZVSlicedTextEdit::mousePressEvent(QMouseEvent* event)
{
    m_lineAnchor.reset();
    QPlainTextEdit::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ShiftModifier))
        return;
    // A third click selects the block under it with its line end; where the pane put several
    // lines in that block, only the line clicked is meant.
    QTextCursor cursor = textCursor();
    const QTextBlock block = document()->findBlock(cursor.anchor());
    const int start = block.position();
    const bool last = !block.next().isValid();
    if (!cursor.hasSelection() || cursor.anchor() != start
        || cursor.position() != start + block.length() - (last ? 1 : 0)
        || m_blockLines[size_t(block.blockNumber())] < 2)
        return;
    const auto line = lineAround(cursorForPosition(event->position().toPoint()).position());
    if (line.first == start && line.second == cursor.position())
        return;
    m_lineAnchor = line;
    cursor.setPosition(line.first);
    cursor.setPosition(line.second, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void ZVSlicedTextEdit::mouseMoveEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseMoveEvent(event);
    if (!m_lineAnchor || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragging on from a third click takes whole lines, not the blocks that hold them.
    const auto line = lineAround(cursorForPosition(event->position().toPoint()).position());
    QTextCursor cursor = textCursor();
    if (line.first < m_lineAnchor->first) {
        cursor.setPosition(m_lineAnchor->second);
        cursor.setPosition(line.first, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(m_lineAnchor->first);
        cursor.setPosition(std::max(line.second, m_lineAnchor->second), QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
}

QMimeData* ZVSlicedTextEdit::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* mime = new QMimeData;
    mime->setText(joinedText(cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
}

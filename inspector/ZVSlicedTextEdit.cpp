/*
 * A read-only plain-text view that takes large text in timed passes so the UI keeps responding.
 * Text and styled runs wait in m_pending. pump inserts slices until kPassBudgetMs is spent, then
 * starts a zero-interval timer to continue. Each slice turns every kind of line end into one line
 * feed and breaks lines longer than kMaximumLine, recording those breaks in m_continuations.
 * joinedText and text() use that list to rebuild the text as it was given.
 */
#include "inspector/ZVSlicedTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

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
    // A single-shot timer with zero interval runs the next pass once the event loop has handled
    // pending events.
    m_pass.setSingleShot(true);
    m_pass.setInterval(0);
    connect(&m_pass, &QTimer::timeout, this, &ZVSlicedTextEdit::pump);
}

void ZVSlicedTextEdit::replaceText(const QString& text)
{
    // Any unfinished load is dropped whole, including queued runs, before the new text starts.
    m_pass.stop();
    m_pending.clear();
    m_continuations.clear();
    m_lineLength = 0;
    clear();
    if (!text.isEmpty())
        m_pending.push_back({text, QTextCharFormat(), 0});
    pump();
}

void ZVSlicedTextEdit::appendRuns(const QList<ZVStyledRun>& runs)
{
    // Whether a pass is already scheduled decides whether this call must start one.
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
    // The run's size becomes a pixel size, rounded and at least 1: 11.6 gives 12 and 0.3 gives 1.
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
    {
        // The view measures the document and repaints after every insertion it hears of; once a
        // pass is enough, so the slices of a pass go in unheard.
        const QSignalBlocker quiet(layout);
        // At least one slice goes in per pass, however small the budget, so loading always moves
        // forward.
        while (!m_pending.empty()) {
            insertSlice();
            if (elapsed.elapsed() >= kPassBudgetMs)
                break;
        }
    }
    // The layout's signals were blocked, so its size change is sent once here for the scroll bar
    // to follow.
    emit layout->documentSizeChanged(layout->documentSize());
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
    // A cut between the halves of a surrogate pair moves back one; the end - 1 > done test leaves
    // at least one character per slice.
    if (end < source.size() && end - 1 > piece.done && source.at(end - 1).isHighSurrogate())
        --end;

    QString out;
    out.reserve(end - piece.done + (end - piece.done) / kMaximumLine + 1);
    // Number of the document's last block, which the text in out continues.
    int block = document()->blockCount() - 1;

    // Copies a run without line ends, adding a break whenever the line reaches kMaximumLine.
    auto copyRun = [&](QStringView run) {
        while (!run.isEmpty()) {
            // For a run of 2 x kMaximumLine + 1 characters on an empty line: take the limit,
            // break, take the limit, break, take 1, adding two continuation entries.
            qsizetype room = kMaximumLine - m_lineLength;
            qsizetype take = std::min(room, run.size());
            // A surrogate pair stays on one line.
            if (take > 0 && take < run.size() && run.at(take - 1).isHighSurrogate())
                --take;
            if (take <= 0) {
                out += u'\n';
                ++block;
                // Blocks only grow, so m_continuations stays ascending, as the binary search in
                // isContinuation requires.
                m_continuations.push_back(block);
                m_lineLength = 0;
                continue;
            }
            out += run.left(take);
            m_lineLength += take;
            run = run.mid(take);
        }
    };

    const QChar* chars = source.constData();
    qsizetype i = piece.done;
    qsizetype runStart = i;
    while (i < end) {
        const char16_t c = chars[i].unicode();
        // Every line end the document knows (CR LF, CR, LF, paragraph separator) becomes one
        // line feed, so block numbers follow the breaks counted here.
        if (c == u'\n' || c == u'\r' || c == 0x2029) {
            copyRun(QStringView(chars + runStart, i - runStart));
            out += u'\n';
            ++block;
            m_lineLength = 0;
            // The pair test uses the whole source, not the slice end, so a CR LF split across
            // slices still counts as one break.
            if (c == u'\r' && i + 1 < source.size() && chars[i + 1] == u'\n')
                ++i;
            runStart = ++i;
        } else if (c == 0xFDD0 || c == 0xFDD1) {
            // The document's own frame markers: shown as replacement characters.
            copyRun(QStringView(chars + runStart, i - runStart));
            copyRun(u"\uFFFD");
            runStart = ++i;
        } else {
            ++i;
        }
    }
    // Copies the rest of the slice after its last line end or marker.
    copyRun(QStringView(chars + runStart, i - runStart));
    piece.done = i;

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // Appending at the end in the piece's format keeps earlier text, and the user's selection
    // cursor, as they are.
    cursor.insertText(out, piece.format);
    // A piece leaves the queue only once all its text is in, so the next piece starts after it.
    if (piece.done >= source.size())
        m_pending.pop_front();
}

bool ZVSlicedTextEdit::isContinuation(int blockNumber) const
{
    return std::binary_search(m_continuations.cbegin(), m_continuations.cend(), blockNumber);
}

QString ZVSlicedTextEdit::joinedText(int from, int to) const
{
    QString out;
    QTextBlock block = document()->findBlock(from);
    const QTextBlock first = block;
    for (; block.isValid() && block.position() <= to; block = block.next()) {
        // A continuation block was split off only for length, so it joins its predecessor with no
        // line feed and copying gives back the original line.
        if (block != first && !isContinuation(block.blockNumber()))
            out += u'\n';
        const int start = std::max(from, block.position()) - block.position();
        // A block's length counts its separator, hence the minus 1 when clipping to its text.
        const int stop = std::min(to, block.position() + block.length() - 1) - block.position();
        if (stop > start)
            out += QStringView(block.text()).mid(start, stop - start);
    }
    return out;
}

QString ZVSlicedTextEdit::text() const
{
    // The last position is the document's closing separator, so it is left out.
    QString out = joinedText(0, document()->characterCount() - 1);
    // Text not yet inserted is added raw, so the result is complete even while loading.
    for (const Piece& piece : m_pending)
        out += QStringView(piece.text).mid(piece.done);
    return out;
}

QMimeData* ZVSlicedTextEdit::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* mime = new QMimeData;
    // Copying uses joinedText, so the inserted length breaks do not reach the clipboard.
    mime->setText(joinedText(cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
}

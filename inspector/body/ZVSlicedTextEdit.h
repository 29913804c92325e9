#pragma once

#include "engine/model/ZVModelTypes.h"

#include <QList>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QTextCharFormat>
#include <QTimer>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

// A read-only, selectable, wrapping text pane that stays responsive with very large texts.
//
// Text goes in a slice at a time: each event-loop pass inserts for a few milliseconds, then lets
// painting and input run before the next pass, so a multi-megabyte body never freezes the window.
// A line longer than kMaximumLine characters is shown as several lines, since laying out one huge
// line is what makes a text view slow; the breaks are for display only: copying and text() join
// such lines back.
//
// Short lines share a block, up to kLinesPerBlock of them, parted by line separators (U+2028) that
// the pane puts in: a document grows its storage by copying it as its block count doubles, and a
// copy of hundreds of thousands of blocks holds the window for longer than a frame. Those
// separators read back as line feeds, the text's own U+2028 stays what it is, and each block is
// given its number of lines so that the scroll range counts lines as before.
//
// Nothing that grows with the text runs on the main thread after loading: a resize that leaves
// every line unwrapped keeps the layout as it is (Qt would lay out every line again), and a
// replaced or dropped large document is freed on a worker. Main thread only.
class ZVSlicedTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype kMaximumLine = 4096;
    static constexpr qsizetype kSliceCharacters = 16 * 1024;
    static constexpr qsizetype kSliceLines = 64;
    static constexpr int kLinesPerBlock = 32;
    static constexpr int kPassBudgetMs = 5;
    static constexpr int kRangeIntervalMs = 100;

    // How many characters outside printable ASCII a text may hold and still have its line
    // widths bounded without laying it out.
    static constexpr qsizetype kOtherCharactersMeasured = 64;
    // Documents with more blocks or characters than these are freed on a worker rather than in
    // place: a few long lines, each laid out, take as long to free as many short ones.
    static constexpr int kReleaseOffMainBlocks = 1024;
    static constexpr int kReleaseOffMainCharacters = 256 * 1024;

    explicit ZVSlicedTextEdit(QWidget* parent = nullptr);
    ~ZVSlicedTextEdit() override;

    // Replaces the whole text; what fits in one pass shows at once, the rest follows.
    void replaceText(const QString& text);
    // Adds styled runs after whatever the pane holds or is still loading.
    void appendRuns(const QList<ZVStyledRun>& runs);

    // The pane's whole text as it was given, including what is still to be inserted.
    QString text() const;
    // The text between two document positions, long lines joined back.
    QString joinedText(int from, int to) const;
    bool isLoading() const { return !m_pending.empty(); }
    // Whether block `number` continues the line of the block before it.
    bool isContinuation(int blockNumber) const;

signals:
    void loadingFinished();

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct Piece {
        QString text;
        QTextCharFormat format;
        qsizetype done = 0;
    };

    void pump();
    // Inserts up to kSliceCharacters of the first pending piece.
    void insertSlice();
    QTextCharFormat formatOf(const ZVStyledRun& run) const;
    // Empties the pane; a large document is swapped for an empty one and freed on a worker.
    void dropDocument();
    // Whether every line fits unwrapped within `width` pixels of viewport.
    bool linesFitWithin(int width) const;
    void noteOtherCharacter(char16_t c);
    // Whether the line separator at document position `position` is the text's own rather than
    // one the pane put between two lines of a block.
    bool isOwnSeparator(int position) const;
    // Whether the line that starts at `from` in `source` ends within `room` characters.
    static bool lineEndsWithin(QStringView source, qsizetype from, qsizetype room);
    // Gives the blocks from `first` on that have no layout their number of lines; Qt counts one
    // for each, which for a block of many lines would shrink the scroll range. Blocks from `fresh`
    // on are known to have none.
    void applyLineCounts(int first, int fresh);
    // The start and end of the display line at `position`, with its line end where it has one.
    std::pair<int, int> lineAround(int position) const;
    // `text` with the pane's line separators as line feeds; `at` is its document position.
    QString withLineFeeds(QString text, int at) const;

    std::deque<Piece> m_pending;
    // Block numbers, ascending, of the blocks that continue a long line.
    std::vector<int> m_continuations;
    // Characters of the document's last line since its last break, real or added.
    qsizetype m_lineLength = 0;
    // Characters of the document's last block, and the lines of every block.
    qsizetype m_blockLength = 0;
    std::vector<int> m_blockLines{1};
    // Document positions, ascending, of the text's own line separators.
    std::vector<int> m_ownSeparators;
    // The line a third click selected, while the button is down.
    std::optional<std::pair<int, int>> m_lineAnchor;
    // The longest line in characters, and whether the text is in the pane's own font and printable
    // ASCII but for a few characters kept here, so that a line's width has a bound: its length
    // times the widest ASCII character plus what the few others add.
    qsizetype m_longestLine = 0;
    bool m_simpleText = true;
    std::vector<char16_t> m_otherCharacters;
    // The viewport width the document was last laid out at; 0 while not known.
    int m_layoutWidth = 0;
    QTimer m_pass;
    // Since the scroll range last followed the loading text.
    QElapsedTimer m_rangeShown;
};

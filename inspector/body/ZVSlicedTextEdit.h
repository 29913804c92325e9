#pragma once

#include "engine/model/ZVModelTypes.h"

#include <QList>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QTextCharFormat>
#include <QTimer>

#include <deque>
#include <vector>

// A read-only, selectable, wrapping text pane that stays responsive with very large texts.
//
// Text goes in a slice at a time: each event-loop pass inserts for a few milliseconds, then lets
// painting and input run before the next pass, so a multi-megabyte body never freezes the window.
// A line longer than kMaximumLine characters is shown as several lines, since laying out one huge
// line is what makes a text view slow; the breaks are for display only: copying and text() join
// such lines back.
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

    std::deque<Piece> m_pending;
    // Block numbers, ascending, of the blocks that continue a long line.
    std::vector<int> m_continuations;
    // Characters of the document's last line since its last break, real or added.
    qsizetype m_lineLength = 0;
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

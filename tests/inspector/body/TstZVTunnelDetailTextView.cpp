#include "tests/inspector/body/EditorPathSupport.h"
#include "TestMain.h"

#include "inspector/body/ZVSlicedTextEdit.h"
#include "inspector/body/ZVTunnelDetailTextView.h"

#include <QFontDatabase>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleHints>
#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

using inspectortest::EditorPath;

namespace {

// Exposes the copy hook.
class CopyableEdit : public ZVSlicedTextEdit {
public:
    using ZVSlicedTextEdit::createMimeDataFromSelection;
};

QString copied(CopyableEdit& edit)
{
    std::unique_ptr<QMimeData> mime(edit.createMimeDataFromSelection());
    return mime->text();
}

// Lets the event loop run a few passes, time enough for a queued slice to go in.
void runPasses(int count)
{
    int ran = 0;
    std::function<void()> next = [&] {
        if (++ran < count)
            QTimer::singleShot(0, next);
    };
    QTimer::singleShot(0, next);
    QTRY_COMPARE(ran, count);
}

} // namespace

// The text pane: replacing and appending, long lines shown split but copied whole, large texts
// loaded across event-loop passes, and the editor buttons it offers.
class TstZVTunnelDetailTextView : public QObject {
    Q_OBJECT

private slots:
    // Without an editor only the text shows; with editors, their buttons flush right in the
    // 36-point strip, VSCode left of Sublime Text.
    void editorButtons_data()
    {
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("Sublime Text") << QStringList{"subl"} << QStringList{"Open in Sublime Text"};
        QTest::newRow("VSCode") << QStringList{"code"} << QStringList{"Open in VSCode"};
        QTest::newRow("both") << QStringList{"subl", "code"} << QStringList{"Open in VSCode", "Open in Sublime Text"};
    }

    void editorButtons()
    {
        QFETCH(QStringList, tools);
        QFETCH(QStringList, buttons);
        EditorPath path(tools);
        ZVTunnelDetailTextView pane;
        pane.resize(600, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QList<QPushButton*> shown = pane.findChildren<QPushButton*>();
        std::sort(shown.begin(), shown.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        QStringList titles;
        for (QPushButton* b : shown)
            titles << b->text();
        QCOMPARE(titles, buttons);
        const QRect text = pane.textView()->geometry();
        if (buttons.isEmpty()) {
            QCOMPARE(text, pane.rect());
            QVERIFY(!pane.lastButton());
            return;
        }
        QCOMPARE(text.bottom() + 1, pane.height() - ZVTunnelDetailTextView::kButtonStrip);
        QCOMPARE(pane.lastButton(), shown.first());
        auto frame = [&pane](QPushButton* b) { return QRect(b->mapTo(&pane, QPoint(0, 0)), b->size()); };
        QCOMPARE(frame(shown.last()).right() + 1, pane.width() - 5);
        QCOMPARE(frame(shown.last()).bottom() + 1, pane.height() - 5);
        if (shown.size() == 2)
            QCOMPARE(frame(shown.first()).right() + 1 + 5, frame(shown.last()).x());
    }

    void nullKeepsAppendAdds()
    {
        ZVTunnelDetailTextView pane;
        pane.setText(QStringLiteral("first"));
        pane.setText(QString());
        QCOMPARE(pane.textView()->text(), QStringLiteral("first"));
        pane.setText(QStringLiteral(""));
        QCOMPARE(pane.textView()->text(), QString());
        pane.setText(QStringLiteral("body"));
        pane.setAttributedText({{QStringLiteral("Cost"), true, 12}, {QStringLiteral(" - 5 ms\n"), false, 12}});
        QCOMPARE(pane.textView()->text(), QStringLiteral("bodyCost - 5 ms\n"));
        // The runs keep their styles.
        const QTextBlock block = pane.textView()->document()->firstBlock();
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + 5);
        QVERIFY(cursor.charFormat().font().bold());
        cursor.setPosition(block.position() + 2);
        QVERIFY(!cursor.charFormat().font().bold());
        QVERIFY(pane.textView()->isReadOnly());
        QVERIFY(pane.textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    // Lines over 4,096 characters show as several, yet the text and a copy of it are whole.
    void longLinesSplitForDisplayOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("whole");
        const QString exact(4096, u'a');
        QTest::newRow("exactly the limit") << exact << 1 << exact;
        QTest::newRow("one over") << exact + u'b' << 2 << exact + u'b';
        const QString longLine = QString(10000, u'x');
        QTest::newRow("three lines' worth, then more")
            << longLine + u'\n' + QStringLiteral("short") << 4 << longLine + u'\n' + QStringLiteral("short");
        // A surrogate pair where the break would fall stays together.
        const QString pair = QString(4095, u'a') + QString::fromUcs4(U"\U0001F600") + QStringLiteral("z");
        QTest::newRow("surrogate pair at the limit") << pair << 2 << pair;
        QTest::newRow("CR LF and lone CR read as line feeds")
            << QStringLiteral("a\r\nb\rc\n") << 4 << QStringLiteral("a\nb\nc\n");
    }

    void longLinesSplitForDisplayOnly()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(QString, whole);
        CopyableEdit edit;
        edit.replaceText(text);
        QVERIFY(!edit.isLoading());
        QCOMPARE(edit.document()->lineCount(), lines);
        for (QTextBlock b = edit.document()->firstBlock(); b.isValid(); b = b.next())
            QVERIFY(b.length() - 1 <= ZVSlicedTextEdit::kMaximumLine);
        QCOMPARE(edit.text(), whole);
        edit.selectAll();
        QCOMPARE(copied(edit), whole);
        // A selection across a display break copies without it.
        if (text.size() > 4096 && !text.contains(u'\n')) {
            QTextCursor c(edit.document());
            c.setPosition(4090);
            c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            edit.setTextCursor(c);
            QCOMPARE(copied(edit), whole.mid(4090));
        }
    }

    // Short lines share blocks, parted by separators the pane puts in. The text, a copy of all and
    // a copy of any part read those as line feeds and keep the text's own line separators; no
    // block grows past a display line's length.
    void sharedBlocksReadBackExact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("whole");
        // Whether each line end takes one character in the pane, so that a document position is
        // also a position in the whole text.
        QTest::addColumn<bool>("samePositions");
        const QString lines = QStringLiteral("{\n  \"n\" : 12345\n},\n").repeated(40);
        QTest::newRow("short lines") << lines << lines << true;
        const QString own = QStringLiteral("a\u2028b\nc\u2028\nd\n").repeated(40);
        QTest::newRow("own line separators") << own << own << true;
        const QString longLine(5000, u'x');
        QTest::newRow("own line separators after a split line") << longLine + u'\n' + own << longLine + u'\n' + own
                                                                << false;
        const QString atSplit = QString(ZVSlicedTextEdit::kMaximumLine, u's') + QStringLiteral("\u2028t\nu");
        QTest::newRow("own line separator where a line is split") << atSplit << atSplit << false;
        QTest::newRow("line ends of every kind")
            << QStringLiteral("a\r\nb\u2029c\rd\n\u2028") << QStringLiteral("a\nb\nc\nd\n\u2028") << false;
        const QString half = QString(ZVSlicedTextEdit::kMaximumLine / 2, u'h') + u'\n';
        QTest::newRow("lines too long to share a block") << half.repeated(3) << half.repeated(3) << true;
    }

    void sharedBlocksReadBackExact()
    {
        QFETCH(QString, text);
        QFETCH(QString, whole);
        QFETCH(bool, samePositions);
        CopyableEdit edit;
        edit.replaceText(text);
        QTRY_VERIFY(!edit.isLoading());
        for (QTextBlock b = edit.document()->firstBlock(); b.isValid(); b = b.next())
            QVERIFY(b.length() - 1 <= ZVSlicedTextEdit::kMaximumLine);
        QCOMPARE(edit.text(), whole);
        edit.selectAll();
        QCOMPARE(copied(edit), whole);
        if (!samePositions)
            return;
        // Selections that start and end at every few characters, across lines and blocks.
        const int span = 41;
        for (int from = 0; from + span <= whole.size(); from += 7) {
            QTextCursor c(edit.document());
            c.setPosition(from);
            c.setPosition(from + span, QTextCursor::KeepAnchor);
            edit.setTextCursor(c);
            QCOMPARE(copied(edit), whole.mid(from, span));
        }
    }

    // A third click selects the line under it with its line end, and dragging on adds whole
    // lines, as when every line was a block of its own, wherever the lines lie in the blocks the
    // pane put them in.
    void tripleClickSelectsLines_data()
    {
        QTest::addColumn<int>("line");
        // The line the button is dragged to before it is let go; -1: none.
        QTest::addColumn<int>("dragTo");
        const int perBlock = ZVSlicedTextEdit::kLinesPerBlock;
        QTest::newRow("first line of a block") << perBlock << -1;
        QTest::newRow("inside a block") << 5 << -1;
        QTest::newRow("last line of a block") << perBlock - 1 << -1;
        QTest::newRow("a line with the text's own separator") << 35 << -1;
        // The last line starts a block of its own; its own separator parts nothing.
        QTest::newRow("last line, with the text's own separator") << 39 << -1;
        QTest::newRow("dragged down in a block") << 5 << 9;
        QTest::newRow("dragged up into the block before") << perBlock + 1 << 2;
        QTest::newRow("dragged down to the last line") << perBlock - 2 << 39;
    }

    void tripleClickSelectsLines()
    {
        QFETCH(int, line);
        QFETCH(int, dragTo);
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines << QStringLiteral("line %1").arg(i) + (i == 35 || i == 39 ? QStringLiteral("\u2028own") : QString());
        // The third click counts however long the test takes between clicks.
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(600000);
        const auto restore = qScopeGuard([interval] { QGuiApplication::styleHints()->setMouseDoubleClickInterval(interval); });
        CopyableEdit edit;
        edit.resize(400, 900);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.replaceText(lines.join(u'\n'));
        QTRY_VERIFY(!edit.isLoading());
        QVERIFY(edit.document()->blockCount() < lines.size());
        // A point on the third character of a line; each line end takes one character in the
        // document, whether a block's end or a separator.
        auto pointOn = [&](int target) {
            int at = 0;
            for (int i = 0; i < target; ++i)
                at += int(lines.at(i).size()) + 1;
            QTextCursor c(edit.document());
            c.setPosition(at + 2);
            return edit.cursorRect(c).center();
        };
        const QPoint point = pointOn(line);
        QVERIFY(edit.viewport()->rect().contains(point));
        QTest::mouseDClick(edit.viewport(), Qt::LeftButton, {}, point);
        QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, point);
        QPoint released = point;
        if (dragTo >= 0) {
            released = pointOn(dragTo);
            QMouseEvent move(QEvent::MouseMove, released, edit.viewport()->mapToGlobal(released), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit.viewport(), &move);
        }
        QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, released);
        const int first = dragTo >= 0 ? std::min(line, dragTo) : line;
        const int last = std::max(line, dragTo);
        const QString lineEnd = last + 1 < lines.size() ? QStringLiteral("\n") : QString();
        QCOMPARE(copied(edit), lines.mid(first, last - first + 1).join(u'\n') + lineEnd);
    }

    // A large text arrives across several passes; a new text meanwhile replaces it at once.
    void largeTextInSlices()
    {
        QString big;
        for (int i = 0; i < 40000; ++i)
            big += QStringLiteral("%1 0011 2233 4455 6677  8899 AABB CCDD EEFF\n").arg(i, 8, 16, QLatin1Char('0'));
        ZVSlicedTextEdit edit;
        edit.resize(600, 400);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QSignalSpy finished(&edit, &ZVSlicedTextEdit::loadingFinished);
        edit.replaceText(big);
        QVERIFY(edit.isLoading());
        QVERIFY(edit.document()->characterCount() < big.size());
        // Everything is there before the rest has been inserted.
        QCOMPARE(edit.text(), big);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(edit.text(), big);
        // Lines share blocks, yet each counts as a line of its own.
        QVERIFY(edit.document()->blockCount() <= 40001 / ZVSlicedTextEdit::kLinesPerBlock + 1);
        QCOMPARE(edit.document()->lineCount(), 40001);
        QCOMPARE(edit.verticalScrollBar()->value(), 0);
        // The scroll range follows the slices although they go in unannounced.
        QVERIFY(edit.verticalScrollBar()->maximum() > 39000);
        // Laid out again at a width where lines wrap, the blocks not yet laid out count their
        // lines as before, and those laid out count what wrapping adds.
        edit.resize(150, 400);
        QVERIFY(edit.document()->lineCount() > 40001);
        QVERIFY(edit.verticalScrollBar()->maximum() > 40001);

        edit.replaceText(big);
        QVERIFY(edit.isLoading());
        edit.replaceText(QStringLiteral("small"));
        QVERIFY(!edit.isLoading());
        QCOMPARE(edit.text(), QStringLiteral("small"));
        runPasses(3);
        QCOMPARE(edit.text(), QStringLiteral("small"));

        // Runs appended while loading follow the text.
        edit.replaceText(big);
        edit.appendRuns({{QStringLiteral("tail"), true, 12}});
        QTRY_VERIFY(!edit.isLoading());
        QCOMPARE(edit.text(), big + QStringLiteral("tail"));
    }

    // A change of width lays the text out again only when a line may wrap at the width the layout
    // has or at the new one; either way every line then breaks as in a pane made at that width.
    void resizeRelaysOnlyWhenLinesMayWrap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("kept");
        const QString dump = QStringLiteral(" 00 11 22 33 44 55 66 77  88 99 AA BB CC DD EE FF \n").repeated(60);
        QTest::newRow("short lines, narrower") << dump << 600 << 500 << true;
        QTest::newRow("short lines, wider") << dump << 500 << 600 << true;
        QTest::newRow("lines longer than the new width") << dump << 600 << 150 << false;
        QTest::newRow("wider than a width they wrapped at") << dump << 150 << 600 << false;
        QTest::newRow("a note's ellipsis") << dump + QStringLiteral("\n\u2026 showing the first 1 KB of 2 KB.") << 600
                                           << 500 << true;
        QTest::newRow("a tab") << QStringLiteral("a\tb\n") + dump << 600 << 500 << false;
        QTest::newRow("many characters beyond ASCII") << QString(100, QChar(0x00E4)) + u'\n' + dump << 1200 << 1100
                                                      << false;
    }

    void resizeRelaysOnlyWhenLinesMayWrap()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, kept);
        // In a fixed-width font of 12 pixels a dump line needs about 400 pixels.
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(12);
        auto shown = [&](ZVSlicedTextEdit& edit, int width) {
            edit.setFont(font);
            edit.resize(width, 300);
            edit.show();
            QVERIFY(QTest::qWaitForWindowExposed(&edit));
            edit.replaceText(text);
            QTRY_VERIFY(!edit.isLoading());
            edit.viewport()->repaint();
        };
        ZVSlicedTextEdit edit;
        shown(edit, from);
        const QTextBlock first = edit.document()->firstBlock();
        QVERIFY(first.layout()->lineCount() > 0);
        edit.resize(to, 300);
        QCOMPARE(first.layout()->lineCount() > 0, kept);

        ZVSlicedTextEdit fresh;
        shown(fresh, to);
        QCOMPARE(edit.viewport()->width(), fresh.viewport()->width());
        auto* layout = qobject_cast<QPlainTextDocumentLayout*>(edit.document()->documentLayout());
        auto* freshLayout = qobject_cast<QPlainTextDocumentLayout*>(fresh.document()->documentLayout());
        QTextBlock b = first;
        for (QTextBlock f = fresh.document()->firstBlock(); f.isValid(); f = f.next(), b = b.next()) {
            layout->ensureBlockLayout(b);
            freshLayout->ensureBlockLayout(f);
            QCOMPARE(b.layout()->lineCount(), f.layout()->lineCount());
        }
        QCOMPARE(edit.verticalScrollBar()->maximum(), fresh.verticalScrollBar()->maximum());
    }

    // A large document that is replaced or dropped with its pane is freed on a worker; a small
    // one is emptied in place.
    void largeDocumentFreedOffTheMainThread_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("lineLength");
        QTest::addColumn<bool>("dropPane");
        QTest::addColumn<bool>("large");
        const int many = ZVSlicedTextEdit::kReleaseOffMainBlocks;
        // Short lines share blocks.
        const int manyBlocks = (many + 1) * ZVSlicedTextEdit::kLinesPerBlock;
        // Few blocks, each a full display line: large by its characters alone.
        const int longLines = ZVSlicedTextEdit::kReleaseOffMainCharacters / int(ZVSlicedTextEdit::kMaximumLine) + 1;
        QTest::newRow("many lines, replaced") << manyBlocks << 4 << false << true;
        QTest::newRow("many lines, pane dropped") << manyBlocks << 4 << true << true;
        QTest::newRow("few long lines, pane dropped")
            << longLines << int(ZVSlicedTextEdit::kMaximumLine) << true << true;
        QTest::newRow("small, replaced") << many - 1 << 4 << false << false;
    }

    void largeDocumentFreedOffTheMainThread()
    {
        QFETCH(int, lines);
        QFETCH(int, lineLength);
        QFETCH(bool, dropPane);
        QFETCH(bool, large);
        auto edit = std::make_unique<ZVSlicedTextEdit>();
        edit->replaceText((QString(lineLength, u'x') + u'\n').repeated(lines));
        QTRY_VERIFY(!edit->isLoading());
        QTextDocument* old = edit->document();
        std::atomic<bool> gone{false};
        std::atomic<QThread*> where{nullptr};
        connect(old, &QObject::destroyed, [&] {
            where = QThread::currentThread();
            gone = true;
        });
        if (dropPane) {
            edit.reset();
        } else {
            edit->replaceText(QStringLiteral("next"));
            QCOMPARE(edit->text(), QStringLiteral("next"));
            QCOMPARE(edit->document() == old, !large);
            QCOMPARE(edit->document()->blockCount(), 1);
        }
        if (!large) {
            runPasses(3);
            QVERIFY(!gone);
            return;
        }
        QTRY_VERIFY(gone);
        QVERIFY(where != nullptr && where != QThread::currentThread());
        if (edit) {
            // The fresh document takes the pane's font and keeps working like the first.
            QCOMPARE(edit->document()->defaultFont(), edit->font());
            edit->appendRuns({{QStringLiteral(" tail"), false, 12}});
            QCOMPARE(edit->text(), QStringLiteral("next tail"));
        }
    }
};

ZD_REGISTER_TEST(TstZVTunnelDetailTextView)
#include "TstZVTunnelDetailTextView.moc"

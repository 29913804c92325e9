// The body view's formats with the real decoder service: the default format of each kind, what
// each format draws, the hex dump's worker, Copy and Export.

#include "TestMain.h"
#include "tests/inspector/body/BodyViewTestSupport.h"
#include "tests/inspector/body/EditorPathSupport.h"

#include "engine/util/ZVUtils.h"
#include "inspector/body/ZVBodyFormModel.h"
#include "inspector/body/ZVBodyImagePane.h"
#include "inspector/body/ZVJSONTreeView.h"
#include "inspector/body/ZVSlicedTextEdit.h"
#include "tools/enginesim/live/SimBodies.h"

#include <QRegularExpression>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

using namespace bodytest;
using Format = ZVBodyViewText::Format;
// Checks the body view's formats against the live decoder service. Each test stores a response
// body under a fresh id in the dump store of one bound processer and opens a
// ZVTunnelDetailDataView on that record. It waits until the view stops waiting for the dump, then
// clicks format, Copy, Export or editor buttons. What is shown, copied or written is compared with
// values computed from the same body. The processer and the LastCopyClipboard installed as the
// shared clipboard are set up once in initTestCase and released in cleanupTestCase. The metatype
// declaration lets Format travel through QTest data columns.
Q_DECLARE_METATYPE(ZVBodyViewText::Format)

namespace {

// Two parts separated by the XB boundary: a plain field "note" holding "hello" and a file part
// "blob" named b.bin holding three raw bytes, so form tables built from it have two rows.
const QByteArray kMultipart = "--XB\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
                              "--XB\r\nContent-Disposition: form-data; name=\"blob\"; filename=\"b.bin\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n\x01\x02\x03\r\n--XB--\r\n";

} // namespace

class TstZVTunnelDetailDataFormats : public QObject {
    Q_OBJECT

private:
    // The one board id every test stores under; initTestCase binds a processer to it and
    // cleanupTestCase removes it.
    const QString boardId = QStringLiteral("BODY-FORMATS");
    std::shared_ptr<ZVDataProcesser> p;
    std::shared_ptr<LastCopyClipboard> clipboard;
    // Advanced by each show() and by hexOnTheWorkerAboveTheLimit, so every stored body gets its
    // own record and no test overwrites another's body.
    qint64 nextId = 1;

    // A view of a stored response of `body` with `contentType`, decoded and drawn.
    std::unique_ptr<ZVTunnelDetailDataView> show(const QByteArray& body, const QString& contentType)
    {
        // The id is taken before storing so the stored body and the record passed to setId name
        // the same connection.
        const qint64 id = nextId++;
        p->dumpManager().storeResponseData(response(body, contentType.toUtf8()), id);
        auto view = std::make_unique<ZVTunnelDetailDataView>();
        view->resize(900, 600);
        view->show();
        // The last argument false opens the response side, which is where storeResponseData put
        // the body.
        view->setId(boardId, record(id, contentType), false);
        // Returns null after 60 seconds of waiting so callers fail on QVERIFY(view) instead of
        // checking a view that never loaded.
        if (!QTest::qWaitFor([&] { return !view->isWaitingForDump(); }, 60000))
            return nullptr;
        return view;
    }

private slots:
    void initTestCase()
    {
        // Points the decoder client at its default service with no directory override, so these
        // tests decode with the real service.
        ZVDecoderClient::setServiceName(ZVDecoderClient::defaultServiceName());
        ZVDecoderClient::setServiceDirectory(QString());
        ZVDecoderClient::setTimeout(60);
        p = ZVDataManager::bindProcesserId(boardId);
        clipboard = std::make_shared<LastCopyClipboard>();
        // Copy goes to this shared clipboard, whose last text or image the tests read back.
        ZVClipboard::setShared(clipboard);
    }

    void cleanupTestCase()
    {
        // The shared clipboard is detached before the processer is released and its id removed, so
        // nothing later writes into this test's clipboard.
        ZVClipboard::setShared(nullptr);
        p.reset();
        ZVDataManager::removeId(boardId);
    }

    void formats_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<Format>("defaultFormat");
        // What shows in Hex, Text, JSON and Image: "hex", "text", "pretty", "tree", "form" or "image".
        QTest::addColumn<QStringList>("shows");

        // Each row's shows list gives, for format 0 to 3 in the loop below, which widget and text
        // that format must present; plain text falls back to hex under Image.
        QTest::newRow("text") << QByteArray("plain words") << QStringLiteral("text/plain") << ZVBodyViewText::Text
                              << QStringList{"hex", "text", "text", "hex"};
        QTest::newRow("json") << QByteArray(R"({"b":1,"a":[true]})") << QStringLiteral("application/json")
                              << ZVBodyViewText::JSON << QStringList{"hex", "pretty", "tree", "hex"};
        // A URL-encoded body defaults to Text yet its Text and JSON formats show the form table of
        // its two fields a and b.
        QTest::newRow("url-encoded form") << QByteArray("a=1&b=two") << QStringLiteral("application/x-www-form-urlencoded")
                                          << ZVBodyViewText::Text << QStringList{"hex", "form", "form", "hex"};
        QTest::newRow("multipart") << kMultipart << QStringLiteral("multipart/form-data; boundary=XB")
                                   << ZVBodyViewText::Text << QStringList{"hex", "form", "form", "hex"};
        // The simulated PNG is 30 × 20, the size formats() checks on the image pane and in the
        // info text.
        QTest::newRow("image") << zd::enginesim::SimBodies::png(30, 20, 5) << QStringLiteral("image/png")
                               << ZVBodyViewText::Image << QStringList{"hex", "hex", "hex", "image"};
        QTest::newRow("binary") << binary(300) << QStringLiteral("application/octet-stream") << ZVBodyViewText::Hex
                                << QStringList{"hex", "hex", "hex", "hex"};
        // The length 22 counts the 8 leading bytes plus the 14 characters after them. The picture
        // fails to decode, so the view defaults to Hex and every format, Image included, shows the
        // hex dump.
        QTest::newRow("picture that does not decode") << QByteArray("\x89PNG\r\n\x1a\nbroken-bytes!!", 22)
                                                      << QStringLiteral("image/png") << ZVBodyViewText::Hex
                                                      << QStringList{"hex", "hex", "hex", "hex"};
    }

    void formats()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QFETCH(QStringList, shows);
        auto view = show(body, contentType);
        QVERIFY(view);
        // The default format is checked before any click, so it is the view's own choice for this
        // content type.
        QTEST(view->currentFormat(), "defaultFormat");
        for (int format = 0; format < 4; ++format) {
            // Formats are addressed by their integer value, 0 to 3, matching the order of the
            // shows column.
            view->formatButton(Format(format))->click();
            QCOMPARE(view->currentFormat(), Format(format));
            const QString what = shows.at(format);
            const QString where = QStringLiteral("format %1").arg(format);
            // Form and tree results are widgets, not pane text, so they are checked by which
            // widget is visible and skip the text comparison.
            if (what == "form") {
                QCOMPARE(view->visibleContent(), view->formTable());
                // Both form rows hold exactly two fields, so the table has two rows whichever
                // format shows it.
                QCOMPARE(view->formTable()->model()->rowCount(), 2);
                continue;
            }
            if (what == "tree") {
                QCOMPARE(view->visibleContent(), static_cast<QWidget*>(view->jsonTreeView()));
                continue;
            }
            if (what == "image") {
                QCOMPARE(view->visibleContent(), static_cast<QWidget*>(view->imagePane()));
                QCOMPARE(view->imagePane()->image().size(), QSize(30, 20));
                // The info text ends with the image's width and height joined by a multiplication
                // sign, here "30 × 20".
                QVERIFY(view->infoText().endsWith(QStringLiteral("30 \u00D7 20")));
                continue;
            }
            // Every remaining kind must be drawn in the text pane; the expected text is the capped
            // hex dump, the decoder's pretty JSON, or the body read as UTF-8.
            QVERIFY2(view->visibleContent() == view->textContent(), qPrintable(where));
            QString expected;
            if (what == "hex")
                expected = ZVUtils::hexStringOfData(body, ZVTunnelDetailDataView::kHexLimit);
            else if (what == "pretty")
                expected = *view->decoded()->prettyJSON();
            else
                expected = QString::fromUtf8(body);
            // On failure the message carries the format number and the first 200 characters the
            // pane actually held.
            QVERIFY2(view->paneText() == expected, qPrintable(where + u' ' + view->paneText().left(200)));
        }
    }

    void formRowsAndTheirCopy()
    {
        // Multipart rows: the note field shows its text, while the file part shows its filename,
        // its size of 3 and a binary placeholder as its value.
        auto view = show(kMultipart, QStringLiteral("multipart/form-data; boundary=XB"));
        QVERIFY(view);
        const QAbstractItemModel* model = view->formTable()->model();
        QCOMPARE(model->index(0, ZVBodyFormModel::Name).data().toString(), QStringLiteral("note"));
        QCOMPARE(model->index(0, ZVBodyFormModel::Value).data().toString(), QStringLiteral("hello"));
        QCOMPARE(model->index(1, ZVBodyFormModel::Filename).data().toString(), QStringLiteral("b.bin"));
        QCOMPARE(model->index(1, ZVBodyFormModel::Size).data().toString(), QStringLiteral("3"));
        QCOMPARE(model->index(1, ZVBodyFormModel::Value).data().toString(), QStringLiteral("<binary 3 bytes>"));
        // Copy of a form writes one "name = value" line per row, each ending in a newline, using
        // the same placeholder for binary values.
        view->copyButton()->click();
        QCOMPARE(clipboard->text, QStringLiteral("note = hello\nblob = <binary 3 bytes>\n"));

        auto form = show("a=1&b=two", QStringLiteral("application/x-www-form-urlencoded"));
        QVERIFY(form);
        const QAbstractItemModel* fields = form->formTable()->model();
        // In a URL-encoded body every field reports text/plain with an empty filename and size.
        QCOMPARE(fields->index(1, ZVBodyFormModel::ContentType).data().toString(), QStringLiteral("text/plain"));
        QCOMPARE(fields->index(1, ZVBodyFormModel::Filename).data().toString(), QString());
        QCOMPARE(fields->index(1, ZVBodyFormModel::Size).data().toString(), QString());
    }

    void copyFollowsTheFormat()
    {
        auto json = show(R"({"k":"v"})", QStringLiteral("application/json"));
        QVERIFY(json);
        // A JSON body is copied as the decoder's pretty text, not the raw compact body.
        json->copyButton()->click();
        QCOMPARE(clipboard->text, *json->decoded()->prettyJSON());

        auto picture = show(zd::enginesim::SimBodies::png(12, 9, 2), QStringLiteral("image/png"));
        QVERIFY(picture);
        // A picture is copied as an image; the text is left empty so a paste cannot pick up stale
        // text.
        picture->copyButton()->click();
        QCOMPARE(clipboard->image.size(), QSize(12, 9));
        QVERIFY(clipboard->text.isEmpty());
        // After zoom button 1 the pane draws the picture at its own 12 × 9 pixels.
        picture->zoomButton(1)->click();
        QCOMPARE(picture->imagePane()->drawnSize(), QSize(12, 9));
    }

    void hexOnTheWorkerAboveTheLimit_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("formatting");
        // The two rows sit on either side of the size where the dump moves to the worker: 65,536
        // bytes show at once, 65,537 show the placeholder first.
        QTest::newRow("65,536 bytes at once") << 65536 << false;
        QTest::newRow("65,537 bytes on the worker") << 65537 << true;
    }

    void hexOnTheWorkerAboveTheLimit()
    {
        QFETCH(int, length);
        QFETCH(bool, formatting);
        const QByteArray body = binary(length);
        const QString dump = ZVUtils::hexStringOfData(body, ZVTunnelDetailDataView::kHexLimit);
        const qint64 id = nextId++;
        p->dumpManager().storeResponseData(response(body, "application/octet-stream"), id);
        ZVTunnelDetailDataView view;
        QStringList shown;
        QString copied;
        bool formattingWhileShown = false;
        const QString placeholder = loc("board.formatting", "Formatting…");
        // Records each distinct pane text in order, so a placeholder shown even briefly is seen.
        connect(view.textView(), &QPlainTextEdit::textChanged, &view, [&] {
            const QString text = view.paneText();
            if (shown.isEmpty() || shown.last() != text)
                shown << text;
            // Copy while the placeholder shows gives the dump of the bytes, not the placeholder.
            if (text == placeholder && copied.isEmpty()) {
                formattingWhileShown = view.isFormatting();
                view.copyBody();
                copied = clipboard->text;
            }
        });
        // setId comes after the connect so the very first pane text is observed.
        view.setId(boardId, record(id, QStringLiteral("application/octet-stream")), false);
        QTRY_COMPARE_WITH_TIMEOUT(view.paneText(), dump, 60000);
        // The placeholder appears only when the body is over the limit, and the view reports
        // formatting exactly while it shows.
        QCOMPARE(shown.contains(placeholder), formatting);
        QCOMPARE(formattingWhileShown, formatting);
        // Once the dump is shown the worker has finished.
        QVERIFY(!view.isFormatting());
        if (formatting)
            QCOMPARE(copied, dump);
    }

    void exportTo_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("written") << true;
        QTest::newRow("failure reported") << false;
    }

    void exportTo()
    {
        QFETCH(bool, writable);
        auto view = show("payload bytes", QStringLiteral("text/plain"));
        QVERIFY(view);
        QTemporaryDir dir;
        // The unwritable path lies in folders never created inside the temporary directory, so the
        // write must fail.
        const QString path = writable ? dir.filePath(QStringLiteral("body.bin"))
                                      : dir.filePath(QStringLiteral("missing/folder/body.bin"));
        QSignalSpy finished(view.get(), &ZVTunnelDetailDataView::exportFinished);
        view->exportDataTo(path);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // The first argument of exportFinished is a zd::Error that is null on success.
        const auto error = finished.at(0).at(0).value<zd::Error>();
        QCOMPARE(error.isNull(), writable);
        // The failure alert is looked up by object name among the view's children and must exist
        // only for the failing row.
        auto* alert = view->findChild<QMessageBox*>(QStringLiteral("bodyExportFailure"));
        QCOMPARE(alert != nullptr, !writable);
        if (writable) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("payload bytes"));
        } else {
            QCOMPARE(alert->text(), loc("board.the_body_could_not_be_saved", "The body could not be saved."));
        }
    }

    // Milliseconds since 1 January 2001 UTC, read between two looks at the clock; a name asked
    // once the clock has moved on is a later one.
    void theProposedNameIsNewEachTime()
    {
        static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        const auto now = [] { return reference.msecsTo(QDateTime::currentDateTimeUtc()); };
        const auto millisecondsOf = [](const QString& name) {
            static const QRegularExpression shape(QStringLiteral("^[0-9]+\\.bin$"));
            // A name that is not all digits followed by ".bin" yields -1, which lies below any
            // reading of the clock, so the range checks fail.
            return shape.match(name).hasMatch() ? name.chopped(4).toLongLong() : -1;
        };
        qint64 before = now();
        const QString first = ZVTunnelDetailDataView::proposedExportName();
        qint64 after = now();
        // The name's milliseconds must fall between the clock readings taken just before and after
        // asking.
        QVERIFY2(millisecondsOf(first) >= before && millisecondsOf(first) <= after, qPrintable(first));

        // Waits until the clock passes the first window, so the second name's range cannot overlap
        // the first.
        QTRY_VERIFY(now() > after);
        before = now();
        const QString second = ZVTunnelDetailDataView::proposedExportName();
        after = now();
        QVERIFY2(millisecondsOf(second) >= before && millisecondsOf(second) <= after, qPrintable(second));
        QVERIFY(millisecondsOf(second) > millisecondsOf(first));
    }

    // The editor buttons open what the format shows, not the text pane hidden behind it.
    void editorsOpenWhatTheFormatShows_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<Format>("format");
        // Even with the JSON tree, form table or image showing, the file opened is text: pretty
        // JSON, the form lines or the hex dump.
        QTest::addColumn<QString>("opens"); // "pretty", "form" or "hex"
        QTest::newRow("JSON tree") << QByteArray(R"({"b":1,"a":[true]})") << QStringLiteral("application/json")
                                   << ZVBodyViewText::JSON << "pretty";
        QTest::newRow("form") << kMultipart << QStringLiteral("multipart/form-data; boundary=XB")
                              << ZVBodyViewText::Text << "form";
        QTest::newRow("picture") << zd::enginesim::SimBodies::png(30, 20, 5) << QStringLiteral("image/png")
                                 << ZVBodyViewText::Image << "hex";
    }

    void editorsOpenWhatTheFormatShows()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QFETCH(Format, format);
        QFETCH(QString, opens);
        // Only "subl" is offered as an editor, so the view gets a Sublime button.
        const inspectortest::EditorPath tools({QStringLiteral("subl")});
        auto view = show(body, contentType);
        QVERIFY(view);
        QVERIFY(view->sublimeButton());
        // The hidden pane still holds what it showed while the body loaded.
        view->formatButton(format)->click();
        // The chosen format shows another widget, leaving the text pane behind it hidden.
        QVERIFY(view->visibleContent() != view->textContent());
        QSignalSpy finished(view.get(), &ZVTunnelDetailTextView::editorOpenFinished);
        view->sublimeButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        // The second argument of editorOpenFinished is the path of the file handed to the editor.
        QFile file(finished.at(0).at(1).toString());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QString written = QString::fromUtf8(file.readAll());
        // The file is removed once read, so repeated runs leave nothing behind.
        file.remove();
        QString expected;
        if (opens == "pretty")
            expected = *view->decoded()->prettyJSON();
        else if (opens == "form")
            expected = QStringLiteral("note = hello\nblob = <binary 3 bytes>\n");
        else
            expected = ZVUtils::hexStringOfData(body, ZVTunnelDetailDataView::kHexLimit);
        QCOMPARE(written, expected);
    }
};

// Registers this class with the test runner in TestMain.h.
ZD_REGISTER_TEST(TstZVTunnelDetailDataFormats)
#include "TstZVTunnelDetailDataFormats.moc"

/*
 * Drives the context menu's exports against a board connected to the simulated engine. Each test
 * starts with 3 live and 60 closed connections, shows rows, opens the menu on a row and chooses an
 * export item. It then confirms or rejects the save sheet. The exporter held by the list's menu
 * announces each finished file through exportWritten, passing the path and an error. It also
 * exposes its save, progress and error sheets so the tests can look at them. The helpers read back
 * HAR entries and CSV ids from the written files. One temporary folder and one settings sandbox
 * serve the whole run.
 */
#include "tests/inspector/menu/MenuTestSupport.h"
#include "TestMain.h"

#include "board/ZVDialogFolders.h"
#include "inspector/menu/ZVExportProgressSheet.h"
#include "inspector/menu/ZVTunnelExport.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace menutest;

namespace {

// Returns log.entries from a HAR file. A file that cannot be opened, or that is not JSON, gives an
// empty array, because a null document yields an empty object and missing keys yield an empty
// array.
QJsonArray harEntries(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("log")["entries"].toArray();
}

// The ids in a CSV export, in file order.
QList<qint64> csvIds(const QString& path)
{
    QFile file(path);
    QList<qint64> ids;
    if (!file.open(QIODevice::ReadOnly))
        return ids;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            ids << lines[i].split(',').first().toLongLong();
    return ids;
}

// Records with a request head but no recorded body: nothing to fetch.
QList<ZVTunnelInfoPtr> headedRows(qint64 first, int count)
{
    // Every record gets the same request head, so the exports have a head to write for each row
    // and no body to fetch.
    QList<ZVTunnelInfoPtr> rows;
    for (int i = 0; i < count; ++i)
        rows << tunnel(first + i, {{"headerString", "GET /x HTTP/1.1\r\nHost: example.com\r\n\r\n"}});
    return rows;
}

} // namespace

// The exports of the context menu against the simulated engine: the save sheet, the bodies
// gathered under a progress sheet that cancels, the write off the main thread and its failure
// shown, and which rows each export takes when.
class TstZVTunnelExportMenu : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SettingsSandbox> settings;
    LiveMenuBoard board;
    QTemporaryDir dir;

    // The exporter belongs to the list's menu, so tests reach the same object across several menu
    // openings.
    ZVTunnelExport* exporter() const { return board.list->listMenu()->exporter(); }

    // Chooses `action` on `row`'s menu and waits for its save sheet.
    QFileDialog* openSaveSheet(int row, Action action)
    {
        // Gives null when no menu would open on the row or the menu lacks the item.
        if (!openMenuOn(board.list.get(), row) || !choose(board.list.get(), action))
            return nullptr;
        return exporter()->saveSheet();
    }

    // Confirms the sheet with the file `name` in `folder`, as a user typing the name does.
    static void confirm(QFileDialog* sheet, const QString& folder, const QString& name)
    {
        sheet->setDirectory(folder);
        sheet->selectFile(name);
        // QFileDialog::accept is protected; calling the public QDialog::accept still reaches the
        // override through virtual dispatch, so the sheet handles the chosen name as it does on
        // Save.
        static_cast<QDialog*>(sheet)->accept(); // as the Save button does
    }

private slots:
    void initTestCase()
    {
        settings = std::make_unique<SettingsSandbox>();
        QVERIFY(dir.isValid());
        // Exports that carry bodies fetch them through the decoder service, so it is set once for
        // every test.
        useBuiltDecoderService();
    }
    void cleanupTestCase() { settings.reset(); }
    void init()
    {
        // Three live connections and a history of 60 closed ones, enough for the exports that
        // fetch many bodies.
        QVERIFY(board.start(3, 60));
    }
    void cleanup()
    {
        board.stop();
    }

    void saveSheetProposesTheDefaultName_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("name");
        QTest::newRow("selected HAR") << int(Action::ExportSelectedHAR) << "export.har";
        QTest::newRow("selected CSV") << int(Action::ExportSelectedCSV) << "export.csv";
        QTest::newRow("all HAR") << int(Action::ExportAllHAR) << "session.har";
        QTest::newRow("all CSV") << int(Action::ExportAllCSV) << "session.csv";
    }

    void saveSheetProposesTheDefaultName()
    {
        QFETCH(int, action);
        QFETCH(QString, name);
        showRows(board.list.get(), tunnels(1, 3));
        QFileDialog* sheet = openSaveSheet(1, Action(action));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(QFileInfo(sheet->selectedFiles().value(0)).fileName(), name);
        QCOMPARE(sheet->defaultSuffix(), QFileInfo(name).suffix());
        QCOMPARE(sheet->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(sheet->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // A name typed without its suffix gets it.
        QSignalSpy written(exporter(), &ZVTunnelExport::exportWritten);
        const QString bare = QTest::currentDataTag() + QStringLiteral("-typed");
        // Spaces become hyphens and no suffix is typed, so "selected HAR" becomes
        // "selected-HAR-typed" and the sheet must add ".har".
        confirm(sheet, dir.path(), QString(bare).replace(' ', '-'));
        QTRY_COMPARE(written.count(), 1);
        const QString path = written.at(0).at(0).toString();
        QCOMPARE(QFileInfo(path).suffix(), QFileInfo(name).suffix());
        QVERIFY(QFile::exists(path));
    }

    // Not the folder the program was started from: the user's documents at first, then the
    // folder last saved in for that kind of file.
    void saveSheetStartsWhereTheUserLastSaved()
    {
        // With no folder remembered, the sheet must start at the folder chosen for a kind of file
        // never saved before.
        settings->clear();
        QTemporaryDir startedIn;
        QVERIFY(startedIn.isValid());
        const QString workingFolder = QDir::currentPath();
        // The working folder becomes a fresh temporary one, so the start folder cannot match it by
        // chance; it is restored at the end.
        QVERIFY(QDir::setCurrent(startedIn.path()));
        showRows(board.list.get(), tunnels(1, 3));
        QFileDialog* sheet = openSaveSheet(1, Action::ExportSelectedCSV);
        QVERIFY(sheet);
        const QString first = sheet->directory().absolutePath();
        QCOMPARE(first, ZVDialogFolders::startFolder(QStringLiteral("none-yet")));
        QVERIFY(first != QDir(startedIn.path()).absolutePath());
        QSignalSpy written(exporter(), &ZVTunnelExport::exportWritten);
        confirm(sheet, dir.path(), "kept.csv");
        QTRY_COMPARE(written.count(), 1);
        // The sheet must be gone before the next menu opens its own.
        QTRY_VERIFY(!exporter()->saveSheet());

        sheet = openSaveSheet(1, Action::ExportSelectedCSV);
        QVERIFY(sheet);
        // The second CSV sheet starts in the folder just saved to, and so does its proposed file.
        QCOMPARE(sheet->directory().absolutePath(), QDir(dir.path()).absolutePath());
        QCOMPARE(QFileInfo(sheet->selectedFiles().value(0)).absolutePath(), QDir(dir.path()).absolutePath());
        sheet->reject();
        QTRY_VERIFY(!exporter()->saveSheet());
        // Another kind of file keeps its own folder.
        sheet = openSaveSheet(1, Action::ExportSelectedHAR);
        QVERIFY(sheet);
        QCOMPARE(sheet->directory().absolutePath(), first);
        sheet->reject();
        QVERIFY(QDir::setCurrent(workingFolder));
    }

    void selectedHARCarriesTheFetchedBodies()
    {
        QVERIFY(board.loadRecent(60));
        showRows(board.list.get(), board.p->recentTunnelInfos());
        // The first 20 of the 60 recent rows are selected, and the menu opens on row 3, which lies
        // inside the selection.
        selectIds(board.list.get(), idsOf(board.list->tableModel()->rows().mid(0, 20)));
        QFileDialog* sheet = openSaveSheet(3, Action::ExportSelectedHAR);
        QVERIFY(sheet);
        QSignalSpy written(exporter(), &ZVTunnelExport::exportWritten);
        confirm(sheet, dir.path(), "selected.har");
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 60000);
        // A null error in the second argument means the write succeeded.
        QVERIFY(written.at(0).at(1).value<zd::Error>().isNull());
        QCOMPARE(exporter()->progressSheetsShown(), 1);
        QTRY_VERIFY(!exporter()->progressSheet());
        const QJsonArray entries = harEntries(dir.filePath("selected.har"));
        // Each selected row with a request head gives one entry, so the counts must agree; at
        // least one entry must carry fetched response text.
        int withHead = 0, withText = 0;
        for (const ZVTunnelInfoPtr& t : board.list->selectedTunnelInfos())
            withHead += t->requestHeaderBlock().isNull() ? 0 : 1;
        for (const QJsonValue& e : entries)
            withText += e["response"]["content"].toObject().contains("text") ? 1 : 0;
        QCOMPARE(entries.size(), withHead);
        QVERIFY(withText > 0);
    }

    void withoutRequestHeadsNoSheetShows()
    {
        // These rows have no heads, so nothing is fetched and no progress sheet is shown, yet a
        // file with zero entries is still written.
        showRows(board.list.get(), tunnels(1, 4));
        QFileDialog* sheet = openSaveSheet(0, Action::ExportAllHAR);
        QVERIFY(sheet);
        QSignalSpy written(exporter(), &ZVTunnelExport::exportWritten);
        confirm(sheet, dir.path(), "bare.har");
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(exporter()->progressSheetsShown(), 0);
        QVERIFY(QFile::exists(dir.filePath("bare.har")));
        QCOMPARE(harEntries(dir.filePath("bare.har")).size(), 0);
    }

    void cancelWritesNothing()
    {
        QVERIFY(board.loadRecent(60));
        showRows(board.list.get(), board.p->recentTunnelInfos());
        // Each engine reply waits 200 ms, which keeps the progress sheet up long enough to press
        // Cancel.
        board.sim.server->setReplyDelay(std::chrono::milliseconds(200));
        QFileDialog* sheet = openSaveSheet(0, Action::ExportAllHAR);
        QVERIFY(sheet);
        confirm(sheet, dir.path(), "cancelled.har");
        QTRY_VERIFY(exporter()->progressSheet() && exporter()->progressSheet()->isVisible());
        auto* cancel = exporter()->progressSheet()->findChild<QPushButton*>("exportCancelButton");
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(!exporter()->progressSheet());

        // A second export of the same rows asks the engine after the cancelled one: once it is
        // written, every reply the cancelled export waited for has come and gone.
        board.sim.server->setReplyDelay(std::chrono::milliseconds(0));
        QSignalSpy written(exporter(), &ZVTunnelExport::exportWritten);
        sheet = openSaveSheet(0, Action::ExportAllHAR);
        QVERIFY(sheet);
        confirm(sheet, dir.path(), "after.har");
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 60000);
        QCOMPARE(written.at(0).at(0).toString(), dir.filePath("after.har"));
        // The cancelled export never wrote its file.
        QVERIFY(!QFile::exists(dir.filePath("cancelled.har")));
    }

    void aFailedWriteIsShown_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("CSV") << int(Action::ExportSelectedCSV);
        QTest::newRow("HAR") << int(Action::ExportSelectedHAR);
    }

    void aFailedWriteIsShown()
    {
        QFETCH(int, action);
        showRows(board.list.get(), headedRows(1, 3));
        QFileDialog* sheet = openSaveSheet(0, Action(action));
        QVERIFY(sheet);
        QSignalSpy written(exporter(), &ZVTunnelExport::exportWritten);
        // A "folder" that is a file: no file can be made in it, not even by root.
        const QString name = QStringLiteral("export.") + (Action(action) == Action::ExportSelectedCSV ? "csv" : "har");
        // An empty file takes the place of the folder in the chosen path.
        QFile notAFolder(dir.filePath("not-a-folder"));
        QVERIFY(notAFolder.open(QIODevice::WriteOnly));
        notAFolder.close();
        confirm(sheet, dir.path(), "not-a-folder/" + name);
        QTRY_COMPARE(written.count(), 1);
        // The failure comes back as a non-null error and also as a window-modal message box naming
        // the file.
        QVERIFY(!written.at(0).at(1).value<zd::Error>().isNull());
        auto* box = qobject_cast<QMessageBox*>(exporter()->errorSheet());
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QStringLiteral("The export could not be saved."));
        QVERIFY(box->informativeText().startsWith(name + " could not be written."));
        box->close();
    }

    void eachExportTakesItsRowsWhenThePartSays_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("atConfirmation");
        // The all-CSV export reads its rows when the sheet is confirmed and so writes 5 rows; the
        // other two read theirs when the item is chosen and write 3.
        QTest::newRow("all CSV: at confirmation") << int(Action::ExportAllCSV) << true;
        QTest::newRow("all HAR: when chosen") << int(Action::ExportAllHAR) << false;
        QTest::newRow("selected CSV: when chosen") << int(Action::ExportSelectedCSV) << false;
    }

    void eachExportTakesItsRowsWhenThePartSays()
    {
        QFETCH(int, action);
        QFETCH(bool, atConfirmation);
        const QList<ZVTunnelInfoPtr> before = headedRows(1, 3);
        // Ids 1 to 3 appear in both lists, so the later list only adds ids 4 and 5.
        const QList<ZVTunnelInfoPtr> after = headedRows(1, 5);
        showRows(board.list.get(), before);
        board.list->tableView()->selectAll();
        QFileDialog* sheet = openSaveSheet(0, Action(action));
        QVERIFY(sheet);
        // Rows arrive while the sheet is open, and the selection grows with them.
        showRows(board.list.get(), after);
        board.list->tableView()->selectAll();
        QSignalSpy written(exporter(), &ZVTunnelExport::exportWritten);
        const bool har = Action(action) == Action::ExportAllHAR;
        // The action number goes into the file name, so each data row writes a file of its own.
        confirm(sheet, dir.path(), QStringLiteral("rows-%1.%2").arg(action).arg(har ? "har" : "csv"));
        QTRY_COMPARE(written.count(), 1);
        const QString path = written.at(0).at(0).toString();
        const QList<qint64> expected = idsOf(atConfirmation ? after : before);
        // HAR is checked by the number of entries, CSV by the exact ids in file order.
        if (har) {
            QCOMPARE(harEntries(path).size(), expected.size());
        } else {
            QCOMPARE(csvIds(path), expected);
        }
    }
};

ZD_REGISTER_TEST(TstZVTunnelExportMenu)
#include "TstZVTunnelExportMenu.moc"

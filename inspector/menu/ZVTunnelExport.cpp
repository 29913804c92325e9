/*
 * Runs the connection table's exports on the main thread: askForFile opens a save dialog, a HAR
 * export then loads bodies under a cancellable progress dialog, and writeOnWorker runs the
 * exporter on the global queue and posts writeEnded back to the main queue. Every callback holds a
 * QPointer to this object and checks it before use, so work outliving the object ends quietly. The
 * m_*Sheet QPointers clear themselves when their self-deleting dialogs close.
 */
#include "inspector/menu/ZVTunnelExport.h"

#include "board/ZVDialogFolders.h"
#include "engine/export/ZVCSVExporter.h"
#include "engine/export/ZVCapturedBodyLoader.h"
#include "engine/export/ZVHARExporter.h"
#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "inspector/menu/ZVExportProgressSheet.h"
#include "platform/Queue.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace {

} // namespace

ZVTunnelExport::ZVTunnelExport(QWidget* sheetParent, std::function<QString()> idString, QObject* parent)
    : QObject(parent), m_sheetParent(sheetParent), m_idString(std::move(idString))
{
}

void ZVTunnelExport::askForFile(const QString& fileName, const std::function<void(const QString& path)>& then)
{
    // With no parent widget left, no dialog opens and `then` never runs.
    if (!m_sheetParent)
        return;
    const QString suffix = QFileInfo(fileName).suffix();
    auto* sheet = new QFileDialog(m_sheetParent->window());
    sheet->setObjectName(QStringLiteral("exportSaveSheet"));
    sheet->setOption(QFileDialog::DontUseNativeDialog);
    sheet->setAcceptMode(QFileDialog::AcceptSave);
    sheet->setFileMode(QFileDialog::AnyFile);
    // The filter and default suffix come from the proposed name: "export.har" gives "*.har", and
    // "har" is appended when the user types no extension.
    sheet->setNameFilter(QStringLiteral("*.") + suffix);
    sheet->setDefaultSuffix(suffix);
    ZVDialogFolders::apply(sheet, suffix);
    sheet->selectFile(fileName);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QFileDialog::accepted, this, [sheet, then] {
        const QString path = sheet->selectedFiles().value(0);
        // An accepted dialog with no selected path does nothing.
        if (!path.isEmpty())
            then(path);
    });
    m_saveSheet = sheet;
    sheet->open();
}

void ZVTunnelExport::exportHARForTunnels(const QList<ZVTunnelInfoPtr>& rows, const QString& fileName)
{
    QPointer<ZVTunnelExport> self(this);
    askForFile(fileName, [self, rows](const QString& path) {
        // Queued, so that the save sheet has closed before the progress sheet opens.
        zd::Queue::main()->async([self, rows, path] {
            if (self)
                self->writeHARForTunnels(rows, path);
        });
    });
}

void ZVTunnelExport::writeHARForTunnels(const QList<ZVTunnelInfoPtr>& rows, const QString& path)
{
    // The board id is read now, at the start of each export, not when the object was made.
    const auto loader = ZVCapturedBodyLoader::initWithProcesserId(m_idString());
    loader->setMaximumBodyLength(ZVHARExporter::maximumBodyLength());
    loader->setMaximumTotalLength(ZVHARExporter::maximumTotalBodyLength());

    // Shared by the loader's blocks and the sheet; the loader holds the blocks until it ends.
    struct Flow {
        bool done = false;
        QPointer<ZVExportProgressSheet> sheet;
    };
    const auto flow = std::make_shared<Flow>();
    QPointer<ZVTunnelExport> self(this);
    const quint64 jobs = loader->loadBodiesOfTunnels(
        rows, true, true,
        [flow](quint64 done, quint64 count) {
            if (flow->sheet)
                flow->sheet->setProgress(count == 0 ? 1.0 : double(done) / double(count));
        },
        [flow, self, rows, path](const ZVCapturedBodies& bodies) {
            // Set before close(): closing the dialog emits finished, and the flag keeps that
            // handler from cancelling a load that has already ended.
            flow->done = true;
            if (flow->sheet)
                flow->sheet->close();
            // If the exporter is gone, the loaded bodies are discarded and no file is written.
            if (!self)
                return;
            self->writeOnWorker(path, [rows, bodies, path] { return ZVHARExporter::exportTunnels(rows, bodies, path); });
        });
    // With no jobs, or with no parent window left, no progress dialog is shown, and the completion
    // alone leads to the write.
    if (jobs == 0 || !m_sheetParent)
        return;

    auto* sheet = new ZVExportProgressSheet(m_sheetParent->window(), ZVLocalization::text("board.exporting_har", "Exporting HAR..."),
                                            ZVLocalization::text("board.fetching_the_captured_bodies_from_the_device",
                                                 "Fetching the captured bodies from the device."),
                                            ZVLocalization::text("board.cancel", "Cancel"));
    flow->sheet = sheet;
    m_progressSheet = sheet;
    ++m_progressSheetsShown;
    // Cancel (the button or Escape): the loader stops, its completion never runs, nothing is written.
    const std::weak_ptr<ZVCapturedBodyLoader> weakLoader = loader;
    // The dialog is the context object, so this connection ends when the dialog is deleted.
    connect(sheet, &QDialog::finished, sheet, [flow, weakLoader] {
        if (flow->done)
            return;
        // The weak pointer lets the loader end and be freed without waiting for the dialog, and it
        // skips cancel() when the loader is already gone.
        if (const auto l = weakLoader.lock())
            l->cancel();
    });
    sheet->open();
}

void ZVTunnelExport::exportCSV(const RowSource& rows, const QString& fileName)
{
    QPointer<ZVTunnelExport> self(this);
    askForFile(fileName, [self, rows](const QString& path) {
        if (!self)
            return;
        // The rows at this moment; the formatter is the main thread's, so it is taken here.
        const QList<ZVTunnelInfoPtr> list = rows();
        const ZVDateFormatter startTimes = ZVCSVExporter::startTimeFormatter();
        // The rows and the formatter are captured by value into the worker closure, so the worker
        // never touches main-thread objects.
        self->writeOnWorker(path, [list, startTimes, path] { return ZVCSVExporter::exportTunnels(list, path, startTimes); });
    });
}

void ZVTunnelExport::writeOnWorker(const QString& path, std::function<zd::Error()> write)
{
    QPointer<ZVTunnelExport> self(this);
    // The write runs off the main thread. Only its result crosses back, and the QPointer is
    // checked on the main thread, where this object lives.
    zd::Queue::globalDefault()->async([self, path, write = std::move(write)] {
        const zd::Error error = write();
        zd::Queue::main()->async([self, path, error] {
            if (self)
                self->writeEnded(path, error);
        });
    });
}

void ZVTunnelExport::writeEnded(const QString& path, const zd::Error& error)
{
    // Without a parent window a failure shows no message, but the signal below still reports it.
    if (error && m_sheetParent) {
        auto* box = new QMessageBox(m_sheetParent->window());
        box->setObjectName(QStringLiteral("exportErrorSheet"));
        box->setIcon(QMessageBox::Warning);
        box->setTextFormat(Qt::PlainText);
        box->setText(ZVLocalization::text("board.the_export_could_not_be_saved", "The export could not be saved."));
        box->setInformativeText(ZVFormat::format(
            ZVLocalization::text("board.could_not_be_written_check_that_the_folder", "%@ could not be written. Check that the folder "
                                                                     "exists and that you may write to it."),
            {QFileInfo(path).fileName()}));
        box->setStandardButtons(QMessageBox::Ok);
        box->button(QMessageBox::Ok)->setText(ZVLocalization::text("board.ok", "OK"));
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        m_errorSheet = box;
        box->open();
    }
    // Emitted on success and on failure alike; a null error means the file was written.
    emit exportWritten(path, error);
}

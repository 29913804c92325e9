/*
 * Keeps one folder per file kind in QSettings under "ZVDialogFolders/<kind>". A file dialog opens
 * in that folder and, once accepted, stores the folder of the chosen file. When no folder is
 * stored, or it is no longer a folder, the documents folder is used, or the home folder if that is
 * missing.
 */
#include "board/ZVDialogFolders.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString settingsKey(const QString& kind)
{
    return QStringLiteral("ZVDialogFolders/") + kind;
}

QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents location can be empty or absent on some systems; the home folder is used then.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

QString ZVDialogFolders::startFolder(const QString& kind)
{
    const QString last = QSettings().value(settingsKey(kind)).toString();
    // A folder removed or unmounted since is no place to start.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return documentsFolder();
}

void ZVDialogFolders::remember(const QString& kind, const QString& chosenFile)
{
    if (chosenFile.isEmpty())
        return;
    // Stores the folder that holds the file, not the file's own path.
    QSettings().setValue(settingsKey(kind), QFileInfo(chosenFile).absolutePath());
}

void ZVDialogFolders::apply(QFileDialog* dialog, const QString& kind)
{
    dialog->setDirectory(startFolder(kind));
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [dialog, kind] { remember(kind, dialog->selectedFiles().value(0)); });
}

#include "shell/ZQFileRemoval.h"

#include "platform/Queue.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <ftw.h>
#include <sys/stat.h>

namespace {

int removeOne(const char* path, const struct stat*, int, struct FTW*)
{
    // Children come before their directory (FTW_DEPTH); a failure is skipped so that as much as
    // possible goes, and the caller checks what is left.
    std::remove(path);
    return 0;
}

} // namespace

bool ZQFileRemoval::removeEntry(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        // FTW_PHYS: links are reported as links, never followed; FTW_MOUNT: stays on this file
        // system.
        ::nftw(native.constData(), removeOne, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    } else {
        std::remove(native.constData());
    }
    return ::lstat(native.constData(), &st) != 0 && errno == ENOENT;
}

bool ZQFileRemoval::discardEntry(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString prefix = QLatin1Char('.') + info.fileName() + QStringLiteral(".discarded-");
    const QString aside = QDir(folder).filePath(prefix + QUuid::createUuid().toString(QUuid::Id128));
    bool gone = true;
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0 &&
        errno != ENOENT)
        gone = removeEntry(path);
    zd::Queue::globalUtility()->async([folder, prefix] {
        const QDir dir(folder);
        const QStringList names =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (name.startsWith(prefix))
                removeEntry(dir.filePath(name));
        }
    });
    return gone;
}

#include "shell/ZQFileRemoval.h"

#include <QFile>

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

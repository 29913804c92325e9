#include "shell/ZQFileRemoval.h"

#include "platform/Queue.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders nested deeper than this are left in place: each level holds a descriptor open.
constexpr int kMaxDepth = 256;

// The names in the folder open at `fd`, "." and ".." left out; the descriptor stays open.
QList<QByteArray> namesIn(int fd)
{
    QList<QByteArray> names;
    const int listed = ::dup(fd);
    if (listed < 0)
        return names;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// Empties the folder `name` of the folder open at `parentFd` and removes it. Every step goes by
// descriptor, relative to the folder already open: a folder is entered only when it is still the
// one that was listed (same device and inode, never through a link), so an entry swapped for a
// link meanwhile sends nothing outside. Stays on the device of `device`. Failures are skipped so
// that as much as possible goes; the caller checks what is left.
void removeFolder(int parentFd, const QByteArray& name, const struct stat& listed, dev_t device, int depth)
{
    if (depth > kMaxDepth || listed.st_dev != device)
        return;
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != listed.st_dev || opened.st_ino != listed.st_ino) {
        ::close(fd);
        return;
    }
    for (const QByteArray& child : namesIn(fd)) {
        struct stat st {};
        if (::fstatat(fd, child.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            removeFolder(fd, child, st, device, depth + 1);
        else
            ::unlinkat(fd, child.constData(), 0);
    }
    ::close(fd);
    ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR);
}

} // namespace

bool ZQFileRemoval::removeEntry(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QByteArray parent = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return errno == ENOENT;
    struct stat st {};
    bool gone = false;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        gone = errno == ENOENT;
    } else {
        if (S_ISDIR(st.st_mode))
            removeFolder(parentFd, name, st, st.st_dev, 0);
        else
            ::unlinkat(parentFd, name.constData(), 0);
        gone = ::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    }
    ::close(parentFd);
    return gone;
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

#include "engine/util/ZVExclusiveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What link(2) answers on file systems that have no hard links, or will not make one here.
bool hardLinksRefused(int error) {
    switch (error) {
    case EPERM:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case EXDEV:
    case ENOSYS:
        return true;
    default:
        return false;
    }
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

bool createExclusively(const QByteArray& target, const QByteArray& bytes) {
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed)
        return true;
    // The name was made by this call just now; a partial file must not pass for the icon.
    ::unlink(target.constData());
    return false;
}

} // namespace

bool ZVExclusiveFile::publish(const QString& path, const QByteArray& bytes, LinkCall link) {
    if (!link)
        link = ::link;
    const QFileInfo target(path);
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.icon-XXXXXX"));
    temp.setAutoRemove(true);
    if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush())
        return false;
    const QByteArray from = QFile::encodeName(temp.fileName());
    // A hard link fails when the name exists (a dangling link included), unlike a rename.
    if (link(from.constData(), to.constData()) == 0)
        return true;
    if (!hardLinksRefused(errno))
        return false;
    temp.close();
    return createExclusively(to, bytes);
}

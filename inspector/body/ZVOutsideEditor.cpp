/*
 * Opens a text in an outside editor. The text is written to a file in a private folder under the
 * temporary area, and the editor's command-line tool is started on it. open() runs openNow() on a
 * background queue and reports the Result on the main queue. openNow() finds the tool first, then
 * writes the file, marks inherited descriptors close-on-exec and starts the tool detached.
 */
#include "inspector/body/ZVOutsideEditor.h"

#include "engine/util/ZVUtils.h"
#include "platform/Queue.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ZVOutsideEditor {

namespace {

constexpr mode_t kFolderMode = 0700;

// The first milliseconds since 1 January 2001 name the file, as a hint of when it was written;
// the random part that follows makes it unique.
QString fileTemplate(const QString& folder)
{
    const double ms = double(QDateTime::currentMSecsSinceEpoch()) - 978307200000.0;
    // Format 'f' with 0 decimals prints the count as plain digits, and QTemporaryFile replaces
    // "XXXXXX" with random characters.
    return QDir(folder).filePath(QString::number(ms, 'f', 0) + QStringLiteral("-XXXXXX.txt"));
}

} // namespace

QString toolName(Editor editor)
{
    // Any editor other than Sublime Text uses the "code" tool.
    return editor == Editor::SublimeText ? QStringLiteral("subl") : QStringLiteral("code");
}

QStringList arguments(Editor editor, const QString& filePath)
{
    // Sublime Text adds the file to the window in front.
    if (editor == Editor::SublimeText)
        return {QStringLiteral("-a"), filePath};
    return {filePath};
}

std::optional<QString> privateDumpFolder()
{
    const std::optional<QString> cache = ZVUtils::getAndCreateTmpFolder();
    if (!cache || cache->isEmpty())
        return std::nullopt;
    const QString path = QDir(*cache).filePath(QStringLiteral("Dump"));
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is accepted here and judged below, after opening.
    if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST)
        return std::nullopt;
    // Opened without following a link, then judged by what was opened: a name swapped between
    // the check and the use cannot slip another folder in.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // It must be a folder owned by the effective user. Any mode other than owner-only is reset to
    // owner-only.
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 07777) != kFolderMode)
        ok = ::fchmod(fd, kFolderMode) == 0;
    ::close(fd);
    return ok ? std::optional<QString>(path) : std::nullopt;
}

std::optional<QString> writeDumpFile(const QByteArray& bytes)
{
    const std::optional<QString> folder = privateDumpFolder();
    if (!folder)
        return std::nullopt;
    QTemporaryFile file(fileTemplate(*folder));
    // The file must outlive this object, since the editor reads it after this function returns.
    file.setAutoRemove(false);
    if (!file.open())
        return std::nullopt;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    const QString path = file.fileName();
    file.close();
    // A short write or a failed flush removes the partial file.
    if (!written) {
        QFile::remove(path);
        return std::nullopt;
    }
    return path;
}

void closeDescriptorsOnExec()
{
    // Marks every descriptor from 3 up as close-on-exec, leaving standard input, output and error,
    // so the started editor inherits none of this process's other files.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: every open descriptor, one by one.
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const int fd = entry.toInt(&isNumber);
        // Skips entries that are not numbers, and the three standard streams.
        if (!isNumber || fd < 3)
            continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

Result openNow(Editor editor, const QString& text)
{
    Result result;
    const QString program = QStandardPaths::findExecutable(toolName(editor));
    // The tool is looked up before anything is written, so a missing editor leaves no file behind.
    if (program.isEmpty()) {
        result.outcome = Outcome::EditorMissing;
        return result;
    }
    const std::optional<QString> path = writeDumpFile(text.toUtf8());
    if (!path) {
        result.outcome = Outcome::NotWritten;
        return result;
    }
    // The path is reported even when starting fails.
    result.filePath = *path;
    closeDescriptorsOnExec();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments(editor, *path));
    // The editor gets the null device as its standard input.
    process.setStandardInputFile(QProcess::nullDevice());
    result.outcome = process.startDetached() ? Outcome::Started : Outcome::StartFailed;
    return result;
}

void open(Editor editor, const QString& text, std::function<void(const Result&)> done)
{
    zd::Queue::globalDefault()->async([editor, text, done = std::move(done)] {
        const Result result = openNow(editor, text);
        zd::Queue::main()->async([done, result] {
            // done may be empty, and the result is computed anyway.
            if (done)
                done(result);
        });
    });
}

} // namespace ZVOutsideEditor

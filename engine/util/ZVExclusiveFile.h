#pragma once

#include <QByteArray>
#include <QString>

// Writing a new file that must never replace, or write through, whatever already has its name.
namespace ZVExclusiveFile {

// The hard-link call, replaceable so that tests can play a file system without hard links.
using LinkCall = int (*)(const char* from, const char* to);

// Puts `bytes` at `path` unless something (a dangling link included) is already there. The bytes
// go to a temporary file beside the target, which is then hard-linked to the name: readers never
// see a half-written file. Where the file system refuses hard links, the name is created
// exclusively instead (O_CREAT | O_EXCL | O_NOFOLLOW) and written in place; a failed write
// removes it again. True only when the file now exists with the bytes.
bool publish(const QString& path, const QByteArray& bytes, LinkCall link = nullptr);

} // namespace ZVExclusiveFile

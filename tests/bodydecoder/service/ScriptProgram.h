#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes `content` to `path` as a program its owner may run (a script, or bytes no system can
// run); false when the file could not be written whole or made executable.
inline bool writeProgram(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool written = file.write(content) == content.size();
    file.close();
    return written && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

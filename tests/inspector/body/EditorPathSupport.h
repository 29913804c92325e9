#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace inspectortest {

// Puts stand-in editor tools (which start and end at once) first on the search path for one scope.
class EditorPath {
public:
    explicit EditorPath(const QStringList& tools) : m_saved(qgetenv("PATH"))
    {
        for (const QString& tool : tools) {
            QFile file(m_dir.filePath(tool));
            if (file.open(QIODevice::WriteOnly))
                file.write("#!/bin/sh\nexit 0\n");
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_saved);
    }
    ~EditorPath() { qputenv("PATH", m_saved); }
    EditorPath(const EditorPath&) = delete;
    EditorPath& operator=(const EditorPath&) = delete;

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

} // namespace inspectortest

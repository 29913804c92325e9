#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in for the debug bridge tool: a bash script at platform-tools/adb under a scratch
// ANDROID_HOME. Every run appends its arguments, as one line, to the file "calls" beside it, then
// runs the body. Restores ANDROID_HOME when it goes.
class StubAdb {
public:
    explicit StubAdb(const QByteArray& body = "exit 0\n") : m_previous(qgetenv("ANDROID_HOME"))
    {
        QDir(m_root.path()).mkpath(QStringLiteral("platform-tools"));
        setBody(body);
        qputenv("ANDROID_HOME", QFile::encodeName(m_root.path()));
    }
    ~StubAdb()
    {
        if (m_previous.isNull())
            qunsetenv("ANDROID_HOME");
        else
            qputenv("ANDROID_HOME", m_previous);
    }
    StubAdb(const StubAdb&) = delete;
    StubAdb& operator=(const StubAdb&) = delete;

    void setBody(const QByteArray& body)
    {
        QFile script(toolPath());
        script.open(QIODevice::WriteOnly | QIODevice::Truncate);
        script.write("#!/bin/bash\nD=\"$(dirname \"$0\")\"\nprintf '%s\\n' \"$*\" >> \"$D/calls\"\n");
        script.write(body);
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString toolPath() const { return m_root.filePath(QStringLiteral("platform-tools/adb")); }
    // A file beside the tool, for bodies that keep state or leave notes.
    QString file(const QString& name) const { return m_root.filePath(QStringLiteral("platform-tools/") + name); }
    QStringList calls() const
    {
        QFile f(file(QStringLiteral("calls")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString root() const { return m_root.path(); }

private:
    QTemporaryDir m_root;
    QByteArray m_previous;
};

#include "TestMain.h"

#include "inspector/body/ZVOutsideEditor.h"
#include "inspector/body/ZVSlicedTextEdit.h"
#include "inspector/body/ZVTunnelDetailTextView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The outside editors: private files in a private folder, a planted link not followed, and the
// editor started with nothing but our file and no descriptor of ours.
class TstZVOutsideEditor : public QObject {
    Q_OBJECT

private:
    QTemporaryDir cacheHome;
    QTemporaryDir tools;
    QByteArray savedCache;
    QByteArray savedPath;

    QString dumpFolder() const { return cacheHome.filePath(QStringLiteral("ZeltoDashboard/Dump")); }
    QString outputOf(const QString& tool) const { return tools.filePath(tool + QStringLiteral(".out")); }

    // A stand-in tool that records its arguments, one a line, and the descriptors it was started
    // with, then its arguments' file last, so that its appearance means the tool is done.
    void writeTool(const QString& name)
    {
        const QString out = outputOf(name);
        QFile file(tools.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "ls -l /proc/$$/fd > '%1.fds' 2>&1\n"
                                  "printf '%s\\n' \"$@\" > '%1.tmp'\n"
                                  "mv '%1.tmp' '%1.args'\n")
                       .arg(out)
                       .toUtf8());
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QStringList argumentsSeen(const QString& tool) const
    {
        return QString::fromUtf8(readAll(outputOf(tool) + QStringLiteral(".args"))).split(u'\n', Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        savedCache = qgetenv("XDG_CACHE_HOME");
        savedPath = qgetenv("PATH");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
        qputenv("PATH", QFile::encodeName(tools.path()) + ':' + savedPath);
        writeTool(QStringLiteral("subl"));
        writeTool(QStringLiteral("code"));
    }
    void cleanupTestCase()
    {
        qputenv("XDG_CACHE_HOME", savedCache);
        qputenv("PATH", savedPath);
    }
    void init()
    {
        QDir(cacheHome.filePath(QStringLiteral("ZeltoDashboard"))).removeRecursively();
        for (const QString& tool : {QStringLiteral("subl"), QStringLiteral("code")}) {
            QFile::remove(outputOf(tool) + QStringLiteral(".args"));
            QFile::remove(outputOf(tool) + QStringLiteral(".fds"));
        }
    }

    // Two writes at once: two files of their own, readable by this user only, in a folder only
    // this user can enter.
    void twoWritesTwoPrivateFiles()
    {
        const std::optional<QString> first = ZVOutsideEditor::writeDumpFile("cookie: a=1");
        const std::optional<QString> second = ZVOutsideEditor::writeDumpFile("cookie: b=2");
        QVERIFY(first && second);
        QVERIFY(*first != *second);
        QCOMPARE(QFileInfo(*first).absolutePath(), dumpFolder());
        QCOMPARE(modeOf(dumpFolder()), mode_t(0700));
        QCOMPARE(modeOf(*first), mode_t(0600));
        QCOMPARE(modeOf(*second), mode_t(0600));
        QCOMPARE(readAll(*first), QByteArray("cookie: a=1"));
        QCOMPARE(readAll(*second), QByteArray("cookie: b=2"));
        QVERIFY(first->endsWith(QStringLiteral(".txt")));
    }

    // A "Dump" that is a link, a file, or a folder open to others: the link and the file are
    // refused and nothing is written through them; our own folder is narrowed to 0700.
    void plantedDumpRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("usable");
        QTest::newRow("link to a folder") << "link" << false;
        QTest::newRow("plain file") << "file" << false;
        QTest::newRow("our folder, open to all") << "open" << true;
    }

    void plantedDumpRefused()
    {
        QFETCH(QString, planted);
        QFETCH(bool, usable);
        QVERIFY(QDir().mkpath(cacheHome.filePath(QStringLiteral("ZeltoDashboard"))));
        QTemporaryDir elsewhere;
        if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere.path(), dumpFolder()));
        } else if (planted == QLatin1String("file")) {
            QFile file(dumpFolder());
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkdir(dumpFolder()));
            QVERIFY(::chmod(QFile::encodeName(dumpFolder()).constData(), 0777) == 0);
        }
        const ZVOutsideEditor::Result result = ZVOutsideEditor::openNow(ZVOutsideEditor::Editor::VSCode, "secret");
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        if (!usable) {
            QCOMPARE(result.outcome, ZVOutsideEditor::Outcome::NotWritten);
            QVERIFY(result.filePath.isEmpty());
            QVERIFY(!QFile::exists(outputOf("code") + ".args"));
            return;
        }
        QCOMPARE(result.outcome, ZVOutsideEditor::Outcome::Started);
        QCOMPARE(modeOf(dumpFolder()), mode_t(0700));
        QTRY_COMPARE(argumentsSeen("code"), QStringList{result.filePath});
    }

    // A click writes the pane's text (long lines whole) and starts the tool with only our file
    // (Sublime Text also with its "add to window" option), holding none of our descriptors.
    void clickStartsEditorWithOurFileOnly_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("Sublime Text") << "subl" << QStringList{"-a"};
        QTest::newRow("VSCode") << "code" << QStringList{};
    }

    void clickStartsEditorWithOurFileOnly()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, options);
        const QString marker = tools.filePath(QStringLiteral("marker-%1").arg(tool));
        // Deliberately inheritable: only the launch itself keeps it from the editor.
        const int fd = ::open(QFile::encodeName(marker).constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);

        ZVTunnelDetailTextView pane;
        const QString text = QString(5000, u'q') + QStringLiteral("\n$(touch /tmp/never) `id` ; rm -rf x");
        pane.setText(text);
        QSignalSpy finished(&pane, &ZVTunnelDetailTextView::editorOpenFinished);
        QPushButton* button = tool == QLatin1String("subl") ? pane.sublimeButton() : pane.vscodeButton();
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(finished.count(), 1);
        ::close(fd);
        QCOMPARE(finished.at(0).at(0).toInt(), int(ZVOutsideEditor::Outcome::Started));
        const QString file = finished.at(0).at(1).toString();
        QTRY_VERIFY(QFile::exists(outputOf(tool) + ".args"));
        QCOMPARE(argumentsSeen(tool), options + QStringList{file});
        QCOMPARE(QString::fromUtf8(readAll(file)), text);
        const QString fds = QString::fromUtf8(readAll(outputOf(tool) + ".fds"));
        QVERIFY2(fds.contains(QStringLiteral(" 0 ->")), qPrintable(fds));
        QVERIFY2(!fds.contains(marker), qPrintable(fds));
        QVERIFY(!pane.findChild<QMessageBox*>());
    }

    // An editor gone since the pane was made: the click is answered with a message, no file is
    // written, and the program carries on.
    void missingEditorReported()
    {
        ZVTunnelDetailTextView pane;
        QVERIFY(pane.sublimeButton());
        pane.setText(QStringLiteral("text"));
        QFile::rename(tools.filePath("subl"), tools.filePath("subl.gone"));
        QSignalSpy finished(&pane, &ZVTunnelDetailTextView::editorOpenFinished);
        pane.openInSubl();
        QTRY_COMPARE(finished.count(), 1);
        QFile::rename(tools.filePath("subl.gone"), tools.filePath("subl"));
        QCOMPARE(finished.at(0).at(0).toInt(), int(ZVOutsideEditor::Outcome::EditorMissing));
        QVERIFY(finished.at(0).at(1).toString().isEmpty());
        QVERIFY(!QFileInfo::exists(dumpFolder()) || QDir(dumpFolder()).isEmpty());
        auto* alert = pane.window()->findChild<QMessageBox*>(QStringLiteral("editorFailureAlert"));
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Sublime Text could not be started."));
        alert->close();
    }
};

ZD_REGISTER_TEST(TstZVOutsideEditor)
#include "TstZVOutsideEditor.moc"

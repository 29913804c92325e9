/*
 * Tests ZVExclusiveFile::publish, which puts bytes under a new name without replacing an existing
 * file or following a link planted there, and leaves no temporary file. By default it publishes by
 * hard link. Passing a link function as the third argument lets a test refuse every link with a
 * chosen errno. EPERM, EOPNOTSUPP, EXDEV and ENOSYS make publish create the name exclusively
 * instead, and any other error makes it fail.
 */
#include "engine/util/ZVExclusiveFile.h"
#include "tests/common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// A file system without hard links, as link(2) tells it: every call refused with this error.
int g_linkError = 0;
// Counts link attempts so a test can check that publish tries the link exactly once before falling
// back; init resets it.
int g_linkCalls = 0;
// Has the shape of link(2): it sets errno to the chosen error and returns -1.
int refusingLink(const char*, const char*) {
    ++g_linkCalls;
    errno = g_linkError;
    return -1;
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty array, so a comparison fails instead of the test
    // aborting.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the folder holds besides `name`: no temporary file may stay behind.
QStringList othersIn(const QString& folder, const QString& name) {
    // Hidden and System make dotfiles and dangling links show up, so no leftover escapes the
    // check.
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                 QDir::NoDotAndDotDot);
    entries.removeAll(name);
    return entries;
}

} // namespace

class TstZVExclusiveFile : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function, so every count starts at zero.
    void init() { g_linkCalls = 0; }

    void publishesByHardLink() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("icon.png"));
        QVERIFY(ZVExclusiveFile::publish(path, "bytes"));
        QCOMPARE(contentsOf(path), QByteArray("bytes"));
        QCOMPARE(othersIn(folder.path(), QStringLiteral("icon.png")), QStringList());
    }

    // Where hard links are refused the name is created exclusively instead.
    void fallsBackWhereHardLinksAreRefused_data() {
        QTest::addColumn<int>("error");
        QTest::newRow("not permitted") << EPERM;
        QTest::newRow("not supported") << EOPNOTSUPP;
        QTest::newRow("another device") << EXDEV;
        QTest::newRow("no such call") << ENOSYS;
    }
    void fallsBackWhereHardLinksAreRefused() {
        QFETCH(int, error);
        g_linkError = error;
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("icon.png"));
        QVERIFY(ZVExclusiveFile::publish(path, "bytes", refusingLink));
        QCOMPARE(g_linkCalls, 1);
        QCOMPARE(contentsOf(path), QByteArray("bytes"));
        // The fallback must write a regular file, not a link.
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(othersIn(folder.path(), QStringLiteral("icon.png")), QStringList());
    }

    // The fallback still never replaces a file nor follows a link planted under the name.
    void fallbackNeitherReplacesNorFollows() {
        g_linkError = EPERM;
        QTemporaryDir folder;
        const QString kept = folder.filePath(QStringLiteral("kept.png"));
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("original");
        file.close();
        // The existing file makes publish fail and keeps its contents.
        QVERIFY(!ZVExclusiveFile::publish(kept, "new", refusingLink));
        QCOMPARE(contentsOf(kept), QByteArray("original"));

        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        const QString linked = folder.filePath(QStringLiteral("linked.png"));
        // A link to a file that does not exist in another folder; publish must fail without
        // creating the target.
        QVERIFY(QFile::link(victim, linked));
        QVERIFY(!ZVExclusiveFile::publish(linked, "new", refusingLink));
        QVERIFY(!QFileInfo::exists(victim));
        // Besides kept.png, only the planted link remains.
        QCOMPARE(othersIn(folder.path(), QStringLiteral("kept.png")), QStringList{QStringLiteral("linked.png")});
    }

    // Other refusals of the link are failures, not a reason to write another way.
    void otherLinkErrorsFail() {
        // ENOSPC is outside the fallback errors, so publish fails and leaves nothing behind.
        g_linkError = ENOSPC;
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("icon.png"));
        QVERIFY(!ZVExclusiveFile::publish(path, "bytes", refusingLink));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(othersIn(folder.path(), QStringLiteral("icon.png")), QStringList());
    }

    void missingFolderFails() {
        QTemporaryDir parent;
        // publish does not create a missing parent folder.
        QVERIFY(!ZVExclusiveFile::publish(parent.filePath(QStringLiteral("gone/icon.png")), "bytes"));
        QVERIFY(!QFileInfo::exists(parent.filePath(QStringLiteral("gone"))));
    }
};

ZD_REGISTER_TEST(TstZVExclusiveFile)
#include "TstZVExclusiveFile.moc"

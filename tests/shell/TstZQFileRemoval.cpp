/*
 * Tests ZQFileRemoval's removeEntry and discardEntry. Each test builds, inside a QTemporaryDir, an
 * entry named "Dump" next to an "outside" folder. It runs the removal and then checks two things:
 * the entry is gone, and everything under "outside" is untouched. The cases cover links that point
 * out of "Dump", leftovers from earlier discards, and a thread that keeps swapping folders for
 * links while the removal runs.
 */
#include "shell/ZQFileRemoval.h"
#include "tests/common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <thread>

namespace {

// Creates any missing parent folders and then writes the bytes. Returns true only when the open
// succeeds and every byte is written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The mkpath result is not checked; a failure shows up as a failed open on the next line.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TstZQFileRemoval : public QObject {
    Q_OBJECT
private slots:
    void removesWithoutFollowingLinks_data();
    void removesWithoutFollowingLinks();
    void discardIsImmediateAndCleansUpBehind();
    void foldersSwappedForLinksMidWayLeadNowhere();
};

// Each row builds "Dump" (under the scratch folder) in one shape next to an "outside" folder
// holding "keep.txt", which must survive whatever "Dump" links to.
void TstZQFileRemoval::removesWithoutFollowingLinks_data()
{
    QTest::addColumn<QString>("shape");
    QTest::newRow("real folder with nested folders") << "tree";
    QTest::newRow("link to an outside folder inside") << "inner-dir-link";
    QTest::newRow("link to an outside file inside") << "inner-file-link";
    QTest::newRow("Dump itself links to an outside folder") << "dump-is-link";
    QTest::newRow("Dump is a plain file") << "file";
    // No setup branch matches "missing", so "Dump" never exists; removeEntry must still report
    // success.
    QTest::newRow("Dump missing") << "missing";
}

void TstZQFileRemoval::removesWithoutFollowingLinks()
{
    QFETCH(QString, shape);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    const QString keep = outside + QStringLiteral("/keep.txt");
    QVERIFY(writeFile(keep, "precious"));
    QVERIFY(writeFile(outside + QStringLiteral("/sub/deep.txt"), "deep"));
    const QString dump = scratch.filePath(QStringLiteral("Dump"));

    if (shape == QLatin1String("tree")) {
        QVERIFY(writeFile(dump + QStringLiteral("/a.bin"), "a"));
        QVERIFY(writeFile(dump + QStringLiteral("/x/y/z.bin"), "z"));
        QVERIFY(writeFile(dump + QStringLiteral("/.hidden"), "h"));
    } else if (shape == QLatin1String("inner-dir-link")) {
        QVERIFY(writeFile(dump + QStringLiteral("/a.bin"), "a"));
        QVERIFY(QFile::link(outside, dump + QStringLiteral("/out")));
    } else if (shape == QLatin1String("inner-file-link")) {
        QVERIFY(QDir().mkpath(dump + QStringLiteral("/nested")));
        QVERIFY(QFile::link(keep, dump + QStringLiteral("/nested/keep-link")));
    } else if (shape == QLatin1String("dump-is-link")) {
        QVERIFY(QFile::link(outside, dump));
    } else if (shape == QLatin1String("file")) {
        QVERIFY(writeFile(dump, "not a folder"));
    }

    QVERIFY(ZQFileRemoval::removeEntry(dump));

    // exists() follows links, so a dangling link left behind would also read as missing. The
    // isSymLink check on the next line catches that case.
    QVERIFY(!QFileInfo(dump).exists());
    QVERIFY(!QFileInfo(dump).isSymLink());
    QFile kept(keep);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("precious"));
    // In the "dump-is-link" row this is the file a removal that followed the link would reach
    // first.
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/sub/deep.txt")));
}

// The entry is gone at once; what was moved aside, now and by a run that ended before its removal
// finished, goes in the background without following the links inside it.
void TstZQFileRemoval::discardIsImmediateAndCleansUpBehind()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    const QString keep = outside + QStringLiteral("/keep.txt");
    QVERIFY(writeFile(keep, "precious"));
    const QString dump = scratch.filePath(QStringLiteral("Dump"));
    QVERIFY(writeFile(dump + QStringLiteral("/x/y/z.bin"), "z"));
    QVERIFY(QFile::link(outside, dump + QStringLiteral("/out")));
    // This folder looks like something moved aside by an earlier run that ended before its removal
    // finished. It links outward like "Dump" does.
    const QString leftover = scratch.filePath(QStringLiteral(".Dump.discarded-earlier"));
    QVERIFY(writeFile(leftover + QStringLiteral("/old.bin"), "old"));
    QVERIFY(QFile::link(outside, leftover + QStringLiteral("/out")));
    // It shares the ".*.discarded-earlier" pattern but belongs to another entry, so it must
    // survive.
    const QString unrelated = scratch.filePath(QStringLiteral(".Other.discarded-earlier"));
    QVERIFY(writeFile(unrelated, "not ours"));

    // This is checked right away, with no retry: the entry itself must be gone when discardEntry
    // returns.
    QVERIFY(ZQFileRemoval::discardEntry(dump));
    QVERIFY(!QFileInfo(dump).exists());

    const auto aside = [&] {
        return QDir(scratch.path())
            .entryList({QStringLiteral(".Dump.*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    // The cleanup runs later, so this retries until nothing matching ".Dump.*" is left. On
    // failure, the message names what remains.
    QTRY_VERIFY2(aside().isEmpty(), qPrintable(aside().join(QLatin1Char(' '))));
    QVERIFY(QFileInfo::exists(keep));
    QVERIFY(QFileInfo::exists(unrelated));
    // Nothing to move: the leftovers still go, and the entry counts as gone.
    QVERIFY(writeFile(leftover + QStringLiteral("/old.bin"), "old"));
    // "Dump" no longer exists at this point, yet the call returns true and still clears the fresh
    // leftover.
    QVERIFY(ZQFileRemoval::discardEntry(dump));
    QTRY_VERIFY(aside().isEmpty());
}

// Another user's process swaps folders inside "Dump" for links to an outside folder holding the
// same names, over and over, while the removal runs: whatever the timing, nothing outside goes.
void TstZQFileRemoval::foldersSwappedForLinksMidWayLeadNowhere()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    const QString dump = scratch.filePath(QStringLiteral("Dump"));
    // 8 folders of 400 files each give the removal time to run, so the swapper's exchanges land
    // while it is still at work.
    constexpr int kFolders = 8;
    constexpr int kFiles = 400;
    QVERIFY(QDir().mkpath(outside));
    // The outside folder holds the same names, f0 to f399. A removal that followed a swapped-in
    // link would therefore delete files here, and the count below would drop.
    for (int f = 0; f < kFiles; ++f)
        QVERIFY(writeFile(outside + QStringLiteral("/f%1").arg(f), "keep"));
    QList<QByteArray> inside;
    QList<QByteArray> links;
    for (int d = 0; d < kFolders; ++d) {
        const QString folder = dump + QStringLiteral("/sub%1").arg(d);
        QVERIFY(QDir().mkpath(folder));
        for (int f = 0; f < kFiles; ++f)
            QVERIFY(writeFile(folder + QStringLiteral("/f%1").arg(f), "dump"));
        const QString link = scratch.filePath(QStringLiteral("swap%1").arg(d));
        QVERIFY(QFile::link(outside, link));
        inside << QFile::encodeName(folder);
        links << QFile::encodeName(link);
    }
    // A trial exchange. A nonzero result means renameat2 with RENAME_EXCHANGE is not available
    // here, so the test is skipped.
    if (::renameat2(AT_FDCWD, inside[0].constData(), AT_FDCWD, links[0].constData(), RENAME_EXCHANGE) != 0)
        QSKIP("this file system cannot exchange two entries");
    ::renameat2(AT_FDCWD, inside[0].constData(), AT_FDCWD, links[0].constData(), RENAME_EXCHANGE);

    std::atomic<bool> done{false};
    std::thread swapper([&] {
        // Each exchange flips subN between the real folder and a link to "outside". Looping over
        // and over means the removal meets either form at any moment.
        while (!done.load()) {
            for (int d = 0; d < kFolders; ++d)
                ::renameat2(AT_FDCWD, inside[d].constData(), AT_FDCWD, links[d].constData(), RENAME_EXCHANGE);
        }
    });
    // The result is not checked: under the race the removal may fail. The only requirement is that
    // nothing outside is lost.
    ZQFileRemoval::removeEntry(dump);
    done = true;
    swapper.join();

    const QStringList left = QDir(outside).entryList(QDir::Files);
    // All 400 outside files must remain, whatever the timing.
    QCOMPARE(left.size(), kFiles);
}

ZD_REGISTER_TEST(TstZQFileRemoval)
#include "TstZQFileRemoval.moc"

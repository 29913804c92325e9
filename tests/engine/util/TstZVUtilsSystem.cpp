/*
 * Tests for ZVUtils helpers that touch the system: image scaling, the per-user cache folder and
 * its ownership checks, the clipboard, running work on the main thread, finding outside editors on
 * PATH, and the shared date formatter. Several tests change process-wide state, such as
 * environment variables, the shared ZVClipboard, the formatter's locale and zone, and put it back
 * around their calls. RecordingClipboard is installed as the shared ZVClipboard to capture what
 * writeToPasteBoard passes on. ScopedCacheHome redirects the cache folder for one block.
 */
#include "TestMain.h"

#include "engine/util/ZVClipboard.h"
#include "engine/util/ZVDateFormatter.h"
#include "engine/util/ZVUtils.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class RecordingClipboard final : public ZVClipboard {
public:
    // Every text is recorded, even when accept is false, so a test can check both the calls made
    // and what writeToPasteBoard reported.
    bool setText(const QString& text) override
    {
        texts.append(text);
        return accept;
    }
    QStringList texts;
    bool accept = true;
};

// Points the user's cache folder somewhere else for one scope.
class ScopedCacheHome {
public:
    // Whether the variable was set is kept apart from its value, so the destructor can tell an
    // unset variable from one set to empty and restore the exact previous state.
    explicit ScopedCacheHome(const QString& path) : m_saved(qgetenv("XDG_CACHE_HOME")), m_had(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
    {
        qputenv("XDG_CACHE_HOME", path.toUtf8());
    }
    ~ScopedCacheHome()
    {
        if (m_had)
            qputenv("XDG_CACHE_HOME", m_saved);
        else
            qunsetenv("XDG_CACHE_HOME");
    }

private:
    QByteArray m_saved;
    bool m_had;
};

} // namespace

class TstZVUtilsSystem : public QObject {
    Q_OBJECT
private slots:
    void imageResize();
    void imageResizeRefusesInvalid();
    void cacheFolder();
    void cacheFolderMustBeThisUsersOwn_data();
    void cacheFolderMustBeThisUsersOwn();
    void clipboardGoesThroughInterface();
    void systemClipboardHoldsPlainTextOnly();
    void mainThreadRunner();
    void outsideEditors_data();
    void outsideEditors();
    void dateFormatFromTemplate_data();
    void dateFormatFromTemplate();
    void startTimes();
};

void TstZVUtilsSystem::imageResize()
{
    QImage source(2, 1, QImage::Format_ARGB32);
    source.setPixelColor(0, 0, QColor(255, 0, 0));
    source.setPixelColor(1, 0, QColor(0, 0, 255, 0));  // fully transparent blue
    // A 2×1 image is scaled to 8×4, so each source pixel should cover a 4×4 block.
    const auto resized = ZVUtils::imageResize(source, QSize(8, 4));
    QVERIFY(resized.has_value());
    QCOMPARE(resized->size(), QSize(8, 4));
    // Stretched, not cropped: the left half is the red pixel, the right half stays transparent
    // (copied, not blended over anything).
    QCOMPARE(resized->pixelColor(0, 0).red(), 255);
    // (0,3) is the bottom of the left block and is still opaque, so the stretch is vertical as
    // well as horizontal.
    QCOMPARE(resized->pixelColor(0, 3).alpha(), 255);
    QCOMPARE(resized->pixelColor(7, 0).alpha(), 0);
    QCOMPARE(resized->pixelColor(7, 3).alpha(), 0);
}

void TstZVUtilsSystem::imageResizeRefusesInvalid()
{
    // A null source image or a target with zero width gives no value rather than an empty image.
    QVERIFY(!ZVUtils::imageResize(QImage(), QSize(4, 4)).has_value());
    QImage source(4, 4, QImage::Format_ARGB32);
    source.fill(Qt::red);
    QVERIFY(!ZVUtils::imageResize(source, QSize(0, 4)).has_value());
}

void TstZVUtilsSystem::cacheFolder()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    {
        // Missing, with missing intermediate folders: created.
        ScopedCacheHome home(root.filePath("a/b"));
        const auto path = ZVUtils::getAndCreateTmpFolder();
        QVERIFY(path.has_value());
        // The folder is the app's folder name joined to XDG_CACHE_HOME, created along with the
        // missing a and b.
        QCOMPARE(*path, root.filePath("a/b/ZeltoDashboard"));
        QVERIFY(QFileInfo(*path).isDir());
        // Existing: the same path again.
        QCOMPARE(ZVUtils::getAndCreateTmpFolder(), path);
    }
    {
        // A file in its place.
        QDir(root.path()).mkpath("c");
        QFile file(root.filePath("c/ZeltoDashboard"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ScopedCacheHome home(root.filePath("c"));
        // A regular file at the folder's path makes the call fail, and the next check expects the
        // file to be left in place.
        QVERIFY(!ZVUtils::getAndCreateTmpFolder().has_value());
        QVERIFY(QFileInfo(file.fileName()).isFile());
    }
    {
        // Cannot be created: the cache folder lies under a file.
        QFile blocker(root.filePath("d"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ScopedCacheHome home(root.filePath("d/caches"));
        // Nothing can be created under "d" because it is a regular file, so the call gives no
        // value.
        QVERIFY(!ZVUtils::getAndCreateTmpFolder().has_value());
    }
}

void TstZVUtilsSystem::cacheFolderMustBeThisUsersOwn_data()
{
    using Problem = ZVUtils::CacheFolderProblem;
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("problem");
    // Shapes are "missing", an octal mode for a folder this user owns, "link" for a symbolic link,
    // and "other-owner" for a folder handed to another user.
    QTest::newRow("made for this user only") << "missing" << int(Problem::None);
    // Read and execute for others are accepted; write for the group or for others is reported as
    // OpenToOthers.
    QTest::newRow("this user's, readable by others") << "0755" << int(Problem::None);
    QTest::newRow("group may write") << "0770" << int(Problem::OpenToOthers);
    QTest::newRow("anyone may write") << "0707" << int(Problem::OpenToOthers);
    QTest::newRow("a link to a folder of this user's") << "link" << int(Problem::NotAFolder);
    QTest::newRow("another user's") << "other-owner" << int(Problem::NotOwned);
}

void TstZVUtilsSystem::cacheFolderMustBeThisUsersOwn()
{
    using Problem = ZVUtils::CacheFolderProblem;
    QFETCH(QString, shape);
    QFETCH(int, problem);
    // Changing the owner to another user needs root, so this row is skipped when not running as
    // root.
    if (shape == QLatin1String("other-owner") && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    ScopedCacheHome home(root.path());
    const QString path = root.filePath(QStringLiteral("ZeltoDashboard"));
    const QByteArray native = QFile::encodeName(path);
    if (shape == QLatin1String("link")) {
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("elsewhere")));
        // The link target is private to this user, so the folder check fails only because the path
        // itself is a link.
        QVERIFY(::chmod(QFile::encodeName(root.filePath(QStringLiteral("elsewhere"))).constData(), 0700) == 0);
        QVERIFY(QFile::link(root.filePath(QStringLiteral("elsewhere")), path));
    } else if (shape != QLatin1String("missing")) {
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("ZeltoDashboard")));
        // Modes are parsed as octal, so "0770" becomes 0770; the other-owner folder gets 0700,
        // leaving ownership as the only thing wrong with it.
        const mode_t mode = shape == QLatin1String("other-owner") ? 0700 : mode_t(shape.toUInt(nullptr, 8));
        QVERIFY(::chmod(native.constData(), mode) == 0);
        if (shape == QLatin1String("other-owner"))
            QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
    }

    // found starts as a problem value, so a row expecting None shows that the call wrote its
    // result.
    Problem found = Problem::NotAFolder;
    const auto folder = ZVUtils::getAndCreateTmpFolder(&found);
    QCOMPARE(int(found), problem);
    QCOMPARE(folder.has_value(), problem == int(Problem::None));
    // The path is expected to be the same whether or not the folder was accepted.
    QCOMPARE(ZVUtils::tmpFolderPath(), path);
    if (shape == QLatin1String("missing")) {
        struct stat st {};
        // lstat looks at the path itself, and masking with 07777 keeps the permission, setuid,
        // setgid and sticky bits, which must be exactly 0700 for a folder the call created.
        QVERIFY(::lstat(native.constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }
}

void TstZVUtilsSystem::clipboardGoesThroughInterface()
{
    auto clipboard = std::make_shared<RecordingClipboard>();
    // Installing the recorder routes writeToPasteBoard through it, and the recorder's result
    // becomes what writeToPasteBoard returns.
    ZVClipboard::setShared(clipboard);
    QVERIFY(ZVUtils::writeToPasteBoard(QStringLiteral("curl https://example.com")));
    clipboard->accept = false;
    QVERIFY(!ZVUtils::writeToPasteBoard(QStringLiteral("second")));
    // The shared clipboard is cleared before the QCOMPARE, so a failed compare does not leave the
    // recorder installed.
    ZVClipboard::setShared(nullptr);
    QCOMPARE(clipboard->texts, (QStringList{"curl https://example.com", "second"}));
}

void TstZVUtilsSystem::systemClipboardHoldsPlainTextOnly()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* previous = new QMimeData;
    previous->setHtml(QStringLiteral("<b>old</b>"));
    previous->setText(QStringLiteral("old"));
    // QClipboard takes ownership of the mime data, so it is not deleted here.
    clipboard->setMimeData(previous);
    // The old text is read back before anything is asserted; a platform that does not keep it
    // skips the test.
    if (!clipboard->mimeData() || clipboard->mimeData()->text() != QStringLiteral("old"))
        QSKIP("this platform keeps no clipboard");

    QVERIFY(ZVUtils::writeToPasteBoard(QStringLiteral("new text")));
    QCOMPARE(clipboard->text(), QStringLiteral("new text"));
    // The HTML put there before is gone, so the write replaced the whole contents rather than only
    // the text format.
    QVERIFY(!clipboard->mimeData()->hasHtml());

    // Off the GUI thread the clipboard is refused rather than touched.
    bool offThread = true;
    std::thread worker([&] { offThread = ZVUtils::writeToPasteBoard(QStringLiteral("from a thread")); });
    worker.join();
    QVERIFY(!offThread);
    QCOMPARE(clipboard->text(), QStringLiteral("new text"));
}

void TstZVUtilsSystem::mainThreadRunner()
{
    bool ranInline = false;
    // Called on the main thread, the block runs before runBlockInMainThread returns.
    ZVUtils::runBlockInMainThread([&] { ranInline = true; });
    QVERIFY(ranInline);

    std::atomic<bool> ran{false};
    std::atomic<bool> ranBeforeReturn{false};
    QThread* ranOn = nullptr;
    std::thread worker([&] {
        ZVUtils::runBlockInMainThread([&] {
            ranOn = QThread::currentThread();
            ran = true;
        });
        // Read right after the call returns on the worker; false shows the block was queued rather
        // than run on the worker.
        ranBeforeReturn = ran.load();
    });
    worker.join();
    QVERIFY(!ranBeforeReturn);
    // QTRY_VERIFY spins the event loop until the queued block has run, since the worker has
    // already finished.
    QTRY_VERIFY(ran.load());
    QCOMPARE(ranOn, qApp->thread());
}

void TstZVUtilsSystem::outsideEditors_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("subl");
    QTest::addColumn<bool>("code");
    QTest::newRow("Sublime Text") << "subl" << true << false;
    QTest::newRow("Visual Studio Code") << "code" << false << true;
    QTest::newRow("not executable") << "" << false << false;
}

void TstZVUtilsSystem::outsideEditors()
{
    QFETCH(QString, tool);
    QFETCH(bool, subl);
    QFETCH(bool, code);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    // Both scripts are written, but only the one named in the row gets the owner execute bit; the
    // empty tool in the last row leaves both as plain files.
    for (const QString& name : {QStringLiteral("subl"), QStringLiteral("code")}) {
        QFile file(bin.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (name == tool)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray savedPath = qgetenv("PATH");
    // PATH is narrowed to this folder alone, so only these scripts can be found, and it is
    // restored before the compares.
    qputenv("PATH", bin.path().toUtf8());
    const bool foundSubl = ZVUtils::checkSublExist();
    const bool foundCode = ZVUtils::checkVSCodeExist();
    qputenv("PATH", savedPath);
    QCOMPARE(foundSubl, subl);
    QCOMPARE(foundCode, code);
}

void TstZVUtilsSystem::dateFormatFromTemplate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("fieldTemplate");
    QTest::addColumn<QString>("format");
    // The template lists fields only; the locale decides order and separators, as the German and
    // Japanese rows show for the same template.
    QTest::newRow("time, US") << "en_US" << "HHmm" << "HH:mm";
    QTest::newRow("date and time, US") << "en_US" << "yMMddHHmm" << "MM/dd/yyyy HH:mm";
    QTest::newRow("date and time, German") << "de_DE" << "yMMddHHmm" << "dd.MM.yyyy HH:mm";
    QTest::newRow("date and time, Japanese") << "ja_JP" << "yMMddHHmm" << "yyyy/MM/dd HH:mm";
    QTest::newRow("time, Finnish") << "fi_FI" << "HHmm" << "HH.mm";
    QTest::newRow("time with seconds, US") << "en_US" << "HHmmss" << "HH:mm:ss";
    QTest::newRow("time with seconds, Finnish") << "fi_FI" << "HHmmss" << "HH.mm.ss";
    // The C locale's short date spells the month out between blanks; in figures that is ambiguous.
    QTest::newRow("date and time, C") << "C" << "yMMddHHmm" << "yyyy-MM-dd HH:mm";
}

void TstZVUtilsSystem::dateFormatFromTemplate()
{
    QFETCH(QString, locale);
    QFETCH(QString, fieldTemplate);
    QFETCH(QString, format);
    QCOMPARE(ZVDateFormatter::formatFromTemplate(fieldTemplate, QLocale(locale)), format);
}

void TstZVUtilsSystem::startTimes()
{
    ZVDateFormatter& formatter = ZVUtils::dateFormatter();
    const QLocale savedLocale = formatter.locale();
    const QTimeZone savedZone = formatter.timeZone();
    formatter.setLocale(QLocale(QStringLiteral("en_US")));
    // Tokyo is nine hours ahead of UTC, so 07:08 UTC reads as 16:08 there.
    formatter.setTimeZone(QTimeZone("Asia/Tokyo"));

    const QDateTime date(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
    const QString time = ZVUtils::formatTunnelStartTime(date);
    const QString full = ZVUtils::formatTunnelStartTimeWithData(date);
    // The template is set on every call, so the short form comes back after the long one.
    const QString timeAgain = ZVUtils::formatTunnelStartTime(date);
    // Locale and zone are put back on the shared formatter before the compares, so later tests see
    // the original settings even if one fails.
    formatter.setLocale(savedLocale);
    formatter.setTimeZone(savedZone);

    QCOMPARE(time, QStringLiteral("16:08"));
    QCOMPARE(full, QStringLiteral("03/05/2024 16:08"));
    QCOMPARE(timeAgain, time);
}

ZD_REGISTER_TEST(TstZVUtilsSystem)
#include "TstZVUtilsSystem.moc"

#include "engine/localization/ZVBoard.h"
#include "engine/util/ZVICONImageManager.h"
#include "tests/common/IconLoadWait.h"
#include "tests/common/TestMain.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

QByteArray pngBytes(const QColor& color, int side = 8) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString base64Of(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

class IconHost : public ZVBoardIconHost {
public:
    QImage boardIconForBundleIdentifier(const QString& key, const QSizeF& size) override {
        ++asked;
        if (key != QLatin1String("com.host.known"))
            return {};
        QImage image(size.toSize(), QImage::Format_ARGB32);
        image.fill(Qt::blue);
        return image;
    }
    std::atomic<int> asked{0};
};

// The store's answer as any caller off the main thread gets it: looked up on the spot.
bool hasIconOffMain(ZVICONImageManager& icons, const QString& key) {
    bool answer = false;
    std::thread caller([&] { answer = icons.bundleIdHasIcon(key); });
    caller.join();
    return answer;
}

// Records the keys a main-thread question reported missing, and whether that came off the main
// thread as it must.
struct MissingKeys {
    std::mutex lock;
    QStringList keys;
    bool onMain = false;
    ZVICONImageManager::MissingIcon handler() {
        return [this](const QString& key) {
            std::lock_guard guard(lock);
            keys.append(key);
            onMain = onMain || QThread::currentThread() == qApp->thread();
        };
    }
    QStringList seen() {
        std::lock_guard guard(lock);
        return keys;
    }
};

} // namespace

class TstZVICONImageManager : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_cacheHome;
    QByteArray m_previousCacheHome;

    QString cacheFolder() const { return m_cacheHome.path() + QStringLiteral("/ZeltoDashboard"); }


private slots:
    void initTestCase() {
        QVERIFY(m_cacheHome.isValid());
        m_previousCacheHome = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
    }

    void cleanupTestCase() {
        qputenv("XDG_CACHE_HOME", m_previousCacheHome);
        ZVBoard::setHost({});
    }

    void plainKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("plain");
        QTest::newRow("bundle id") << "com.example.App" << true;
        QTest::newRow("android package") << "org.some_pkg-2" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading dot") << ".hidden" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("parent escape") << "../../etc/passwd" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("blank") << "my app" << false;
        QTest::newRow("non-ascii") << QString::fromUtf8("appé") << false;
    }
    void plainKeys() {
        QFETCH(QString, key);
        QFETCH(bool, plain);
        QCOMPARE(ZVICONImageManager::isPlainIconKey(key), plain);
    }

    void engineFolderHonouredOnlyWhenTrustedAndOwned() {
        QTemporaryDir engineFolder;
        ZVICONImageManager icons;
        // A remote engine may not choose a folder on this computer.
        icons.setIconFolderPath(engineFolder.path(), false);
        QCOMPARE(icons.iconFolderPath(), engineFolder.path());
        QCOMPARE(icons.localIconFolderPath().value_or(QString()), cacheFolder());
        // The local engine may, when the folder is a directory of this user.
        icons.setIconFolderPath(engineFolder.path() + QStringLiteral("/"), true);
        QCOMPARE(icons.localIconFolderPath().value_or(QString()), engineFolder.path());
        // A folder that does not exist here falls back to the cache folder.
        icons.setIconFolderPath(engineFolder.path() + QStringLiteral("/missing"), true);
        QCOMPARE(icons.localIconFolderPath().value_or(QString()), cacheFolder());
        // A file is not a folder.
        QFile file(engineFolder.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        icons.setIconFolderPath(file.fileName(), true);
        QCOMPARE(icons.localIconFolderPath().value_or(QString()), cacheFolder());
    }

    // Off the main thread the store looks at the disk on the spot.
    void askedOnceUntilTheIconArrives() {
        QTemporaryDir folder;
        ZVICONImageManager icons;
        icons.setIconFolderPath(folder.path(), true);
        const QString key = QStringLiteral("com.example.once");
        QVERIFY(!hasIconOffMain(icons, key));
        QVERIFY(hasIconOffMain(icons, key));
        QVERIFY(hasIconOffMain(icons, QString()));

        icons.writeBundleId(key, base64Of(pngBytes(Qt::red)));
        QVERIFY(QFileInfo::exists(folder.filePath(key + QStringLiteral(".png"))));
        const QImage loaded = icons.loadICONofBundleId(key, QSizeF(32, 32));
        QCOMPARE(loaded.size(), QSize(32, 32));
        QCOMPARE(QColor(loaded.pixel(16, 16)), QColor(Qt::red));

        // The same folder again changes nothing; a new one starts over.
        icons.setIconFolderPath(folder.path(), true);
        QVERIFY(hasIconOffMain(icons, QStringLiteral("com.example.never")) == false);
        QVERIFY(hasIconOffMain(icons, QStringLiteral("com.example.never")));
        QTemporaryDir other;
        icons.setIconFolderPath(other.path(), true);
        QVERIFY(!hasIconOffMain(icons, QStringLiteral("com.example.never")));
        // A file already in the folder needs no request.
        QFile existing(other.filePath(QStringLiteral("com.example.there.png")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(pngBytes(Qt::green));
        existing.close();
        QVERIFY(hasIconOffMain(icons, QStringLiteral("com.example.there")));
    }

    // On the main thread nothing touches the disk: an unknown key needs no request for now and is
    // looked up on the store's queue, which reports a missing file once, off the main thread.
    void mainThreadAnswersFromMemoryAndLearnsOnTheQueue() {
        QTemporaryDir folder;
        ZVICONImageManager icons;
        icons.setIconFolderPath(folder.path(), true);
        QFile existing(folder.filePath(QStringLiteral("com.example.there.png")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(pngBytes(Qt::green));
        existing.close();

        MissingKeys missing;
        QVERIFY(icons.bundleIdHasIcon(QStringLiteral("com.example.absent"), missing.handler()));
        QVERIFY(icons.bundleIdHasIcon(QStringLiteral("com.example.absent"), missing.handler()));
        QVERIFY(icons.bundleIdHasIcon(QStringLiteral("com.example.there"), missing.handler()));
        QTRY_COMPARE(missing.seen(), QStringList{QStringLiteral("com.example.absent")});
        QVERIFY(!missing.onMain);
        // Reported once: from now on the key counts as requested, the file as known.
        QVERIFY(icons.bundleIdHasIcon(QStringLiteral("com.example.absent"), missing.handler()));
        QVERIFY(icons.bundleIdHasIcon(QStringLiteral("com.example.there"), missing.handler()));
        QTest::qWait(50);
        QCOMPARE(missing.seen(), QStringList{QStringLiteral("com.example.absent")});

        // A key that cannot name a file is answered at once.
        QVERIFY(!icons.bundleIdHasIcon(QStringLiteral("a/b")));
        QVERIFY(icons.bundleIdHasIcon(QStringLiteral("a/b")));
    }

    // Without a handler the lookup's finding waits for the next question, which gets the one
    // false, so the engine is asked exactly once all the same.
    void mainThreadWithoutHandlerGetsTheFalseNextTime() {
        QTemporaryDir folder;
        ZVICONImageManager icons;
        icons.setIconFolderPath(folder.path(), true);
        const QString key = QStringLiteral("com.example.later");
        // QTRY_VERIFY evaluates once more after it succeeded: the false is kept, not asked again.
        const auto falseOnce = [&] {
            bool seen = false;
            return [&icons, key, seen]() mutable { return seen = seen || !icons.bundleIdHasIcon(key); };
        };
        QVERIFY(icons.bundleIdHasIcon(key));
        auto first = falseOnce();
        QTRY_VERIFY(first());
        QVERIFY(icons.bundleIdHasIcon(key));
        // A new folder forgets it, as it forgets every key.
        QTemporaryDir other;
        icons.setIconFolderPath(other.path(), true);
        auto second = falseOnce();
        QTRY_VERIFY(second());
        QVERIFY(icons.bundleIdHasIcon(key));
    }

    // A write that fails leaves the key unknown, so the engine is asked again; only a file that
    // is there makes the key present.
    void failedWriteLeavesTheKeyUnknown() {
        QTemporaryDir parent;
        const QString folderPath = parent.filePath(QStringLiteral("icons"));
        QVERIFY(QDir().mkpath(folderPath));
        ZVICONImageManager icons;
        icons.setIconFolderPath(folderPath, true);
        QCOMPARE(icons.localIconFolderPath().value_or(QString()), folderPath);
        QVERIFY(QDir(folderPath).removeRecursively()); // gone after it was chosen
        const QString key = QStringLiteral("com.example.lost");
        icons.writeBundleId(key, base64Of(pngBytes(Qt::red)));
        QVERIFY(!QFileInfo::exists(folderPath + QStringLiteral("/com.example.lost.png")));
        QVERIFY(!hasIconOffMain(icons, key));

        QVERIFY(QDir().mkpath(folderPath));
        icons.writeBundleId(key, base64Of(pngBytes(Qt::red)));
        QVERIFY(QFileInfo(folderPath + QStringLiteral("/com.example.lost.png")).isFile());
        QCOMPARE(QColor(icons.loadICONofBundleId(key, QSizeF(8, 8)).pixel(4, 4)), QColor(Qt::red));
    }

    void writesRefused_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a png") << "com.example.text" << QByteArray("GIF89a not an icon at all");
        QTest::newRow("png signature cut") << "com.example.cut" << QByteArray("\x89PNG\r\n", 6);
        QTest::newRow("escaping key") << "../outside" << pngBytes(Qt::red);
        QTest::newRow("slash key") << "sub/evil" << pngBytes(Qt::red);
        QTest::newRow("hidden key") << ".evil" << pngBytes(Qt::red);
    }
    void writesRefused() {
        QFETCH(QString, key);
        QFETCH(QByteArray, bytes);
        QTemporaryDir parent;
        const QString folderPath = parent.filePath(QStringLiteral("icons"));
        QVERIFY(QDir().mkpath(folderPath + QStringLiteral("/sub")));
        ZVICONImageManager icons;
        icons.setIconFolderPath(folderPath, true);
        icons.writeBundleId(key, base64Of(bytes));
        const QStringList written =
            QDir(parent.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(written.isEmpty(), qPrintable(written.join(',')));
        QVERIFY(QDir(folderPath).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(QDir(folderPath + QStringLiteral("/sub")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void neverOverwrites() {
        QTemporaryDir folder;
        ZVICONImageManager icons;
        icons.setIconFolderPath(folder.path(), true);
        const QString key = QStringLiteral("com.example.kept");
        const QString path = folder.filePath(key + QStringLiteral(".png"));
        const QByteArray original = pngBytes(Qt::green);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
        file.close();
        icons.writeBundleId(key, base64Of(pngBytes(Qt::red)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original);
        file.close();

        // Nor follows a link planted under the icon's name.
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("victim"));
        const QString linked = folder.filePath(QStringLiteral("com.example.link.png"));
        QVERIFY(QFile::link(target, linked));
        icons.writeBundleId(QStringLiteral("com.example.link"), base64Of(pngBytes(Qt::red)));
        QVERIFY(!QFileInfo::exists(target));
        // No temporary file is left behind.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }

    void prefixedKeys() {
        QTemporaryDir folder;
        ZVICONImageManager icons;
        icons.setIconFolderPath(folder.path(), true);
        const QSizeF size(20, 20);
        const QImage generic = icons.loadICONofBundleId(QStringLiteral("nothing.here"), size);
        // "local_" alone is an ordinary key, looked up as a file.
        QFile file(folder.filePath(QStringLiteral("local_.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(Qt::red));
        file.close();
        QCOMPARE(QColor(icons.loadICONofBundleId(QStringLiteral("local_"), size).pixel(10, 10)),
                 QColor(Qt::red));
        QCOMPARE(icons.loadICONofBundleId(QStringLiteral("local_x"), size), generic);
        const QImage computer = icons.loadICONofBundleId(QStringLiteral("remote_1.2.3.4"), size);
        QVERIFY(!computer.isNull());
        QVERIFY(computer != generic);
        QCOMPARE(computer.size(), QSize(20, 20));
    }

    void asyncLoadsCompleteOnMainAndRememberMissingFiles() {
        QTemporaryDir folder;
        ZVICONImageManager icons;
        icons.setIconFolderPath(folder.path(), true);
        const QString key = QStringLiteral("com.example.async");
        const QSizeF size(60, 60);
        const QImage generic = zd::test::loadIconAsync(icons, QStringLiteral("com.example.none"), size);
        QCOMPARE(generic.size(), QSize(60, 60));

        // Missing: the generic icon, and the key is remembered as missing.
        QCOMPARE(zd::test::loadIconAsync(icons, key, size), generic);
        QVERIFY(icons.bundleIdHasIcon(key));
        // A file that appears now is not read until the engine's icon arrives.
        QFile file(folder.filePath(key + QStringLiteral(".png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(Qt::red));
        file.close();
        QCOMPARE(zd::test::loadIconAsync(icons, key, size), generic);
        // The synchronous load always reads the disk.
        QCOMPARE(QColor(icons.loadICONofBundleId(key, size).pixel(30, 30)), QColor(Qt::red));
        QCOMPARE(QColor(zd::test::loadIconAsync(icons, key, size).pixel(30, 30)), QColor(Qt::red));
    }

    void hostAnswersFirstAndIsAskedOncePerSize() {
        auto host = std::make_shared<IconHost>();
        ZVBoard::setHost(host);
        QTemporaryDir folder;
        ZVICONImageManager icons;
        icons.setIconFolderPath(folder.path(), true);
        QVERIFY(icons.bundleIdHasIcon(QStringLiteral("com.host.known")));
        const QImage image = icons.loadICONofBundleId(QStringLiteral("com.host.known"), QSizeF(32, 32));
        QCOMPARE(QColor(image.pixel(1, 1)), QColor(Qt::blue));
        const int askedBefore = host->asked.load();
        icons.loadICONofBundleId(QStringLiteral("com.host.unknown"), QSizeF(16, 16));
        icons.loadICONofBundleId(QStringLiteral("com.host.unknown"), QSizeF(16, 16));
        QCOMPARE(host->asked.load(), askedBefore + 1);
        ZVBoard::setHost({});
    }
};

ZD_REGISTER_TEST(TstZVICONImageManager)
#include "TstZVICONImageManager.moc"

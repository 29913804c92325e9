#include "engine/util/ZVICONImageManager.h"
#include "tests/common/IconLoadWait.h"
#include "tests/common/TestMain.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// Icon keys the store will not use as file names, as the processer's lists may hand them over:
// no file is read for them, but the "local_" and "remote_" pictures still stand for their
// prefixes, synchronously and asynchronously alike.
class TstIconStoreKeys : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_cacheHome;


private slots:
    void initTestCase() {
        QVERIFY(m_cacheHome.isValid());
        qputenv("XDG_CACHE_HOME", m_cacheHome.path().toUtf8());
    }

    void prefixesOfKeysThatNameNoFile_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("picture"); // "computer", "generic"
        QTest::newRow("remote address and port") << "remote_[::1]:8080" << "computer";
        QTest::newRow("remote with a slash") << "remote_../../etc" << "computer";
        QTest::newRow("local with a blank") << "local_my app" << "generic";
        QTest::newRow("plain slash") << "a/b" << "generic";
        QTest::newRow("parent escape") << "../x" << "generic";
    }
    void prefixesOfKeysThatNameNoFile() {
        QFETCH(QString, key);
        QFETCH(QString, picture);
        QTemporaryDir folder;
        ZVICONImageManager icons;
        icons.setIconFolderPath(folder.path(), true);
        const QSizeF size(24, 24);
        QVERIFY(!ZVICONImageManager::isPlainIconKey(key));
        const QImage generic = icons.loadICONofBundleId(QStringLiteral("com.none.here"), size);
        const QImage computer = icons.loadICONofBundleId(QStringLiteral("remote_host"), size);
        QVERIFY(generic != computer);
        const QImage expected = picture == QLatin1String("computer") ? computer : generic;
        QCOMPARE(icons.loadICONofBundleId(key, size), expected);
        QCOMPARE(zd::test::loadIconAsync(icons, key, size), expected);
    }
};

ZD_REGISTER_TEST(TstIconStoreKeys)
#include "TstIconStoreKeys.moc"

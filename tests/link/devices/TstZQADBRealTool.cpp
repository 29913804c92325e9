#include "link/devices/ZQADBHelper.h"
#include "tests/common/TestMain.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// The helper against the debug bridge tool the system installs (scripts/setup), with a server of
// its own on a free port and a scratch home, so no other server is touched and none is left.
class TstZQADBRealTool : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    bool m_hasTool = false;
    QList<QPair<const char*, QByteArray>> m_saved;

    void setEnv(const char* name, const QByteArray& value)
    {
        m_saved.append({name, qgetenv(name)});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

private slots:
    // Without the tool every test skips in init(): a skip in initTestCase would also silence every
    // test class that runs after this one in the same executable.
    void initTestCase()
    {
        m_hasTool = QFileInfo(QStringLiteral("/usr/bin/adb")).isExecutable();
        if (!m_hasTool)
            return;
        QVERIFY(m_home.isValid());
        setEnv("ANDROID_HOME", QByteArray());
        setEnv("ANDROID_SDK_ROOT", QByteArray());
        setEnv("HOME", QFile::encodeName(m_home.path()));
        setEnv("ANDROID_ADB_SERVER_PORT", QByteArray::number(ZQADBHelper::probeFreeLoopbackPort()));
        setEnv("PATH", "/usr/bin:/bin");
        QCOMPARE(ZQADBHelper::adbExecutablePath(), std::optional<QString>(QStringLiteral("/usr/bin/adb")));
    }

    void init()
    {
        if (!m_hasTool)
            QSKIP("the debug bridge tool is not installed (scripts/setup installs it)");
    }

    void cleanupTestCase()
    {
        if (!m_saved.isEmpty())
            ZQADBHelper::runADBWithArguments({QStringLiteral("kill-server")}, nullptr, nullptr, 10);
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first);
            else
                qputenv(it->first, it->second);
        }
    }

    void serverStartsAndListsNoDevices()
    {
        QVERIFY(ZQADBHelper::ensureServerRunning());
        QString output;
        zd::Error error;
        QVERIFY2(ZQADBHelper::runADBWithArguments({"devices", "-l"}, &output, &error, 10),
                 qPrintable(error.localizedDescription));
        QVERIFY(output.contains(QLatin1String("List of devices attached")));
        QCOMPARE(ZQADBHelper::listDevices(), QList<ZQADBDevice>());
    }

    void forwardToAMissingDeviceFailsWithTheToolsText()
    {
        qint64 local = -1;
        zd::Error error;
        QVERIFY(!ZQADBHelper::forwardPort(6152, QStringLiteral("zd-missing-device"), &local, &error));
        QCOMPARE(local, qint64(-1));
        QCOMPARE(error.domain, QStringLiteral("ZQADB"));
        QCOMPARE(error.code, qint64(4));
        QVERIFY2(error.localizedDescription.contains(QLatin1String("'zd-missing-device' not found")),
                 qPrintable(error.localizedDescription));
        QCOMPARE(error.localizedDescription, error.localizedDescription.trimmed());
    }
};

ZD_REGISTER_TEST(TstZQADBRealTool)
#include "TstZQADBRealTool.moc"

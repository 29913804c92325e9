#include "DecoderClientSupport.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace decodertest;

// What the service may not do once its sandbox is closed, seen from the outside: the calls it is
// refused, the state of each of its threads as the kernel reports it, and what it inherits.
class TstDecoderSandbox : public QObject {
    Q_OBJECT

private slots:
    void init() { resetClient(); }

    void sandboxRefusesFilesSocketsAndProcesses_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("pipe");
        // A pipe within the process is what only the sanitizers' runtime is allowed: refused, it
        // shows that the rules under test are the ones that ship.
        for (const ServiceBuild& build : serviceBuilds())
            QTest::newRow(build.name) << build.test
                                      << QString::fromLatin1(build.sanitized ? "allowed" : "EPERM");
    }

    void sandboxRefusesFilesSocketsAndProcesses()
    {
        QFETCH(QString, directory);
        QFETCH(QString, pipe);
        ZVDecoderClient::setServiceDirectory(directory);
        const auto outcome = send("probe");
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 10000);
        QVERIFY(outcome->body);
        const QStringList report = outcome->body->text().value_or(QString()).split(QLatin1Char(' '));
        QCOMPARE(report, (QStringList{"open=EPERM", "openat=EPERM", "seek-stderr=EPERM",
                                      "create=EPERM", "socket=EPERM",
                                      "socket-unix=EPERM", "execve=EPERM", "fork=EPERM",
                                      "pipe=" + pipe, "thread=allowed"}));
    }

    void everyThreadIsConfined_data()
    {
        QTest::addColumn<QString>("directory");
        for (const ServiceBuild& build : serviceBuilds())
            QTest::newRow(build.name) << build.test;
    }

    void everyThreadIsConfined()
    {
        QFETCH(QString, directory);
        // A fresh child, so that what it reports is its own start-up's.
        ZVDecoderClient::setServiceDirectory(QStringLiteral("/nonexistent"));
        ZVDecoderClient::setServiceDirectory(directory);
        allowSlowDecode();
        const auto outcome = send("probe-threads");
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 15000);
        QVERIFY2(outcome->error.isNull(), qPrintable(outcome->error.localizedDescription));
        QVERIFY(outcome->body);
        QStringList lines = outcome->body->text().value_or(QString()).split(QLatin1Char('\n'));
        const QStringList head = lines.takeFirst().split(QLatin1Char(' '));
        QCOMPARE(head.size(), 2);
        const QString pid = head[0].mid(4);
        // Not dumpable from before the first body on: no core file, nobody attaches.
        QCOMPARE(head[1], QStringLiteral("dumpable=0"));

        const QString proc = QStringLiteral("/proc/") + pid;
        const auto read = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const QString limits = read(proc + QStringLiteral("/limits"));
        QVERIFY2(limits.contains(QRegularExpression(QStringLiteral("Max core file size +0 +0 "))),
                 qPrintable(limits));

        // Every thread of the child, as the kernel sees it, carries the filter and no new
        // privileges: the watchdog, the pooled decoding threads and the main thread alike.
        const QStringList tasks = QDir(proc + QStringLiteral("/task"))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(tasks.contains(pid));
        int pooled = 0;
        int watchdogs = 0;
        for (const QString& task : tasks) {
            const QString path = proc + QStringLiteral("/task/") + task;
            const QString status = read(path + QStringLiteral("/status"));
            const QString name = read(path + QStringLiteral("/comm")).trimmed();
            pooled += name == QLatin1String("Thread (pooled)");
            watchdogs += name == QLatin1String("DecoderWatchdog");
            const QString context = task + QLatin1Char(' ') + name;
            QVERIFY2(status.contains(QRegularExpression(QStringLiteral("\\nSeccomp:\\s+2\\n"))),
                     qPrintable(context));
            QVERIFY2(status.contains(QRegularExpression(QStringLiteral("\\nNoNewPrivs:\\s+1\\n"))),
                     qPrintable(context));
        }
        QVERIFY(pooled >= 1);
        QCOMPARE(watchdogs, 1);

        // And each thread but the main one (the "probe" mode's) tried the forbidden calls itself.
        QStringList probed;
        for (const QString& line : lines) {
            const qsizetype space = line.indexOf(QLatin1Char(' '));
            probed << line.left(space);
            QVERIFY2(line.mid(space + 1)
                         == QLatin1String("open=EPERM create=EPERM socket=EPERM execve=EPERM"),
                     qPrintable(line));
        }
        QStringList others = tasks;
        others.removeAll(pid);
        probed.sort();
        others.sort();
        QCOMPARE(probed, others);
    }

    void refusesToServeWhenAThreadCannotBeConfined()
    {
        // One thread of the child carries a filter of its own, so no filter can be put on all of
        // its threads at once: rather than decode with that thread free, it must not serve.
        qputenv("ZD_TEST_DIVERGENT_THREAD", "1");
        // Also when a check fails: every child started later would refuse to serve.
        const auto unset = qScopeGuard([] { qunsetenv("ZD_TEST_DIVERGENT_THREAD"); });
        ZVDecoderClient::setServiceDirectory(QStringLiteral("/nonexistent"));
        useTestService();
        const auto endings = stats().endings;
        const QString key = uniqueKey();
        const auto outcome = send("hello", key);
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 10000);
        QCOMPARE(errorCode(outcome), qint64(ZVDecoderClient::ServiceFailed));
        QCOMPARE(stats().endings, endings + 1);
        QVERIFY(!stats().lastEnding.crashed);
        QCOMPARE(stats().lastEnding.status, 70);
        // Why, in the child's own words: kept from its standard error.
        QVERIFY(stats().lastEnding.diagnostics.contains("could not close the sandbox"));
    }

    void inheritedDescriptorsAreClosed()
    {
        // A descriptor of this process that a child would inherit (no close-on-exec).
        const int inherited = ::open("/etc/hostname", O_RDONLY);
        QVERIFY(inherited >= 0);
        // A fresh child, started while the descriptor is open.
        ZVDecoderClient::setServiceDirectory(QStringLiteral("/nonexistent"));
        useTestService();
        const auto outcome = send(QByteArray("fd:") + QByteArray::number(inherited));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 10000);
        ::close(inherited);
        QVERIFY(outcome->body);
        QVERIFY(outcome->body->text() != std::optional<QString>(QStringLiteral("file")));
    }

    void cleanupTestCase() { useShippedService(); }
};

ZD_REGISTER_TEST(TstDecoderSandbox)
#include "TstDecoderSandbox.moc"

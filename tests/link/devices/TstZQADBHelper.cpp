/*
 * Tests ZQADBHelper and zqRunChildProcess against StubAdb, a bash script that appends each run's
 * arguments to a "calls" file. The tests cover locating the tool through ANDROID_HOME and PATH,
 * parsing "devices" output, and mapping exit status and output to results and zd::Error values.
 * They also cover output limits, time-outs, and port forwarding with retries. ScopedEnv sets the
 * environment for one test. Stub bodies write their process ids to files beside the tool; readPid
 * reads them and processRuns checks they have ended.
 */
#include "link/devices/ZQADBHelper.h"
#include "link/devices/ZQChildProcess.h"
#include "tests/common/TestMain.h"
#include "tests/link/devices/StubAdb.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Sets an environment variable for one scope; a null value unsets it.
class ScopedEnv {
public:
    // Keeps the previous value so the destructor can restore it. An empty but non-null value, like
    // the "" at 366, sets the variable to empty rather than unsetting it.
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_previous(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_previous.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_previous);
    }

private:
    // Stored as given, not copied, so the name must outlive the guard; every use here passes a
    // string literal.
    const char* m_name;
    QByteArray m_previous;
};

// A zombie counts as ended: a process whose parent was killed may wait for an init that does
// not reap.
bool processRuns(pid_t pid)
{
    // Signal 0 only probes: a failure means the process is gone, or cannot be signalled, and
    // either counts as not running.
    if (::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // Without a readable /proc entry the state cannot be checked, so the process is taken as still
    // running.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The stat line reads "pid (name) state ...", and the name may itself hold ')'. So the state
    // letter is found two characters past the last ')', e.g. "41 (a)b) Z 1" gives "Z".
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

pid_t readPid(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // An absent or unparsable file gives 0, which callers reject with pid > 0.
    return pid_t(f.readAll().trimmed().toLongLong());
}

} // namespace

class TstZQADBHelper : public QObject {
    Q_OBJECT

private slots:
    void childToolInheritsNoOtherDescriptor()
    {
        // Opened without close-on-exec, as descriptors a parent process passed down often are.
        const int inherited = ::open("/dev/null", O_RDONLY);
        // A descriptor above the standard three, so finding it closed in the child proves the
        // runner closed it rather than it never existing.
        QVERIFY(inherited > STDERR_FILENO);
        // Closes the descriptor even when a check below fails and returns early.
        const auto closeIt = qScopeGuard([inherited] { ::close(inherited); });
        const QString probe = QStringLiteral("test -e /proc/self/fd/%1 && echo open || echo closed; "
                                             "test -e /proc/self/fd/1 && echo output")
                                  .arg(inherited);
        const ZQChildResult result =
            zqRunChildProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), probe}, std::chrono::seconds(20), 65536);
        QCOMPARE(result.outcome, ZQChildResult::Exited);
        QCOMPARE(result.status, 0);
        // "output" shows standard output stayed open in the child while the extra descriptor did
        // not.
        QCOMPARE(result.standardOutput, QByteArray("closed\noutput\n"));
    }

    void candidatesSkipEmptyAndRelativePathEntries()
    {
        ScopedEnv home("ANDROID_HOME", "/sdk/home");
        ScopedEnv root("ANDROID_SDK_ROOT", "");
        // The empty entry and the relative entries "bin" and "./here" must be skipped, leaving
        // /first and /second.
        ScopedEnv path("PATH", "/first::bin:./here:/second");
        const QStringList candidates = ZQADBHelper::adbCandidatePaths();
        QCOMPARE(candidates.mid(0, 3), (QStringList{"/sdk/home/platform-tools/adb", "/first/adb",
                                                    "/second/adb"}));
        // After the environment-derived paths come fixed locations in this order, seven candidates
        // in all; ANDROID_SDK_ROOT, set empty, adds none.
        QCOMPARE(candidates.mid(3, 2), (QStringList{"/usr/local/bin/adb", "/opt/homebrew/bin/adb"}));
        QVERIFY(candidates.at(5).endsWith("/Library/Android/sdk/platform-tools/adb"));
        QCOMPARE(candidates.at(6), QStringLiteral("/usr/bin/adb"));
        QCOMPARE(candidates.size(), 7);
    }

    void lookupPassesOverAFolderWithoutAnExecutableTool()
    {
        StubAdb stub;
        QCOMPARE(ZQADBHelper::adbExecutablePath(), std::optional<QString>(stub.toolPath()));
        // A tool file that cannot be run is no tool: the next candidate, from PATH, is taken.
        QFile::setPermissions(stub.toolPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Its constructor points ANDROID_HOME at its own root, so the two ScopedEnv guards below
        // set ANDROID_HOME back to the first stub and PATH to the second. They are destroyed
        // first, so each StubAdb then restores what came before it.
        StubAdb onPath;
        ScopedEnv home("ANDROID_HOME", QFile::encodeName(stub.root()));
        ScopedEnv path("PATH", QFile::encodeName(onPath.root() + "/platform-tools"));
        QCOMPARE(ZQADBHelper::adbExecutablePath(), std::optional<QString>(onPath.toolPath()));
    }

    void deviceListIsRead_data()
    {
        QTest::addColumn<QString>("output");
        // Each expected device is written as serial, '|', model; an empty model leaves nothing
        // after the bar.
        QTest::addColumn<QStringList>("devices"); // serial|model
        QTest::newRow("heading, model and blank lines")
            << "List of devices attached\n"
               "emulator-5554          device product:sdk_gphone64 model:Pixel_7 device:emu64a transport_id:1\n\n"
            << QStringList{"emulator-5554|Pixel_7"};
        // Only lines whose state is exactly "device" are kept.
        QTest::newRow("unauthorized and offline are left out")
            << "List of devices attached\nAAA unauthorized usb:1-1 transport_id:2\nBBB offline\nCCC device usb:3\n"
            << QStringList{"CCC|"};
        QTest::newRow("carriage returns, tabs, order kept")
            << "List of devices attached\r\nR1\tdevice model:One\r\n  R2 device  model:Two  \r\n"
            << QStringList{"R1|One", "R2|Two"};
        // The first piece is the serial even if it looks like a model, the second is the state,
        // and of several model: pieces the last is used.
        QTest::newRow("last model piece wins, first pieces looked at")
            << "model:X device model:A model:B\n" << QStringList{"model:X|B"};
        // A state must be spelled exactly "device"; "Device" and "devices" do not count, nor does
        // a serial with no state.
        QTest::newRow("a serial alone, a state spelled otherwise")
            << "LONELY\nDDD Device\nEEE devices\n" << QStringList{};
        // Escape, bell, right-to-left override and zero-width space are removed, but the printable
        // "[2J" stays.
        QTest::newRow("control and format characters are dropped")
            << QStringLiteral("R\x1b[2J1 device model:Pixel\x07\u202Etxt.exe\u200B\nOK device\n")
            << QStringList{"R[2J1|Pixeltxt.exe", "OK|"};
        QTest::newRow("a serial of control characters only gives no device")
            << QStringLiteral("\x1b\x07 device model:X\n") << QStringList{};
        // The first line is 1108 characters and is dropped, while a line of 916 characters with a
        // long model is accepted.
        QTest::newRow("an over-long line is skipped")
            << QStringLiteral("L%1 device\nOK device model:%2\n")
                   .arg(QString(1100, QLatin1Char('a')), QString(900, QLatin1Char('m')))
            << QStringList{QStringLiteral("OK|") + QString(900, QLatin1Char('m'))};
        QString many = QStringLiteral("List of devices attached\n");
        QStringList first;
        // 100 devices are listed but only S0 to S63 are expected.
        for (int i = 0; i < 100; ++i) {
            many += QStringLiteral("S%1 device\n").arg(i);
            if (i < 64)
                first << QStringLiteral("S%1|").arg(i);
        }
        QTest::newRow("the first 64 devices only") << many << first;
    }

    void deviceListIsRead()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, devices);
        QStringList got;
        for (const ZQADBDevice& d : ZQADBHelper::parseDeviceList(output)) {
            // Every device the parser returns is marked authorized, since only "device" lines are
            // kept.
            QVERIFY(d.authorized);
            got << d.serial + "|" + d.model;
        }
        QCOMPARE(got, devices);
    }

    void runReportsStatusAndOutput_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("description");
        // On success the text is standard output followed by standard error, and the description
        // stays empty.
        QTest::newRow("status 0, output then errors")
            << QByteArray("printf 'err' >&2; printf 'out\\n'; exit 0\n") << true << "out\nerr" << "";
        // On failure the description is the printed text trimmed, and the text is also handed back
        // through output.
        QTest::newRow("status 1 with a line") << QByteArray("echo '  error: closed'; exit 1\n") << false
                                              << "  error: closed\n" << "error: closed";
        QTest::newRow("status 1 on standard error only")
            << QByteArray("echo 'error: no devices' >&2; exit 1\n") << false << "error: no devices\n"
            << "error: no devices";
        // With nothing printed, or only whitespace, the description is built from the exit status
        // instead.
        QTest::newRow("status 1, nothing printed") << QByteArray("exit 1\n") << false << "" << "adb exited with status 1";
        QTest::newRow("status 7, blank output") << QByteArray("printf ' \\n\\t'; exit 7\n") << false
                                               << " \n\t" << "adb exited with status 7";
        // Standard output that is not valid UTF-8 is dropped, leaving only the standard error
        // text.
        QTest::newRow("output not UTF-8 gives no text")
            << QByteArray("printf 'ok\\xff'; printf 'fine' >&2; exit 2\n") << false << "fine" << "fine";
    }

    void runReportsStatusAndOutput()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, output);
        QFETCH(QString, description);
        StubAdb stub(body);
        QString got;
        zd::Error error;
        // The last argument is a time-out in seconds, as the 0.3 s run below shows by its elapsed
        // time.
        QCOMPARE(ZQADBHelper::runADBWithArguments({"a b", "$HOME", ";true"}, &got, &error, 5), ok);
        QCOMPARE(got, output);
        QCOMPARE(error.localizedDescription, description);
        // A success leaves the error code at 0; every failure here uses ErrorExitStatus.
        QCOMPARE(error.code, ok ? 0 : qint64(ZQADBHelper::ErrorExitStatus));
        if (!ok)
            QCOMPARE(error.domain, QStringLiteral("ZQADB"));
        // Arguments reach the tool as they are, one by one, never read by a shell.
        QCOMPARE(stub.calls(), QStringList{"a b $HOME ;true"});
    }

    void outputPastTheLimitEndsTheTool_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        // Each body writes its shell's pid before printing, so the test can check afterwards that
        // the tool was ended.
        QTest::newRow("2 MiB, then status 0")
            << QByteArray("echo $$ > \"$D/pid\"; head -c 2097152 /dev/zero; exit 0\n") << false;
        QTest::newRow("endless standard error")
            << QByteArray("echo $$ > \"$D/pid\"; exec yes >&2\n") << false;
        // 600000 bytes on each pipe is 1200000 in all, above the 1048576-byte limit. So both pipes
        // count against one shared limit.
        QTest::newRow("both pipes together past the limit")
            << QByteArray("echo $$ > \"$D/pid\"; head -c 600000 /dev/zero; head -c 600000 /dev/zero >&2; "
                          "exit 0\n")
            << false;
        QTest::newRow("1 MiB exactly is kept")
            << QByteArray("echo $$ > \"$D/pid\"; head -c 1048576 /dev/zero | tr '\\0' a; exit 0\n") << true;
    }

    void outputPastTheLimitEndsTheTool()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        StubAdb stub(body);
        QString output = QStringLiteral("untouched");
        zd::Error error;
        QCOMPARE(ZQADBHelper::runADBWithArguments({"devices"}, &output, &error, 30), ok);
        const pid_t pid = readPid(stub.file("pid"));
        QVERIFY(pid > 0);
        // Past the limit the tool must be ended, not left writing, whatever the body would do
        // next.
        QVERIFY(!processRuns(pid));
        if (ok) {
            QCOMPARE(output, QString(ZQADBHelper::kMaxOutputBytes, QLatin1Char('a')));
            return;
        }
        QCOMPARE(error, zd::Error(QStringLiteral("ZQADB"), ZQADBHelper::ErrorOutputTooLarge, {}));
        QCOMPARE(error.localizedDescription, QStringLiteral("adb output too large"));
        // On failure the caller's output string is left as it was.
        QCOMPARE(output, QStringLiteral("untouched"));
    }

    void aToolThatCannotStartFailsWithTheSystemsReason()
    {
        StubAdb stub;
        QFile script(stub.toolPath());
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The kernel cannot find this interpreter, so the tool never starts.
        script.write("#!/nonexistent/interpreter\n");
        script.close();
        QString output = QStringLiteral("untouched");
        zd::Error error;
        QVERIFY(!ZQADBHelper::runADBWithArguments({"devices"}, &output, &error, 5));
        // The call fails with code 2 and the system's message for ENOENT, and output is left
        // untouched.
        QCOMPARE(error.code, qint64(2));
        QCOMPARE(error.localizedDescription, QString::fromLocal8Bit(std::strerror(ENOENT)));
        QCOMPARE(output, QStringLiteral("untouched"));
    }

    void hangingToolIsEndedAfterTheTimeOut_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("minimumMs");
        // Each tool leaves a child of its own running, which must end with it.
        QTest::newRow("ends on SIGTERM")
            << QByteArray("sleep 30 & echo $! > \"$D/child\"; echo $$ > \"$D/pid\"; echo partial; "
                          "exec sleep 30\n")
            << 0;
        // The child inherits the ignored SIGTERM, and the one-second minimum expects a further
        // wait before a harder signal ends the tool.
        QTest::newRow("ignores SIGTERM, as does its child")
            << QByteArray("trap '' TERM; sleep 30 & echo $! > \"$D/child\"; echo $$ > \"$D/pid\"; "
                          "while :; do sleep 0.05; done\n")
            << 1000;
    }

    void hangingToolIsEndedAfterTheTimeOut()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, minimumMs);
        StubAdb stub(body);
        QString output = QStringLiteral("untouched");
        zd::Error error;
        QElapsedTimer clock;
        clock.start();
        // 0.3 seconds: the run must take at least 300 ms plus minimumMs and under 2800 ms.
        QVERIFY(!ZQADBHelper::runADBWithArguments({"devices"}, &output, &error, 0.3));
        const qint64 elapsed = clock.elapsed();
        // A time-out is reported as code 3 in the "ZQADB" domain.
        QCOMPARE(error, zd::Error(QStringLiteral("ZQADB"), 3, {}));
        QCOMPARE(error.localizedDescription, QStringLiteral("adb command timed out"));
        QCOMPARE(output, QStringLiteral("untouched"));
        QVERIFY2(elapsed >= 300 + minimumMs && elapsed < 300 + 2500, qPrintable(QString::number(elapsed)));
        const pid_t pid = readPid(stub.file("pid"));
        QVERIFY(pid > 0);
        QVERIFY(!processRuns(pid));
        // The tool's own background child must also end, not only the tool.
        const pid_t child = readPid(stub.file("child"));
        QVERIFY(child > 0);
        // Signalled before the call returned; its end is the kernel's to complete.
        QTRY_VERIFY(!processRuns(child));
    }

    void aServerLeftHoldingThePipesDoesNotHoldTheCall()
    {
        // Like a tool that starts a background server which inherits its output.
        StubAdb stub("sleep 20 & echo $! > \"$D/pid\"; echo started; exit 0\n");
        QString output;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ZQADBHelper::runADBWithArguments({"start-server"}, &output, nullptr, 5));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(output, QStringLiteral("started\n"));
        const pid_t pid = readPid(stub.file("pid"));
        // The left-over sleeper is killed so it does not outlive the test.
        QVERIFY(pid > 0);
        ::kill(pid, SIGKILL);
    }

    void commandsSendTheirArguments()
    {
        StubAdb stub("exit 0\n");
        // Each helper turns into one tool run, checked below through the calls file.
        QVERIFY(ZQADBHelper::ensureServerRunning());
        QVERIFY(ZQADBHelper::removeForwardPort(40123, QStringLiteral("R58M")));
        qint64 local = 0;
        QVERIFY(ZQADBHelper::forwardPort(6152, QStringLiteral("R58M"), &local, nullptr));
        // forwardPort picks the local port itself and reports it through local, which must be a
        // valid TCP port.
        QVERIFY(local > 0 && local <= 65535);
        QCOMPARE(stub.calls(), (QStringList{"start-server", "-s R58M forward --remove tcp:40123",
                                            QStringLiteral("-s R58M forward tcp:%1 tcp:6152").arg(local)}));
    }

    void listDevicesReadsTheToolOrGivesNothing()
    {
        StubAdb stub("echo 'List of devices attached'\n"
                     "echo 'emulator-5554 device product:sdk model:Pixel_7 transport_id:1'\n"
                     "echo 'R58M123 device usb:1-2 transport_id:2'\n");
        const QList<ZQADBDevice> devices = ZQADBHelper::listDevices();
        QCOMPARE(devices, (QList<ZQADBDevice>{{"emulator-5554", "Pixel_7", true}, {"R58M123", "", true}}));
        QCOMPARE(stub.calls(), QStringList{"devices -l"});
        // A failing status gives an empty list even though the output names a device.
        stub.setBody("echo 'R58M123 device'; exit 1\n");
        QVERIFY(ZQADBHelper::listDevices().isEmpty());
    }

    void forwardRefusesPortsOutOfRange_data()
    {
        QTest::addColumn<qint64>("port");
        QTest::newRow("0") << qint64(0);
        QTest::newRow("70000") << qint64(70000);
        // 65536 is the first value above the TCP port range and 0 the one below.
        QTest::newRow("65536") << qint64(65536);
    }

    void forwardRefusesPortsOutOfRange()
    {
        QFETCH(qint64, port);
        StubAdb stub;
        qint64 local = -1;
        zd::Error error;
        QVERIFY(!ZQADBHelper::forwardPort(port, QStringLiteral("S"), &local, &error));
        QCOMPARE(error.code, qint64(5));
        QCOMPARE(error.localizedDescription, QStringLiteral("invalid port"));
        QCOMPARE(local, qint64(-1));
        // An invalid port is refused with code 5 before the tool runs, and local is left as it
        // was.
        QVERIFY(stub.calls().isEmpty());
    }

    void forwardTriesAgainOnlyWhileTheAddressIsTaken_data()
    {
        QTest::addColumn<int>("failures");       // runs that fail before the tool succeeds
        QTest::addColumn<QByteArray>("failure"); // what a failing run prints
        QTest::addColumn<int>("runs");
        QTest::addColumn<bool>("ok");
        // Only this "address already in use" failure is retried, at most three runs in all.
        const QByteArray taken = "error: cannot bind listener: Address already in use";
        QTest::newRow("two taken, then success") << 2 << taken << 3 << true;
        QTest::newRow("taken three times") << 3 << taken << 3 << false;
        QTest::newRow("another failure is not retried") << 3 << QByteArray("error: device S not found") << 1 << false;
    }

    void forwardTriesAgainOnlyWhileTheAddressIsTaken()
    {
        QFETCH(int, failures);
        QFETCH(QByteArray, failure);
        QFETCH(int, runs);
        QFETCH(bool, ok);
        // The calls file already holds the current run's line when the body runs, so n is 1 on the
        // first run. The stub fails while n is at most failures.
        StubAdb stub("n=$(cat \"$D/calls\" | wc -l)\n"
                     "if [ \"$n\" -le " + QByteArray::number(failures) + " ]; then echo '" + failure +
                     "' >&2; exit 1; fi\nexit 0\n");
        qint64 local = 0;
        zd::Error error;
        QCOMPARE(ZQADBHelper::forwardPort(6152, QStringLiteral("S"), &local, &error), ok);
        const QStringList calls = stub.calls();
        QCOMPARE(calls.size(), runs);
        if (ok) {
            // The port handed back is the one of the run that worked: the last probe.
            QCOMPARE(calls.last(), QStringLiteral("-s S forward tcp:%1 tcp:6152").arg(local));
            QVERIFY(error.isNull());
        } else {
            // After the last failed run the error is code 4, with the tool's standard error text
            // as its description.
            QCOMPARE(error.code, qint64(4));
            QCOMPARE(error.localizedDescription, QString::fromUtf8(failure));
        }
    }

    void probedPortsAreFreeLoopbackPorts()
    {
        const quint16 port = ZQADBHelper::probeFreeLoopbackPort();
        QVERIFY(port > 0);
        QTcpServer server;
        // The port handed back must be free for a loopback listener right after the probe.
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
    }
};

ZD_REGISTER_TEST(TstZQADBHelper)
#include "TstZQADBHelper.moc"

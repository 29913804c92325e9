#include "link/channel/HLUSBHub.h"
#include "tests/common/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray kSocketPath = QByteArrayLiteral("/var/run/usbmuxd");
const QString kDaemon = QStringLiteral("/usr/sbin/usbmuxd");
const QString kPidFile = QStringLiteral("/var/run/usbmuxd.pid");

bool socketAnswers()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, kSocketPath.constData(), size_t(kSocketPath.size()));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// The system's own multiplexing daemon, started and stopped by the test itself. Runs only as
// root where the daemon is installed (scripts/setup installs it) and none is running already.
class TstHLUSBRealDaemon : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void listenIsAnsweredWithSuccess();
    void connectToAnUnknownDevice();
    void sharedPolicyListensAgainOnceTheDaemonIsBack();

private:
    bool startDaemon();
    void killDaemon();

    QProcess m_daemon;
    bool m_socketExisted = false;
    bool m_pidFileExisted = false;
    const char* m_skipReason = nullptr;
};

bool TstHLUSBRealDaemon::startDaemon()
{
    // In the foreground, without waiting for USB hot-plug events (there is no USB bus here).
    m_daemon.start(kDaemon, {QStringLiteral("-f"), QStringLiteral("-n")});
    if (!m_daemon.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!socketAnswers()) {
        if (waited.elapsed() > 5000 || m_daemon.state() != QProcess::Running)
            return false;
        QTest::qWait(20);
    }
    return true;
}

void TstHLUSBRealDaemon::killDaemon()
{
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

// The reasons to skip are settled here but the skip happens in init(): a skip in initTestCase would
// also silence every test class that runs after this one in the same executable.
void TstHLUSBRealDaemon::initTestCase()
{
    if (::geteuid() != 0)
        m_skipReason = "starting the multiplexing daemon needs root";
    else if (!QFile::exists(kDaemon))
        m_skipReason = "the multiplexing daemon is not installed (scripts/setup installs usbmuxd)";
    else if (socketAnswers())
        m_skipReason = "a multiplexing daemon not started by this test is running; it is left alone";
    if (m_skipReason)
        return;
    m_socketExisted = QFile::exists(QString::fromLatin1(kSocketPath));
    m_pidFileExisted = QFile::exists(kPidFile);
    HLUSBChannel::setSocketPathForTesting(kSocketPath);
    QVERIFY2(startDaemon(), qPrintable(m_daemon.readAllStandardError()));
}

void TstHLUSBRealDaemon::init()
{
    if (m_skipReason)
        QSKIP(m_skipReason);
}

void TstHLUSBRealDaemon::cleanupTestCase()
{
    if (m_skipReason)
        return;
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            killDaemon();
    }
    // A killed daemon leaves its files behind; take away what the test made.
    if (!m_socketExisted)
        QFile::remove(QString::fromLatin1(kSocketPath));
    if (!m_pidFileExisted)
        QFile::remove(kPidFile);
}

void TstHLUSBRealDaemon::listenIsAnsweredWithSuccess()
{
    auto channel = HLUSBChannel::create();
    zd::Error error;
    QVERIFY2(channel->openOnQueue(zd::Queue::main(), &error, nullptr), qPrintable(error.localizedDescription));
    auto outcome = std::make_shared<std::optional<zd::Error>>();
    channel->listen(nullptr, [outcome](const zd::Error& e) { *outcome = e; });
    QTRY_VERIFY(outcome->has_value());
    QVERIFY2((*outcome)->isNull(), qPrintable((*outcome)->localizedDescription));
    channel->stop();
}

void TstHLUSBRealDaemon::connectToAnUnknownDevice()
{
    auto hub = HLUSBHub::create();
    auto start = std::make_shared<std::optional<zd::Error>>();
    auto ends = std::make_shared<int>(0);
    hub->connectToDevice(
        987654, 62078, [start](const zd::Error& e, std::shared_ptr<HLIOChannel>) { *start = e; },
        [ends](const zd::Error&) { ++*ends; });
    QTRY_VERIFY(start->has_value());
    QCOMPARE((*start)->domain, kHLUSBHubErrorDomain);
    QCOMPARE((*start)->code, 2);
    QCOMPARE((*start)->localizedDescription, QStringLiteral("unknown device"));
    QTRY_COMPARE(*ends, 1);
}

void TstHLUSBRealDaemon::sharedPolicyListensAgainOnceTheDaemonIsBack()
{
    auto hub = HLUSBHub::create();
    hub->startSharedListener();
    // Joins the hub's current listen (never starts one itself) and notes when it has started.
    auto started = std::make_shared<bool>(false);
    auto pending = std::make_shared<bool>(false);
    auto listening = [hub, started, pending] {
        if (*started)
            return true;
        if (!*pending && hub->isListenerActive()) {
            *pending = true;
            hub->listenOnQueue(zd::Queue::main(), [started, pending](const zd::Error& e) {
                *pending = false;
                *started = e.isNull();
            }, nullptr);
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listening(), 5000);

    killDaemon();
    auto channel = HLUSBChannel::create();
    zd::Error error;
    QVERIFY(!channel->openOnQueue(zd::Queue::main(), &error, nullptr));
    QCOMPARE(error, zd::Error::posix(ECONNREFUSED));
    // The hub notices the end and forgets its listen (between its tries it has none).
    QTRY_VERIFY(!hub->isListenerActive());
    *started = false;

    QVERIFY2(startDaemon(), qPrintable(m_daemon.readAllStandardError()));
    QElapsedTimer back;
    back.start();
    QTRY_VERIFY_WITH_TIMEOUT(listening(), 5000);
    // Tries are 1 s apart, so the daemon is found within about a second.
    QVERIFY2(back.elapsed() < 2500, qPrintable(QString::number(back.elapsed())));
    hub->stopListening();
}

ZD_REGISTER_TEST(TstHLUSBRealDaemon)
#include "TstHLUSBRealDaemon.moc"

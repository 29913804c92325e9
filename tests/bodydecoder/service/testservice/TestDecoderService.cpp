// A build of the decoder service for tests: the same start-up, sandbox, watchdog and pipe as the
// shipped one, with a decode step the tests script through the message itself:
//   "hang"         never returns (the watchdog must end the process)
//   "crash"        aborts
//   "sleep:<ms>"   sleeps, then answers as below
//   "probe"        tries what the sandbox must refuse and answers with what happened
//   "probe-threads" makes every other thread of the process try what the sandbox must refuse and
//                  answers with the process id, whether it was dumpable when the decoder warmed
//                  up, and one line per thread: "<tid> open=... create=... socket=... execve=..."
//   "stderr:<n>"   writes n bytes and then "END" to its standard error, then answers as below
//   "fd:<n>"       answers whether descriptor n is a file ("file"), something else, or closed
//   anything else  answers with a text body describing the call
// With ZD_TEST_DIVERGENT_THREAD set in its environment, start-up leaves one thread under a filter
// of its own, which no filter of the whole process can replace: the service must refuse to serve.
#include "bodydecoder/service/ZVDecoderService.h"
#include "engine/decoded/ZVDecodedBody.h"

#include <QDir>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QString outcome(long result)
{
    if (result >= 0)
        return QStringLiteral("allowed");
    return QString::fromLatin1(errno == EPERM ? "EPERM" : strerrorname_np(errno));
}

QString probeSandbox()
{
    QStringList report;
    report << QStringLiteral("open=") + outcome(::open("/etc/hostname", O_RDONLY));
    report << QStringLiteral("openat=") + outcome(::openat(AT_FDCWD, "/etc/hostname", O_RDONLY));
    report << QStringLiteral("seek-stderr=") + outcome(::lseek(STDERR_FILENO, 0, SEEK_SET));
    report << QStringLiteral("create=")
                  + outcome(::open("/tmp/zd-decoder-probe", O_WRONLY | O_CREAT, 0600));
    report << QStringLiteral("socket=") + outcome(::socket(AF_INET, SOCK_STREAM, 0));
    report << QStringLiteral("socket-unix=") + outcome(::socket(AF_UNIX, SOCK_STREAM, 0));
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    report << QStringLiteral("execve=") + outcome(::execve("/bin/true", argv, environ));
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    report << QStringLiteral("fork=") + outcome(child);
    int ends[2];
    const int piped = ::pipe(ends);
    report << QStringLiteral("pipe=") + outcome(piped);
    if (piped == 0) {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    // A thread is allowed; the answer proves the pipe still works after all of the above.
    bool ran = false;
    std::thread([&ran] { ran = true; }).join();
    report << QStringLiteral("thread=") + (ran ? QStringLiteral("allowed") : QStringLiteral("no"));
    return report.join(QLatin1Char(' '));
}

// What start-up left behind for the probes: the process's threads and whether it was dumpable
// once start-up had begun (both can only be read before the sandbox closes).
std::vector<pid_t> g_threads;
int g_dumpableAtWarmUp = -1;

// A thread that installs its own (allow-all) filter and then waits for good.
void startDivergentThread()
{
    std::atomic<bool> installed{false};
    std::thread([&installed] {
        sock_filter allowAll = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
        sock_fprog program{1, &allowAll};
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
        installed = true;
        while (true)
            ::pause();
    }).detach();
    while (!installed)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void warmUp()
{
    if (std::getenv("ZD_TEST_DIVERGENT_THREAD"))
        startDivergentThread();
    g_dumpableAtWarmUp = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        g_threads.push_back(pid_t(entry.toInt()));
}

// One thread's probe, filled in by the signal handler on that thread: 0 when a call was allowed,
// its errno otherwise.
struct ThreadProbe {
    pid_t thread;
    int open, create, socket, execve;
};
constexpr int kProbeSignal = SIGUSR1;
constexpr std::size_t kMaximumThreads = 256;
ThreadProbe g_probes[kMaximumThreads];
std::atomic<std::size_t> g_probesTaken{0};
std::atomic<std::size_t> g_probesDone{0};

int errorOf(long result)
{
    return result >= 0 ? 0 : errno;
}

// Runs on the probed thread, inside the signal handler: only async-signal-safe calls. The program
// it tries to run does not exist, so a thread the sandbox fails to confine reports ENOENT instead
// of being replaced by another program.
void probeThisThread(int)
{
    const int saved = errno;
    const std::size_t slot = g_probesTaken.fetch_add(1);
    if (slot < kMaximumThreads) {
        ThreadProbe& probe = g_probes[slot];
        probe.thread = pid_t(::syscall(SYS_gettid));
        const int file = ::open("/etc/hostname", O_RDONLY);
        probe.open = errorOf(file);
        if (file >= 0)
            ::close(file);
        const int created = ::open("/tmp/zd-decoder-thread-probe", O_WRONLY | O_CREAT, 0600);
        probe.create = errorOf(created);
        if (created >= 0) {
            ::close(created);
            ::unlink("/tmp/zd-decoder-thread-probe");
        }
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        probe.socket = errorOf(socket);
        if (socket >= 0)
            ::close(socket);
        char* const argv[] = {const_cast<char*>("/nonexistent/zd-decoder-probe"), nullptr};
        probe.execve = errorOf(::execve(argv[0], argv, environ));
    }
    g_probesDone.fetch_add(1);
    errno = saved;
}

QString errorName(int error)
{
    return error == 0 ? QStringLiteral("allowed") : QString::fromLatin1(strerrorname_np(error));
}

QString probeThreads()
{
    QStringList report;
    report << QStringLiteral("pid=%1 dumpable=%2").arg(::getpid()).arg(g_dumpableAtWarmUp);
    struct sigaction action {};
    action.sa_handler = probeThisThread;
    ::sigemptyset(&action.sa_mask);
    if (::sigaction(kProbeSignal, &action, nullptr) != 0)
        return QStringLiteral("sigaction=") + errorName(errno);
    g_probesTaken = 0;
    g_probesDone = 0;
    std::size_t sent = 0;
    for (const pid_t thread : g_threads) {
        if (thread == ::getpid())
            continue; // this one, the main thread, is the "probe" mode's
        if (::syscall(SYS_tgkill, ::getpid(), thread, kProbeSignal) == 0)
            ++sent;
        else
            report << QStringLiteral("%1 signal=%2").arg(thread).arg(errorName(errno));
    }
    // The handlers run as soon as their threads are scheduled; give up after 5 s.
    for (int waited = 0; g_probesDone.load() < sent && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::size_t done = std::min(g_probesDone.load(), kMaximumThreads);
    for (std::size_t i = 0; i < done; ++i) {
        const ThreadProbe& probe = g_probes[i];
        report << QStringLiteral("%1 open=%2 create=%3 socket=%4 execve=%5")
                      .arg(probe.thread)
                      .arg(errorName(probe.open), errorName(probe.create),
                           errorName(probe.socket), errorName(probe.execve));
    }
    return report.join(QLatin1Char('\n'));
}

ZVDecodedBody describe(const QByteArray& message, bool response,
                       const std::optional<QString>& contentType)
{
    ZVDecodedBody body;
    body.setBody(message);
    body.setKind(ZVDecodedBodyKindText);
    body.setText(QStringLiteral("%1 %2 %3")
                     .arg(response ? QStringLiteral("response") : QStringLiteral("request"))
                     .arg(contentType.value_or(QStringLiteral("-")))
                     .arg(message.size()));
    return body;
}

ZVDecodedBody scripted(const QByteArray& message, bool response,
                       const std::optional<QString>& contentType)
{
    if (message == "hang") {
        while (true)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (message == "crash")
        std::abort();
    if (message.startsWith("sleep:"))
        std::this_thread::sleep_for(std::chrono::milliseconds(message.mid(6).toInt()));
    if (message == "probe") {
        ZVDecodedBody body;
        body.setKind(ZVDecodedBodyKindText);
        body.setText(probeSandbox());
        return body;
    }
    if (message == "probe-threads") {
        ZVDecodedBody body;
        body.setKind(ZVDecodedBodyKindText);
        body.setText(probeThreads());
        return body;
    }
    if (message.startsWith("stderr:")) {
        const QByteArray text = QByteArray(message.mid(7).toInt(), 'x') + "END";
        for (qsizetype written = 0; written < text.size();) {
            const ssize_t got = ::write(STDERR_FILENO, text.constData() + written,
                                        size_t(text.size() - written));
            if (got <= 0)
                break;
            written += got;
        }
    }
    if (message.startsWith("fd:")) {
        struct stat status {};
        ZVDecodedBody body;
        body.setKind(ZVDecodedBodyKindText);
        if (::fstat(message.mid(3).toInt(), &status) != 0)
            body.setText(QStringLiteral("closed"));
        else
            body.setText(S_ISREG(status.st_mode) ? QStringLiteral("file") : QStringLiteral("other"));
        return body;
    }
    return describe(message, response, contentType);
}

} // namespace

int main()
{
    ZVDecoderServiceMain(scripted, warmUp);
}

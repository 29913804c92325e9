#include "link/devices/ZQChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTerminateGrace{1000};
constexpr milliseconds kReaderGrace{1000};

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

int pidfdOpen(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int msUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 1000000 ? 1000000 : static_cast<int>(left) + 1;
}

// Reads what is available, stopping once `room` bytes more have come; false once the pipe
// reported its end or failed. `room` shrinks by what was read.
bool drain(int fd, QByteArray& into, qsizetype& room)
{
    char buffer[16384];
    while (room >= 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, n);
            room -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return 255;
}

// Reads the pipes until `deadline`, both pipes end, the output passes the limit (then `room` is
// negative), or (when `exitFd` is open) the child exits.
void pump(Fd& out, Fd& err, int exitFd, Clock::time_point deadline, qsizetype& room,
          ZQChildResult& result)
{
    while (room >= 0) {
        std::vector<pollfd> fds;
        if (out.get() >= 0)
            fds.push_back({out.get(), POLLIN, 0});
        if (err.get() >= 0)
            fds.push_back({err.get(), POLLIN, 0});
        if (exitFd >= 0)
            fds.push_back({exitFd, POLLIN, 0});
        if (fds.empty())
            return;
        const int timeoutMs = msUntil(deadline);
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        for (const pollfd& p : fds) {
            if (!p.revents)
                continue;
            if (p.fd == exitFd)
                return;
            Fd& pipe = p.fd == out.get() ? out : err;
            QByteArray& into = p.fd == out.get() ? result.standardOutput : result.standardError;
            if (!drain(pipe.get(), into, room))
                pipe.reset();
            if (room < 0)
                return;
        }
    }
}

// The children running, by process number, each the leader of its group. A child is listed from
// its start until just before it is reaped, and only under this lock is it reaped without
// waiting, so a number listed here still names the child's group and no other process's. Never
// destroyed: a quitting program may end them after its static objects are gone.
std::mutex& g_childrenLock = *new std::mutex;
std::vector<pid_t>& g_children = *new std::vector<pid_t>;

void forgetChild(pid_t pid)
{
    std::erase(g_children, pid);
}

// Whether the child has ended (it stays unreaped); an error counts as ended.
bool childHasEnded(pid_t pid)
{
    siginfo_t info{};
    const int waited = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    return waited != 0 || info.si_pid == pid;
}

// SIGTERM to each group, up to 1 s for the children to go, then SIGKILL for whatever of the groups
// is left. Reaping is the caller's.
void signalGroups(const std::vector<pid_t>& pids)
{
    for (const pid_t pid : pids)
        ::kill(-pid, SIGTERM);
    const Clock::time_point graceEnd = Clock::now() + kTerminateGrace;
    while (Clock::now() < graceEnd && !std::all_of(pids.begin(), pids.end(), childHasEnded))
        ::usleep(20000);
    for (const pid_t pid : pids)
        ::kill(-pid, SIGKILL);
}

// Ends the child's whole group. The child is reaped only after that, so that its number, which
// names the group, cannot pass to another process meanwhile.
void endGroup(pid_t pid)
{
    signalGroups({pid});
    {
        std::lock_guard lock(g_childrenLock);
        forgetChild(pid);
    }
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
}

// Reaps the child if it has ended, without waiting; true then.
bool reapIfEnded(pid_t pid, int& waitStatus)
{
    std::lock_guard lock(g_childrenLock);
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &waitStatus, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == pid)
        forgetChild(pid);
    return reaped == pid;
}

} // namespace

ZQChildResult zqRunChildProcess(const QString& program, const QStringList& arguments,
                                std::chrono::nanoseconds timeout, qsizetype outputLimit)
{
    ZQChildResult result;

    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.launchError = errno;
        return result;
    }
    Fd outRead(outPipe[0]);
    Fd outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.launchError = errno;
        return result;
    }
    Fd errRead(errPipe[0]);
    Fd errWrite(errPipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    // Nothing else goes along: a tool may leave a server running long after it (the debug
    // bridge does), and that server would keep open whatever this process held without
    // close-on-exec (its parent's pipes, log files, sockets) for as long as it lives.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The child starts with default signal handling and an empty mask, whatever this thread has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A group of its own, so that ending it reaches what it started too.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    const QByteArray path = program.toLocal8Bit();
    std::vector<QByteArray> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(path);
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int spawned;
    {
        std::lock_guard lock(g_childrenLock);
        spawned = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
        if (spawned == 0)
            g_children.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    outWrite.reset();
    errWrite.reset();
    if (spawned != 0) {
        result.launchError = spawned;
        return result;
    }

    ::fcntl(outRead.get(), F_SETFL, ::fcntl(outRead.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(errRead.get(), F_SETFL, ::fcntl(errRead.get(), F_GETFL) | O_NONBLOCK);
    // Without a process descriptor (an old kernel) the exit is noticed by polling for it below.
    Fd exitFd(pidfdOpen(pid));

    const Clock::time_point deadline = Clock::now() + timeout;
    qsizetype room = outputLimit;
    int waitStatus = 0;
    bool exited = false;
    while (!exited && room >= 0) {
        if (exitFd.get() >= 0) {
            pump(outRead, errRead, exitFd.get(), deadline, room, result);
        } else if (outRead.get() >= 0 || errRead.get() >= 0) {
            pump(outRead, errRead, -1, std::min(deadline, Clock::now() + milliseconds(20)), room, result);
        } else {
            ::usleep(20000);
        }
        exited = reapIfEnded(pid, waitStatus);
        if (!exited && Clock::now() >= deadline)
            break;
    }

    if (!exited) {
        endGroup(pid);
        result.outcome = room < 0 ? ZQChildResult::OutputTooLarge : ZQChildResult::TimedOut;
        result.standardOutput.clear();
        result.standardError.clear();
        return result;
    }

    exitFd.reset();
    pump(outRead, errRead, -1, Clock::now() + kReaderGrace, room, result);
    if (room < 0) {
        // Whatever the child left writing to the pipes gets an end of pipe once they close.
        result.outcome = ZQChildResult::OutputTooLarge;
        result.standardOutput.clear();
        result.standardError.clear();
        return result;
    }
    result.outcome = ZQChildResult::Exited;
    result.status = statusOf(waitStatus);
    return result;
}

void zqEndChildProcesses()
{
    // Held throughout, so that none of these children is reaped, and its number freed, meanwhile.
    std::lock_guard lock(g_childrenLock);
    signalGroups(g_children);
}

#include "bodydecoder/service/ZVDecoderSandbox.h"

#include <seccomp.h>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>

namespace {

constexpr int kRequestPipe = 0;
constexpr int kReplyPipe = 1;
constexpr int kDiagnostics = 2;

class Filter {
public:
    Filter() : m_ctx(seccomp_init(SCMP_ACT_ERRNO(EPERM))) {}
    ~Filter()
    {
        if (m_ctx)
            seccomp_release(m_ctx);
    }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    bool valid() const { return m_ctx != nullptr; }

    // Loads the filter into every thread of the process at once, not only the calling one, and
    // carries no-new-privileges along; loading fails when any thread cannot take it.
    bool synchronizeThreads()
    {
        return m_ctx && seccomp_attr_set(m_ctx, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    }

    void allow(int syscall) { add(SCMP_ACT_ALLOW, syscall, 0, nullptr); }
    void allow(int syscall, scmp_arg_cmp condition) { add(SCMP_ACT_ALLOW, syscall, 1, &condition); }
    void refuse(int syscall, int error) { add(SCMP_ACT_ERRNO(std::uint32_t(error)), syscall, 0, nullptr); }

    bool load()
    {
        return m_ok && seccomp_load(m_ctx) == 0;
    }

private:
    void add(std::uint32_t action, int syscall, unsigned count, const scmp_arg_cmp* conditions)
    {
        if (!m_ctx || seccomp_rule_add_array(m_ctx, action, syscall, count, conditions) != 0)
            m_ok = false;
    }

    scmp_filter_ctx m_ctx;
    bool m_ok = true;
};

} // namespace

bool ZVDecoderSandbox::closeDescriptorsBeyondPipes()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return true;
#endif
    // Kernels before close_range: close every possible number.
    rlimit limit{};
    long last = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        last = std::min<long>(last, long(limit.rlim_cur));
    for (long fd = 3; fd < last; ++fd)
        ::close(int(fd));
    return true;
}

bool ZVDecoderSandbox::limitAddressSpace(std::uint64_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)bytes;
    return true;
#else
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    const rlim_t wanted = rlim_t(bytes);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
        return true; // already tighter than ours
    limit.rlim_cur = wanted;
    limit.rlim_max = wanted;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

bool ZVDecoderSandbox::disableCoreFiles()
{
    // A core file would hold the bodies being decoded. Not dumpable also keeps other processes of
    // the same user from attaching to the decoder and reading them out of its memory.
    const rlimit none{0, 0};
    return ::setrlimit(RLIMIT_CORE, &none) == 0 && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

bool ZVDecoderSandbox::lockDown()
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;

    Filter filter;
    if (!filter.valid() || !filter.synchronizeThreads())
        return false;

    // The pipes: requests in, replies and diagnostics out. Nothing may seek: the diagnostics
    // stream is the program's pipe, but a child started by hand could have a file there.
    filter.allow(SCMP_SYS(read), SCMP_A0(SCMP_CMP_EQ, kRequestPipe));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers test whether memory is readable by writing it into a pipe of their own
    // (the undefined-behaviour checks of dynamic types do so on every virtual call they check).
    // A pipe within the process leads nowhere; sanitizer builds allow it and writing to it.
    filter.allow(SCMP_SYS(pipe));
    filter.allow(SCMP_SYS(pipe2));
    filter.allow(SCMP_SYS(write));
    filter.allow(SCMP_SYS(writev));
#else
    for (int fd : {kReplyPipe, kDiagnostics}) {
        filter.allow(SCMP_SYS(write), SCMP_A0(SCMP_CMP_EQ, std::uint64_t(fd)));
        filter.allow(SCMP_SYS(writev), SCMP_A0(SCMP_CMP_EQ, std::uint64_t(fd)));
    }
#endif
    filter.allow(SCMP_SYS(close));
    filter.allow(SCMP_SYS(fstat));
    // The C library makes fstat of newfstatat with an empty path and AT_EMPTY_PATH. A filter cannot
    // read the path, so a non-empty one still looks a path up: the metadata of a file (size, mode,
    // times) stays visible, never its contents, since nothing can open it.
    filter.allow(SCMP_SYS(newfstatat), SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));

    // Memory, never executable once the sandbox is closed.
    filter.allow(SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    filter.allow(SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    filter.allow(SCMP_SYS(munmap));
    filter.allow(SCMP_SYS(mremap));
    filter.allow(SCMP_SYS(brk));
    filter.allow(SCMP_SYS(madvise));

    // Threads: image conversion and scaling spread work over a thread pool. A thread, never a
    // process: clone must carry CLONE_THREAD, and clone3 (whose flags a filter cannot see) answers
    // ENOSYS so that the C library falls back to clone.
    filter.allow(SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    filter.refuse(SCMP_SYS(clone3), ENOSYS);
    // Every new Qt thread makes an event-loop wake-up descriptor: an eventfd, tied to nothing.
    filter.allow(SCMP_SYS(eventfd2));
    filter.allow(SCMP_SYS(set_robust_list));
    filter.allow(SCMP_SYS(rseq));
    filter.allow(SCMP_SYS(sigaltstack));
    filter.allow(SCMP_SYS(futex));
    filter.allow(SCMP_SYS(sched_yield));
    filter.allow(SCMP_SYS(sched_getaffinity));
    filter.allow(SCMP_SYS(getpid));
    filter.allow(SCMP_SYS(gettid));
    filter.allow(SCMP_SYS(exit));
    filter.allow(SCMP_SYS(exit_group));

    // Signals: only to this process (abort() raises SIGABRT on itself).
    filter.allow(SCMP_SYS(rt_sigreturn));
    filter.allow(SCMP_SYS(rt_sigprocmask));
    filter.allow(SCMP_SYS(rt_sigaction));
    filter.allow(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, std::uint64_t(::getpid())));
    filter.allow(SCMP_SYS(restart_syscall));

    // Clocks, sleeping, randomness, reading (not changing) resource limits.
    filter.allow(SCMP_SYS(clock_gettime));
    filter.allow(SCMP_SYS(clock_getres));
    filter.allow(SCMP_SYS(gettimeofday));
    filter.allow(SCMP_SYS(clock_nanosleep));
    filter.allow(SCMP_SYS(nanosleep));
    filter.allow(SCMP_SYS(getrandom));
    filter.allow(SCMP_SYS(getrlimit));
    filter.allow(SCMP_SYS(prlimit64), SCMP_A2(SCMP_CMP_EQ, 0));

    return filter.load();
}

// Feeds every file of the given folders (or the given files) once through the target's
// LLVMFuzzerTestOneInput, in name order: the checked-in corpus replayed as a plain test, with
// any compiler. A watchdog ends the run when the process grows past a memory limit, as the
// fuzzer's own limit would, so an input that makes memory grow without bound fails here too.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Shared with the watchdog, which names the input it stopped.
std::atomic<const char*> g_current{nullptr};

long residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

void watchMemory(long limitMegabytes)
{
    std::thread([limitMegabytes] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const long used = residentMegabytes();
            if (used > limitMegabytes) {
                const char* name = g_current.load();
                std::fprintf(stderr, "replay: %ld MB resident, over the limit of %ld MB, on %s\n",
                             used, limitMegabytes, name ? name : "(none)");
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    const char* limit = std::getenv("ZD_FUZZ_RSS_LIMIT_MB");
    watchMemory(limit ? std::atol(limit) : 640);

    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path().string());
        } else {
            files.push_back(path.string());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "replay: no input files\n");
        return 1;
    }
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        g_current = file.c_str();
        std::printf("replay: %s (%zu bytes)", file.c_str(), bytes.size());
        std::fflush(stdout);
        const auto started = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started).count();
        std::printf(" ok in %lld ms\n", static_cast<long long>(ms));
    }
    g_current = nullptr;
    std::printf("replay: %zu inputs\n", files.size());
    return 0;
}

#include "graphics/Bands.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace graphics {
namespace {

constexpr std::chrono::microseconds kLinger{200};

// Workers that wait for a job, take its bands one by one until none is left, and wait
// again. The caller takes bands too, so a job finishes even if no worker could start.
class BandPool {
public:
    explicit BandPool(unsigned workers) {
        try {
            for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            // Fewer workers, or none: the caller does the rest.
        }
    }
    ~BandPool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    // Several bands a thread, so that a thread that starts late or runs slow (the machine
    // is shared) holds up the job by a small band only.
    [[nodiscard]] int bandCount() const { return 4 * (static_cast<int>(threads_.size()) + 1); }

    void run(int first, int last, const std::function<void(int, int)>& work) {
        const int bands = std::min(bandCount(), last - first);
        // The workers look out for the next job after this one only where jobs come in runs,
        // this one within a linger of the last: a window that clears a large frame once a
        // refresh would keep them spinning after every frame for nothing.
        const bool inRun = std::chrono::steady_clock::now() - lastEnd_ < kLinger;
        {
            std::lock_guard lock(mutex_);
            job_ = {&work, first, last, bands};
            resting_ = !inRun;
            next_ = 0;
            done_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        std::unique_lock lock(mutex_);
        takeBands(lock);
        if (done_ != job_.bands) {
            // The last bands are short; asleep, the caller would wait for a core to wake on,
            // which on a busy machine takes longer than they do.
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + kLinger;
            while (done_ != bands && std::chrono::steady_clock::now() < until) {
            }
            lock.lock();
        }
        finished_.wait(lock, [&] { return done_ == job_.bands; });
        job_ = {};
        lastEnd_ = std::chrono::steady_clock::now();
    }

    // No job is coming for a while: the workers stop looking out for one, and sleep.
    void rest() { resting_ = true; }

private:
    struct Job {
        const std::function<void(int, int)>* work = nullptr;
        int first = 0, last = 0, bands = 0;
    };

    void serve() {
        std::unique_lock lock(mutex_);
        std::uint64_t seen = generation_;
        for (;;) {
            if (generation_ == seen && !stop_) {
                // Big jobs come in runs (a clear, then fills); waking a sleeping thread
                // takes longer than a band, so look out for the next job for a moment first.
                lock.unlock();
                const auto until = std::chrono::steady_clock::now() + kLinger;
                while (generation_ == seen && !resting_ && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                lock.lock();
            }
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            takeBands(lock);
        }
    }

    // Runs bands of the current job until none is left; the lock is held on entry and exit.
    void takeBands(std::unique_lock<std::mutex>& lock) {
        while (job_.work != nullptr && next_ < job_.bands) {
            const Job job = job_;
            const int band = next_++;
            lock.unlock();
            const long long rows = job.last - job.first;
            const int begin = job.first + static_cast<int>(rows * band / job.bands);
            const int end = job.first + static_cast<int>(rows * (band + 1) / job.bands);
            (*job.work)(begin, end);
            lock.lock();
            if (++done_ == job.bands) finished_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> threads_;
    Job job_;
    int next_ = 0;
    std::atomic<int> done_ = 0;  // read unlocked while the caller waits
    std::atomic<std::uint64_t> generation_ = 0;  // read unlocked while lingering
    std::atomic<bool> resting_ = false;          // likewise
    std::chrono::steady_clock::time_point lastEnd_;   // of the last job; the caller's alone
    bool stop_ = false;
};

std::unique_ptr<BandPool>& pool() {
    static std::unique_ptr<BandPool> p;
    return p;
}

// The start of a small file under /proc or /sys; empty if it cannot be read.
std::string readFile(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "re")) {
        char buffer[4096];
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        text.assign(buffer, n);
        std::fclose(f);
    }
    return text;
}

unsigned affinityCores() {
    // The mask may be larger than cpu_set_t on machines with very many processors.
    for (int count = CPU_SETSIZE; count <= (1 << 16); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(static_cast<unsigned>(count));
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(static_cast<unsigned>(count));
        const bool got = sched_getaffinity(0, size, set) == 0;
        const int n = got ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got) return static_cast<unsigned>(std::max(n, 1));
        if (errno != EINVAL) break;
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned cores() {
    static const unsigned n = usableCores();  // costly to ask: it reads /proc and /sys
    return n;
}

} // namespace

std::optional<unsigned> quotaCores(std::string_view cpuMax) {
    // "<quota> <period>" in microseconds, or "max <period>" for no quota.
    const auto space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view quotaText = cpuMax.substr(0, space);
    std::string_view periodText = cpuMax.substr(space + 1);
    while (!periodText.empty() && (periodText.back() == '\n' || periodText.back() == ' ')) periodText.remove_suffix(1);
    unsigned long long quota = 0, period = 0;
    const auto parse = [](std::string_view text, unsigned long long& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc{} && end == text.data() + text.size();
    };
    if (!parse(quotaText, quota) || !parse(periodText, period) || quota == 0 || period == 0) return std::nullopt;
    // A quota of one and a half cores still lets two threads make progress side by side.
    const unsigned long long n = (quota + period - 1) / period;
    return static_cast<unsigned>(std::min<unsigned long long>(n, 1u << 16));
}

unsigned allowedCores(unsigned affinity, const std::string& procSelfCgroup, const std::string& cgroupRoot) {
    unsigned n = std::max(affinity, 1u);
    // Only the unified hierarchy (cgroup v2) has a line "0::<path>".
    const std::string lines = readFile(procSelfCgroup);
    std::size_t at = 0;
    std::string path;
    bool found = false;
    while (at < lines.size()) {
        std::size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        const std::string_view line(lines.data() + at, end - at);
        if (line.starts_with("0::")) {
            path = std::string(line.substr(3));
            found = true;
            break;
        }
        at = end + 1;
    }
    if (!found || path.empty() || path.front() != '/' || path.find("/..") != std::string::npos) return n;
    if (path == "/") path.clear();
    // Every group on the way up limits the process; in a container the root seen is the
    // container's own group, which carries its quota.
    for (std::string_view dir = path;; dir = dir.substr(0, dir.rfind('/'))) {
        std::string file = cgroupRoot;
        file.append(dir).append("/cpu.max");
        if (const auto q = quotaCores(readFile(file))) n = std::min(n, std::max(*q, 1u));
        if (dir.empty()) break;
    }
    return n;
}

unsigned usableCores() { return allowedCores(affinityCores(), "/proc/self/cgroup", "/sys/fs/cgroup"); }

bool worthSplitting(int rows, std::size_t bytes) { return bytes >= kParallelBytes && rows >= 2 && cores() >= 2; }

void runBands(int first, int last, const std::function<void(int, int)>& work) {
    // A few threads saturate memory; more only contend for it. The caller is one of them.
    if (!pool()) pool() = std::make_unique<BandPool>(std::min(cores(), 8u) - 1);
    pool()->run(first, last, work);
}

void restBandWorkers() {
    if (pool()) pool()->rest();
}

void stopBandWorkers() { pool().reset(); }

} // namespace graphics

#include "graphics/Bands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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
        {
            std::lock_guard lock(mutex_);
            job_ = {&work, first, last, bands};
            next_ = 0;
            done_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        std::unique_lock lock(mutex_);
        takeBands(lock);
        finished_.wait(lock, [&] { return done_ == job_.bands; });
        job_ = {};
    }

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
                while (generation_ == seen && std::chrono::steady_clock::now() < until) std::this_thread::yield();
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
    int next_ = 0, done_ = 0;
    std::atomic<std::uint64_t> generation_ = 0;  // read unlocked while lingering
    bool stop_ = false;
};

std::unique_ptr<BandPool>& pool() {
    static std::unique_ptr<BandPool> p;
    return p;
}

unsigned cores() {
    static const unsigned n = std::thread::hardware_concurrency();  // costly to ask: it reads /sys
    return n;
}

} // namespace

bool worthSplitting(int rows, std::size_t bytes) { return bytes >= kParallelBytes && rows >= 2 && cores() >= 2; }

void runBands(int first, int last, const std::function<void(int, int)>& work) {
    // A few threads saturate memory; more only contend for it.
    if (!pool()) pool() = std::make_unique<BandPool>(std::min(cores(), 8u) - 1);
    pool()->run(first, last, work);
}

void stopBandWorkers() { pool().reset(); }

} // namespace graphics

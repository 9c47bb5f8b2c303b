#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace graphics {

// Runs work(begin, end) over the rows [first, last), split into bands that run at the
// same time on a few worker threads when the job writes at least kParallelBytes and the
// process may use more than one core (usableCores()); other jobs run at once on the
// calling thread. Returns when every band is done. The bands are
// disjoint, so work that writes only its own rows needs no locking, and the caller sees no
// concurrency: nothing runs once the call has returned. Only surfaces far larger than the
// program's window (a clear of a full-screen surface) go to the workers: a single core
// cannot write memory as fast as the memory takes it. The workers start on the first big
// job and stop when the library shuts down.
inline constexpr std::size_t kParallelBytes = std::size_t{2} << 20;

[[nodiscard]] bool worthSplitting(int rows, std::size_t bytes);
void runBands(int first, int last, const std::function<void(int, int)>& work);

template <typename Work>
void forEachBand(int first, int last, std::size_t bytes, Work&& work) {
    if (last <= first) return;
    if (!worthSplitting(last - first, bytes)) {
        work(first, last);
        return;
    }
    runBands(first, last, std::function<void(int, int)>(std::ref(work)));
}

// No big job is coming for a while (a frame is finished): the workers, which look out for the
// next job for a moment after each, go to sleep at once. A window that paints a large frame at
// every refresh would otherwise keep them spinning after each one.
void restBandWorkers();
// Joins the workers; the next big job starts them again.
void stopBandWorkers();

// The cores this process may run on at once: the calling thread's affinity mask, lowered by
// a cgroup v2 CPU quota (cpu.max) of its group or any group above it. At least 1. Jobs are
// split only when this is 2 or more, into at most that many threads (the caller included).
[[nodiscard]] unsigned usableCores();
// The same from an affinity count and the two places read, for tests: the process's
// cgroup file (/proc/self/cgroup) and the mount of the unified hierarchy (/sys/fs/cgroup).
// Files that are missing or malformed limit nothing.
[[nodiscard]] unsigned allowedCores(unsigned affinity, const std::string& procSelfCgroup, const std::string& cgroupRoot);
// The cores a cpu.max line allows, rounded up; nullopt for "max" (no quota) or a malformed line.
[[nodiscard]] std::optional<unsigned> quotaCores(std::string_view cpuMax);

} // namespace graphics

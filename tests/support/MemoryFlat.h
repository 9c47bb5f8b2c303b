#pragma once

#include "support/Processes.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>

namespace testsupport {

// Whether a soak leaves a process's resident memory flat: `settle` first, for what the
// process allocates once and keeps, then `soak`, over which it may grow by less than 1 MiB.
// Under the sanitizers both run but nothing is measured: their quarantine holds freed memory
// for a while (LeakSanitizer checks at exit instead).
inline testing::AssertionResult leavesMemoryFlat(pid_t pid, const std::function<void()>& settle,
                                                 const std::function<void()>& soak) {
    settle();
    const long settled = residentKiB(pid);
    soak();
    const long after = residentKiB(pid);
#if defined(X11_TESTS_SANITIZED) || defined(WAYLAND_TESTS_SANITIZED)
    (void)settled, (void)after;
    return testing::AssertionSuccess();
#else
    if (after - settled < 1024) return testing::AssertionSuccess();
    return testing::AssertionFailure() << settled << " KiB once settled, " << after << " KiB after the soak";
#endif
}

} // namespace testsupport

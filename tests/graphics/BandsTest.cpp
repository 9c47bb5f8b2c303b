#include "graphics/Bands.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A /proc/self/cgroup and a cgroup tree of cpu.max files in a directory of its own.
class CgroupTree : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("bands-test-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "sys");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    void group(const std::string& line) { write(root_ / "cgroup", line); }
    void cpuMax(const std::string& dir, const std::string& text) { write(root_ / "sys" / dir / "cpu.max", text); }
    unsigned allowed(unsigned affinity) {
        return graphics::allowedCores(affinity, (root_ / "cgroup").string(), (root_ / "sys").string());
    }

private:
    fs::path root_;
};

} // namespace

TEST(Bands, CpuMaxLinesGiveCoresRoundedUp) {
    struct Case {
        const char* line;
        std::optional<unsigned> cores;
    };
    const Case cases[] = {
        {"max 100000\n", std::nullopt},
        {"100000 100000\n", 1u},
        {"150000 100000\n", 2u},   // one and a half cores: two threads still both progress
        {"50000 100000", 1u},
        {"800000 100000\n", 8u},
        {"", std::nullopt},
        {"100000", std::nullopt},
        {"abc 100000", std::nullopt},
        {"0 100000", std::nullopt},
        {"100000 0", std::nullopt},
        {"-5 100000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(graphics::quotaCores(c.line), c.cores);
    }
}

TEST_F(CgroupTree, TheStrictestQuotaOnTheWayUpLimitsTheAffinity) {
    group("0::/user.slice/app\n");
    EXPECT_EQ(allowed(6), 6u) << "no cpu.max anywhere";
    cpuMax("user.slice/app", "max 100000\n");
    EXPECT_EQ(allowed(6), 6u);
    cpuMax("user.slice", "300000 100000\n");
    EXPECT_EQ(allowed(6), 3u) << "a parent's quota holds for its children";
    cpuMax("user.slice/app", "200000 100000\n");
    EXPECT_EQ(allowed(6), 2u);
    EXPECT_EQ(allowed(1), 1u) << "a quota never raises the affinity";
    cpuMax("", "100000 100000\n");  // a container's own group, seen as the root
    EXPECT_EQ(allowed(6), 1u);
}

TEST_F(CgroupTree, OnlyTheUnifiedHierarchysLineCounts) {
    cpuMax("", "100000 100000\n");
    cpuMax("a", "200000 100000\n");
    group("4:memory:/a\n1:cpu:/a\n");  // cgroup v1 only: no quota is read
    EXPECT_EQ(allowed(4), 4u);
    group("4:memory:/x\n0::/a\n");
    EXPECT_EQ(allowed(4), 1u);
    group("0::/\n");
    EXPECT_EQ(allowed(4), 1u);
    group("0::/../../etc\n");  // never read outside the tree
    EXPECT_EQ(allowed(4), 4u);
    EXPECT_EQ(allowed(0), 1u) << "at least one core";
}

// Under taskset with one core, seven workers (one per core of the machine) took turns on it.
TEST(Bands, AnAffinityOfOneCoreAllowsOne) {
    std::thread pinned([] {
        cpu_set_t one;
        CPU_ZERO(&one);
        cpu_set_t all;
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        std::size_t cpu = 0;
        while (!CPU_ISSET(cpu, &all)) ++cpu;
        CPU_SET(cpu, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(graphics::usableCores(), 1u);
    });
    pinned.join();
}

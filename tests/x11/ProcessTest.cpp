// The tests' child processes: what they write is never lost and never stops them.
#include <gtest/gtest.h>

#include "XTestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ProcessTest, AChildThatWritesMuchToStandardErrorIsNeverStoppedByIt) {
    // A protocol log is megabytes, far more than a pipe holds, and a test that waits for a
    // picture reads none of it meanwhile: the child must still go on.
    char directory[] = "/tmp/process-test-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string marker = std::string(directory) + "/went-on";
    testsupport::Process child(
        {"/bin/sh", "-c", "head -c 4194304 /dev/zero | tr '\\0' x >&2; echo tail >&2; : >\"$0\"", marker}, {});
    EXPECT_TRUE(testsupport::waitUntil([&] { return access(marker.c_str(), F_OK) == 0; }));
    EXPECT_EQ(child.waitExit(), 0);
    const std::string errors = child.errors();
    EXPECT_EQ(errors.size(), 4194304u + 5u);
    EXPECT_EQ(errors.substr(errors.size() - 5), "tail\n");
    unlink(marker.c_str());
    rmdir(directory);
}

} // namespace

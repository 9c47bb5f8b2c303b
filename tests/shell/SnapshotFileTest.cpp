// A signal in the middle of writing a snapshot, delivered at a known point through the
// writer's progress callback; each case runs in a forked child (a death test, whose "fast"
// style shares the parent's directory) that the signal ends.
#include "shell/SnapshotFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SnapshotFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("region-demo-snapshot-" + std::to_string(getpid()));
        fs::create_directories(dir);
        // Several pieces, so that the signal comes with part of the picture written.
        bytes.resize(std::size_t{3} << 20);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    void TearDown() override {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    [[nodiscard]] std::string newBytes() const { return {bytes.begin(), bytes.end()}; }

    fs::path dir;
    std::vector<std::uint8_t> bytes;
};

// Through a temporary file, the old picture stays until the new one is whole; a signal
// meanwhile leaves it and removes the temporary file.
TEST_F(SnapshotFile, ASignalDuringTheWriteLeavesTheOldFileAndNoTemporaryOne) {
    const fs::path target = dir / "shot.png";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::ofstream(target) << "precious";
        EXPECT_EXIT(
            {
                (void)shell::writeSnapshotFile(target.string(), bytes, [&](std::size_t written) {
                    if (written > 0) raise(signal);
                });
                _exit(0);
            },
            ::testing::KilledBySignal(signal), "");
        EXPECT_EQ(slurp(target), "precious");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "only the old file";
    }
}

// In place (a directory we may not write), the first byte written ends the old picture: the
// signal waits until the new one is whole.
TEST_F(SnapshotFile, ASignalDuringAWriteInPlaceComesAfterIt) {
    const fs::path target = dir / "shot.png";
    std::ofstream(target) << "precious";
    const uid_t user = getuid() == 0 ? 65534 : getuid();
    ASSERT_EQ(chown(target.c_str(), user, static_cast<gid_t>(-1)), 0);
    fs::permissions(dir, fs::perms(0555));
    EXPECT_EXIT(
        {
            // As a user whom the directory's permissions bind.
            if (getuid() == 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(3);
            const auto error = shell::writeSnapshotFile(target.string(), bytes, [](std::size_t written) {
                if (written > 0) raise(SIGTERM);
            });
            _exit(error ? 2 : 0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(slurp(target) == newBytes()) << "the whole new picture";
}

// nohup's ignored SIGHUP stays ignored: the write goes on and succeeds.
TEST_F(SnapshotFile, AnIgnoredSignalStaysIgnored) {
    const fs::path target = dir / "shot.png";
    std::ofstream(target) << "precious";
    EXPECT_EXIT(
        {
            ::signal(SIGHUP, SIG_IGN);
            const auto error = shell::writeSnapshotFile(target.string(), bytes, [](std::size_t) { raise(SIGHUP); });
            _exit(error ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(slurp(target) == newBytes());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

} // namespace

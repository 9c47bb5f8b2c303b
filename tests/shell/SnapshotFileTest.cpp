// A snapshot's file while the world changes under it: a signal in the middle of the write,
// delivered at a known point through the writer's progress callback, each case in a forked
// child (a death test, whose "fast" style shares the parent's directory) that the signal
// ends; and links swapped in between resolving the target and writing it.
#include "shell/SnapshotFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <variant>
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

// Resolved once: what another process renames or links in between the check and the write
// (while the picture is drawn) is never followed. Each swap points a link at a victim file.
TEST_F(SnapshotFile, ALinkSwappedInAfterTheTargetIsResolvedIsNeverFollowed) {
    using Path = const fs::path&;
    struct Case {
        const char* what;
        std::function<void(Path)> before;   // what was there when the target was resolved
        std::function<void(Path)> swap;     // what changed before the write
        fs::path picture;                   // where the picture must be after
    };
    const Case cases[] = {
        {"a link at a name that was free", [](Path) {},
         [](Path d) { fs::create_symlink(d / "victim", d / "out" / "shot.png"); }, "out/shot.png"},
        {"a link in place of the file", [](Path d) { std::ofstream(d / "out" / "shot.png") << "old"; },
         [](Path d) {
             fs::remove(d / "out" / "shot.png");
             fs::create_symlink(d / "victim", d / "out" / "shot.png");
         },
         "out/shot.png"},
        {"a link in place of the directory", [](Path) {},
         [](Path d) {
             fs::rename(d / "out", d / "moved");
             fs::create_directory(d / "elsewhere");
             fs::create_symlink(d / "elsewhere", d / "out");
             fs::create_symlink(d / "victim", d / "elsewhere" / "shot.png");
         },
         "moved/shot.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = dir / "swap";
        fs::create_directories(root / "out");
        std::ofstream(root / "victim") << "precious";
        c.before(root);
        auto target = shell::SnapshotTarget::open((root / "out" / "shot.png").string());
        ASSERT_TRUE(std::holds_alternative<shell::SnapshotTarget>(target)) << std::get<std::string>(target);
        c.swap(root);
        EXPECT_EQ(std::get<shell::SnapshotTarget>(target).write(bytes), std::nullopt);
        EXPECT_EQ(slurp(root / "victim"), "precious");
        EXPECT_FALSE(fs::is_symlink(root / c.picture));
        EXPECT_TRUE(slurp(root / c.picture) == newBytes()) << "the picture where the target was resolved";
        fs::remove_all(root);
    }
}

// In place (a directory the user may not write), a link put in the file's place by the
// directory's owner is refused, not written through.
TEST_F(SnapshotFile, ALinkSwappedInForAWriteInPlaceIsRefused) {
    if (getuid() != 0) GTEST_SKIP() << "swapping the file in a directory the writer may not write needs root";
    const fs::path target = dir / "ro" / "shot.png";
    fs::create_directory(dir / "ro");
    std::ofstream(target) << "old";
    std::ofstream(dir / "victim") << "precious";
    constexpr uid_t kUser = 65534;
    ASSERT_EQ(chown(target.c_str(), kUser, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chown((dir / "victim").c_str(), kUser, static_cast<gid_t>(-1)), 0);
    fs::permissions(dir / "ro", fs::perms(0555));
    EXPECT_EXIT(
        {
            // The writer is the user (its real id decides the checks); root, kept as the saved
            // id, stands for the directory's owner who swaps the file.
            if (setresgid(kUser, kUser, 0) != 0 || setresuid(kUser, kUser, 0) != 0) _exit(3);
            auto opened = shell::SnapshotTarget::open(target.string());
            if (!std::holds_alternative<shell::SnapshotTarget>(opened)) _exit(4);
            if (seteuid(0) != 0) _exit(5);
            fs::remove(target);
            fs::create_symlink(dir / "victim", target);
            if (seteuid(kUser) != 0) _exit(5);
            const auto error = std::get<shell::SnapshotTarget>(opened).write(bytes);
            _exit(error == "became a symbolic link after it was checked; not followed" ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(slurp(dir / "victim"), "precious");
}

// A write past the file size limit is a failure like a full disk: the old file and no
// temporary one, never a death by SIGXFSZ that leaves the temporary file behind.
TEST_F(SnapshotFile, TheFileSizeLimitLeavesTheOldFileAndNoTemporaryOne) {
    const fs::path target = dir / "shot.png";
    std::ofstream(target) << "precious";
    EXPECT_EXIT(
        {
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            limit.rlim_cur = rlim_t{1} << 20;
            limit.rlim_max = RLIM_INFINITY;
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
            const auto error = shell::writeSnapshotFile(target.string(), bytes);
            _exit(error == "File too large" ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(slurp(target), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "only the old file";
}

} // namespace

namespace {

// In a sticky directory only a file's owner or the directory's may rename over it: another
// user's file there that the writer may write used to be refused ("Operation not permitted"),
// the picture written beside it and then not renamed.
TEST_F(SnapshotFile, AnotherUsersWritableFileInAStickyDirectoryIsWrittenInPlace) {
    if (getuid() != 0) GTEST_SKIP() << "a file of another user's needs root to make";
    const fs::path target = dir / "shared" / "shot.png";
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms(01777));
    std::ofstream(target) << "old";
    fs::permissions(target, fs::perms(0666));
    EXPECT_EXIT(
        {
            constexpr uid_t kUser = 65534;
            if (setresgid(kUser, kUser, kUser) != 0 || setresuid(kUser, kUser, kUser) != 0) _exit(3);
            const auto error = shell::writeSnapshotFile(target.string(), bytes);
            if (error) std::fprintf(stderr, "%s\n", error->c_str());
            _exit(error ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(slurp(target) == newBytes());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "shared"), fs::directory_iterator()), 1) << "no temporary file";
}

} // namespace

// The program's command line, run as a user runs it: the built executable with DISPLAY
// unset, so that anything that tried to open a window would end with "no X display" and
// exit code 1 rather than with what the case expects.
#include "graphics/Png.h"
#include "graphics/Surface.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using graphics::ARGB;
using graphics::RectI;
using graphics::Surface;

constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kLightBlue = 0xFFADD8E6;
constexpr ARGB kGreen = 0xFF008000;

struct Outcome {
    int code = -1;
    std::string out, err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("region-demo-cli-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome run(const std::vector<std::string>& args) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
        std::vector<char*> argv{const_cast<char*>(REGION_DEMO_PROGRAM)}, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        const fs::path out = dir / "stdout", err = dir / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        Outcome r;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
            return r;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // Runs a snapshot that must succeed and reads the picture back.
    Surface snapshot(std::vector<std::string> args) const {
        const fs::path png = dir / "shot.png";
        fs::remove(png);
        args.insert(args.begin(), "--snapshot=" + png.string());
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        std::string error;
        auto surface = graphics::readPngFile(png.string(), &error);
        if (!surface) {
            ADD_FAILURE() << error;
            return {};
        }
        return std::move(*surface);
    }

    fs::path dir;
};

int inkIn(const Surface& s, RectI r) {
    int n = 0;
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x) n += s.pixel(x, y) != kWhite && s.pixel(x, y) != 0xFFF0F0F0 ? 1 : 0;
    return n;
}

TEST_F(CommandLine, HelpAndVersionPrintAndExitWithoutAWindow) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const Outcome r = run({option});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: region-demo [OPTION]...\n", 0), 0u) << r.out;
        for (const char* word : {"--backend=", "--display=", "--snapshot=", "--pointer=", "--size=", "DISPLAY",
                                 "REGION_DEMO_NO_SHM", "WAYLAND_DISPLAY", "REGION_DEMO_BACKEND"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const Outcome r = run({option});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "region-demo " REGION_DEMO_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CommandLine, BadOptionsAndValuesGiveOneLineTheHintAndCodeTwo) {
    const std::string unwritable = (dir / "no-such-dir" / "x.png").string();
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--help=yes"}, "option '--help' takes no value"},
        {{"--snapshot"}, "option '--snapshot' needs a value"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--backend=mir"}, "--backend: unknown backend 'mir' (wayland, x11 or offscreen)"},
        {{"--backend=x11", "--snapshot=a.png"}, "--snapshot draws offscreen; it does not go with --backend=x11"},
        {{"--backend=wayland", "--snapshot=a.png"}, "--snapshot draws offscreen; it does not go with --backend=wayland"},
        {{"--backend=offscreen", "--display=:1"}, "--display needs the x11 backend"},
        {{"--backend=wayland", "--display=:1"}, "--display needs the x11 backend"},
        {{"--size=300x200"}, "--size needs --snapshot or --backend=offscreen"},
        {{"--snapshot=a.png", "--size=0x10"}, "--size: '0x10' is out of range (1 to 8192 per side)"},
        {{"--snapshot=a.png", "--size=-5x10"}, "--size: '-5x10' is out of range (1 to 8192 per side)"},
        {{"--snapshot=a.png", "--size=8193x10"}, "--size: '8193x10' is out of range (1 to 8192 per side)"},
        {{"--snapshot=a.png", "--size=99999999999x1"}, "--size: '99999999999x1' is out of range (1 to 8192 per side)"},
        {{"--snapshot=a.png", "--size=3x"}, "--size: '3x' is not WIDTHxHEIGHT (two whole numbers)"},
        {{"--snapshot=a.png", "--size=+3x4"}, "--size: '+3x4' is not WIDTHxHEIGHT (two whole numbers)"},
        {{"--snapshot=a.png", "--pointer=1;2"}, "--pointer: '1;2' is not X,Y (two whole numbers)"},
        {{"--snapshot=a.png", "--pointer=-1,20"}, "--pointer: '-1,20' lies outside the client area"},
        {{"--snapshot=a.png", "--size=100x100", "--pointer=50,100"}, "--pointer: 50,100 lies outside the client area"},
        // Only the window knows its design size.
        {{"--snapshot=a.png", "--pointer=284,20"}, "--pointer: 284,20 lies outside the 284x237 client area"},
        {{"--snapshot=" + unwritable}, "--snapshot: " + unwritable + ": No such file or directory"},
    };
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);   // the relative a.png lands in the test's own directory
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "region-demo: " + c.line + "\nTry 'region-demo --help' for more information.\n");
        EXPECT_FALSE(fs::exists(dir / "a.png")) << "nothing written";
    }
    fs::current_path(cwd);
}

TEST_F(CommandLine, DisplayNamesTheServerToOpen) {
    const Outcome r = run({"--display=:4242"});   // no server there: the backend says which one it tried
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot open X display \":4242\""), std::string::npos) << r.err;
}

TEST_F(CommandLine, TheSnapshotIsTheFirstFrame) {
    const Surface shot = snapshot({});
    ASSERT_EQ(shot.size(), (graphics::SizeI{284, 237}));
    EXPECT_EQ(shot.pixel(60, 125), kLightBlue);   // the crescent
    EXPECT_EQ(shot.pixel(140, 125), kGreen);      // the lens
    EXPECT_EQ(shot.pixel(220, 125), kGreen);
    EXPECT_EQ(shot.pixel(20, 220), kWhite);
    EXPECT_GT(inkIn(shot, {17, 11, 48, 16}), 20) << "the design caption, Label1";
    EXPECT_EQ(inkIn(shot, {70, 11, 80, 16}), 0) << "nothing right of Label1";
}

TEST_F(CommandLine, APointerOverTheLensRewritesTheCaptionAndOverTheStripDoesNot) {
    const Surface first = snapshot({});
    const Surface lens = snapshot({"--pointer=140,125"});
    ASSERT_EQ(lens.size(), first.size());
    EXPECT_GT(inkIn(lens, {70, 11, 80, 16}), 40) << "\" Region1 Region2\" is wider than Label1";
    EXPECT_EQ(lens.pixel(140, 125), kGreen);
    const Surface strip = snapshot({"--pointer=140,10"});
    EXPECT_TRUE(std::ranges::equal(strip.pixels(), first.pixels())) << "a move over the label's strip leaves the caption";
}

TEST_F(CommandLine, SizeMovesThePaintAreaWithTheBottomEdge) {
    const Surface shot = snapshot({"--size=400x300"});
    ASSERT_EQ(shot.size(), (graphics::SizeI{400, 300}));
    const int top = 300 - 207;
    EXPECT_EQ(shot.pixel(60, top + 95), kLightBlue);
    EXPECT_EQ(shot.pixel(140, top + 95), kGreen);
    EXPECT_EQ(shot.pixel(60, 125), kWhite) << "the crescent left its design place";
    EXPECT_EQ(shot.pixel(350, top + 95), kWhite) << "wider moves nothing sideways";
    // With both: the pointer's point is in the resized client area.
    const Surface both = snapshot({"--size=400x300", "--pointer=140," + std::to_string(top + 95)});
    EXPECT_GT(inkIn(both, {70, 11, 80, 16}), 40);
}

} // namespace

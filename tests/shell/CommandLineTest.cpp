// The program's command line, run as a user runs it: the built executable with DISPLAY
// unset, so that anything that tried to open a window would end with "no X display" and
// exit code 1 rather than with what the case expects.
#include "support/Printers.h"
#include "support/Scene.h"

#include "graphics/Png.h"
#include "graphics/Surface.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable. The copy handed to the child is built
// from it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using graphics::ARGB;
using graphics::RectI;
using graphics::Surface;

using testsupport::Colour;
using testsupport::kGreen;
using testsupport::kLightBlue;
using testsupport::kWhite;

// The code stays -1 if the program could not be started, and is 128 plus the signal's number if a
// signal ended it. The output is filled in only when it went to a file.
struct Outcome {
    int code = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, the same as an empty file. The binary mode
// matters because the text may be a PNG written to standard output.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// How the program is started beyond its arguments.
struct Start {
    enum class Out { File, Full, Closed, Terminal } out = Out::File;
    bool unprivileged = false;    // as a user whom permissions bind (root ignores them)
    rlim_t fileSizeLimit = RLIM_INFINITY;   // a disk that fills up after so many bytes
    bool fileSizeSignal = false;            // SIGXFSZ left at its default action (death)
    rlim_t addressSpaceLimit = RLIM_INFINITY;
    rlim_t openFilesLimit = 0;              // 0: the test's own
    std::map<std::string, std::optional<std::string>> env;   // set, or with nullopt unset
    fs::path cwd;                           // where it runs, if not here
};


// Lets a table row or a call change one setting and keep the defaults for the others.
Start writingTo(Start::Out out) {
    Start start;
    start.out = out;
    return start;
}

Start withFileSizeLimit(rlim_t bytes, bool signal = false) {
    Start start;
    start.fileSizeLimit = bytes;
    start.fileSizeSignal = signal;
    return start;
}

// The far side of a new pseudo-terminal, for a standard output that is a terminal; -1 if none.
int terminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    // The master stays open for the test's life: the terminal lives as long as it.
    const char* name = ptsname(master);
    return name != nullptr ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's directory.
        // Tests within one process use the name in turn, since each one removes it at the end.
        dir = fs::temp_directory_path() / ("region-demo-cli-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    Outcome run(const std::vector<std::string>& args, const Start& start = {}) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "DISPLAY" && !start.env.contains(name)) env.push_back(entry);
        }
        for (const auto& [name, value] : start.env)
            if (value) env.push_back(name + "=" + *value);
        std::vector<char*> argv{const_cast<char*>(REGION_DEMO_PROGRAM)}, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        const fs::path out = dir / "stdout", err = dir / "stderr";
        Outcome r;
        const int outFd = start.out == Start::Out::Full       ? ::open("/dev/full", O_WRONLY | O_CLOEXEC)
                          : start.out == Start::Out::Closed   ? -1
                          : start.out == Start::Out::Terminal ? terminal()
                                                              : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const uid_t uid = unprivilegedUid();
        const pid_t pid = fork();
        if (pid == 0) {
            // Only what is safe between fork and exec.
            if (outFd >= 0) dup2(outFd, 1);
            else close(1);
            dup2(errFd, 2);
            if (!start.cwd.empty() && chdir(start.cwd.c_str()) != 0) _exit(122);
            umask(022);
            // A write past the limit fails with EFBIG instead, unless the case is about the signal.
            signal(SIGXFSZ, start.fileSizeSignal ? SIG_DFL : SIG_IGN);
            const rlimit limit{start.fileSizeLimit, start.fileSizeLimit};
            const rlimit space{start.addressSpaceLimit, start.addressSpaceLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(120);
            const rlimit files{start.openFilesLimit, start.openFilesLimit};
            if (start.openFilesLimit != 0 && setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(120);
            if (start.unprivileged && getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0))
                _exit(121);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (outFd >= 0) ::close(outFd);
        ::close(errFd);
        if (pid < 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(errno);
            return r;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (start.out == Start::Out::File) r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // Who runs the program when permissions must bind: ourselves, or nobody when we are root.
    static uid_t unprivilegedUid() { return getuid() == 0 ? 65534 : getuid(); }

    // Runs a snapshot that must succeed and reads the picture back.
    Surface snapshot(std::vector<std::string> args) const {
        // All calls share this one name, and the picture is returned in memory, so a test can take
        // several snapshots and compare them.
        const fs::path png = dir / "shot.png";
        // Without this, a run that wrote nothing could pass by way of the picture from the call
        // before.
        fs::remove(png);
        args.insert(args.begin(), "--snapshot=" + png.string());
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        // A successful snapshot must say nothing on either stream.
        EXPECT_EQ(r.out + r.err, "");
        std::string error;
        auto surface = graphics::readPngFile(png.string(), &error);
        // The test goes on after this failure with an empty surface, which is why callers check
        // the size before they rely on the pixels.
        if (!surface) {
            ADD_FAILURE() << error;
            return {};
        }
        return std::move(*surface);
    }

    fs::path dir;
};

// Counts the pixels that are neither of the two background colours. The discs' colours count as
// well, so the caption tests pass rectangles above the circles. Nothing is clipped here: the
// rectangle, given as x, y, width and height, has to lie inside the picture.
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
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the output begins with the usage line.
        EXPECT_EQ(r.out.rfind("Usage: region-demo [OPTION]...\n", 0), 0u) << r.out;
        for (const char* word : {"--backend=", "--display=", "--snapshot=", "--pointer=", "--size=", "--scale=", "DISPLAY", "GDK_SCALE",
                                 "REGION_DEMO_NO_SHM", "WAYLAND_DISPLAY", "REGION_DEMO_BACKEND"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        // An option that exactly fills the name column keeps its text beside it, and no line
        // ends in a blank.
        EXPECT_NE(r.out.find("\n      --snapshot=FILE.png draw the window"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(" \n"), std::string::npos) << r.out;
    }
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const Outcome r = run({option});
        EXPECT_EQ(r.code, 0);
        // The version comes from the build, joined to the text at compile time, so a new version
        // needs no change here.
        EXPECT_EQ(r.out, "region-demo " REGION_DEMO_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CommandLine, BadOptionsAndValuesGiveOneLineTheHintAndCodeTwo) {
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
        // The client area's size is given where it is known: from --size, else from the window.
        {{"--snapshot=a.png", "--pointer=-1,20"}, "--pointer: -1,20 lies outside the 284x237 client area"},
        {{"--snapshot=a.png", "--size=100x100", "--pointer=50,100"}, "--pointer: 50,100 lies outside the 100x100 client area"},
        {{"--snapshot=a.png", "--size=100x100", "--pointer=-1,5"}, "--pointer: -1,5 lies outside the 100x100 client area"},
        {{"--snapshot=a.png", "--pointer=9000,5"}, "--pointer: 9000,5 lies outside the largest 8192x8192 client area"},
        {{"--snapshot=a.png", "--pointer=-99999999999,5"},
         "--pointer: -2147483648,5 lies outside the largest 8192x8192 client area"},
        // Used to be "unknown option '--s'".
        {{"--s=a.png"}, "option '--s' is ambiguous: '--snapshot', '--size' or '--scale'"},
        {{"--s", "a.png"}, "option '--s' is ambiguous: '--snapshot', '--size' or '--scale'"},
        // The later one used to win silently.
        {{"--snapshot=a.png", "--snapshot=b.png"}, "--snapshot given twice ('a.png' and 'b.png')"},
        // A newline in a value cannot split the line.
        {{"--backend=x\ny"}, "--backend: unknown backend $'x\\ny' (wayland, x11 or offscreen)"},
        {{"--scale=2"}, "--scale needs --snapshot or --backend=offscreen"},
        {{"--snapshot=a.png", "--scale=0"}, "--scale: '0' is out of range (1 to 4)"},
        {{"--snapshot=a.png", "--scale=5"}, "--scale: '5' is out of range (1 to 4)"},
        {{"--snapshot=a.png", "--scale=1.5"}, "--scale: '1.5' is not a whole number"},
        // The limit is on the picture's device pixels, not on the client size alone.
        {{"--snapshot=a.png", "--size=8192x8192", "--scale=4"},
         "--size: 8192x8192 at --scale=4 is 32768x32768 device pixels, more than 16384 a side"},
        {{"--snapshot=a.png", "--scale=3", "--size=5462x10"},
         "--size: 5462x10 at --scale=3 is 16386x30 device pixels, more than 16384 a side"},
        // Only the window knows its design size.
        {{"--snapshot=a.png", "--pointer=284,20"}, "--pointer: 284,20 lies outside the 284x237 client area"},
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

TEST_F(CommandLine, HelpAndVersionThatCannotBeWrittenFailWithOneLine) {
    const struct Case {
        const char* option;
        Start::Out out;
        const char* reason;
    } cases[] = {
        {"--help", Start::Out::Full, "No space left on device"},
        {"--help", Start::Out::Closed, "Bad file descriptor"},
        {"--version", Start::Out::Full, "No space left on device"},
        {"--version", Start::Out::Closed, "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " to " + (c.out == Start::Out::Full ? "/dev/full" : "a closed stdout"));
        const Outcome r = run({c.option}, writingTo(c.out));
        EXPECT_EQ(r.code, 1);
        // The reasons in the table are the system's own words for ENOSPC and EBADF. The whole of
        // stderr is compared, so a second line or a usage hint would fail.
        EXPECT_EQ(r.err, std::string("region-demo: write error: ") + c.reason + "\n");
    }
}

// The manual page is written from --help's table: it used to name neither Wayland nor its
// variables, and called x11 the default.
TEST_F(CommandLine, TheManualPageListsWhatHelpLists) {
    std::string page = slurp(REGION_DEMO_MANPAGE);
    // A manual page writes a literal hyphen as a backslash and a hyphen. Each replacement shortens
    // the text by one character, so the loop comes to an end.
    for (std::size_t at; (at = page.find("\\-")) != std::string::npos;) page.replace(at, 2, "-");
    const Outcome help = run({"--help"});
    ASSERT_EQ(help.code, 0);
    std::istringstream lines(help.out);
    int options = 0, variables = 0;
    bool environment = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Environment:") environment = true;
        // Entries are told from continuation lines by their indent. Before the Environment
        // heading, an entry has a dash after two blanks or two dashes after six; after it, a
        // capital letter follows two blanks.
        const bool entry = environment ? line.size() > 2 && std::isupper(static_cast<unsigned char>(line[2]))
                                       : line.rfind("  -", 0) == 0 || line.rfind("      --", 0) == 0;
        if (line.rfind("  ", 0) != 0 || !entry) continue;
        // Starting at the double dash skips a short form, so a line that begins with "  -h,
        // --help" yields "--help". The name ends at an equals sign or a blank, so "--size=" yields
        // "--size".
        const std::size_t start = environment ? 2 : line.find("--");
        const std::string name = line.substr(start, line.find_first_of("= ", start) - start);
        SCOPED_TRACE(name);
        // A variable has to stand at the start of a bold entry and not merely be mentioned in the
        // running text. For an option, its name anywhere in the page is enough.
        EXPECT_NE(page.find((environment ? ".B " : "") + name), std::string::npos) << "not in the manual page";
        ++(environment ? variables : options);
    }
    // The exact counts keep the loop from passing because it recognised no entries. A new option
    // or variable has to be counted here too.
    EXPECT_EQ(options, 8);
    EXPECT_EQ(variables, 6);
    for (const char* word : {"WAYLAND_DISPLAY", "REGION_DEMO_BACKEND", "--backend=wayland", "wayland, x11 or offscreen"})
        EXPECT_NE(page.find(word), std::string::npos) << word;
}

// A window too big to have used to end the snapshot with "std::bad_alloc" alone.
TEST_F(CommandLine, ASizeBeyondTheMemoryIsSaidInWords) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under an address space limit";
#else
    Start start;
    // In bytes, 200 << 20 is 209715200, while 8192 * 8192 pixels of four bytes need 268435456.
    start.addressSpaceLimit = rlim_t{200} << 20;   // less than the 256 MB of an 8192 x 8192 window
    start.cwd = dir;
    // The size is within what --size accepts, so the command line is valid and the failure comes
    // with code 1, not 2.
    const Outcome r = run({"--snapshot=big.png", "--size=8192x8192"}, start);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "region-demo: not enough memory for a window of 8192 x 8192\n");
    EXPECT_FALSE(fs::exists(dir / "big.png"));
#endif
}

TEST_F(CommandLine, DisplayNamesTheServerToOpen) {
    const Outcome r = run({"--display=:4242"});   // no server there: the backend says which one it tried
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot open X display ':4242'"), std::string::npos) << r.err;
}

// A window system out of reach is one sentence on one line that names what was really used
// and what was wrong, never a guess at another cause. None of these displays exists.
TEST_F(CommandLine, AWindowSystemOutOfReachIsSaidByWhatWasUsed) {
    using Environment = std::map<std::string, std::optional<std::string>>;
    const std::optional<std::string> unset;
    // No compositor, no X server: the run-time directory is the test's own, empty one.
    const Environment none{{"WAYLAND_DISPLAY", unset}, {"WAYLAND_SOCKET", unset}, {"XDG_RUNTIME_DIR", dir.string()},
                           {"REGION_DEMO_BACKEND", unset}};
    const auto with = [&](Environment more) {
        Environment env = none;
        for (auto& [name, value] : more) env[name] = value;
        return env;
    };
    // Stand-ins for window systems' libraries, which lack every function, each in a folder
    // of its own for the loader to look in first.
    const auto folderOf = [](const std::string& file) { return std::string(REGION_DEMO_STAND_INS) + "/" + file; };
    const auto standIn = [&](const std::string& file) { return folderOf(file) + "/" + file; };
    const std::string wayland = folderOf("libwayland-client.so.0"), xrandr = folderOf("libXrandr.so.2");
    const std::string hint = "; for a picture of the window without one, run region-demo --snapshot=region-demo.png; "
                             "to see it, run it on a desktop session; xvfb-run -a region-demo (from the package xvfb) "
                             "runs it on Xvfb, a virtual X server, where nothing is visible";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Environment env;
        rlim_t openFiles;
        std::string line;   // without the program's name
    };
    const Case cases[] = {
        {"nothing at all", {}, none, 0,
         "no Wayland compositor (WAYLAND_DISPLAY is not set) and no X display (DISPLAY is not set)" + hint},
        // Used to read "...; is it running?, and no X display".
        {"a dead WAYLAND_DISPLAY", {}, with({{"WAYLAND_DISPLAY", "dead"}}), 0,
         "cannot reach the Wayland compositor 'dead' (WAYLAND_DISPLAY): none is running there, and no X display "
         "(DISPLAY is not set)" + hint},
        // Used to be blamed on WAYLAND_DISPLAY.
        {"a WAYLAND_SOCKET that is no number", {}, with({{"WAYLAND_SOCKET", "abc"}, {"WAYLAND_DISPLAY", "wayland-0"}}), 0,
         "cannot reach the Wayland compositor through WAYLAND_SOCKET ('abc'): not the number of a connected socket, "
         "and no X display (DISPLAY is not set)" + hint},
        {"a WAYLAND_SOCKET that is no open socket", {"--backend=wayland"}, with({{"WAYLAND_SOCKET", "77"}}), 0,
         "cannot reach the Wayland compositor through WAYLAND_SOCKET ('77'): no connected socket has that number"},
        {"--display", {"--display=:4242"}, none, 0,
         "cannot open X display ':4242' (--display): no X server listens there; without one, run it under Xvfb: "
         "xvfb-run -a region-demo"},
        {"DISPLAY", {}, with({{"DISPLAY", ":4242"}}), 0,
         "cannot open X display ':4242' (DISPLAY): no X server listens there; without one, run it under Xvfb: "
         "xvfb-run -a region-demo"},
        // Used to be blamed on the server's authorisation, or on no server listening.
        {"too few open files", {"--display=:4242"}, none, 5,
         "cannot open X display ':4242' (--display): too many open files (the limit, ulimit -n, is 5)"},
        // A name with a newline used to split the line, its second half passing for a line of its own.
        {"a newline in --display", {"--display=:4242\nregion-demo: fine"}, none, 0,
         "cannot open X display $':4242\\nregion-demo: fine' (--display); without an X server, run it under Xvfb: "
         "xvfb-run -a region-demo"},
        {"a newline in WAYLAND_DISPLAY", {}, with({{"WAYLAND_DISPLAY", "dead\nregion-demo: fine"}}), 0,
         "cannot reach the Wayland compositor $'dead\\nregion-demo: fine' (WAYLAND_DISPLAY): none is running there, "
         "and no X display (DISPLAY is not set)" + hint},
        {"X11 asked for without DISPLAY", {"--backend=x11"}, none, 0,
         "no X display (DISPLAY is not set); run it on a desktop session, or on Xvfb, a virtual X server where nothing "
         "is visible: xvfb-run -a region-demo (from the package xvfb)"},
        // A window system's library that cannot be used is named with what it lacks, and the
        // other window system is tried as when the compositor is out of reach.
        {"a libwayland-client without its functions", {}, with({{"WAYLAND_DISPLAY", "dead"}, {"LD_LIBRARY_PATH", wayland}}), 0,
         "cannot use Wayland: " + standIn("libwayland-client.so.0") + ": undefined symbol: wl_display_cancel_read, and "
         "no X display (DISPLAY is not set)" + hint},
        {"that libwayland-client, and DISPLAY", {}, with({{"WAYLAND_DISPLAY", "dead"}, {"DISPLAY", ":4242"}, {"LD_LIBRARY_PATH", wayland}}),
         0, "cannot open X display ':4242' (DISPLAY): no X server listens there; without one, run it under Xvfb: "
            "xvfb-run -a region-demo"},
        {"a libXrandr without its functions", {"--display=:4242"}, with({{"LD_LIBRARY_PATH", xrandr}}), 0,
         "cannot use X11: " + standIn("libXrandr.so.2") + ": undefined symbol: XRRFreeMonitors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizers' own reports need descriptors of their own.
        if (c.openFiles != 0) continue;
#endif
        Start start;
        start.env = c.env;
        start.openFilesLimit = c.openFiles;
        const Outcome r = run(c.args, start);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "region-demo: " + c.line + "\n");
    }
}

TEST_F(CommandLine, TheSnapshotIsTheFirstFrame) {
    const Surface shot = snapshot({});
    ASSERT_EQ(shot.size(), (graphics::SizeI{284, 237}));
    EXPECT_EQ(testsupport::deviceSceneMismatch(shot, testsupport::kStripHeight, 120), std::nullopt);
    EXPECT_GT(inkIn(shot, {17, 11, 48, 16}), 20) << "the design caption, Label1";
    EXPECT_EQ(inkIn(shot, {70, 11, 80, 16}), 0) << "nothing right of Label1";
}

TEST_F(CommandLine, APointerOverTheLensRewritesTheCaptionAndOverTheStripDoesNot) {
    const Surface first = snapshot({});
    const Surface lens = snapshot({"--pointer=140,125"});
    ASSERT_EQ(lens.size(), first.size());
    EXPECT_GT(inkIn(lens, {70, 11, 80, 16}), 40) << "\" Region1 Region2\" is wider than Label1";
    EXPECT_EQ(Colour{lens.pixel(140, 125)}, Colour{kGreen});
    const Surface strip = snapshot({"--pointer=140,10"});
    EXPECT_TRUE(std::ranges::equal(strip.pixels(), first.pixels())) << "a move over the label's strip leaves the caption";
}

// The same picture with more device pixels: the discs pure colour, the caption drawn from
// the same font at twice its pixel size, the pointer's place still a client point.
TEST_F(CommandLine, AtScaleTwoTheSnapshotIsTheSamePictureWithFourTimesThePixels) {
    const Surface one = snapshot({"--pointer=140,125"});
    const Surface two = snapshot({"--scale=2", "--pointer=140,125"});
    ASSERT_EQ(two.size(), (graphics::SizeI{568, 474}));
    int green = 0;
    // Starts below the strip, whose 30 rows are 60 at this scale, because the caption's glyphs may
    // hold colours other than the three allowed here.
    for (int y = 60; y < two.height(); ++y) {
        for (int x = 0; x < two.width(); ++x) {
            const ARGB p = two.pixel(x, y);
            ASSERT_TRUE(p == kWhite || p == kLightBlue || p == kGreen) << "a blended pixel at " << x << ", " << y;
            green += p == kGreen ? 1 : 0;
        }
    }
    // Four times the 17671 pixels of the disc at scale 1, give or take about half a percent.
    EXPECT_NEAR(green, 70686, 350) << "a disc of diameter 300";
    // Counts the rows within the strip that hold any ink, a measure of the caption's height that
    // does not depend on its wording.
    const auto inkRows = [](const Surface& s, int scale) {
        int rows = 0;
        for (int y = 0; y < 30 * scale; ++y) rows += inkIn(s, {0, y, s.width(), 1}) > 0 ? 1 : 0;
        return rows;
    };
    // In whole numbers: a caption 10 rows high at scale 1 has to cover more than 15 here, so one
    // drawn at its old size would fail.
    EXPECT_GT(inkRows(two, 2), inkRows(one, 1) * 3 / 2) << "glyphs at 26 pixels, not 13 stretched";
    // The rectangle is the one used at scale 1 with all four numbers doubled. Ink grows with the
    // area, so the bound of 40 becomes 160.
    EXPECT_GT(inkIn(two, {140, 22, 160, 32}), 4 * 40) << "the caption over the lens at twice the size";
    EXPECT_EQ(inkIn(two, {0, 0, 568, 20}), 0) << "nothing above the label's place";
}

TEST_F(CommandLine, SizeMovesThePaintAreaWithTheBottomEdge) {
    const Surface shot = snapshot({"--size=400x300"});
    ASSERT_EQ(shot.size(), (graphics::SizeI{400, 300}));
    const int top = 300 - testsupport::kPaintBoxHeight;
    EXPECT_EQ(testsupport::deviceSceneMismatch(shot, top, 120), std::nullopt) << "the paint area hangs from the bottom edge";
    // With both: the pointer's point is in the resized client area.
    const Surface both = snapshot({"--size=400x300", "--pointer=140," + std::to_string(top + 95)});
    EXPECT_GT(inkIn(both, {70, 11, 80, 16}), 40);
}

void writeFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // mode is set. That order allows a read-only file to be made, and setting the mode explicitly
    // keeps the test's own umask out of it.
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

// A PNG that can be read and has the design size is enough here; the pixels themselves are
// compared in TheSnapshotIsTheFirstFrame.
bool isTheFirstFrame(const fs::path& path) {
    const auto surface = graphics::readPngFile(path.string());
    return surface && surface->size() == graphics::SizeI{284, 237};
}

// Follows a symbolic link to its target and keeps only the read, write and execute bits.
fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// Looks in subdirectories too, since a snapshot aimed at one could leave its temporary file there.
std::vector<std::string> partsLeft(const fs::path& dir) {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().extension() == ".part") left.push_back(entry.path().filename().string());
    return left;
}

// A sticky world-writable tmp/ owned by root, holding a link shot.png to the caller's own
// mine.png beside it.
constexpr uid_t kDirectoryOwner = 0;
constexpr uid_t kStranger = 65533;

void stickyLinkToMine(const fs::path& d) {
    writeFile(d / "mine.png", "precious");
    fs::create_directory(d / "tmp");
    fs::create_symlink("../mine.png", d / "tmp" / "shot.png");
}

// The link's owner: `owner`, or the caller's (as made) when nullopt.
void stickyOwnedBy(const fs::path& d, std::optional<uid_t> owner) {
    ASSERT_EQ(chown((d / "tmp").c_str(), kDirectoryOwner, static_cast<gid_t>(-1)), 0);
    fs::permissions(d / "tmp", fs::perms(01777));
    if (owner) {
        ASSERT_EQ(lchown((d / "tmp" / "shot.png").c_str(), *owner, static_cast<gid_t>(-1)), 0);
    }
}

// The cases run as a user whom permissions bind (nobody, when the tests run as root), each in
// a directory of its own. Refusals come with --pointer outside the client area, an error the
// program finds only after drawing: the refusal's line shows that nothing was drawn first.
TEST_F(CommandLine, ASnapshotNeverCostsWhatWasAtThePath) {
    const uid_t user = unprivilegedUid();
    const bool root = geteuid() == 0;
    using Path = const fs::path&;
    struct Case {
        const char* was;
        std::function<void(Path)> make;   // what was at the path, made in the case's directory
        std::string path;                 // --snapshot's value
        int code;
        std::string line;                 // on stderr, without the program's name
        std::function<void(Path, const Outcome&)> after;   // what is there after
        Start start{};
        bool refused = false;
        bool needsRoot = false;
        std::function<void(Path)> own{};   // owners beyond the user's, set after the case is made
    };
    static const auto unchanged = [](const char* name, const char* text, fs::perms mode) {
        return [=](Path d, const Outcome&) {
            EXPECT_EQ(slurp(d / name), text);
            EXPECT_EQ(modeOf(d / name), mode);
        };
    };
    const auto readOnlyDir = [](Path d) {
        fs::create_directory(d / "ro");
        writeFile(d / "ro" / "w.png", "precious");
    };
    const Case cases[] = {
        {"nothing", [](Path) {}, "new.png", 0, "",
         [](Path d, const Outcome&) {
             EXPECT_TRUE(isTheFirstFrame(d / "new.png"));
             EXPECT_EQ(modeOf(d / "new.png"), fs::perms(0644)) << "the umask's bits";
         }},
        {"a file of ours, mode 0640", [](Path d) { writeFile(d / "w.png", "old", fs::perms(0640)); }, "w.png", 0, "",
         [](Path d, const Outcome&) {
             EXPECT_TRUE(isTheFirstFrame(d / "w.png"));
             EXPECT_EQ(modeOf(d / "w.png"), fs::perms(0640)) << "the old file's bits";
         }},
        {"a read-only file", [](Path d) { writeFile(d / "ro.png", "precious", fs::perms(0444)); }, "ro.png", 1,
         "'ro.png': Permission denied", unchanged("ro.png", "precious", fs::perms(0444)), {}, true},
        {"a directory",
         [](Path d) {
             fs::create_directory(d / "d");
             writeFile(d / "d" / "keep", "kept");
         },
         "d", 1, "'d': is a directory, not a regular file",
         [](Path d, const Outcome&) { EXPECT_EQ(slurp(d / "d" / "keep"), "kept"); }, {}, true},
        {"a FIFO", [](Path d) { ASSERT_EQ(mkfifo((d / "f").c_str(), 0644), 0); }, "f", 1, "'f': is a FIFO, not a regular file",
         [](Path d, const Outcome&) { EXPECT_TRUE(fs::is_fifo(d / "f")); }, {}, true},
        {"a socket",
         [](Path d) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string at = (d / "s").string();
             ASSERT_LT(at.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, at.c_str(), at.size() + 1);
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             close(fd);
         },
         "s", 1, "'s': is a socket, not a regular file", [](Path d, const Outcome&) { EXPECT_TRUE(fs::is_socket(d / "s")); },
         {}, true},
        {"a character device (a copy of /dev/full)", [](Path d) { ASSERT_EQ(mknod((d / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0); },
         "full", 1, "'full': is a character device, not a regular file",
         [](Path d, const Outcome&) {
             struct stat st {};
             ASSERT_EQ(stat((d / "full").c_str(), &st), 0);
             EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 7));
         },
         {}, true, true},
        {"a symbolic link to a file",
         [](Path d) {
             writeFile(d / "t.png", "old");
             fs::create_symlink("t.png", d / "link");
         },
         "link", 0, "",
         [](Path d, const Outcome&) {
             EXPECT_EQ(fs::read_symlink(d / "link"), "t.png") << "the link stays";
             EXPECT_TRUE(isTheFirstFrame(d / "t.png"));
         }},
        {"a symbolic link to nothing", [](Path d) { fs::create_symlink("t.png", d / "link"); }, "link", 0, "",
         [](Path d, const Outcome&) {
             EXPECT_EQ(fs::read_symlink(d / "link"), "t.png");
             EXPECT_TRUE(isTheFirstFrame(d / "t.png"));
         }},
        {"a symbolic link to a read-only file",
         [](Path d) {
             writeFile(d / "t.png", "precious", fs::perms(0444));
             fs::create_symlink("t.png", d / "link");
         },
         "link", 1, "'link': Permission denied",
         [](Path d, const Outcome& r) {
             unchanged("t.png", "precious", fs::perms(0444))(d, r);
             EXPECT_TRUE(fs::is_symlink(d / "link"));
         },
         {}, true},
        {"a writable file in a read-only directory", readOnlyDir, "ro/w.png", 0, "",
         [](Path d, const Outcome&) { EXPECT_TRUE(isTheFirstFrame(d / "ro" / "w.png")) << "written in place"; }},
        {"nothing, in a read-only directory", [](Path d) { fs::create_directory(d / "ro"); }, "ro/new.png", 1,
         "'ro/new.png': Permission denied", [](Path d, const Outcome&) { EXPECT_TRUE(fs::is_empty(d / "ro")); }, {}, true},
        {"no directory", [](Path) {}, "missing/x.png", 1, "'missing/x.png': No such file or directory",
         [](Path d, const Outcome&) { EXPECT_FALSE(fs::exists(d / "missing")); }, {}, true},
        {"a file, on a disk that fills up", [](Path d) { writeFile(d / "w.png", "precious"); }, "w.png", 1,
         "'w.png': File too large", unchanged("w.png", "precious", fs::perms(0644)), withFileSizeLimit(1000)},
        {"a file in a read-only directory, on a disk that fills up", readOnlyDir, "ro/w.png", 1, "'ro/w.png': File too large",
         unchanged("ro/w.png", "precious", fs::perms(0644)), withFileSizeLimit(1000)},
        {"a file, on a disk that fills up, SIGXFSZ at its default", [](Path d) { writeFile(d / "w.png", "precious"); },
         "w.png", 1, "'w.png': File too large", unchanged("w.png", "precious", fs::perms(0644)), withFileSizeLimit(1000, true)},
        // A link in a sticky world-writable directory is followed only where the kernel would:
        // another user's link there must not turn the picture onto the caller's own file.
        {"another user's link in a sticky world-writable directory", stickyLinkToMine, "tmp/shot.png", 1,
         "'tmp/shot.png': is a symbolic link of another user's in a sticky world-writable directory; not followed",
         [](Path d, const Outcome& r) {
             unchanged("mine.png", "precious", fs::perms(0644))(d, r);
             EXPECT_TRUE(fs::is_symlink(d / "tmp" / "shot.png"));
         },
         {}, true, true, [](Path d) { stickyOwnedBy(d, kStranger); }},
        {"the caller's own link in a sticky world-writable directory", stickyLinkToMine, "tmp/shot.png", 0, "",
         [](Path d, const Outcome&) {
             EXPECT_TRUE(isTheFirstFrame(d / "mine.png"));
             EXPECT_TRUE(fs::is_symlink(d / "tmp" / "shot.png"));
         },
         {}, false, true, [](Path d) { stickyOwnedBy(d, std::nullopt); }},
        {"the directory owner's link in a sticky world-writable directory", stickyLinkToMine, "tmp/shot.png", 0, "",
         [](Path d, const Outcome&) { EXPECT_TRUE(isTheFirstFrame(d / "mine.png")); }, {}, false, true,
         [](Path d) { stickyOwnedBy(d, kDirectoryOwner); }},
        // One line, whatever the path holds.
        {"no directory, with a newline in its name", [](Path) {}, "no\nsuch/x.png", 1,
         "$'no\\nsuch/x.png': No such file or directory", [](Path, const Outcome&) {}, {}, true},
        {"-, a terminal", [](Path) {}, "-", 1, "standard output: is a terminal, not a file or a pipe",
         [](Path, const Outcome&) {}, writingTo(Start::Out::Terminal), true},
        {"-, standard output", [](Path) {}, "-", 0, "",
         [](Path, const Outcome& r) {
             const std::vector<unsigned char> bytes(r.out.begin(), r.out.end());
             const auto surface = graphics::readPng(bytes);
             EXPECT_TRUE(surface && surface->size() == (graphics::SizeI{284, 237}));
         }},
        {"-, a full standard output", [](Path) {}, "-", 1, "standard output: No space left on device",
         [](Path, const Outcome&) {}, writingTo(Start::Out::Full)},
        {"-, a closed standard output", [](Path) {}, "-", 1, "standard output: Bad file descriptor",
         [](Path, const Outcome&) {}, writingTo(Start::Out::Closed), true},
    };
    Start asUser;
    asUser.unprivileged = true;
    if (root && run({"--version"}, asUser).code == 127)
        GTEST_SKIP() << "uid " << user << " cannot reach " << REGION_DEMO_PROGRAM << " to run it";
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.was);
        if (c.needsRoot && !root) {
            std::printf("skipped \"%s\": making a device node needs root\n", c.was);
            continue;
        }
        const fs::path caseDir = dir / ("case-" + std::to_string(number++));
        fs::create_directory(caseDir);
        c.make(caseDir);
        if (fs::exists(caseDir / "ro")) fs::permissions(caseDir / "ro", fs::perms(0555));
        for (const auto& entry : fs::recursive_directory_iterator(caseDir))
            lchown(entry.path().c_str(), user, static_cast<gid_t>(-1));
        ASSERT_EQ(chown(caseDir.c_str(), user, static_cast<gid_t>(-1)), 0);
        if (c.own) c.own(caseDir);

        Start start = c.start;
        start.unprivileged = true;
        start.cwd = caseDir;
        std::vector<std::string> args{"--snapshot=" + c.path};
        if (c.refused) args.emplace_back("--pointer=284,20");
        const Outcome r = run(args, start);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.line.empty() ? "" : "region-demo: --snapshot: " + c.line + "\n");
        if (c.path != "-") {
            EXPECT_EQ(r.out, "");
        }
        c.after(caseDir, r);
        EXPECT_EQ(partsLeft(caseDir), std::vector<std::string>{}) << "no temporary file left";
        if (fs::exists(caseDir / "ro")) fs::permissions(caseDir / "ro", fs::perms(0755));
        if (fs::exists(caseDir / "tmp")) fs::permissions(caseDir / "tmp", fs::perms(0755));
    }
}

} // namespace

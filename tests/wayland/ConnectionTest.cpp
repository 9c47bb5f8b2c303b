// The whole program against compositors that misbehave at start-up: a socket that takes the
// connection and never answers, a weston that is stopped, a connection dropped after each of
// the compositor's first messages. Each ends in one line and code 1 (or the X11 window, where
// the program chose Wayland itself and an X display is there), never a hang or a signal.
#include <gtest/gtest.h>

#include "Weston.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

using waylandtest::Weston;
using testsupport::Millis;
using testsupport::Process;

using Environment = std::map<std::string, std::optional<std::string>>;

// Generous: the program gives up after 2 s; this leaves room for the sanitizer build and a
// loaded machine, and only tells a hang from an answer.
constexpr Millis kGivesUp{30000};


// The one line the program printed, or a failure that shows all it printed.
testing::AssertionResult oneLine(const std::string& errors, const std::string& says) {
    if (std::count(errors.begin(), errors.end(), '\n') != 1 || errors.rfind("region-demo: ", 0) != 0 ||
        errors.find(says) == std::string::npos) {
        return testing::AssertionFailure() << "wanted one line saying \"" << says << "\", got:\n" << errors;
    }
    return testing::AssertionSuccess();
}

TEST(WaylandConnection, ASocketThatNeverAnswersIsOneLineOrX11) {
    const testsupport::Desktop desktop({"--x11", "--stalled-socket=stalled"});
    const std::string socket = desktop.value("XDG_RUNTIME_DIR") + "/stalled";
    const std::string display = desktop.value("DISPLAY");

    struct Case {
        const char* what;
        std::vector<std::string> argv;
        Environment env;
        bool x11;   // the X11 window instead of a line
    };
    const Case cases[] = {
        {"--backend=wayland", {"--backend=wayland"}, {{"DISPLAY", std::nullopt}}, false},
        // Asked for, never exchanged for X11, even with an X display there.
        {"REGION_DEMO_BACKEND=wayland", {}, {{"REGION_DEMO_BACKEND", "wayland"}, {"DISPLAY", display}}, false},
        {"chosen, no X display", {}, {{"DISPLAY", std::nullopt}}, false},
        {"chosen, an X display", {}, {{"DISPLAY", display}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Environment env = desktop.environment();
        for (const auto& [name, value] : k.env) env[name] = value;
        env["WAYLAND_DISPLAY"] = "stalled";
        std::vector<std::string> argv = {WAYLAND_PROGRAM};
        argv.insert(argv.end(), k.argv.begin(), k.argv.end());
        Process program(argv, env);
        if (k.x11) {
            x11test::Client client(display);
            EXPECT_TRUE(client.findWindow(program.pid(), kGivesUp)) << program.errors();
            EXPECT_EQ(program.errors(), "");
            continue;
        }
        const auto code = program.waitExit(kGivesUp);
        ASSERT_TRUE(code) << "still waiting for the compositor";
        EXPECT_EQ(*code, 1);
        EXPECT_TRUE(oneLine(program.errors(), "the Wayland compositor at '" + socket + "' does not answer"));
    }
}

TEST(WaylandConnection, NoRuntimeDirectoryIsSaidSo) {
    for (const char* backend : {"wayland", ""}) {
        SCOPED_TRACE(backend);
        Process program({WAYLAND_PROGRAM}, {{"REGION_DEMO_BACKEND", backend},
                                           {"WAYLAND_DISPLAY", "wayland-0"},
                                           {"XDG_RUNTIME_DIR", std::nullopt},
                                           {"DISPLAY", std::nullopt}});
        EXPECT_EQ(program.waitExit(), 1);
        const std::string errors = program.errors();
        EXPECT_TRUE(oneLine(errors, "XDG_RUNTIME_DIR, where its socket lives, is not set"));
        EXPECT_EQ(errors.find("does not answer"), std::string::npos) << errors;
    }
}

constexpr int kCuts = 30;

// Weston with a proxy in front of it for each N of 0..kCuts that cuts its clients off after
// weston's first N messages.
std::vector<std::string> cutProxies() {
    std::vector<std::string> options;
    for (int n = 0; n <= kCuts; ++n) options.push_back("--cut-proxy=cut-" + std::to_string(n) + ":" + std::to_string(n));
    return options;
}

class WaylandConnectionTest : public testing::Test {
protected:
    Weston weston_{cutProxies()};

    [[nodiscard]] Environment clientEnvironment(const std::string& socket) const {
        Environment env = weston_.clientEnvironment();
        env["WAYLAND_DISPLAY"] = socket;
        env["REGION_DEMO_BACKEND"] = "wayland";
        return env;
    }
};

TEST_F(WaylandConnectionTest, AStoppedCompositorIsOneLine) {
    ::kill(weston_.pid(), SIGSTOP);
    Process program({WAYLAND_PROGRAM}, clientEnvironment(weston_.socket()));
    const auto code = program.waitExit(kGivesUp);
    ::kill(weston_.pid(), SIGCONT);
    ASSERT_TRUE(code) << "still waiting for the compositor";
    EXPECT_EQ(*code, 1);
    const std::string socket = *weston_.clientEnvironment().at("XDG_RUNTIME_DIR") + "/" + weston_.socket();
    EXPECT_TRUE(oneLine(program.errors(), "the Wayland compositor at '" + socket + "' does not answer"));
}

// Used to end in SIGSEGV from the 18th message on: the decoration library's clean-up after a
// connection lost while its plugin was still setting up.
TEST_F(WaylandConnectionTest, AConnectionDroppedAfterEachOfTheFirstMessagesIsOneLine) {
    for (int n = 0; n <= kCuts; ++n) {
        SCOPED_TRACE("cut after " + std::to_string(n) + " messages");
        Process program({WAYLAND_PROGRAM}, clientEnvironment("cut-" + std::to_string(n)));
        const auto code = program.waitExit(kGivesUp);
        ASSERT_TRUE(code) << program.errors();
        EXPECT_EQ(*code, 1) << program.errors();   // a signal would read 128 + n
        EXPECT_TRUE(oneLine(program.errors(), "lost the connection to the Wayland compositor"));
    }
}

} // namespace

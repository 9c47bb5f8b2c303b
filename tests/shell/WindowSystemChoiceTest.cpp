/*
 * Runs shell::chooseWindowSystem over a table of environments and checks which window system comes
 * out. Both inputs are supplied by the test, the environment as a plain struct and the
 * compositor's answer through a lambda, so no display server is needed. Each row fixes the choice
 * as well as the number of times the lambda is called, and for rows without a choice the error
 * text is checked too.
 */
#include "shell/WindowSystemChoice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using shell::WindowSystem;

TEST(WindowSystemChoice, FromTheEnvironmentAndWhichServersAnswer) {
    struct Case {
        const char* what;
        // Rows fill it in this order: the forced backend, WAYLAND_DISPLAY, whether the default
        // socket is there, and DISPLAY.
        shell::WindowSystemEnvironment environment;
        std::optional<std::string> waylandProblem;   // the probe's answer: nullopt, it answers
        std::optional<WindowSystem> chosen;
        // True in just the unforced rows that name a Wayland display or have the default socket; a
        // forced backend is taken without asking.
        bool probed;          // whether the compositor was asked at all
        std::string error;    // a part of the message when nothing is chosen
    };
    // Both are nullopt; the two names keep a missing variable and a probe without complaint apart
    // in the rows.
    const std::optional<std::string> unset;
    const std::optional<std::string> answers;
    const std::string silent = "the Wayland compositor at /run/user/1/wayland-1 does not answer";
    const std::string noRuntime = "XDG_RUNTIME_DIR, where its socket lives, is not set";
    const Case cases[] = {
        {"wayland named and answering", {unset, "wayland-1", false, ":0"}, answers, WindowSystem::Wayland, true, ""},
        {"only the default socket", {unset, unset, true, unset}, answers, WindowSystem::Wayland, true, ""},
        {"wayland silent, X there", {unset, "wayland-1", false, ":0"}, silent, WindowSystem::X11, true, ""},
        {"only X", {unset, unset, false, ":0"}, answers, WindowSystem::X11, false, ""},
        {"empty variables are unset", {"", "", false, ":0"}, answers, WindowSystem::X11, false, ""},
        {"nothing at all", {unset, unset, false, unset}, answers, std::nullopt, false,
         "no Wayland compositor (WAYLAND_DISPLAY is not set) and no X display (DISPLAY is not set)"},
        // Without X the probe's own reason is the line, whatever it is.
        {"wayland silent, no X", {unset, "wayland-1", false, unset}, silent, std::nullopt, true,
         silent + ", and no X display (DISPLAY is not set)"},
        {"no runtime directory, no X", {unset, "wayland-1", false, unset}, noRuntime, std::nullopt, true,
         noRuntime + ", and no X display"},
        {"default socket silent, no X", {unset, unset, true, unset}, silent, std::nullopt, true, silent},
        {"forced x11 over a compositor", {"x11", "wayland-1", false, ":0"}, answers, WindowSystem::X11, false, ""},
        // Forced and out of reach: taken all the same, so that its backend says why.
        {"forced x11 without DISPLAY", {"x11", "wayland-1", false, unset}, answers, WindowSystem::X11, false, ""},
        {"forced wayland without a compositor", {"wayland", unset, false, ":0"}, silent, WindowSystem::Wayland, false, ""},
        {"forced something else", {"mir", "wayland-1", false, ":0"}, answers, std::nullopt, false,
         "REGION_DEMO_BACKEND is \"mir\"; it takes wayland or x11"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int asked = 0;
        const shell::WindowSystemChoice choice = shell::chooseWindowSystem(
            k.environment, [&] { ++asked; return k.waylandProblem; }, "region-demo");
        EXPECT_EQ(choice.kind, k.chosen);
        // An exact count, so asking the compositor twice fails as well.
        EXPECT_EQ(asked, k.probed ? 1 : 0);
        // Rows with a choice leave their error column empty, and their message is not looked at.
        if (!k.chosen) {
            EXPECT_NE(choice.error.find(k.error), std::string::npos) << choice.error;
            EXPECT_EQ(choice.error.find('\n'), std::string::npos);
        }
    }
}

} // namespace

#include "shell/WindowSystemChoice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using shell::WindowSystem;

TEST(WindowSystemChoice, FromTheEnvironmentAndWhichServersAnswer) {
    struct Case {
        const char* what;
        shell::WindowSystemEnvironment environment;
        bool waylandAnswers;
        std::optional<WindowSystem> chosen;
        bool probed;          // whether the compositor was asked at all
        const char* error;    // a part of the message when nothing is chosen
    };
    const std::optional<std::string> unset;
    const Case cases[] = {
        {"wayland named and answering", {unset, "wayland-1", false, ":0"}, true, WindowSystem::Wayland, true, ""},
        {"only the default socket", {unset, unset, true, unset}, true, WindowSystem::Wayland, true, ""},
        {"wayland silent, X there", {unset, "wayland-1", false, ":0"}, false, WindowSystem::X11, true, ""},
        {"only X", {unset, unset, false, ":0"}, true, WindowSystem::X11, false, ""},
        {"empty variables are unset", {"", "", false, ":0"}, true, WindowSystem::X11, false, ""},
        {"nothing at all", {unset, unset, false, unset}, true, std::nullopt, false,
         "no Wayland compositor (WAYLAND_DISPLAY is not set) and no X display (DISPLAY is not set)"},
        {"wayland silent, no X", {unset, "wayland-1", false, unset}, false, std::nullopt, true,
         "\"wayland-1\" does not answer"},
        {"default socket silent, no X", {unset, unset, true, unset}, false, std::nullopt, true, "wayland-0"},
        {"forced x11 over a compositor", {"x11", "wayland-1", false, ":0"}, true, WindowSystem::X11, false, ""},
        // Forced and out of reach: taken all the same, so that its backend says why.
        {"forced x11 without DISPLAY", {"x11", "wayland-1", false, unset}, true, WindowSystem::X11, false, ""},
        {"forced wayland without a compositor", {"wayland", unset, false, ":0"}, false, WindowSystem::Wayland, false, ""},
        {"forced something else", {"mir", "wayland-1", false, ":0"}, true, std::nullopt, false,
         "REGION_DEMO_BACKEND is \"mir\"; it takes wayland or x11"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int asked = 0;
        const shell::WindowSystemChoice choice = shell::chooseWindowSystem(
            k.environment, [&] { ++asked; return k.waylandAnswers; }, "region-demo");
        EXPECT_EQ(choice.kind, k.chosen);
        EXPECT_EQ(asked, k.probed ? 1 : 0);
        if (!k.chosen) {
            EXPECT_NE(choice.error.find(k.error), std::string::npos) << choice.error;
            EXPECT_EQ(choice.error.find('\n'), std::string::npos);
        }
    }
}

} // namespace

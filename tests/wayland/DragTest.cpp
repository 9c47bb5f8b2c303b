// A resize drag on the compositor for tests: the window follows the drag's sizes in memory it
// already has, and shows the scene at the size the drag ends at.
#include <gtest/gtest.h>

#include "TestCompositor.h"
#include "support/Scene.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

using waylandtest::TestCompositor;

// Each drag of 30 steps at 60 Hz, from the size the last ended at; a wl_shm pool for each size
// (new memory, its pages faulted in afresh at every frame) used to make a large window's drag
// cost ten times its painting.
TEST(DragTest, ADragReusesTheWindowsMemoryAndEndsOnTheScene) {
    TestCompositor compositor;
    testsupport::Process program({WAYLAND_PROGRAM}, compositor.clientEnvironment());
    ASSERT_TRUE(compositor.waitFor(R"(commit surface=\d+ role=toplevel buffer=284x237 .*)")) << program.errors();
    struct Case {
        const char* name;
        graphics::SizeI from, to;
    };
    const Case cases[] = {
        {"growing", {600, 400}, {660, 430}},
        {"shrinking", {660, 430}, {560, 380}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t start = compositor.lines().size();
        compositor.command("drag 16 30 " + std::to_string(c.from.width) + " " + std::to_string(c.from.height) + " " +
                           std::to_string(c.to.width) + " " + std::to_string(c.to.height));
        ASSERT_TRUE(compositor.waitFor("drag done")) << program.errors();
        const std::string last = "buffer=" + std::to_string(c.to.width) + "x" + std::to_string(c.to.height) + " ";
        const auto shown = [&] {
            return std::any_of(compositor.lines().begin() + static_cast<std::ptrdiff_t>(start), compositor.lines().end(),
                               [&](const std::string& l) { return l.rfind("commit ", 0) == 0 && l.find(last) != std::string::npos; });
        };
        if (!shown()) {
            ASSERT_TRUE(compositor.waitFor(R"(commit surface=\d+ role=toplevel )" + last + ".*")) << program.errors();
        }
        const auto pools = std::count(compositor.lines().begin() + static_cast<std::ptrdiff_t>(start), compositor.lines().end(),
                                      "new wl_shm_pool");
        EXPECT_LE(pools, 1) << "new memory for the drag's sizes";
        const auto picture = compositor.picture();
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->size(), c.to);
        const int top = c.to.height - testsupport::kPaintBoxHeight;
        const auto wrong = testsupport::sceneMismatch(*picture, {0, top, c.to.width, testsupport::kPaintBoxHeight}, top);
        EXPECT_FALSE(wrong) << *wrong;
    }
    compositor.command("close");
    EXPECT_EQ(program.waitExit(), 0) << program.errors();
}

} // namespace

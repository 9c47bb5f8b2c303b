// The pointer's images on the program's own frame, under the compositor for tests: each edge
// and corner its resize shape from the cursor theme, the arrow elsewhere, at the output's
// scale, read from the theme's files only once they are first shown; libwayland-cursor's
// built-in images where no theme has them.
#include <gtest/gtest.h>

#include "CursorFiles.h"
#include "TestCompositor.h"
#include "toolkit/decorations/WindowFrame.h"

#include <csignal>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using testsupport::Process;
using toolkit::decorations::WindowFrame;
using waylandtest::cursorFile;
using waylandtest::ScratchDir;
using waylandtest::TestCompositor;
using waylandtest::writeFile;

constexpr const char* kCursorSet = R"(cursor surface=(\d+) hotspot=(-?\d+),(-?\d+))";
constexpr graphics::SizeI kClient{284, 237};

class PointerShapes : public testing::Test {
protected:
    void start(const std::vector<std::string>& options, const std::map<std::string, std::string>& more) {
        compositor_ = std::make_unique<TestCompositor>(options);
        auto env = compositor_->clientEnvironment();
        for (const auto& [name, value] : more) env[name] = value;
        program_ = std::make_unique<Process>(std::vector<std::string>{WAYLAND_PROGRAM}, env);
    }
    void TearDown() override {
        if (program_) {
            program_->kill(SIGTERM);
            program_->waitExit();
        }
    }
    // A theme "mine" with the arrow at 24 and 48, inheriting "base", which has the resize
    // shapes under their CSS names; shape i's hotspot is (i + 1, i + 2) at 24, twice that at 48.
    void writeTheme() {
        const auto image = [](int i) {
            const auto u = static_cast<std::uint32_t>(i);
            return cursorFile({{24, 24, 24, u + 1, u + 2, 0xff000000 + u}, {48, 48, 48, 2 * u + 2, 2 * u + 4, 0xff000000 + u}});
        };
        writeFile(theme_.path() / "mine" / "cursors" / "left_ptr", image(0));
        writeFile(theme_.path() / "mine" / "index.theme", std::string("[Icon Theme]\nInherits=base\n"));
        const char* names[] = {"n-resize", "s-resize", "w-resize", "e-resize", "nw-resize", "ne-resize", "sw-resize", "se-resize"};
        for (int i = 0; i < 8; ++i) writeFile(theme_.path() / "base" / "cursors" / names[i], image(i + 1));
    }
    std::map<std::string, std::string> themeEnvironment() const {
        return {{"XCURSOR_PATH", theme_.path().string()}, {"XCURSOR_THEME", "mine"}, {"XCURSOR_SIZE", "24"}};
    }
    // Surface points of the window, from client ones.
    static std::string at(graphics::PointI p) {
        WindowFrame frame({"Form1", true, true, false, false});
        toolkit::WindowStates states;
        states.ownFrame = true;
        frame.setStates(states);
        const toolkit::FrameLayout l = frame.layout();
        return std::to_string(p.x + l.margin.left + l.border.left) + " " + std::to_string(p.y + l.margin.top + l.border.top);
    }
    // The window's first frame is out.
    bool shown() { return compositor_->waitFor(R"(commit surface=\d+ role=toplevel buffer=[1-9]\d*x\d+ .*)").has_value(); }
    // The next cursor the program sets, after those taken already: {line, surface, x, y}.
    std::optional<std::vector<std::string>> nextCursor() {
        const std::regex set(kCursorSet);
        const auto& lines = compositor_->lines();
        for (; taken_ < lines.size(); ++taken_) {
            std::smatch m;
            if (std::regex_match(lines[taken_], m, set)) {
                ++taken_;
                return std::vector<std::string>(m.begin(), m.end());
            }
        }
        auto m = compositor_->waitFor(kCursorSet);
        taken_ = compositor_->lines().size();
        return m;
    }
    // The buffer the program last committed on `surface` before now: "WxH scale=S".
    std::string committedOn(const std::string& surface) const {
        const std::regex commit("commit surface=" + surface + R"( role=\S+ buffer=(\d+x\d+) scale=(\d+) .*)");
        const auto& lines = compositor_->lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            std::smatch m;
            if (std::regex_match(*it, m, commit)) return m[1].str() + " scale=" + m[2].str();
        }
        return "none";
    }

    ScratchDir theme_;
    std::unique_ptr<TestCompositor> compositor_;
    std::unique_ptr<Process> program_;
    std::size_t taken_ = 0;
};

// Each edge and corner shows its shape, the client area and the bar the arrow, each shape at
// the size the output's scale asks for with that buffer scale; nothing of the theme is read
// before the pointer comes, and a shape is made once.
TEST_F(PointerShapes, EachEdgeAndCornerShowsItsResizeShapeFromTheThemeAtTheOutputsScale) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        writeTheme();
        taken_ = 0;
        start({"--decoration=client", "--scale=" + std::to_string(scale)}, themeEnvironment());
        ASSERT_TRUE(shown()) << program_->errors();
        compositor_->command("sync");
        for (const std::string& line : compositor_->lines())
            EXPECT_EQ(line.find("role=none buffer=" + std::to_string(24 * scale)), std::string::npos)
                << "a cursor made before the pointer came: " << line;

        const int top = -WindowFrame::kTitleBarHeight - WindowFrame::kBorderWidth - 3;
        const int right = kClient.width + 3, bottom = kClient.height + 3;
        struct Step {
            const char* what;
            graphics::PointI at;
            int shape;   // 0: the arrow
        };
        const Step steps[] = {
            {"client", {100, 100}, 0}, {"top", {100, top}, 1},     {"bar", {100, -15}, 0},
            {"bottom", {100, bottom}, 2}, {"left", {-3, 100}, 3},   {"right", {right, 100}, 4},
            {"top-left", {-3, top}, 5},   {"top-right", {right, top}, 6}, {"bottom-left", {-3, bottom}, 7},
            {"bottom-right", {right, bottom}, 8}, {"client again", {100, 100}, 0}, {"right again", {right, 100}, 4},
        };
        std::map<int, std::string> surfaces;
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            compositor_->command("pointer " + at(s.at));
            const auto set = nextCursor();
            ASSERT_TRUE(set) << program_->errors();
            EXPECT_EQ((*set)[2] + "," + (*set)[3], std::to_string(s.shape + 1) + "," + std::to_string(s.shape + 2));
            EXPECT_EQ(committedOn((*set)[1]), std::to_string(24 * scale) + "x" + std::to_string(24 * scale) +
                                                   " scale=" + std::to_string(scale));
            const auto [known, fresh] = surfaces.emplace(s.shape, (*set)[1]);
            EXPECT_EQ(known->second, (*set)[1]) << "a shape made again";
        }
        TearDown();
        program_.reset();
    }
}

// With no theme installed the arrow and the resize shapes are libwayland-cursor's built-in ones.
TEST_F(PointerShapes, WithoutAThemeTheBuiltInImagesAreShown) {
    start({"--decoration=client"}, {{"XCURSOR_PATH", theme_.path().string()}, {"XCURSOR_THEME", "none"}});
    ASSERT_TRUE(shown()) << program_->errors();
    compositor_->command("pointer " + at({100, 100}));
    const auto arrow = nextCursor();
    ASSERT_TRUE(arrow) << program_->errors();
    compositor_->command("pointer " + at({kClient.width + 3, 100}));
    const auto edge = nextCursor();
    ASSERT_TRUE(edge) << program_->errors();
    EXPECT_NE((*arrow)[1], (*edge)[1]) << "the edge shows the arrow";
    for (const auto& set : {*arrow, *edge}) EXPECT_NE(committedOn(set[1]).rfind("0x0", 0), 0u) << set[0];
    EXPECT_NE(committedOn((*arrow)[1]), "none");
    EXPECT_NE(committedOn((*edge)[1]), "none");
}

} // namespace

// The whole program on every desktop it meets, at the scales each offers: one behaviour, one
// test, run through the driver of each window system. A check takes the first frame shown at
// the awaited size after the awaited input as its verdict, and names the pixel that differs.
#include <gtest/gtest.h>

#include "support/Captions.h"
#include "support/CirclePoints.h"
#include "support/Scene.h"
#include "support/WindowUnderTest.h"

#include "graphics/Geometry.h"
#include "graphics/Png.h"
#include "toolkit/TColor.h"
#include "toolkit/TextEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace testsupport;
using graphics::DeviceScale;
using graphics::SizeI;
using graphics::Surface;

// Only for a program that shows nothing at all: generous, for the sanitizer build on a machine
// with every core busy.
constexpr Millis kBound(30000);

class DesktopTest : public testing::TestWithParam<DesktopCase> {
protected:
    void SetUp() override {
        if (const auto why = desktopUnavailable(GetParam())) GTEST_SKIP() << *why;
        window_ = windowUnderTest(GetParam());
        window_->start({REGION_DEMO_PROGRAM});
        exact_ = !window_->cannot(Ability::Caption);
    }
    void TearDown() override {
        if (!window_) return;
        if (HasFailure()) keepTrace();
        window_.reset();
    }

    // The program's standard error (its protocol log, on Wayland) goes to a file of its own,
    // named in the test's output, so that the assertions stay readable above it.
    void keepTrace() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) c = c == '/' ? '-' : c;
        const std::filesystem::path dir = std::filesystem::path(REGION_DEMO_TRACE_DIR);
        std::filesystem::create_directories(dir);
        const auto path = dir / (name + ".log");
        std::ofstream(path) << window_->program().errors();
        std::printf("the program's standard error (protocol log): %s\n", path.c_str());
        if (judged_) {
            const auto picture = dir / (name + ".png");
            if (graphics::writePng(*judged_, picture)) std::printf("the last frame judged: %s\n", picture.c_str());
        }
    }

    // Whether the desktop cannot do `a`: then the test is skipped with its reason.
    bool cannot(Ability a) {
        const auto why = window_->cannot(a);
        if (why) skip(*why);
        return why.has_value();
    }
    void skip(const std::string& why) { GTEST_SKIP() << why; }

    [[nodiscard]] int per120() const { return window_->per120(); }
    [[nodiscard]] double scale() const { return window_->scale(); }
    [[nodiscard]] SizeI device() const { return DeviceScale{per120()}.toDevice(logical_); }
    [[nodiscard]] int top() const { return logical_.height - kPaintBoxHeight; }

    // The first frame at the awaited size that `fresh` takes (any, without it), and with `input`
    // (a mark of the program's standard error taken before it) only once the window shows a
    // frame the program drew after hearing of that input; a failure once the bound has passed
    // with none.
    std::optional<Surface> awaitFrame(const char* after, const std::function<bool(const Surface&)>& fresh = {},
                                      std::optional<std::size_t> input = std::nullopt) {
        std::optional<Surface> f;
        // Asked before the picture is taken, so that the picture is of that frame or a later one.
        const auto drawn = [&] { return !input || window_->showsFrameSince(*input); };
        if (waitUntil([&] { return drawn() && (f = window_->frame(device())) && (!fresh || fresh(*f)); }, kBound)) {
            judged_ = f;
            return f;
        }
        ADD_FAILURE() << "no frame of " << device().width << "x" << device().height << " device pixels came " << after
                      << " within " << kBound.count() / 1000 << " s";
        return std::nullopt;
    }

    // Every device pixel below the strip as the circles' rule at device pixel centres says.
    testing::AssertionResult sceneExact(const Surface& f) const {
        if (const auto wrong = deviceSceneMismatch(f, top(), per120())) return testing::AssertionFailure() << *wrong;
        return testing::AssertionSuccess();
    }

    // Starts the window and takes its first frame: the scene exact and the first caption, the
    // strip around it the paint's white (the label has no background of its own, and the form's
    // colour shows behind it only once a caption change has redrawn it).
    void opened() {
        shown_ = std::nullopt;
        const auto f = awaitFrame("after the program started");
        ASSERT_TRUE(f) << window_->program().errors();
        if (!window_->cannot(Ability::ExactPicture)) {
            ASSERT_TRUE(sceneExact(*f));
        }
        if (exact_) {
            const auto wrong = captionMismatch(*f, kFirstCaption, per120(), kWhite);
            ASSERT_FALSE(wrong) << *wrong;
        }
        last_ = stripOf(*f, per120());
        shown_ = std::u16string(kFirstCaption);
    }

    // The pointer to the logical client point (x, y); the first frame whose strip differs from
    // the last one's, of those the program drew after it heard of the move, must show `caption`
    // (a compositor may change the strip before, drawing the pointer where it was). A point
    // whose caption is already shown is reached through one of another caption first, so that
    // its own frame comes.
    testing::AssertionResult probe(double x, double y, std::u16string_view caption) {
        if (shown_ && *shown_ == caption) {
            for (const CirclePoint& k : kCirclePoints) {
                if (k.report == caption) continue;
                if (auto r = probe(k.x, k.y + top(), k.report); !r) return r << " (passing through)";
                break;
            }
        }
        const std::size_t input = window_->program().errors().size();
        window_->move(x, y);
        const Surface before = last_;
        const auto f = awaitFrame(
            "after the move", [&](const Surface& next) { return !samePixels(stripOf(next, per120()), before); }, input);
        if (!f) return testing::AssertionFailure() << "the label never changed";
        last_ = stripOf(*f, per120());
        shown_.reset();
        if (const auto wrong = judgeCaption(*f, caption))
            return testing::AssertionFailure() << "for \"" << utf8(caption) << "\": " << *wrong;
        shown_ = std::u16string(caption);
        return testing::AssertionSuccess();
    }

    // Where the caption cannot be read as the font draws it, each caption's ink (the strip's
    // dark pixels) is learnt the first time it is awaited, and must then be the same whenever
    // it comes again and differ from every other's. A few pixels of a glyph's edge may fall
    // either way as what lies beneath it changes (white, or the face where a longer caption
    // was erased); two captions differ by whole glyphs.
    static bool sameInk(const Surface& a, const Surface& b) {
        if (a.size() != b.size()) return false;
        const auto dark = [](graphics::ARGB p) { return std::max({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu}) <= 0x50u; };
        int differ = 0;
        for (std::size_t i = 0; i < a.pixels().size(); ++i) differ += dark(a.pixels()[i]) != dark(b.pixels()[i]) ? 1 : 0;
        return differ <= 4;
    }
    std::optional<std::string> judgeCaption(const Surface& f, std::u16string_view caption) {
        if (exact_) return captionMismatch(f, caption, per120());
        const Surface strip = stripOf(f, per120());
        const auto known = learnt_.find(std::u16string(caption));
        if (known != learnt_.end() && sameInk(known->second, strip)) return std::nullopt;
        for (const auto& [other, seen] : learnt_) {
            if (sameInk(seen, strip)) return "the strip shows the ink of \"" + utf8(other) + "\"";
        }
        if (known != learnt_.end()) return std::string("the strip shows the ink of no caption seen before");
        learnt_.emplace(caption, strip);
        return std::nullopt;
    }
    // Every caption's strip, from points well inside each region and outside both.
    void learnCaptions() {
        if (exact_) return;
        for (const CirclePoint& k : kCirclePoints) ASSERT_TRUE(probe(k.x + 0.5, k.y + top() + 0.5, k.report));
    }

    std::unique_ptr<WindowUnderTest> window_;
    bool exact_ = true;
    std::map<std::u16string, Surface> learnt_;
    SizeI logical_ = kDesignClientSize;
    Surface last_;                          // the strip of the last frame judged
    std::optional<std::u16string> shown_;   // its caption, once judged right
    std::optional<Surface> judged_;          // the last frame taken as a verdict

    static bool samePixels(const Surface& a, const Surface& b) {
        return a.size() == b.size() && std::equal(a.pixels().begin(), a.pixels().end(), b.pixels().begin());
    }
};

TEST_P(DesktopTest, TheSceneIsExact) {
    if (cannot(Ability::ExactPicture)) return;
    opened();
}

TEST_P(DesktopTest, TheLabelTellsWhichCirclesHoldThePointer) {
    opened();
    if (HasFatalFailure()) return;
    for (const CirclePoint& k : kCirclePoints) {
        SCOPED_TRACE(::testing::Message() << "paint area point " << k.x << "," << k.y);
        EXPECT_TRUE(probe(k.x + 0.5, k.y + top() + 0.5, k.report));
    }
    // Over the strip and the label, which are not the paint area: the caption stays, as the
    // next frame shows (any change of theirs would come before it).
    ASSERT_TRUE(probe(60.5, 95.5 + top(), u" Region1"));
    window_->move(150.5, 15.5);
    window_->move(20.5, 15.5);
    EXPECT_TRUE(probe(220.5, 95.5 + top(), u" Region2"));
}

// Moves onto the first and last coloured device pixels of rows across both discs, and the white
// ones beside them: each gives the caption that pixel's colour says.
TEST_P(DesktopTest, EveryDevicePixelOnTheRimTellsTheTruth) {
    opened();
    if (HasFatalFailure()) return;
    learnCaptions();
    if (HasFatalFailure()) return;
    // The device pixels the program draws and hit-tests, at its own scale.
    const DeviceScale drawn{window_->drawnPer120()};
    const double s = drawn.factor();
    const bool whole = window_->pointerInWholePixels();
    int unreachable = 0;
    for (const int paintRow : {95, 45, 160}) {
        const int row = static_cast<int>(std::floor((paintRow + top()) * s));
        const auto rim = rimPixels(row, drawn.toDevice(logical_).width, top(), s);
        ASSERT_TRUE(rim) << "row " << row;
        // A whole logical point lands on the device pixel it falls in; one that none falls in
        // cannot be reached there.
        const double y = whole ? std::ceil(row / s) : (row + 0.5) / s;
        for (const int x : *rim) {
            SCOPED_TRACE(::testing::Message() << "device pixel " << x << "," << row << " at scale " << s);
            const double at = whole ? std::ceil(x / s) : (x + 0.5) / s;
            if (whole && (static_cast<int>(std::floor(at * s)) != x || static_cast<int>(std::floor(y * s)) != row)) {
                ++unreachable;
                continue;
            }
            EXPECT_TRUE(probe(at, y, reportOf(circlesAt(x, row, top(), s))));
        }
    }
    if (unreachable > 0) std::printf("%d of the rim's device pixels lie between whole logical points\n", unreachable);
}

TEST_P(DesktopTest, ResizingKeepsTheCirclesAtTheBottomWithTheirHitAreas) {
    if (cannot(Ability::Resize)) return;
    opened();
    if (HasFatalFailure()) return;
    struct Case {
        const char* what;
        SizeI size;
    };
    const Case cases[] = {{"taller", {284, 300}}, {"shorter", {284, 180}}, {"wider", {420, 237}}, {"lower than the paint area", {284, 150}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        window_->park();
        window_->resize(k.size.width, k.size.height);
        logical_ = k.size;
        const auto f = awaitFrame("after the resize");
        ASSERT_TRUE(f);
        if (!window_->cannot(Ability::ExactPicture)) {
            EXPECT_TRUE(sceneExact(*f));
        }
        last_ = stripOf(*f, per120());
        shown_.reset();
        if (!exact_) continue;   // the strips learnt were of the old width
        for (const CirclePoint& p : kCirclePoints) {
            if (p.y + top() < kStripHeight) continue;   // the strip covers it
            SCOPED_TRACE(::testing::Message() << "paint area point " << p.x << "," << p.y);
            EXPECT_TRUE(probe(p.x + 0.5, p.y + top() + 0.5, p.report));
        }
    }
}

TEST_P(DesktopTest, ClosingEndsWithCodeZero) {
    if (cannot(Ability::Close)) return;
    opened();
    if (HasFatalFailure()) return;
    window_->close();
    EXPECT_EQ(window_->program().waitExit(kBound), 0) << window_->program().errors();
}

// Where the compositor said it decorates, it does; elsewhere the window draws a frame of its
// own above the client area.
TEST_P(DesktopTest, TheWindowIsDecorated) {
    if (cannot(Ability::Decorations)) return;
    opened();
    if (HasFatalFailure()) return;
    const Decorations d = window_->decorations();
    if (window_->decoratesWindows()) {
        EXPECT_TRUE(d.serverSide) << d.evidence;
    } else {
        EXPECT_TRUE(d.serverSide || d.clientFrame) << d.evidence;
    }
}

// The libraries of the window system in use are mapped, and none of the other's: each is
// loaded only once its window system is chosen.
TEST_P(DesktopTest, MapsTheLibrariesOfItsWindowSystemAlone) {
    opened();
    if (HasFatalFailure()) return;
    using Names = std::vector<std::string>;
    const bool x11 = GetParam().kind == DesktopKind::X11 || GetParam().kind == DesktopKind::Openbox;
    const Names own = x11 ? Names{"libX11.so", "libxcb.so", "libXext.so", "libXrandr.so"} : Names{"libwayland-client.so"};
    const Names other = x11 ? Names{"libwayland-client.so", "libwayland-cursor.so", "libxkbcommon.so"}
                            : Names{"libX11.so", "libxcb.so", "libXext.so", "libXrandr.so"};
    std::ifstream maps("/proc/" + std::to_string(window_->program().pid()) + "/maps");
    std::string files, line;
    while (std::getline(maps, line)) {
        if (const auto slash = line.rfind('/'); slash != std::string::npos) files += line.substr(slash) + '\n';
    }
    const auto mapped = [&](const std::string& library) { return files.find('/' + library) != std::string::npos; };
    for (const std::string& library : own) EXPECT_TRUE(mapped(library)) << library << " is not mapped";
    for (const std::string& library : other) EXPECT_FALSE(mapped(library)) << library << " is mapped";
}

std::vector<DesktopCase> desktops() {
    using K = DesktopKind;
    return {{K::X11, 120},     {K::X11, 240},  {K::Openbox, 120}, {K::Openbox, 240}, {K::Weston, 120},
            {K::Weston, 240},  {K::TestCompositor, 120}, {K::TestCompositor, 240}, {K::TestCompositor, 180},
            {K::Sway, 120},    {K::Sway, 240}, {K::Sway, 180},    {K::KWin, 120},    {K::KWin, 240},
            {K::KWin, 180},    {K::Mutter, 120}, {K::Mutter, 240}, {K::Mutter, 180}};
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopTest, testing::ValuesIn(desktops()),
                         [](const testing::TestParamInfo<DesktopCase>& row) { return nameOf(row.param); });

// The captions' oracle tells a strip apart from the caption where it has no ink, and at scale 2
// where its glyphs are the font's at scale 1: a program showing either would pass every label
// row otherwise. Asked for a white strip, it refuses the caption on the form's colour.
TEST(CaptionOracle, AStripWithoutInkOrWithTheGlyphsOfAnotherScaleIsNotTheCaption) {
    for (const graphics::ARGB under : {kWhite, ColorToARGB(clBtnFace)}) {
        Surface frame(kDesignClientSize.width, kDesignClientSize.height, under);
        const auto& face = toolkit::TextEngine::instance().face({kLabelFontFamily, kLabelFontHeight, toolkit::FontCharset::Ansi});
        face.draw(frame, frame.bounds(), kLabelAt, kFirstCaption, 0xFF000000);
        EXPECT_FALSE(captionMismatch(frame, kFirstCaption, 120));
        EXPECT_EQ(captionMismatch(frame, kFirstCaption, 120, kWhite).has_value(), under != kWhite) << hex(under);
    }
    for (const int per120 : {120, 240}) {
        SCOPED_TRACE(::testing::Message() << "scale " << per120 / 120.0);
        const SizeI size = DeviceScale{per120}.toDevice(kDesignClientSize);
        EXPECT_TRUE(captionMismatch(Surface(size.width, size.height, kWhite), kFirstCaption, per120));
    }
    const SizeI twice = DeviceScale{240}.toDevice(kDesignClientSize);
    Surface frame(twice.width, twice.height, kWhite);
    const auto& face = toolkit::TextEngine::instance().face({kLabelFontFamily, kLabelFontHeight, toolkit::FontCharset::Ansi});
    face.draw(frame, frame.bounds(), {2 * kLabelAt.x, 2 * kLabelAt.y}, kFirstCaption, 0xFF000000);
    EXPECT_TRUE(captionMismatch(frame, kFirstCaption, 240));
}

} // namespace

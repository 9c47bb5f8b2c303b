// The Wayland backend's reader of cursor themes: the Xcursor file format, read as outside
// input, and the theme lookup over the search path and index.theme's Inherits.
#include "CursorFiles.h"

#include "backends/wayland/CursorImage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using backends::wayland::CursorImage;
using backends::wayland::readCursorFile;
using waylandtest::cursorFile;
using waylandtest::CursorFileImage;
using waylandtest::ScratchDir;
using waylandtest::writeFile;

void setCard32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Sizes 24, 32 and 48, each its own colour, in that order; and a second 32 (an animation's
// second frame).
const std::vector<CursorFileImage> kSizes = {
    {24, 24, 24, 3, 4, 0xff000024}, {32, 32, 32, 5, 6, 0xff000032}, {48, 48, 48, 7, 8, 0xff000048}, {32, 32, 32, 1, 1, 0xff0000ff}};

TEST(CursorFile, TheImageOfTheNominalSizeNearestTheOneAskedForIsRead) {
    const std::vector<std::uint8_t> file = cursorFile(kSizes);
    struct Case {
        int size;
        std::uint32_t colour;
    };
    // 28 lies as near 24 as 32: the first in the table wins, as libXcursor has it.
    const Case cases[] = {{24, 0xff000024}, {1, 0xff000024}, {28, 0xff000024}, {29, 0xff000032},
                          {32, 0xff000032}, {41, 0xff000048}, {2048, 0xff000048}, {0, 0xff000024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto image = readCursorFile(file, c.size);
        ASSERT_TRUE(image);
        const int side = static_cast<int>(c.colour & 0xff) == 0x24 ? 24 : (c.colour & 0xff) == 0x32 ? 32 : 48;
        EXPECT_EQ(image->width, side);
        EXPECT_EQ(image->height, side);
        ASSERT_EQ(image->pixels.size(), static_cast<std::size_t>(side * side));
        EXPECT_EQ(image->pixels.front(), c.colour);
        EXPECT_EQ(image->pixels.back(), c.colour);
    }
    const auto first = readCursorFile(file, 32);
    EXPECT_EQ(first->hotX, 5);
    EXPECT_EQ(first->hotY, 6);
}

// Every count, offset and size comes from the file: each one wrong is refused, and nothing is
// read outside the file (the sanitizer build would say so).
TEST(CursorFile, ABrokenOrHostileFileGivesNoImage) {
    const std::vector<std::uint8_t> good = cursorFile({{24, 24, 24, 3, 4, 0xff102030}});
    ASSERT_TRUE(readCursorFile(good, 24));
    constexpr std::size_t kToc = 16, kChunk = 16 + 12;
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
    };
    const Case cases[] = {
        {"empty", [](auto& f) { f.clear(); }},
        {"cut in the header", [](auto& f) { f.resize(10); }},
        {"cut in the table", [](auto& f) { f.resize(kToc + 6); }},
        {"cut in the image's header", [](auto& f) { f.resize(kChunk + 20); }},
        {"cut one byte short of the pixels", [](auto& f) { f.pop_back(); }},
        {"wrong magic", [](auto& f) { f[0] = 'x'; }},
        {"a header shorter than a header", [](auto& f) { setCard32(f, 4, 8); }},
        {"a header past the end", [](auto& f) { setCard32(f, 4, 0xfffffff0); }},
        {"no entries", [](auto& f) { setCard32(f, 12, 0); }},
        {"more entries than the format allows", [](auto& f) { setCard32(f, 12, 0x10001); }},
        {"more entries than the file holds", [](auto& f) { setCard32(f, 12, 0xffff); }},
        {"no image in the table", [](auto& f) { setCard32(f, kToc, 0xfffe0001); }},
        {"an image past the end", [](auto& f) { setCard32(f, kToc + 8, 0xfffffff0); }},
        {"an image just past the end", [](auto& f) { setCard32(f, kToc + 8, static_cast<std::uint32_t>(f.size())); }},
        {"a chunk of another type", [](auto& f) { setCard32(f, kChunk + 4, 0xfffe0001); }},
        {"a chunk of another size than its entry", [](auto& f) { setCard32(f, kChunk + 8, 32); }},
        {"a chunk header shorter than an image's", [](auto& f) { setCard32(f, kChunk, 16); }},
        {"a chunk header past the end", [](auto& f) { setCard32(f, kChunk, 0x7fffffff); }},
        {"no width", [](auto& f) { setCard32(f, kChunk + 16, 0); }},
        {"no height", [](auto& f) { setCard32(f, kChunk + 20, 0); }},
        {"wider than the format allows", [](auto& f) { setCard32(f, kChunk + 16, 0x8000); }},
        {"a side of 2^32 - 1", [](auto& f) { setCard32(f, kChunk + 20, 0xffffffff); }},
        {"more pixels than the file holds", [](auto& f) { setCard32(f, kChunk + 16, 0x7fff); setCard32(f, kChunk + 20, 0x7fff); }},
        {"more pixels than an image may have", [](auto& f) { setCard32(f, kChunk + 16, 4096); setCard32(f, kChunk + 20, 4096); f.resize(f.size() + 4096u * 4096u * 4u); }},
        {"a hotspot beyond the image", [](auto& f) { setCard32(f, kChunk + 24, 25); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> file = good;
        c.change(file);
        EXPECT_FALSE(readCursorFile(file, 24));
    }
    // A hotspot on the far edge, as some themes have, is held to the image.
    std::vector<std::uint8_t> edge = good;
    setCard32(edge, kChunk + 24, 24);
    const auto held = readCursorFile(edge, 24);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->hotX, 23);
}

// Only the header, the table and the one image are read, however large the file says it is.
TEST(CursorFile, ReadsNoMoreThanTheTableAndTheOneImage) {
    const std::vector<std::uint8_t> file = cursorFile(kSizes);
    std::uint64_t read = 0;
    const auto image = readCursorFile(file.size(), [&](std::uint64_t offset, void* to, std::size_t n) {
        read += n;
        std::memcpy(to, file.data() + offset, n);
        return true;
    }, 24);
    ASSERT_TRUE(image);
    EXPECT_EQ(read, 16u + 4 * 12 + 36 + 24 * 24 * 4);
    EXPECT_FALSE(readCursorFile(backends::wayland::kMaxCursorFileBytes + 1, [](std::uint64_t, void*, std::size_t) {
        ADD_FAILURE() << "a file over the cap was read";
        return false;
    }, 24));
}

TEST(CursorTheme, TheSearchPathIsXcursorPathElseTheUsualDirectories) {
    using backends::wayland::cursorSearchPath;
    using V = std::vector<std::string>;
    EXPECT_EQ(cursorSearchPath("~/mine::/opt/icons:~:/opt/icons", "/home/u", nullptr), (V{"/home/u/mine", "/opt/icons", "/home/u"}));
    EXPECT_EQ(cursorSearchPath("~/mine:/opt/icons", nullptr, nullptr), (V{"/opt/icons"}));
    EXPECT_EQ(cursorSearchPath(nullptr, "/home/u", nullptr),
              (V{"/home/u/.local/share/icons", "/home/u/.icons", "/usr/share/icons", "/usr/share/pixmaps"}));
    EXPECT_EQ(cursorSearchPath("", "/home/u", "/data"), (V{"/data/icons", "/home/u/.icons", "/usr/share/icons", "/usr/share/pixmaps"}));
    EXPECT_EQ(cursorSearchPath(nullptr, "", "relative"), (V{"/usr/share/icons", "/usr/share/pixmaps"}));
}

TEST(CursorTheme, InheritsNamesThemesThatStayAmongTheThemes) {
    using backends::wayland::inheritedThemes;
    using V = std::vector<std::string>;
    EXPECT_EQ(inheritedThemes("[Icon Theme]\nName=X\nInherits = A, B;C:D\r\n"), (V{"A", "B", "C", "D"}));
    EXPECT_EQ(inheritedThemes("Inherits=../../etc,/abs,ok,..,.,,ok\nInherits=later"), (V{"ok"}));
    EXPECT_EQ(inheritedThemes("InheritsNot=A\nComment=Inherits=B"), V{});
    EXPECT_EQ(inheritedThemes(std::string_view("Inherits=a\0b,c", 14)), (V{"c"}));
}

// A theme directory tree under a scratch directory: <root>/<dir>/<theme>/cursors/<name>.
class Themes : public testing::Test {
protected:
    void cursor(const std::string& dir, const std::string& theme, const std::string& name, std::uint32_t colour) {
        writeFile(scratch.path() / dir / theme / "cursors" / name, cursorFile({{24, 24, 24, 0, 0, colour}}));
    }
    void index(const std::string& dir, const std::string& theme, const std::string& inherits) {
        writeFile(scratch.path() / dir / theme / "index.theme", "[Icon Theme]\nInherits=" + inherits + "\n");
    }
    // The colour of what the lookup finds, 0 for nothing.
    std::uint32_t found(const char* theme, std::vector<std::string_view> names) {
        const std::vector<std::string> path{(scratch.path() / "a").string(), (scratch.path() / "b").string()};
        const auto image = backends::wayland::loadCursor(path, theme, names, 24);
        return image ? image->pixels.front() : 0;
    }
    ScratchDir scratch;
};

TEST_F(Themes, TheThemeItsInheritedOnesAndDefaultAreLookedInInTurn) {
    cursor("b", "base", "right_side", 0xff000001);
    cursor("a", "default", "right_side", 0xff000002);
    cursor("b", "default", "left_ptr", 0xff000003);
    index("a", "mine", "missing, base");
    index("b", "mine", "default");   // the first index.theme with Inherits counts
    EXPECT_EQ(found("mine", {"right_side"}), 0xff000001u);
    EXPECT_EQ(found("mine", {"left_ptr"}), 0xff000003u) << "the default theme after the inherited ones";
    EXPECT_EQ(found(nullptr, {"right_side"}), 0xff000002u);
    EXPECT_EQ(found("", {"left_ptr"}), 0xff000003u);
    EXPECT_EQ(found("mine", {"top_side"}), 0u);
    // The theme's own image under any of the names before an inherited one under the first.
    cursor("b", "mine", "e-resize", 0xff000004);
    EXPECT_EQ(found("mine", {"right_side", "e-resize"}), 0xff000004u);
    // A name that would leave the theme's directory is no name: such a theme is none, and the
    // default one answers.
    EXPECT_EQ(found("mine", {"../../base/cursors/right_side"}), 0u);
    EXPECT_EQ(found("../b/base", {"right_side"}), 0xff000002u);
}

TEST_F(Themes, InheritanceLoopsAndChainsBeyondTheBoundEnd) {
    index("a", "loop", "other");
    index("a", "other", "loop, other");
    cursor("a", "default", "left_ptr", 0xff000005);
    EXPECT_EQ(found("loop", {"left_ptr"}), 0xff000005u);
    EXPECT_EQ(found("loop", {"nothing"}), 0u);
    // A chain of 20 themes, the cursor in the last: beyond the bound it is not looked for.
    for (int i = 0; i < 20; ++i) index("a", "t" + std::to_string(i), "t" + std::to_string(i + 1));
    cursor("a", "t20", "deep", 0xff000006);
    cursor("a", "t10", "near", 0xff000007);
    EXPECT_EQ(found("t0", {"near"}), 0xff000007u);
    EXPECT_EQ(found("t0", {"deep"}), 0u);
}

// What is no cursor file is passed over, and the search goes on: a broken file, a directory, a
// FIFO (whose open would wait for a writer for ever), a file over the cap.
TEST_F(Themes, WhatIsNoCursorFileIsPassedOver) {
    index("a", "mine", "base");
    cursor("a", "base", "left_ptr", 0xff000008);
    writeFile(scratch.path() / "a" / "mine" / "cursors" / "left_ptr", std::string("Xcur broken"));
    EXPECT_EQ(found("mine", {"left_ptr"}), 0xff000008u);
    std::filesystem::create_directories(scratch.path() / "b" / "mine" / "cursors" / "dir");
    ASSERT_EQ(::mkfifo((scratch.path() / "b" / "mine" / "cursors" / "fifo").c_str(), 0600), 0);
    cursor("a", "base", "fifo", 0xff000009);
    cursor("a", "base", "dir", 0xff00000a);
    EXPECT_EQ(found("mine", {"fifo"}), 0xff000009u);
    EXPECT_EQ(found("mine", {"dir"}), 0xff00000au);
    const auto big = scratch.path() / "a" / "mine" / "cursors" / "big";
    cursor("a", "mine", "big", 0xff00000b);
    std::filesystem::resize_file(big, backends::wayland::kMaxCursorFileBytes + 1);
    cursor("a", "base", "big", 0xff00000c);
    EXPECT_EQ(found("mine", {"big"}), 0xff00000cu);
}

} // namespace

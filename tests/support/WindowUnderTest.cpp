#include "support/WindowUnderTest.h"

#include "support/Scene.h"
#include "toolkit/TColor.h"

#include "TestCompositor.h"
#include "X11Window.h"
#include "XTestSupport.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

using Environment = std::map<std::string, std::optional<std::string>>;

// The form's colour, which the strip shows around the label.
constexpr graphics::ARGB kFace = ColorToARGB(clBtnFace);

// What every Wayland client of a test gets beside its desktop's environment: its protocol log.
Environment withProtocolLog(Environment env) {
    env.try_emplace("WAYLAND_DEBUG", "client");
    return env;
}

// The decoration mode the compositor last configured, from the protocol log: "server" for
// zxdg_toplevel_decoration_v1 mode 2, "client" for 1, "" when it never said.
std::string decorationMode(const std::string& log) {
    static const std::regex configure(R"(zxdg_toplevel_decoration_v1@\d+\.configure\((\d)\))");
    std::string mode;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), configure); it != std::sregex_iterator(); ++it)
        mode = (*it)[1] == "2" ? "server" : "client";
    return mode;
}

// A cursor theme under `dir` whose arrow is one clear pixel; the directory for XCURSOR_PATH. A
// compositor that draws the pointer into its picture (weston, mutter) then draws nothing over the
// client area: a picture from before the pointer left the strip showed it there, and the strip
// passed for changed.
std::string clearCursorTheme(const std::string& dir) {
    const std::string themes = dir + "/cursor-themes";
    std::filesystem::create_directories(themes + "/clear/cursors");
    // The file's header (magic, its size, version 1.0, one entry), the entry (an image of
    // nominal size 24 at byte 28), the image's header (its size, type, nominal size, version,
    // 1 x 1, hotspot 0,0, no delay) and its pixel.
    constexpr std::uint32_t kWords[] = {0x72756358u, 16, 0x10000u, 1, 0xfffd0002u, 24, 28, 36, 0xfffd0002u,
                                        24, 1, 1, 1, 0, 0, 0, 0};
    std::string bytes;
    for (const std::uint32_t w : kWords)
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((w >> shift) & 0xFFu));
    for (const char* name : {"left_ptr", "default", "top_left_arrow", "left_arrow"}) {
        std::ofstream(themes + "/clear/cursors/" + name, std::ios::binary) << bytes;
    }
    return themes;
}

// Whether the program has committed a buffer after acknowledging a configure since its protocol
// log was `from` long: until then a compositor shows its last buffer, at the old size or scaled
// to the new.
bool committedSince(const std::string& log, std::size_t from) {
    static const std::regex committed(
        R"(xdg_surface@\d+\.ack_configure\(\d+\)[^]*-> wl_surface@\d+\.attach\(wl_buffer@\d+[^]*-> wl_surface@\d+\.commit\(\))");
    return log.size() > from && std::regex_search(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(), committed);
}

// Whether a protocol log (WAYLAND_DEBUG=client) shows, from `from` on, a pointer event heard,
// a frame committed after it, and that frame's callback answered: the compositor has shown it.
bool frameShownAfterInput(const std::string& log, std::size_t from) {
    static const std::regex heard(R"(wl_pointer@\d+\.(?:enter|motion)\()");
    static const std::regex request(R"(-> wl_surface@\d+\.frame\(new id wl_callback@(\d+)\))");
    std::smatch m;
    if (log.size() <= from || !std::regex_search(log.cbegin() + static_cast<std::ptrdiff_t>(from), log.cend(), m, heard))
        return false;
    const auto after = m[0].second;
    if (!std::regex_search(after, log.cend(), m, request)) return false;
    return log.find("wl_callback@" + m[1].str() + ".done(", static_cast<std::size_t>(m[0].second - log.cbegin())) != std::string::npos;
}

graphics::Surface cut(const std::vector<std::uint32_t>& pixels, int width, graphics::RectI r) {
    graphics::Surface s(r.width, r.height);
    for (int y = 0; y < r.height; ++y) {
        const std::uint32_t* from = pixels.data() + static_cast<std::size_t>(r.y + y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(r.x);
        std::copy(from, from + r.width, s.row(y));
    }
    return s;
}

// A binary PPM (P6, 8 bits) as 0xFFRRGGBB pixels.
bool readPpm(const std::string& path, std::vector<std::uint32_t>& pixels, int& width, int& height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int depth = 0;
    if (!(in >> magic >> width >> height >> depth) || magic != "P6" || depth != 255 || width <= 0 || height <= 0) return false;
    in.get();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return false;
    pixels.resize(bytes.size() / 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | std::uint32_t{bytes[3 * i]} << 16 | std::uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
    return true;
}

std::string logicalSize(int per120, int logicalWidth = 640, int logicalHeight = 480) {
    const double s = per120 / 120.0;
    char text[64];
    std::snprintf(text, sizeof text, "%dx%d@%g", logicalWidth, logicalHeight, s);
    return text;
}

// An X screen that holds an output of 640 x 480 logical pixels at the scale whole: a window
// must lie on the screen for its pixels to be read.
std::string screenFor(int per120) {
    const int w = 640 * per120 / 120 + 64, h = 480 * per120 / 120 + 64;
    return "--screen=" + std::to_string(std::max(w, 1024)) + "x" + std::to_string(std::max(h, 768)) + "x24";
}

// A compositor whose output is a window on the test's X server (weston, KWin, mutter): its
// picture read back from there, the pointer moved over it by XTest.
class NestedWindow final : public WindowUnderTest {
public:
    NestedWindow(DesktopKind kind, int per120, std::vector<std::string> options)
        : WindowUnderTest(per120, std::move(options)), kind_(kind),
          cursorThemes_(clearCursorTheme(desktop_->value("XDG_RUNTIME_DIR"))) {}

    std::optional<std::string> cannot(Ability a) const override {
        if (kind_ == DesktopKind::Weston && a == Ability::Resize)
            return "weston resizes a window only by a drag of its edges, which the window's own tests do";
        if (kind_ == DesktopKind::Weston && a == Ability::Close)
            return "weston closes a window only by its title bar's button, which the window's own tests press";
        if (kind_ == DesktopKind::Mutter && a == Ability::Resize)
            return "mutter offers a test no way to resize a window";
        return std::nullopt;
    }
    bool decoratesWindows() const override { return kind_ == DesktopKind::KWin; }
    // Nested in X, KWin hands its clients the X pointer's place in whole logical pixels.
    bool pointerInWholePixels() const override { return kind_ == DesktopKind::KWin; }

    std::optional<graphics::Surface> frame(graphics::SizeI size) override {
        // The old buffer, shown until the program's frame for a new size comes, has the same
        // white bottom rows.
        if (resizedAt_) {
            if (!committedSince(program_->errors(), *resizedAt_)) return std::nullopt;
            if (!picturesSinceCommit_++) return std::nullopt;
        }
        // The compositor writes a repaint into its window a rectangle at a time: a picture
        // is whole once the next one is the same.
        const auto pixels = client_->capture(output_, 0, 0, width_, height_);
        if (pixels.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) ||
            pixels != client_->capture(output_, 0, 0, width_, height_)) {
            return std::nullopt;
        }
        const auto found = locateClient(pixels, width_, height_, size, 0);
        if (!found) return std::nullopt;
        // Shrunk, KWin first shows the window with its bottom edge where it was, and so takes
        // the pointer there, then moves it to where the resize keeps it: a frame shown on the
        // way tells the program's pixels but not where a move reaches them.
        if (resizedAt_ && (found->x != at_.x || found->y != at_.y)) return std::nullopt;
        at_ = *found;
        resizedAt_.reset();
        return cut(pixels, width_, *found);
    }
    bool showsFrameSince(std::size_t mark) override { return frameShownAfterInput(program_->errors(), mark); }
    void move(double x, double y) override {
        if (kind_ == DesktopKind::Mutter) {
            // Nested in X, mutter sends no motion within a surface after the first: every move
            // leaves the window first, so that the program hears of the point by an enter.
            client_->movePointer(output_, width_ - 1, height_ - 1);
        }
        client_->movePointer(output_, at_.x + static_cast<int>(std::floor(x * scale())),
                             at_.y + static_cast<int>(std::floor(y * scale())));
    }
    void button(bool press) override { client_->button(1, press); }
    void park() override { client_->movePointer(output_, width_ - 1, height_ - 1); }
    void resize(int width, int height) override {
        resizedAt_ = program_->errors().size();
        picturesSinceCommit_ = 0;
        command("resize " + std::to_string(program_->pid()) + " " + std::to_string(width) + " " + std::to_string(height));
    }
    void close() override {
        if (kind_ == DesktopKind::Mutter) {
            client_->key("F4", "Alt_L");   // its key for closing the focused window
            return;
        }
        command("close " + std::to_string(program_->pid()));
    }
    Decorations decorations() override {
        Decorations d;
        d.serverSide = decorationMode(program_->errors()) == "server";
        // The rows just above the client area, against the desktop's background far from it.
        const int rows = std::min(at_.y, 8);
        const auto pixels = client_->capture(output_, 0, 0, width_, height_);
        if (pixels.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) return d;
        const std::uint32_t background = pixels[static_cast<std::size_t>(width_ - 1)];
        int framed = 0;
        for (int y = at_.y - rows; y < at_.y; ++y)
            for (int x = at_.x; x < at_.right(); ++x)
                framed += pixels[static_cast<std::size_t>(y * width_ + x)] != background ? 1 : 0;
        d.clientFrame = !d.serverSide && rows > 0 && framed > at_.width * rows / 2;
        d.evidence = "decoration mode \"" + decorationMode(program_->errors()) + "\", " + std::to_string(framed) + " of " +
                     std::to_string(at_.width * rows) + " pixels above the client area not the background";
        return d;
    }

private:
    Environment programEnvironment() const override {
        Environment env = withProtocolLog(desktop_->waylandClientEnvironment());
        env["XCURSOR_PATH"] = cursorThemes_;
        env["XCURSOR_THEME"] = "clear";
        return env;
    }
    void prepare() override {
        client_ = std::make_unique<x11test::Client>(desktop_->value("DISPLAY"));
        for (const std::string& note : desktop_->notes()) {
            unsigned long id = 0;
            if (std::sscanf(note.c_str(), "weston-output %lu %dx%d", &id, &width_, &height_) == 3 ||
                std::sscanf(note.c_str(), "output-window %lu %dx%d", &id, &width_, &height_) == 3) {
                output_ = static_cast<Window>(id);
                break;
            }
        }
        if (output_ == None) throw std::runtime_error("the test desktop named no output window");
        park();
    }
    void command(const std::string& line) {
        if (const std::string error = desktop_->command(line); !error.empty()) throw std::runtime_error(error);
    }

    DesktopKind kind_;
    std::string cursorThemes_;
    std::unique_ptr<x11test::Client> client_;
    Window output_ = None;
    int width_ = 0, height_ = 0;
    graphics::RectI at_;
    std::optional<std::size_t> resizedAt_;   // the length of the protocol log when a resize was asked for
    int picturesSinceCommit_ = 0;
};

// sway, headless: pictures through screencopy, the pointer through a virtual one.
class SwayWindow final : public WindowUnderTest {
public:
    explicit SwayWindow(int per120) : WindowUnderTest(per120, {"--sway", "--output=" + logicalSize(per120)}) {}

    std::optional<std::string> cannot(Ability a) const override {
        if (per120_ % 120 != 0 && (a == Ability::ExactPicture || a == Ability::Caption))
            return "sway offers no fractional scale: it shows a frame drawn at 2 scaled down, which no client can "
                   "make exact, and whose caption can only be told apart from the others";
        return std::nullopt;
    }
    bool decoratesWindows() const override { return true; }
    // It tells its clients the scale rounded up, and scales what they draw down to its own.
    int drawnPer120() const override { return (per120_ + 119) / 120 * 120; }

    std::optional<graphics::Surface> frame(graphics::SizeI size) override {
        // While a resize is under way sway shows the window's last buffer scaled to the new
        // size: no frame of the program's until it has committed one for the configure, and
        // the picture after that one has been taken.
        if (resizedAt_) {
            if (!committedSince(program_->errors(), *resizedAt_)) return std::nullopt;
            if (!picturesSinceCommit_++) return std::nullopt;
        }
        std::vector<std::uint32_t> pixels;
        int width = 0, height = 0;
        const std::string path = desktop_->value("XDG_RUNTIME_DIR") + "/picture.ppm";
        if (!desktop_->command("picture " + path).empty() || !readPpm(path, pixels, width, height)) return std::nullopt;
        const auto found = locateClient(pixels, width, height, size, per120_ % 120 != 0 ? 1 : 0);
        if (!found) return std::nullopt;
        if (found->x != at_.x || found->y != at_.y) origin_.reset();
        at_ = *found;
        resizedAt_.reset();
        return cut(pixels, width, *found);
    }
    bool showsFrameSince(std::size_t mark) override { return frameShownAfterInput(program_->errors(), mark); }
    // Where the client area lies in sway's layout follows from the picture only to the device
    // pixel it was drawn at: the first move onto a window at a new place is taken again from
    // where the program says the pointer came, so that every later one lands exactly.
    void move(double x, double y) override {
        const bool known = origin_.has_value();
        if (!known) origin_ = {at_.x / scale(), at_.y / scale()};
        const std::size_t from = program_->errors().size();
        pointer(origin_->first + x, origin_->second + y);
        if (known) return;
        static const std::regex event(R"(wl_pointer@\d+\.(?:enter\(\d+, wl_surface@\d+|motion\(\d+), (-?[0-9.]+), (-?[0-9.]+)\))");
        std::smatch m;
        std::string log;
        const bool heard = waitUntil([&] {
            log = program_->errors();
            return log.size() > from && std::regex_search(log.cbegin() + static_cast<std::ptrdiff_t>(from), log.cend(), m, event);
        }, Millis(30000));
        if (!heard) return;
        const double gotX = std::stod(m[1]), gotY = std::stod(m[2]);
        if (gotX == x && gotY == y) return;
        origin_ = {origin_->first + x - gotX, origin_->second + y - gotY};
        pointer(origin_->first + x, origin_->second + y);
    }
    void button(bool press) override { command(press ? "button press" : "button release"); }
    void resize(int width, int height) override {
        resizedAt_ = program_->errors().size();
        picturesSinceCommit_ = 0;
        command("resize " + std::to_string(program_->pid()) + " " + std::to_string(width) + " " + std::to_string(height));
    }
    void close() override { command("close " + std::to_string(program_->pid())); }
    Decorations decorations() override {
        Decorations d;
        const std::string mode = decorationMode(program_->errors());
        d.serverSide = mode == "server";
        d.evidence = "decoration mode \"" + mode + "\"";
        return d;
    }

private:
    Environment programEnvironment() const override { return withProtocolLog(desktop_->waylandClientEnvironment()); }
    void park() override { pointer(0, 0); }
    void prepare() override { park(); }
    void pointer(double x, double y) {
        char line[96];
        std::snprintf(line, sizeof line, "pointer %.4f %.4f", x, y);
        command(line);
    }
    void command(const std::string& line) {
        if (const std::string error = desktop_->command(line); !error.empty()) throw std::runtime_error(error);
    }

    graphics::RectI at_;
    std::optional<std::pair<double, double>> origin_;   // of the client area in the layout, logical
    std::optional<std::size_t> resizedAt_;   // the length of the protocol log when a resize was asked for
    int picturesSinceCommit_ = 0;
};

// The compositor for tests: it shows nothing but hands over the window's last buffer.
class TestCompositorWindow final : public WindowUnderTest {
public:
    explicit TestCompositorWindow(int per120) : WindowUnderTest(per120, {}) {
        std::vector<std::string> options;
        if (per120 == 240) options = {"--scale=2", "--without=wp_fractional_scale_manager_v1"};
        else if (per120 != 120) options = {"--fractional=" + std::to_string(per120)};
        compositor_ = std::make_unique<waylandtest::TestCompositor>(options);
    }

    std::optional<graphics::Surface> frame(graphics::SizeI size) override {
        if (!shown()) return std::nullopt;
        auto picture = compositor_->picture();
        if (!picture || picture->size() != size) return std::nullopt;
        shownLogical_ = {static_cast<int>(std::lround(picture->width() / scale())),
                         static_cast<int>(std::lround(picture->height() / scale()))};
        return picture;
    }
    bool showsFrameSince(std::size_t mark) override { return frameShownAfterInput(program_->errors(), mark); }
    void move(double x, double y) override {
        char line[96];
        std::snprintf(line, sizeof line, "pointer %.4f %.4f", x, y);
        compositor_->command(line);
    }
    void button(bool press) override { compositor_->command(press ? "button press" : "button release"); }
    // A configure sizes the window's geometry, which takes in the frame the client draws
    // around its client area: as much more as the geometry last set had over the last frame.
    void resize(int width, int height) override {
        static const std::regex geometry(R"(xdg_surface@\d+\.set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\))");
        const std::string log = program_->errors();
        int extraWidth = 0, extraHeight = 0;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), geometry); it != std::sregex_iterator(); ++it) {
            extraWidth = std::stoi((*it)[1]) - shownLogical_.width;
            extraHeight = std::stoi((*it)[2]) - shownLogical_.height;
        }
        compositor_->command("configure " + std::to_string(width + extraWidth) + " " + std::to_string(height + extraHeight) +
                             " activated");
    }
    void close() override { compositor_->command("close"); }
    Decorations decorations() override {
        Decorations d;
        const std::string mode = decorationMode(program_->errors());
        d.serverSide = mode == "server";
        compositor_->waitFor("$^", Millis(0));
        static const std::regex framePart(R"(commit surface=\d+ role=subsurface buffer=[1-9]\d*x[1-9]\d* .*)");
        int parts = 0;
        for (const std::string& line : compositor_->lines()) parts += std::regex_match(line, framePart) ? 1 : 0;
        d.clientFrame = parts > 0;
        d.evidence = "decoration mode \"" + mode + "\", " + std::to_string(parts) + " commits of subsurfaces with a buffer";
        return d;
    }

private:
    Environment programEnvironment() const override { return withProtocolLog(compositor_->clientEnvironment()); }
    // Once the window's surface has had a buffer, there is one to dump.
    bool shown() {
        static const std::regex commit(R"(commit surface=\d+ role=toplevel buffer=[1-9]\d*x[1-9]\d* .*)");
        compositor_->waitFor("$^", Millis(0));
        const auto& lines = compositor_->lines();
        for (std::size_t i = seen_; i < lines.size(); ++i) {
            if (std::regex_match(lines[i], commit)) shown_ = true;
        }
        seen_ = lines.size();
        return shown_;
    }

    std::unique_ptr<waylandtest::TestCompositor> compositor_;
    std::size_t seen_ = 0;
    bool shown_ = false;
    graphics::SizeI shownLogical_;   // of the last frame returned
};

const char* kindName(DesktopKind k) {
    switch (k) {
    case DesktopKind::X11: return "X11";
    case DesktopKind::Openbox: return "Openbox";
    case DesktopKind::Weston: return "Weston";
    case DesktopKind::TestCompositor: return "TestCompositor";
    case DesktopKind::Sway: return "Sway";
    case DesktopKind::KWin: return "KWin";
    case DesktopKind::Mutter: return "Mutter";
    }
    return "?";
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

} // namespace

std::optional<graphics::RectI> locateClient(const std::vector<std::uint32_t>& pixels, int width, int height,
                                            graphics::SizeI size, int slack) {
    for (int y = height - 1; y >= size.height - 1; --y) {
        const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width;) {
            if (row[x] != kWhite) {
                ++x;
                continue;
            }
            int end = x;
            while (end < width && row[end] == kWhite) ++end;
            if (std::abs(end - x - size.width) <= slack) {
                const graphics::RectI r{x, y - size.height + 1, size.width, size.height};
                const auto at = [&](int px, int py) { return pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)]; };
                const std::uint32_t corner = at(r.x, r.y);
                if (slack == 0 && (corner != at(r.right() - 1, r.y) || (corner != kFace && corner != kWhite))) return std::nullopt;
                return r;
            }
            x = end;
        }
    }
    return std::nullopt;
}

std::string nameOf(const DesktopCase& c) {
    std::string scale = std::to_string(c.per120 / 120);
    if (c.per120 % 120 != 0) scale += "_" + std::to_string(c.per120 % 120 * 10 / 120);
    return std::string(kindName(c.kind)) + "_Scale" + scale;
}

void PrintTo(const DesktopCase& c, std::ostream* os) { *os << nameOf(c); }

WindowUnderTest::WindowUnderTest(int per120, std::vector<std::string> desktopOptions) : per120_(per120) {
    if (!desktopOptions.empty()) desktop_ = std::make_unique<Desktop>(desktopOptions);
}

WindowUnderTest::~WindowUnderTest() {
    if (program_) {
        program_->kill(SIGTERM);
        program_->waitExit();
    }
}

void WindowUnderTest::start(const std::vector<std::string>& argv, const Environment& env) {
    Environment all = programEnvironment();
    for (const auto& [name, value] : env) all[name] = value;
    prepare();
    program_ = std::make_unique<Process>(argv, all);
}

std::optional<std::string> WindowUnderTest::cannot(Ability) const { return std::nullopt; }
void WindowUnderTest::button(bool) { throw std::logic_error("this desktop has no button"); }
void WindowUnderTest::resize(int, int) { throw std::logic_error("this desktop cannot resize"); }
void WindowUnderTest::close() { throw std::logic_error("this desktop cannot close"); }

WindowUnderTest::Environment WindowUnderTest::programEnvironment() const { return desktop_->environment(); }

std::unique_ptr<WindowUnderTest> windowUnderTest(const DesktopCase& c) {
    switch (c.kind) {
    case DesktopKind::X11:
    case DesktopKind::Openbox: {
        x11test::X11Window::Options options;
        options.managed = c.kind == DesktopKind::Openbox;
        options.per120 = c.per120;
        return std::make_unique<x11test::X11Window>(std::move(options));
    }
    case DesktopKind::Weston: {
        std::vector<std::string> options{"--weston", "--weston-size=640x480", screenFor(c.per120)};
        if (c.per120 != 120) options.push_back("--weston-output=screen0:" + std::to_string(c.per120 / 120));
        return std::make_unique<NestedWindow>(c.kind, c.per120, options);
    }
    case DesktopKind::TestCompositor: return std::make_unique<TestCompositorWindow>(c.per120);
    case DesktopKind::Sway: return std::make_unique<SwayWindow>(c.per120);
    case DesktopKind::KWin:
    case DesktopKind::Mutter:
        return std::make_unique<NestedWindow>(c.kind, c.per120,
                                              std::vector<std::string>{c.kind == DesktopKind::KWin ? "--kwin" : "--mutter",
                                                                       "--output=" + logicalSize(c.per120), screenFor(c.per120)});
    }
    throw std::logic_error("no such desktop");
}

std::optional<std::string> desktopUnavailable(const DesktopCase& c) {
    if (c.kind == DesktopKind::Mutter && c.per120 % 120 != 0) {
        return "mutter 43 offers a scale of 1.5 only through its experimental framebuffer scaling, and nested in "
               "Xvfb its picture is then at the logical size: neither the frame nor a device pixel can be seen";
    }
    return desktopUnavailable(c.kind);
}

std::optional<std::string> desktopUnavailable(DesktopKind kind) {
    const char* needs = kind == DesktopKind::Sway     ? "sway"
                        : kind == DesktopKind::KWin   ? "kwin_wayland"
                        : kind == DesktopKind::Mutter ? "mutter"
                        : kind == DesktopKind::Weston ? "weston"
                                                      : nullptr;
    if (needs != nullptr && !onPath(needs)) return std::string(needs) + " is not installed (packages-test.txt)";
    return std::nullopt;
}

} // namespace testsupport

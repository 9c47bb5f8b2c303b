#pragma once

#include "graphics/Surface.h"
#include "support/Processes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The program in its window on one desktop, as a test drives it: the same few verbs on every
// window system, so that one suite runs each behaviour everywhere. Coordinates are the client
// area's: logical ones for the pointer and sizes, device pixels for frames.
namespace testsupport {

enum class DesktopKind { X11, Openbox, Weston, TestCompositor, Sway, KWin, Mutter };

// One desktop at one scale: a row of the suite. `per120`: the scale in 120ths (180 is 1.5).
struct DesktopCase {
    DesktopKind kind;
    int per120 = 120;
};
// "Sway_Scale1_5": the name of its instance.
[[nodiscard]] std::string nameOf(const DesktopCase& c);
void PrintTo(const DesktopCase& c, std::ostream* os);

// What a desktop may be unable to do; a row that needs it skips with the desktop's reason.
enum class Ability {
    ExactPicture,   // its picture is the program's frame, pixel for pixel
    Caption,        // the label's caption can be read from its picture as the font draws it
                    // (without: only told apart, as the pictures of captions seen before)
    Resize,         // a test can ask for another size
    Button,         // a test can press and release the left button
    Close,          // a test can ask the window to close as its user would
    Decorations,    // something decorates windows, the desktop or the client
};

// How the window was decorated.
struct Decorations {
    bool serverSide = false;     // the compositor said it draws them (the protocol log's mode)
    bool clientFrame = false;    // a frame of the client's own shows above the client area
    std::string evidence;        // what was seen, for a failure's message
};

class WindowUnderTest {
public:
    virtual ~WindowUnderTest();
    WindowUnderTest(const WindowUnderTest&) = delete;
    WindowUnderTest& operator=(const WindowUnderTest&) = delete;

    // Starts the program (`argv`, with `env` on top of the desktop's); its window may not
    // show yet.
    void start(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env = {});

    // Why this desktop cannot do `a`; nullopt when it can.
    [[nodiscard]] virtual std::optional<std::string> cannot(Ability a) const;
    // The scale the window is drawn at on this desktop.
    [[nodiscard]] double scale() const { return per120_ / 120.0; }
    [[nodiscard]] int per120() const { return per120_; }
    // The scale the program draws and hit-tests at: the desktop's, unless the desktop offers
    // only whole scales and shows the frame scaled to its own.
    [[nodiscard]] virtual int drawnPer120() const { return per120_; }
    // Whether the compositor decorates when asked (and so must have said so).
    [[nodiscard]] virtual bool decoratesWindows() const { return false; }

    // The client area as last shown, in device pixels, if the window shows one of
    // `deviceSize` now; nullopt while it shows none of that size (not mapped yet, another
    // size, nothing drawn yet). Never waits.
    [[nodiscard]] virtual std::optional<graphics::Surface> frame(graphics::SizeI deviceSize) = 0;
    // Whether the window shows a frame the program committed after it heard of the pointer
    // since its standard error was `mark` long (`program().errors().size()`): until then a
    // picture that changed is the desktop's own change (the pointer drawn over the window, say),
    // not the program's answer. A driver without a protocol log, whose picture is the window's
    // own pixels (X11), has nothing but the program's frames to show: true.
    [[nodiscard]] virtual bool showsFrameSince(std::size_t /*mark*/) { return true; }
    // The pointer to a logical point of the client area (fractional: a device pixel's centre).
    virtual void move(double x, double y) = 0;
    // Whether the pointer reaches whole logical pixels only (a compositor that rounds what it
    // is given): then a device pixel is reached only as the one a whole logical point falls in.
    [[nodiscard]] virtual bool pointerInWholePixels() const { return false; }
    virtual void button(bool press);
    // The pointer off the window, where a desktop that draws it into its picture draws it
    // over no part of the window.
    virtual void park() {}
    // Asks for a new logical client size.
    virtual void resize(int width, int height);
    // Asks the window to close, as its user would with the title bar's button.
    virtual void close();
    [[nodiscard]] virtual Decorations decorations() = 0;

    // The program: its standard error holds its protocol log on Wayland (WAYLAND_DEBUG).
    [[nodiscard]] Process& program() { return *program_; }

protected:
    using Environment = std::map<std::string, std::optional<std::string>>;

    // `desktopOptions`: the test desktop's, none for a driver that starts its own.
    WindowUnderTest(int per120, std::vector<std::string> desktopOptions);
    // The program's whole environment.
    [[nodiscard]] virtual Environment programEnvironment() const;
    // Called before the program starts: the pointer goes where no window opens.
    virtual void prepare() {}

    int per120_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<Process> program_;
};

// Where a picture of a whole output (`width` x `height` pixels 0xFFRRGGBB, row-major) shows a
// client area of `size` device pixels, found by what the scene puts at its edges, not its circles:
// its paint area's bottom rows are white from edge to edge, and nothing a desktop draws around a
// window is exactly white. The lowest row with a white run of that width (within `slack`) is the
// client area's last; its top corners are the strip's, in the form's colour or white (else the
// picture shows another size: the old frame with the new one's bottom). Nullopt if none is.
[[nodiscard]] std::optional<graphics::RectI> locateClient(const std::vector<std::uint32_t>& pixels, int width, int height,
                                                          graphics::SizeI size, int slack = 0);

// The driver for `c`, its desktop started and ready. Throws std::runtime_error if the desktop does not
// start.
[[nodiscard]] std::unique_ptr<WindowUnderTest> windowUnderTest(const DesktopCase& c);

// Where a desktop cannot run here at all (a compositor not installed): the reason; nullopt
// when it can.
[[nodiscard]] std::optional<std::string> desktopUnavailable(DesktopKind kind);
// The same for one of its scales.
[[nodiscard]] std::optional<std::string> desktopUnavailable(const DesktopCase& c);

} // namespace testsupport

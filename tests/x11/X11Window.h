#pragma once

#include "XTestSupport.h"
#include "support/WindowUnderTest.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace x11test {

// The desktops' driver of the program on a private X server, bare or under openbox, at the
// scale GDK_SCALE gives, with what the X11 tests need beside the suite's verbs: the server's
// options, the test's own client and the program's window.
class X11Window final : public testsupport::WindowUnderTest {
public:
    struct Options {
        bool managed = false;
        int per120 = 120;
        // The screen holds the window at every size a test asks for, centred: only pixels on
        // the screen can be read.
        std::string screen = "2048x1536x24";
        std::vector<std::string> serverOptions;   // more of Xvfb's
        std::function<void(Display*)> prepareServer;   // before the program starts
    };
    explicit X11Window(Options options);

    [[nodiscard]] std::optional<std::string> cannot(testsupport::Ability a) const override;
    // The client area as the server holds it, once it has `size` and the program's frame for
    // it is there (programFrame), and not what the server kept of the frame before a resize.
    [[nodiscard]] std::optional<graphics::Surface> frame(graphics::SizeI size) override;
    void move(double x, double y) override;
    void button(bool press) override;
    void resize(int width, int height) override;
    void close() override;
    [[nodiscard]] testsupport::Decorations decorations() override;
    [[nodiscard]] bool decoratesWindows() const override { return options_.managed; }

    [[nodiscard]] Client& client() { return *client_; }
    // The program's window, waited for; None if it never came.
    [[nodiscard]] Window window();

private:
    [[nodiscard]] Environment programEnvironment() const override;
    void prepare() override;
    bool findWindow(testsupport::Millis limit = testsupport::Millis(1));

    Options options_;
    std::unique_ptr<Client> client_;
    Window window_ = None;
    std::optional<graphics::Surface> last_, beforeResize_;
};

} // namespace x11test

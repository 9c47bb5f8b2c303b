// What both programs under test do alike on private X servers, once without a window
// manager and once under openbox: x11_driver (the backend alone) and region-demo (the
// whole program). Closing, losing the server or the window, a soak, and no display at all.
#include <gtest/gtest.h>

#include "Pictures.h"
#include "WindowManagerParam.h"
#include "XTestSupport.h"
#include "support/MemoryFlat.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <tuple>

namespace {

using namespace testsupport;
using namespace x11test;

struct Subject {
    const char* name;
    const char* path;
    const char* instance;                          // WM_CLASS instance, the messages' prefix
    // Waits for its picture at the window's present size; what differs, failing.
    testing::AssertionResult (*shows)(const Client&, Window);
    const char* closedLine;                        // printed when it is asked to close, if anything
    bool countsSegments;                           // one shared segment, for its one window
};

testing::AssertionResult driverShows(const Client& client, Window w) {
    if (waitUntil([&] { return patternShown(client, w); })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the window never showed the driver's pattern";
}

testing::AssertionResult programShows(const Client& client, Window w) {
    if (const auto wrong = firstFrameMismatch(client, w)) return testing::AssertionFailure() << *wrong;
    return testing::AssertionSuccess();
}

const Subject kDriver{"Driver", X11_DRIVER, "x11_driver", driverShows, "close", true};
const Subject kProgram{"Program", X11_PROGRAM, "region-demo", programShows, nullptr, false};

class LifecycleTest : public testing::TestWithParam<std::tuple<Subject, Manager>> {
protected:
    void SetUp() override {
        server_ = std::make_unique<XServer>(std::get<1>(GetParam()) == Manager::Openbox);
        client_ = std::make_unique<Client>(server_->display());
        process_ = std::make_unique<Process>(std::vector<std::string>{subject().path},
                                             std::map<std::string, std::optional<std::string>>{
                                                 {"DISPLAY", server_->display()}});
        const auto found = client_->findWindow(process_->pid());
        ASSERT_TRUE(found) << "no window; stderr: " << process_->errors();
        window_ = *found;
        ASSERT_TRUE(shows()) << process_->errors();
    }

    // Ends within ten seconds with code 1 and one line on stderr that says `saying`.
    void expectEndsWithOneLine(const std::string& saying) {
        const auto code = process_->waitExit(Millis(10000));
        ASSERT_TRUE(code) << "still running ten seconds after its window was lost";
        EXPECT_EQ(*code, 1);
        const std::string errors = process_->errors();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(saying), std::string::npos) << errors;
    }

    [[nodiscard]] const Subject& subject() const { return std::get<0>(GetParam()); }
    testing::AssertionResult shows() { return subject().shows(*client_, window_); }

    std::unique_ptr<XServer> server_;
    std::unique_ptr<Client> client_;
    std::unique_ptr<Process> process_;
    Window window_ = None;
};

TEST_P(LifecycleTest, ClosingThroughTheWindowManagerEndsWithCodeZero) {
    if (server_->managed()) client_->sendToRoot(window_, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
    else client_->sendProtocol(window_, "WM_DELETE_WINDOW");  // what a manager sends
    if (subject().closedLine != nullptr) {
        EXPECT_TRUE(process_->waitForLine(subject().closedLine));
    }
    EXPECT_EQ(process_->waitExit(), 0) << process_->errors();
    EXPECT_EQ(process_->errors(), "");
}

TEST_P(LifecycleTest, KillingTheServerEndsItWithOneLine) {
    // Bounded generously for loaded machines and the sanitizers; bench/x11-bench.sh measures
    // how soon it ends.
    client_.reset();
    server_->killServer();
    expectEndsWithOneLine("lost the connection to the X server");
}

TEST_P(LifecycleTest, AWindowDestroyedByAnotherClientEndsItWithOneLine) {
    // It used to end with code 0 and not a word, as if the user had closed it; and a repaint
    // already on its way to the destroyed window added an X error line.
    client_->resize(window_, 600, 480);
    XDestroyWindow(client_->display(), window_);
    client_->sync();
    expectEndsWithOneLine("destroyed by another client");
}

TEST_P(LifecycleTest, ASoakOfResizesExposesAndMovesLeavesMemoryFlat) {
    auto cycle = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            // Below and above the first size on each axis.
            client_->resize(window_, 284 + (i % 7) * 40, 177 + (i % 7) * 30);
            client_->coverAndUncover();   // an expose
            client_->movePointer(window_, 60 + i % 100, 120, false);
            client_->sync();
        }
        // Larger than every size before, so that the window shows its background, not what the
        // server kept of an earlier frame, until the frame for this size comes.
        constexpr int kWidth = 284 + 7 * 40, kHeight = 177 + 7 * 30;
        client_->resize(window_, kWidth, kHeight);
        // A manager takes its time, and of the sizes it has yet to apply some shrink the window.
        ASSERT_TRUE(waitUntil([&] {
            const auto g = client_->geometry(window_);
            return g.width == kWidth && g.height == kHeight;
        }));
        ASSERT_TRUE(shows());
    };
    EXPECT_TRUE(leavesMemoryFlat(process_->pid(), [&] { cycle(50); }, [&] { cycle(300); }));
    if (subject().countsSegments) {
        // One image in one segment, once the server has let go of the replaced ones.
        EXPECT_TRUE(waitUntil([&] { return sharedSegmentsOf(*process_) == 1; }))
            << sharedSegmentsOf(*process_);
    }
    client_->sendProtocol(window_, "WM_DELETE_WINDOW");
    EXPECT_EQ(process_->waitExit(), 0) << process_->errors();
    EXPECT_EQ(process_->errors(), "");
    if (subject().countsSegments) {
        EXPECT_TRUE(waitUntil([&] { return sharedSegmentsOf(*process_) == 0; }));
    }
}

void PrintTo(const Subject& s, std::ostream* os) { *os << s.name; }

std::string lifecycleName(const testing::TestParamInfo<std::tuple<Subject, Manager>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + nameOf(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(X11, LifecycleTest,
                         testing::Combine(testing::Values(kDriver, kProgram),
                                          testing::Values(Manager::Bare, Manager::Openbox)),
                         lifecycleName);

TEST(X11Start, WithoutAReachableDisplayOneLineNamingXvfbAndExitCodeOne) {
    struct Case { const char* what; std::optional<std::string> display; };
    const Case cases[] = {{"unset", std::nullopt}, {"empty", ""}, {"unreachable", ":987"}};
    for (const Subject& subject : {kDriver, kProgram}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(subject.name) + ", DISPLAY " + k.what);
            Process process({subject.path}, {{"DISPLAY", k.display}});
            EXPECT_EQ(process.waitExit(), 1);
            const std::string errors = process.errors();
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
            EXPECT_EQ(errors.rfind(std::string(subject.instance) + ": ", 0), 0u) << errors;
            EXPECT_NE(errors.find("Xvfb"), std::string::npos) << errors;
        }
    }
}

} // namespace

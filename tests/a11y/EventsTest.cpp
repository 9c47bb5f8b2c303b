// The announcements the adapter makes on the accessibility bus, read back by a client at the
// other end of a socket pair: which events go out, in what order, and what is held back.
#include "toolkit/accessibility/Events.h"
#include "toolkit/accessibility/Interfaces.h"
#include "toolkit/accessibility/ObjectTree.h"
#include "toolkit/accessibility/SdBus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

// Inside the adapter's namespace, where sd-bus's names are the adapter's loaded ones; what
// only the client needs is called from the library directly.
namespace toolkit::atspi {
namespace {

constexpr AccessibleStates kShown = kAccessibleVisible | kAccessibleShowing | kAccessibleEnabled;

// A form like the program's: a frame with a focusable paint area and the label that labels it.
class Host final : public AccessibleHost {
public:
    Host() {
        AccessibleNode frame;
        frame.id = "Form1";
        frame.role = AccessibleRole::Frame;
        frame.name = "Form1";
        frame.bounds = {0, 0, 284, 237};
        frame.states = kShown;
        frame.children = {"PaintBox1", "Label1"};
        AccessibleNode paint;
        paint.id = "PaintBox1";
        paint.role = AccessibleRole::Canvas;
        paint.bounds = {0, 30, 284, 207};
        paint.states = kShown | kAccessibleFocusable;
        paint.labelledBy = "Label1";
        AccessibleNode label;
        label.id = "Label1";
        label.role = AccessibleRole::Label;
        label.bounds = {17, 11, 48, 16};
        label.states = kShown;
        label.labelFor = "PaintBox1";
        snapshot.nodes = {frame, paint, label};
        snapshot.windows = {"Form1"};
    }
    void setActive(bool active) {
        auto& nodes = snapshot.nodes;
        nodes[0].states = active ? nodes[0].states | kAccessibleActive : nodes[0].states & ~kAccessibleActive;
        nodes[1].states = active ? nodes[1].states | kAccessibleFocused : nodes[1].states & ~kAccessibleFocused;
    }
    void showBox(bool shown) {
        if (!shown) {
            snapshot.nodes.resize(3);
            snapshot.windows.resize(1);
            return;
        }
        for (auto& node : describeErrorBox("Form1", "went wrong")) snapshot.nodes.push_back(std::move(node));
        snapshot.windows.emplace_back(kErrorBoxId);
    }
    AccessibleSnapshot accessibleSnapshot() const override { return snapshot; }
    Placement clientPlacement() const override { return placement; }
    bool doAccessibleAction(std::string_view, int) override { return false; }
    void setWaitSource(WaitSource*) override {}

    AccessibleSnapshot snapshot;
    Placement placement;
};

// One signal as a client reads it: "interface.Member:detail detail1 value" and its path's end.
struct Heard {
    std::string what;
    std::string source;
    friend bool operator==(const Heard&, const Heard&) = default;
    friend void PrintTo(const Heard& h, std::ostream* os) { *os << h.what << " from " << h.source; }
};

class Announcements : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loadSdBus());
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
        tree.setHost(&host);
        tree.busName = ":1.1";
        sd_id128_t id{};
        id.bytes[0] = 1;
        sd_bus* s = nullptr;
        sd_bus* c = nullptr;
        ASSERT_GE(sd_bus_new(&s), 0);
        server.reset(s);
        ASSERT_GE(sd_bus_new(&c), 0);
        client.reset(c);
        ASSERT_GE(sd_bus_set_fd(s, fds[0], fds[0]), 0);
        ASSERT_GE(sd_bus_set_server(s, 1, id), 0);
        ASSERT_GE(addInterfaces(s, tree), 0);
        ASSERT_GE(sd_bus_start(s), 0);
        ASSERT_GE(sd_bus_set_fd(c, fds[1], fds[1]), 0);
        ASSERT_GE(sd_bus_start(c), 0);
        ASSERT_GE(::sd_bus_add_filter(c, nullptr, &Announcements::record, this), 0);
        pump();
        listen({"object:", "window:"});
    }

    void listen(std::vector<std::string> wanted) {
        std::vector<std::pair<std::string, std::string>> listeners;
        for (auto& event : wanted) listeners.emplace_back(":1.9", std::move(event));
        events.setListeners(std::move(listeners));
    }
    void pump() {
        for (int idle = 0; idle < 2;) {
            const int a = sd_bus_process(server.get(), nullptr);
            const int b = sd_bus_process(client.get(), nullptr);
            idle = a <= 0 && b <= 0 ? idle + 1 : 0;
        }
    }
    // Flushes at `nowUs` and returns what the client heard since the last call.
    std::vector<Heard> flush(std::uint64_t nowUs) {
        tree.invalidate();
        events.flush(server.get(), tree, nowUs);
        pump();
        return std::exchange(heard, {});
    }

    static int record(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Announcements*>(userdata);
        std::uint8_t type = 0;
        if (::sd_bus_message_get_type(m, &type) < 0 || type != SD_BUS_MESSAGE_SIGNAL) return 0;
        const char* detail = nullptr;
        std::int32_t detail1 = 0, detail2 = 0;
        if (::sd_bus_message_read(m, "sii", &detail, &detail1, &detail2) < 0) return 0;
        std::string value;
        char kind = 0;
        const char* contents = nullptr;
        if (::sd_bus_message_peek_type(m, &kind, &contents) > 0 && contents != nullptr && std::string(contents) == "s") {
            const char* text = nullptr;
            if (::sd_bus_message_read(m, "v", "s", &text) >= 0) value = " '" + std::string(text) + "'";
        }
        std::string interface = ::sd_bus_message_get_interface(m);
        interface = interface.substr(interface.rfind('.') + 1);
        std::string path = ::sd_bus_message_get_path(m);
        self->heard.push_back({interface + "." + ::sd_bus_message_get_member(m) + ":" + detail + " " +
                                   std::to_string(detail1) + value,
                               path.substr(path.rfind('/') + 1)});
        return 0;
    }

    Host host;
    ObjectTree tree{"test"};
    Events events;
    BusPtr server, client;
    std::vector<Heard> heard;
};

const Heard kActivated[] = {
    {"Object.StateChanged:active 1", "Form1"},
    {"Window.Activate: 0 'Form1'", "Form1"},
    {"Object.StateChanged:focused 1", "PaintBox1"},
};
const Heard kDeactivated[] = {
    {"Object.StateChanged:focused 0", "PaintBox1"},
    {"Object.StateChanged:active 0", "Form1"},
    {"Window.Deactivate: 0 'Form1'", "Form1"},
};

// Activation is told as it differs from what was last told: gained after lost, the focus
// after its window, and a flicker between two flushes not at all.
TEST_F(Announcements, ActivationAndFocusAreToldAsTheyChange) {
    EXPECT_TRUE(flush(0).empty()) << "an inactive window says nothing as listeners come";
    host.setActive(true);
    events.add(StatesChanged{});
    EXPECT_EQ(flush(1), std::vector<Heard>(std::begin(kActivated), std::end(kActivated)));
    events.add(StatesChanged{});
    EXPECT_TRUE(flush(2).empty()) << "nothing changed";
    host.setActive(false);
    events.add(StatesChanged{});
    EXPECT_EQ(flush(3), std::vector<Heard>(std::begin(kDeactivated), std::end(kDeactivated)));
    // Lost and regained before the next flush: nothing to tell.
    events.add(StatesChanged{});
    host.setActive(true);
    events.add(StatesChanged{});
    host.setActive(false);
    EXPECT_TRUE(flush(4).empty());
    // A listener who comes later hears where things are, and only those who listen hear.
    host.setActive(true);
    listen({"window:activate"});
    EXPECT_EQ(flush(5), (std::vector<Heard>{kActivated[1]}));
}

// The error box takes the activation and its OK button the focus; when it goes they return.
TEST_F(Announcements, TheErrorBoxIsActivatedWithItsButtonFocused) {
    host.setActive(true);
    events.add(StatesChanged{});
    (void)flush(0);
    host.setActive(false);   // as the application describes the frame while the box is up
    host.showBox(true);
    events.add(WindowAdded{std::string(kErrorBoxId)});
    const std::vector<Heard> shown{
        {"Object.ChildrenChanged:add 1", "root"},
        kDeactivated[0], kDeactivated[1], kDeactivated[2],
        {"Object.StateChanged:active 1", "ErrorBox"},
        {"Window.Activate: 0 'Form1'", "ErrorBox"},
        {"Object.StateChanged:focused 1", "ErrorBox_2EOK"},
    };
    EXPECT_EQ(flush(1), shown);
    host.showBox(false);
    host.setActive(true);
    events.add(WindowRemoved{std::string(kErrorBoxId)});
    const std::vector<Heard> gone{{"Object.ChildrenChanged:remove 0", "root"}, kActivated[0], kActivated[1], kActivated[2]};
    EXPECT_EQ(flush(2), gone);
}

// A description is heard at most once an interval: the first change at once, the newest of
// those that follow when the interval is over, none that ends where it began.
TEST_F(Announcements, DescriptionsAreThrottledAndCoalesced) {
    constexpr std::uint64_t kStep = Events::kDescriptionIntervalUs;
    host.setActive(true);
    events.add(StatesChanged{});
    (void)flush(0);
    const auto describe = [&](std::string before, std::string after) {
        events.add(DescriptionChange{"PaintBox1", std::move(before), std::move(after)});
    };
    describe("Label1", " Region1");
    EXPECT_EQ(flush(10), (std::vector<Heard>{{"Object.PropertyChange:accessible-description 0 ' Region1'", "PaintBox1"}}));
    describe(" Region1", " Region1 Region2");
    describe(" Region1 Region2", " Region2");
    EXPECT_TRUE(flush(11).empty()) << "held until the interval is over";
    EXPECT_EQ(events.dueUs(server.get()), 10 + kStep);
    EXPECT_EQ(flush(10 + kStep), (std::vector<Heard>{{"Object.PropertyChange:accessible-description 0 ' Region2'", "PaintBox1"}}));
    EXPECT_EQ(events.dueUs(server.get()), UINT64_MAX) << "nothing is held";
    // Back where it was before the interval ended: nothing was changed for the listener.
    describe(" Region2", "");
    describe("", " Region2");
    EXPECT_TRUE(flush(10 + 2 * kStep).empty());
    // An empty description is a change like any other (readers say nothing for it).
    describe(" Region2", "");
    EXPECT_EQ(flush(10 + 4 * kStep), (std::vector<Heard>{{"Object.PropertyChange:accessible-description 0 ''", "PaintBox1"}}));
}

// A description due while the bus reads nothing, or before the registry's listener list
// came, waits for the bus, not for the clock: the loop woke at once for it over and over (the
// whole CPU, and sd-bus's read buffer reallocated each turn) while the accessibility bus was
// stopped.
TEST_F(Announcements, ADescriptionDueWaitsForTheBusNotTheClock) {
    host.setActive(true);
    events.add(StatesChanged{});
    (void)flush(0);
    events.add(DescriptionChange{"PaintBox1", "Label1", " Region1"});
    ASSERT_EQ(events.dueUs(server.get()), 0u);
    // The client stops reading: the socket fills, then sd-bus's queue.
    for (std::uint64_t queued = 0; queued < Events::kMaxQueuedWrites;) {
        ASSERT_GE(::sd_bus_emit_signal(server.get(), "/filler", "test.Filler", "Fill", nullptr), 0);
        ASSERT_GE(::sd_bus_get_n_queued_write(server.get(), &queued), 0);
    }
    EXPECT_EQ(events.dueUs(server.get()), UINT64_MAX);
    pump();   // the client reads again
    EXPECT_EQ(events.dueUs(server.get()), 0u);
    EXPECT_EQ(flush(0), (std::vector<Heard>{{"Object.PropertyChange:accessible-description 0 ' Region1'", "PaintBox1"}}));

    events.forgetListeners();   // a new connection, whose listener list has yet to come
    events.add(DescriptionChange{"PaintBox1", " Region1", " Region2"});
    EXPECT_EQ(events.dueUs(server.get()), UINT64_MAX);
    listen({"object:"});
    EXPECT_EQ(events.dueUs(server.get()), Events::kDescriptionIntervalUs);
}

// Announcements go to those who ask for them, politely, while the described object is not
// focused (a focused one is heard through its description); never empty ones.
TEST_F(Announcements, AnAnnouncementIsMadeWhereTheDescriptionIsNotHeard) {
    listen({"object:announcement"});
    const Heard announced{"Object.Announcement: 1 ' Region1'", "PaintBox1"};
    struct Case { const char* name; bool active; std::string after; std::vector<Heard> heard; };
    const Case cases[] = {
        {"inactive", false, " Region1", {announced}},
        {"inactive, empty", false, "", {}},
        {"focused", true, " Region1", {}},
    };
    std::uint64_t now = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.setActive(c.active);
        events.add(DescriptionChange{"PaintBox1", "Label1", c.after});
        now += Events::kDescriptionIntervalUs;
        EXPECT_EQ(flush(now), c.heard);
    }
}

// With nobody listening nothing is kept: no change waits, and no snapshot is taken for one.
TEST_F(Announcements, NobodyListeningKeepsNothing) {
    listen({});
    host.setActive(true);
    events.add(StatesChanged{});
    events.add(DescriptionChange{"PaintBox1", "Label1", " Region1"});
    events.add(TextChange{"Label1", U"Label1", U" Region1"});
    EXPECT_FALSE(events.pending());
    EXPECT_TRUE(flush(0).empty());
}

// Where objects lie in each kind of coordinates: the screen's pixels (the scale times the
// logical ones) from the client area's place on the screen, the window's from the corner of a
// frame the toolkit draws (a title bar 30 high here), the parent's from the parent's corner;
// with no screen position known (Wayland) nothing on the screen.
TEST(Extents, EveryCoordinateTypeAtScalesOneAndTwo) {
    Host host;
    host.snapshot.nodes[0].bounds = {0, -30, 284, 267};   // the frame's border around the client area
    ObjectTree tree("test");
    tree.setHost(&host);
    tree.refresh();
    const ObjectTree::Object* frame = tree.byId("Form1");
    const ObjectTree::Object* paint = tree.byId("PaintBox1");
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(paint, nullptr);
    struct Case {
        int scale;
        const ObjectTree::Object* object;
        std::uint32_t type;
        graphics::RectI want;
    };
    const Case cases[] = {
        {1, frame, kCoordScreen, {100, 20, 284, 267}},   // the client area at (100, 50)
        {1, frame, kCoordWindow, {0, 0, 284, 267}},
        {1, frame, kCoordParent, {0, 0, 284, 267}},
        {1, paint, kCoordScreen, {100, 80, 284, 207}},
        {1, paint, kCoordWindow, {0, 60, 284, 207}},
        {1, paint, kCoordParent, {0, 60, 284, 207}},
        {2, frame, kCoordScreen, {100, -10, 568, 534}},
        {2, frame, kCoordWindow, {0, 0, 568, 534}},
        {2, paint, kCoordScreen, {100, 110, 568, 414}},
        {2, paint, kCoordWindow, {0, 120, 568, 414}},
        {2, paint, kCoordParent, {0, 120, 568, 414}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", " << c.object->path << ", type " << c.type);
        host.placement = {graphics::PointI{100, 50}, c.scale, {0, 30}};
        EXPECT_EQ(tree.extents(*c.object, c.type), std::optional(c.want));
        host.placement.origin.reset();
        EXPECT_EQ(tree.extents(*c.object, c.type).has_value(), c.type != kCoordScreen);
    }
}

} // namespace
} // namespace toolkit::atspi

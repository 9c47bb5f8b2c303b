// The accessibility adapter's method handlers driven by arbitrary method calls: a peer on the
// other end of a socket pair calls our objects' members with arguments made from the input
// (well-typed or not), and every call must be answered, with a reply or a D-Bus error, and
// nothing may crash, overflow or leak.
#include "toolkit/accessibility/Interfaces.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace toolkit::atspi {
namespace {

// A host whose snapshot is the program's window with the error box up, its label's text
// taken from the input.
class Host final : public AccessibleHost {
public:
    std::u32string labelText = U"Region1 \u00e9\U0001F600";
    AccessibleSnapshot accessibleSnapshot() const override {
        AccessibleSnapshot s;
        constexpr AccessibleStates shown = kAccessibleVisible | kAccessibleShowing | kAccessibleEnabled;
        const auto node = [](std::string id, AccessibleRole role, std::string name, std::optional<std::u32string> text,
                             graphics::RectI bounds, AccessibleStates states, std::vector<std::string> children) {
            AccessibleNode n;
            n.id = std::move(id);
            n.role = role;
            n.name = std::move(name);
            n.text = std::move(text);
            n.bounds = bounds;
            n.states = states;
            n.children = std::move(children);
            return n;
        };
        s.nodes.push_back(node("Form1", AccessibleRole::Frame, "Form1", std::nullopt, {0, 0, 284, 237},
                               shown | kAccessibleActive, {"PaintBox1", "Label1", "Hidden"}));
        s.nodes.push_back(node("PaintBox1", AccessibleRole::Canvas, "", std::nullopt, {0, 30, 284, 207},
                               shown | kAccessibleFocusable | kAccessibleFocused, {}));
        s.nodes.back().labelledBy = "Label1";
        s.nodes.back().description = utf8(labelText);
        s.nodes.push_back(node("Label1", AccessibleRole::Label, utf8(labelText), labelText, {17, 11, 40, 13}, shown, {}));
        s.nodes.back().labelFor = "PaintBox1";
        s.nodes.push_back(node("Hidden", AccessibleRole::Filler, "", std::nullopt, {1, 1, 0, 0}, kAccessibleEnabled, {}));
        for (auto& node : describeErrorBox("Title", "a message")) s.nodes.push_back(std::move(node));
        s.windows = {"Form1", std::string(kErrorBoxId)};
        return s;
    }
    Placement clientPlacement() const override { return {graphics::PointI{INT32_MAX - 10, INT32_MIN + 10}, 8}; }
    bool doAccessibleAction(std::string_view id, int index) override { return id == "ErrorBox.OK" && index == 0; }
    void setWaitSource(WaitSource*) override {}
};

struct Peer {
    Host host;
    ObjectTree tree{"fuzz"};
    sd_bus* server = nullptr;
    sd_bus* client = nullptr;
    bool ok = false;

    Peer() {
        if (!loadSdBus()) return;
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) < 0) return;
        tree.setHost(&host);
        tree.busName = ":1.1";
        sd_id128_t id{};
        id.bytes[0] = 1;
        ok = sd_bus_new(&server) >= 0 && sd_bus_set_fd(server, fds[0], fds[0]) >= 0 && sd_bus_set_server(server, 1, id) >= 0 &&
             addInterfaces(server, tree) >= 0 && sd_bus_start(server) >= 0 && sd_bus_new(&client) >= 0 &&
             sd_bus_set_fd(client, fds[1], fds[1]) >= 0 && sd_bus_start(client) >= 0;
        pump();
    }
    // Both ends until neither has anything left to do.
    void pump() const {
        for (int idle = 0; idle < 2;) {
            const int a = sd_bus_process(server, nullptr);
            const int b = sd_bus_process(client, nullptr);
            idle = a <= 0 && b <= 0 ? idle + 1 : 0;
        }
    }
};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    [[nodiscard]] bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t u32() {
        // Mostly the edges that break arithmetic, else any value.
        static constexpr std::uint32_t kEdges[] = {0, 1, 2, 5, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x7FFFFFFEu, 0x80000001u};
        const std::uint8_t pick = byte();
        if (pick < 200) return kEdges[pick % std::size(kEdges)];
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    std::string text() {
        std::string s;
        for (std::size_t n = byte() % 12; n > 0 && !empty(); --n) s.push_back(static_cast<char>(byte()));
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Member { const char* interface; const char* member; const char* signature; };
struct Calls {
    std::vector<Member> members;
    std::vector<const char*> names;   // of interfaces and properties, for string arguments
};

// Every method the adapter serves, read from its own tables, and the calls that no table
// lists: D-Bus's property calls (which sd-bus answers from the tables) and an interface that
// nobody serves.
Calls calls() {
    Calls c;
    const auto add = [&c](const char* interface, const sd_bus_vtable* table) {
        c.names.push_back(interface);
        for (const sd_bus_vtable* v = table; v->type != _SD_BUS_VTABLE_END; ++v) {
            if (v->type == _SD_BUS_VTABLE_METHOD) c.members.push_back({interface, v->x.method.member, v->x.method.signature});
            if (v->type == _SD_BUS_VTABLE_PROPERTY || v->type == _SD_BUS_VTABLE_WRITABLE_PROPERTY)
                c.names.push_back(v->x.property.member);
        }
    };
    for (const ObjectInterface& i : objectInterfaces()) add(i.name, i.table);
    add(kCacheInterface, cacheVtable());
    c.members.insert(c.members.end(), {{"org.freedesktop.DBus.Properties", "Get", "ss"},
                                       {"org.freedesktop.DBus.Properties", "GetAll", "s"},
                                       {"org.freedesktop.DBus.Properties", "Set", "ssv"},
                                       {"org.a11y.atspi.Bogus", "Nothing", "s"}});
    c.names.push_back("");
    return c;
}
const Calls& theCalls() {
    static const Calls c = calls();
    return c;
}

constexpr const char* kPaths[] = {
    "/org/a11y/atspi/accessible/root", "/org/a11y/atspi/accessible/Form1", "/org/a11y/atspi/accessible/PaintBox1",
    "/org/a11y/atspi/accessible/Label1", "/org/a11y/atspi/accessible/Hidden", "/org/a11y/atspi/accessible/ErrorBox",
    "/org/a11y/atspi/accessible/ErrorBox_2EMessage", "/org/a11y/atspi/accessible/ErrorBox_2EOK",
    "/org/a11y/atspi/accessible/Nobody", "/org/a11y/atspi/cache", "/", "/org/a11y/atspi/accessible",
};

int countReply(sd_bus_message*, void* userdata, sd_bus_error*) {
    ++*static_cast<int*>(userdata);
    return 0;
}

// Appends one argument of `type` from the input; a byte may turn it into a wrong type.
int appendArgument(sd_bus_message* m, char type, Input& in) {
    switch (in.byte() % 16 == 0 ? 'x' : type) {
    case 'i': return sd_bus_message_append(m, "i", static_cast<std::int32_t>(in.u32()));
    case 'u': return sd_bus_message_append(m, "u", in.u32());
    case 'b': return sd_bus_message_append(m, "b", static_cast<int>(in.byte() & 1));
    case 's': {
        const std::uint8_t pick = in.byte();
        if (pick < 128) return sd_bus_message_append(m, "s", theCalls().names[pick % theCalls().names.size()]);
        std::string s = in.text();
        for (char& c : s) c = static_cast<char>((c & 0x3F) + 0x20);   // D-Bus strings are valid UTF-8
        return sd_bus_message_append(m, "s", s.c_str());
    }
    case 'v': return sd_bus_message_append(m, "v", "i", static_cast<std::int32_t>(in.u32()));
    default: return sd_bus_message_append(m, "x", static_cast<std::int64_t>(in.u32()));
    }
}

int fuzzOne(const std::uint8_t* data, std::size_t size) {
    static Peer* peer = new Peer;   // lives for the whole run: one socket pair, one tree
    if (!peer->ok) std::abort();
    Input in(data, size);
    peer->host.labelText = codePoints(std::string_view(in.text()));
    peer->tree.invalidate();
    int sent = 0, answered = 0;
    for (int calls = 0; calls < 16 && !in.empty(); ++calls) {
        const Member& member = theCalls().members[in.byte() % theCalls().members.size()];
        const char* path = kPaths[in.byte() % std::size(kPaths)];
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(peer->client, &raw, nullptr, path, member.interface, member.member) < 0)
            std::abort();
        const MessagePtr call(raw);
        bool built = true;
        for (const char* t = member.signature; *t != '\0' && built; ++t) built = appendArgument(raw, *t, in) >= 0;
        if (!built) continue;
        if (sd_bus_call_async(peer->client, nullptr, raw, countReply, &answered, 0) < 0) std::abort();
        ++sent;
    }
    peer->pump();
    // Every call is answered, a reply or an error: nothing is dropped or left hanging.
    if (answered != sent) std::abort();
    return 0;
}

} // namespace
} // namespace toolkit::atspi

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return toolkit::atspi::fuzzOne(data, size);
}

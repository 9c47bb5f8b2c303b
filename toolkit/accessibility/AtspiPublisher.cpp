#include "toolkit/accessibility/AtspiPublisher.h"

#include "toolkit/Backend.h"
#include "toolkit/TForm.h"
#include "toolkit/TLabel.h"
#include "toolkit/TPaintBox.h"
#include "toolkit/Utf8.h"

#include <systemd/sd-bus.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

// libsystemd and what it links (libgcrypt, the compressors) are loaded only once a session
// bus may be there: a program that nobody can read pays nothing for them at start-up. The
// pointers below take the names of the library's functions, so that the code reads as usual.
#define REGION_DEMO_SD_BUS_FUNCTIONS(X)                                                             \
    X(sd_bus_add_fallback_vtable) X(sd_bus_add_match) X(sd_bus_add_object_vtable) X(sd_bus_call)          \
    X(sd_bus_call_method_async) X(sd_bus_set_method_call_timeout)                                      \
    X(sd_bus_error_free) X(sd_bus_error_set) X(sd_bus_flush_close_unref) X(sd_bus_get_events)           \
    X(sd_bus_get_fd) X(sd_bus_get_timeout) X(sd_bus_get_unique_name) X(sd_bus_message_append)           \
    X(sd_bus_message_close_container) X(sd_bus_message_enter_container) X(sd_bus_message_exit_container) \
    X(sd_bus_message_is_method_error) X(sd_bus_message_new_method_call) X(sd_bus_message_new_method_return) \
    X(sd_bus_message_new_signal) X(sd_bus_message_open_container) X(sd_bus_message_read)                \
    X(sd_bus_message_set_auto_start) X(sd_bus_message_skip) X(sd_bus_message_unref) X(sd_bus_new)       \
    X(sd_bus_open_user) X(sd_bus_process) X(sd_bus_reply_method_return) X(sd_bus_send)                  \
    X(sd_bus_set_address) X(sd_bus_set_bus_client) X(sd_bus_start)

namespace toolkit {
namespace {

#define REGION_DEMO_DECLARE(name) decltype(&::name) name = nullptr;
REGION_DEMO_SD_BUS_FUNCTIONS(REGION_DEMO_DECLARE)
#undef REGION_DEMO_DECLARE

// A table's head without the library's format marker, a data symbol that is not linked: the
// tables then carry no argument names, which only introspection would show.
#define REGION_DEMO_VTABLE_START                                                                 \
    {                                                                                            \
        .type = _SD_BUS_VTABLE_START, .flags = 0,                                                \
        .x = {.start = {.element_size = sizeof(sd_bus_vtable), .features = 0,                    \
                        .vtable_format_reference = nullptr}},                                    \
    }

bool sessionBusMayExist() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    struct stat st{};
    return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Kept loaded for the rest of the process once loaded.
bool loadSdBus() {
    static const bool loaded = [] {
        void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
#define REGION_DEMO_LOAD(name)                                                \
        name = reinterpret_cast<decltype(name)>(dlsym(library, #name));       \
        if (name == nullptr) return false;
        REGION_DEMO_SD_BUS_FUNCTIONS(REGION_DEMO_LOAD)
#undef REGION_DEMO_LOAD
        return true;
    }();
    return loaded;
}

constexpr const char* kPrefix = "/org/a11y/atspi/accessible";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
// Start-up asks two questions of local daemons; a daemon that does not answer costs this once.
constexpr std::uint64_t kStartCallTimeoutUs = 500'000;

// AT-SPI roles, states, layers and coordinate kinds, as the protocol numbers them.
enum Role : std::uint32_t {
    kRoleAlert = 2, kRoleCanvas = 6, kRoleFiller = 20, kRoleFrame = 23, kRoleLabel = 29,
    kRolePushButton = 43, kRoleApplication = 75,
};
enum State : unsigned {
    kStateActive = 1, kStateEnabled = 8, kStateFocusable = 11, kStateModal = 16, kStateResizable = 21,
    kStateSensitive = 24, kStateShowing = 25, kStateVisible = 30,
};
constexpr std::uint32_t kLayerWidget = 3, kLayerWindow = 7;
constexpr std::uint32_t kCoordScreen = 0, kCoordWindow = 1;
// Text boundaries of GetTextAtOffset (0 = character) and granularities of GetStringAtOffset.
constexpr std::uint32_t kBoundaryChar = 0, kGranularityChar = 0;

struct MessageUnref { void operator()(sd_bus_message* m) const noexcept { sd_bus_message_unref(m); } };
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;
struct BusUnref { void operator()(sd_bus* b) const noexcept { sd_bus_flush_close_unref(b); } };
using BusPtr = std::unique_ptr<sd_bus, BusUnref>;

std::u32string codePoints(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            out.push_back(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(c >= 0xD800 && c < 0xE000 ? U'\uFFFD' : c);
        }
    }
    return out;
}

std::string utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u32string codePoints(std::string_view utf8Text) {
    return codePoints(std::u16string_view(utf8ToUtf16Lenient(utf8Text)));
}

class AtspiPublisher;

enum class Kind { Application, Frame, Control, Alert, AlertText, AlertButton };

struct Node {
    AtspiPublisher* owner = nullptr;
    Kind kind = Kind::Application;
    int index = 0;   // the control's index in the form
    std::string path;
};

// Publishes while accessibility is on, and follows it being turned on and off (a screen
// reader started after the program finds it) through the session bus, kept open for that.
class AtspiPublisher final : public Accessibility, public WaitSource {
public:
    explicit AtspiPublisher(std::string name) : name_(std::move(name)) {}
    ~AtspiPublisher() override { disconnect(); }
    AtspiPublisher(const AtspiPublisher&) = delete;
    AtspiPublisher& operator=(const AtspiPublisher&) = delete;

    void formShown(TForm& form, Backend& backend) override;
    void formClosing(TForm& form) override;
    void textChanged(TControl& control, std::u16string_view before) override;
    void errorShown(const std::string& title, const std::string& message) override;
    void errorClosed() override;

    Wait prepare() override;
    void dispatch() override;

    // What the D-Bus handlers read.
    [[nodiscard]] const Node* find(std::string_view path) const;
    [[nodiscard]] bool implements(const Node& node, std::string_view interface) const;
    [[nodiscard]] std::vector<const char*> interfaces(const Node& node) const;
    [[nodiscard]] std::string name(const Node& node) const;
    [[nodiscard]] std::string accessibleId(const Node& node) const;
    [[nodiscard]] const Node* parent(const Node& node) const;
    [[nodiscard]] std::vector<const Node*> children(const Node& node) const;
    [[nodiscard]] int indexInParent(const Node& node) const;
    [[nodiscard]] Role role(const Node& node) const;
    [[nodiscard]] std::uint32_t states(const Node& node) const;
    [[nodiscard]] std::optional<graphics::RectI> extents(const Node& node, std::uint32_t coordType) const;
    [[nodiscard]] std::u32string text(const Node& node) const;
    void press() { if (backend_ && error_) backend_->dismissError(); }

    [[nodiscard]] const char* uniqueName() const { return uniqueName_.c_str(); }
    [[nodiscard]] const std::string& desktopName() const { return desktopName_; }
    [[nodiscard]] const std::string& desktopPath() const { return desktopPath_; }
    void setDesktop(std::string name, std::string path) {
        desktopName_ = std::move(name);
        desktopPath_ = std::move(path);
    }
    int registryId = 0;   // the registry's number for us
    void statusMayHaveChanged() { statusChanged_ = true; }

private:
    bool openSession();
    void followStatus();
    bool connect(const std::string& address);
    void leaveAccessibilityBus();
    void disconnect();
    void emit(const Node& node, const char* member, const char* detail, int detail1, int detail2,
              const char* variantType, const void* value);
    [[nodiscard]] TControl* control(const Node& node) const;
    void flushText();

    std::string name_;
    TForm* form_ = nullptr;
    Backend* backend_ = nullptr;
    BusPtr session_;               // hears accessibility turned on and off
    bool statusChanged_ = false;   // read the status again once the session's messages are handled
    BusPtr bus_;                   // the accessibility bus, while accessibility is on
    std::string uniqueName_;
    std::string desktopName_;
    std::string desktopPath_ = kNullPath;
    std::vector<std::unique_ptr<Node>> nodes_;   // application, frame, controls, then the box's three
    std::map<std::string, const Node*, std::less<>> byPath_;
    struct ErrorBox { std::string title, message; };
    std::optional<ErrorBox> error_;
    struct PendingText {
        const Node* node;
        std::u32string before;   // the text last announced
    };
    std::vector<PendingText> pendingText_;
};

// ---- D-Bus glue: every handler gets the Node that find() resolved from the object path.

const Node& nodeOf(void* userdata) { return *static_cast<const Node*>(userdata); }

int appendReference(sd_bus_message* m, const AtspiPublisher& p, const Node* node) {
    if (node == nullptr) return sd_bus_message_append(m, "(so)", "", kNullPath);
    return sd_bus_message_append(m, "(so)", p.uniqueName(), node->path.c_str());
}

int findNode(sd_bus*, const char* path, const char* interface, void* userdata, void** found, sd_bus_error*) {
    const auto* publisher = static_cast<const AtspiPublisher*>(userdata);
    const Node* node = publisher->find(path);
    if (node == nullptr || !publisher->implements(*node, interface)) return 0;
    *found = const_cast<Node*>(node);
    return 1;
}

int getName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return sd_bus_message_append(reply, "s", n.owner->name(n).c_str());
}
int getEmpty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "");
}
int getAccessibleId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return sd_bus_message_append(reply, "s", n.owner->accessibleId(n).c_str());
}
int getParent(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    if (n.kind == Kind::Application)
        return sd_bus_message_append(reply, "(so)", n.owner->desktopName().c_str(), n.owner->desktopPath().c_str());
    return appendReference(reply, *n.owner, n.owner->parent(n));
}
int getChildCount(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return sd_bus_message_append(reply, "i", static_cast<int>(n.owner->children(n).size()));
}

int replyReference(sd_bus_message* m, const Node* node, const AtspiPublisher& p) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_return(m, &raw);
    if (r < 0) return r;
    MessagePtr reply(raw);
    if ((r = appendReference(reply.get(), p, node)) < 0) return r;
    return sd_bus_send(nullptr, reply.get(), nullptr);
}

int replyReferences(sd_bus_message* m, const std::vector<const Node*>& nodes, const AtspiPublisher& p) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_return(m, &raw);
    if (r < 0) return r;
    MessagePtr reply(raw);
    if ((r = sd_bus_message_open_container(reply.get(), 'a', "(so)")) < 0) return r;
    for (const Node* node : nodes)
        if ((r = appendReference(reply.get(), p, node)) < 0) return r;
    if ((r = sd_bus_message_close_container(reply.get())) < 0) return r;
    return sd_bus_send(nullptr, reply.get(), nullptr);
}

int getChildAtIndex(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    int index = 0;
    if (const int r = sd_bus_message_read(m, "i", &index); r < 0) return r;
    const auto kids = n.owner->children(n);
    const Node* child = index >= 0 && static_cast<std::size_t>(index) < kids.size() ? kids[static_cast<std::size_t>(index)] : nullptr;
    return replyReference(m, child, *n.owner);
}
int getChildren(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return replyReferences(m, n.owner->children(n), *n.owner);
}
int getIndexInParent(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return sd_bus_reply_method_return(m, "i", n.owner->indexInParent(n));
}
int getRelationSet(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "a(ua(so))", 0);
}
int getRole(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return sd_bus_reply_method_return(m, "u", static_cast<std::uint32_t>(n.owner->role(n)));
}
const char* roleName(Role role) {
    switch (role) {
    case kRoleAlert: return "alert";
    case kRoleCanvas: return "canvas";
    case kRoleFrame: return "frame";
    case kRoleLabel: return "label";
    case kRolePushButton: return "push button";
    case kRoleApplication: return "application";
    case kRoleFiller: break;
    }
    return "filler";
}
int getRoleName(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return sd_bus_reply_method_return(m, "s", roleName(n.owner->role(n)));
}
int getState(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return sd_bus_reply_method_return(m, "au", 2, n.owner->states(n), std::uint32_t{0});
}
int getAttributes(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "a{ss}", 0);
}
int getApplication(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return replyReference(m, n.owner->find(kRootPath), *n.owner);
}
int getInterfaces(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_return(m, &raw);
    if (r < 0) return r;
    MessagePtr reply(raw);
    if ((r = sd_bus_message_open_container(reply.get(), 'a', "s")) < 0) return r;
    for (const char* interface : n.owner->interfaces(n))
        if ((r = sd_bus_message_append(reply.get(), "s", interface)) < 0) return r;
    if ((r = sd_bus_message_close_container(reply.get())) < 0) return r;
    return sd_bus_send(nullptr, reply.get(), nullptr);
}

const sd_bus_vtable kAccessibleVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_PROPERTY("Name", "s", getName, 0, 0),
    SD_BUS_PROPERTY("Description", "s", getEmpty, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", getParent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", getChildCount, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", getEmpty, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", getAccessibleId, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", getChildAtIndex, 0),
    SD_BUS_METHOD("GetChildren", "", "a(so)", getChildren, 0),
    SD_BUS_METHOD("GetIndexInParent", "", "i", getIndexInParent, 0),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", getRelationSet, 0),
    SD_BUS_METHOD("GetRole", "", "u", getRole, 0),
    SD_BUS_METHOD("GetRoleName", "", "s", getRoleName, 0),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", getRoleName, 0),
    SD_BUS_METHOD("GetState", "", "au", getState, 0),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", getAttributes, 0),
    SD_BUS_METHOD("GetApplication", "", "(so)", getApplication, 0),
    SD_BUS_METHOD("GetInterfaces", "", "as", getInterfaces, 0),
    SD_BUS_VTABLE_END,
};

int getToolkitName(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "toolkit");
}
int getVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "1.0");
}
int getAtspiVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "2.1");
}
int getId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", nodeOf(userdata).owner->registryId);
}
int setId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata, sd_bus_error*) {
    return sd_bus_message_read(value, "i", &nodeOf(userdata).owner->registryId);
}
int getLocale(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "s", "");
}

const sd_bus_vtable kApplicationVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_PROPERTY("ToolkitName", "s", getToolkitName, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Version", "s", getVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AtspiVersion", "s", getAtspiVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", getId, setId, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", getLocale, 0),
    SD_BUS_VTABLE_END,
};

int readCoordType(sd_bus_message* m, std::uint32_t& type) { return sd_bus_message_read(m, "u", &type); }

int getExtents(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    std::uint32_t type = 0;
    if (const int r = readCoordType(m, type); r < 0) return r;
    const graphics::RectI e = n.owner->extents(n, type).value_or(graphics::RectI{});
    return sd_bus_reply_method_return(m, "(iiii)", e.x, e.y, e.width, e.height);
}
int getPosition(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    std::uint32_t type = 0;
    if (const int r = readCoordType(m, type); r < 0) return r;
    const graphics::RectI e = n.owner->extents(n, type).value_or(graphics::RectI{});
    return sd_bus_reply_method_return(m, "ii", e.x, e.y);
}
int getSize(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    // A size needs no place on screen, which a Wayland client is never told.
    const graphics::RectI e = n.owner->extents(n, kCoordWindow).value_or(graphics::RectI{});
    return sd_bus_reply_method_return(m, "ii", e.width, e.height);
}
int contains(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    int x = 0, y = 0;
    std::uint32_t type = 0;
    if (const int r = sd_bus_message_read(m, "iiu", &x, &y, &type); r < 0) return r;
    const auto e = n.owner->extents(n, type);
    return sd_bus_reply_method_return(m, "b", e && e->contains({x, y}) ? 1 : 0);
}
int getAccessibleAtPoint(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    int x = 0, y = 0;
    std::uint32_t type = 0;
    if (const int r = sd_bus_message_read(m, "iiu", &x, &y, &type); r < 0) return r;
    const Node* hit = nullptr;
    // Later controls lie above earlier ones.
    const auto kids = n.owner->children(n);
    for (auto it = kids.rbegin(); it != kids.rend() && hit == nullptr; ++it) {
        const auto e = n.owner->extents(**it, type);
        if (e && e->contains({x, y}) && (n.owner->states(**it) & (1u << kStateVisible)) != 0) hit = *it;
    }
    return replyReference(m, hit, *n.owner);
}
int getLayer(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return sd_bus_reply_method_return(m, "u", n.kind == Kind::Frame ? kLayerWindow : kLayerWidget);
}
int getMdiZOrder(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "n", std::int16_t{0}); }
int grabFocus(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", 0); }
int getAlpha(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "d", 1.0); }

const sd_bus_vtable kComponentVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_METHOD("Contains", "iiu", "b", contains, 0),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", getAccessibleAtPoint, 0),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", getExtents, 0),
    SD_BUS_METHOD("GetPosition", "u", "ii", getPosition, 0),
    SD_BUS_METHOD("GetSize", "", "ii", getSize, 0),
    SD_BUS_METHOD("GetLayer", "", "u", getLayer, 0),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", getMdiZOrder, 0),
    SD_BUS_METHOD("GrabFocus", "", "b", grabFocus, 0),
    SD_BUS_METHOD("GetAlpha", "", "d", getAlpha, 0),
    SD_BUS_VTABLE_END,
};

// Offsets count characters (code points); -1 as an end means the end of the text.
std::pair<int, int> clampRange(int start, int end, int length) {
    if (end < 0 || end > length) end = length;
    start = std::clamp(start, 0, length);
    return {start, std::max(start, end)};
}

int getCharacterCount(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return sd_bus_message_append(reply, "i", static_cast<int>(n.owner->text(n).size()));
}
int getCaretOffset(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
}
int getText(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    int start = 0, end = 0;
    if (const int r = sd_bus_message_read(m, "ii", &start, &end); r < 0) return r;
    const std::u32string text = n.owner->text(n);
    const auto [from, to] = clampRange(start, end, static_cast<int>(text.size()));
    return sd_bus_reply_method_return(m, "s", utf8(std::u32string_view(text).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from))).c_str());
}
int getCharacterAtOffset(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    int offset = 0;
    if (const int r = sd_bus_message_read(m, "i", &offset); r < 0) return r;
    const std::u32string text = n.owner->text(n);
    const int c = offset >= 0 && static_cast<std::size_t>(offset) < text.size() ? static_cast<int>(text[static_cast<std::size_t>(offset)]) : 0;
    return sd_bus_reply_method_return(m, "i", c);
}

// The piece of a one-line text at, before or after `offset`: one character for character
// boundaries, else the whole line (the texts published here are single lines).
enum class Side { At, Before, After };
int replyPiece(sd_bus_message* m, const Node& n, int offset, bool character, Side side) {
    const std::u32string text = n.owner->text(n);
    const int length = static_cast<int>(text.size());
    int from = 0, to = 0;
    if (character) {
        const int at = side == Side::Before ? offset - 1 : side == Side::After ? offset + 1 : offset;
        if (at >= 0 && at < length) {
            from = at;
            to = at + 1;
        }
    } else if (side == Side::At) {
        to = length;
    }
    return sd_bus_reply_method_return(m, "sii", utf8(std::u32string_view(text).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from))).c_str(), from, to);
}
template <Side side>
int getTextBoundary(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int offset = 0;
    std::uint32_t boundary = 0;
    if (const int r = sd_bus_message_read(m, "iu", &offset, &boundary); r < 0) return r;
    return replyPiece(m, nodeOf(userdata), offset, boundary == kBoundaryChar, side);
}
int getStringAtOffset(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int offset = 0;
    std::uint32_t granularity = 0;
    if (const int r = sd_bus_message_read(m, "iu", &offset, &granularity); r < 0) return r;
    return replyPiece(m, nodeOf(userdata), offset, granularity == kGranularityChar, Side::At);
}
int getNSelections(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "i", 0); }
int getSelection(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "ii", 0, 0); }
int getTextAttributes(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    return sd_bus_reply_method_return(m, "a{ss}ii", 0, 0, static_cast<int>(n.owner->text(n).size()));
}
int getDefaultAttributes(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "a{ss}", 0); }
int getRangeExtents(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Node& n = nodeOf(userdata);
    int start = 0, end = 0;
    std::uint32_t type = 0;
    if (const int r = sd_bus_message_read(m, "iiu", &start, &end, &type); r < 0) return r;
    const graphics::RectI e = n.owner->extents(n, type).value_or(graphics::RectI{});
    return sd_bus_reply_method_return(m, "iiii", e.x, e.y, e.width, e.height);
}
int getOffsetAtPoint(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "i", -1); }
int setCaretOffset(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", 0); }

const sd_bus_vtable kTextVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_PROPERTY("CharacterCount", "i", getCharacterCount, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", getCaretOffset, 0, 0),
    SD_BUS_METHOD("GetText", "ii", "s", getText, 0),
    SD_BUS_METHOD("GetCharacterAtOffset", "i", "i", getCharacterAtOffset, 0),
    SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", getTextBoundary<Side::At>, 0),
    SD_BUS_METHOD("GetTextBeforeOffset", "iu", "sii", getTextBoundary<Side::Before>, 0),
    SD_BUS_METHOD("GetTextAfterOffset", "iu", "sii", getTextBoundary<Side::After>, 0),
    SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", getStringAtOffset, 0),
    SD_BUS_METHOD("GetNSelections", "", "i", getNSelections, 0),
    SD_BUS_METHOD("GetSelection", "i", "ii", getSelection, 0),
    SD_BUS_METHOD("GetAttributes", "i", "a{ss}ii", getTextAttributes, 0),
    SD_BUS_METHOD("GetAttributeRun", "ib", "a{ss}ii", getTextAttributes, 0),
    SD_BUS_METHOD("GetDefaultAttributes", "", "a{ss}", getDefaultAttributes, 0),
    SD_BUS_METHOD("GetCharacterExtents", "iu", "iiii", getRangeExtents, 0),
    SD_BUS_METHOD("GetRangeExtents", "iiu", "iiii", getRangeExtents, 0),
    SD_BUS_METHOD("GetOffsetAtPoint", "iiu", "i", getOffsetAtPoint, 0),
    SD_BUS_METHOD("SetCaretOffset", "i", "b", setCaretOffset, 0),
    SD_BUS_VTABLE_END,
};

// The box's one action: its OK button.
constexpr const char* kActionName = "click";
constexpr const char* kActionDescription = "Dismisses the message";
constexpr const char* kActionKey = "Return";

int getNActions(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 1);
}
int readAction(sd_bus_message* m, sd_bus_error* error) {
    int index = 0;
    if (const int r = sd_bus_message_read(m, "i", &index); r < 0) return r;
    if (index != 0) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such action");
    return 0;
}
template <int field>
int getActionText(sd_bus_message* m, void*, sd_bus_error* error) {
    if (const int r = readAction(m, error); r < 0) return r;
    constexpr std::array<const char*, 3> texts{kActionName, kActionDescription, kActionKey};
    return sd_bus_reply_method_return(m, "s", texts[field]);
}
int getActions(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "a(sss)", 1, kActionName, kActionDescription, kActionKey);
}
int doAction(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    if (const int r = readAction(m, error); r < 0) return r;
    nodeOf(userdata).owner->press();
    return sd_bus_reply_method_return(m, "b", 1);
}

const sd_bus_vtable kActionVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_PROPERTY("NActions", "i", getNActions, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetName", "i", "s", getActionText<0>, 0),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", getActionText<0>, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", getActionText<1>, 0),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", getActionText<2>, 0),
    SD_BUS_METHOD("GetActions", "", "a(sss)", getActions, 0),
    SD_BUS_METHOD("DoAction", "i", "b", doAction, 0),
    SD_BUS_VTABLE_END,
};

// Clients may ask for everything at once; they get nothing that way and ask object by object.
int getItems(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "a((so)(so)(so)iiassusau)", 0);
}

const sd_bus_vtable kCacheVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", getItems, 0),
    SD_BUS_VTABLE_END,
};

int onEmbedded(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* publisher = static_cast<AtspiPublisher*>(userdata);
    if (sd_bus_message_is_method_error(m, nullptr)) return 0;   // no registry: nobody asks
    const char* name = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_read(m, "(so)", &name, &path) >= 0) publisher->setDesktop(name, path);
    return 0;
}

// ---- the publisher

const Node* AtspiPublisher::find(std::string_view path) const {
    const auto it = byPath_.find(path);
    if (it == byPath_.end()) return nullptr;
    const Kind k = it->second->kind;
    if (!error_ && (k == Kind::Alert || k == Kind::AlertText || k == Kind::AlertButton)) return nullptr;
    return it->second;
}

std::vector<const char*> AtspiPublisher::interfaces(const Node& node) const {
    switch (node.kind) {
    case Kind::Application: return {kAccessible, kApplication};
    case Kind::Frame: return {kAccessible, kComponent};
    case Kind::Control:
        if (dynamic_cast<const TLabel*>(control(node)) != nullptr) return {kAccessible, kComponent, kText};
        return {kAccessible, kComponent};
    case Kind::Alert: return {kAccessible};
    case Kind::AlertText: return {kAccessible, kText};
    case Kind::AlertButton: return {kAccessible, kAction};
    }
    return {};
}

bool AtspiPublisher::implements(const Node& node, std::string_view interface) const {
    const auto list = interfaces(node);
    return std::any_of(list.begin(), list.end(), [&](const char* i) { return interface == i; });
}

TControl* AtspiPublisher::control(const Node& node) const {
    return node.kind == Kind::Control && form_ ? form_->Controls(node.index) : nullptr;
}

std::string AtspiPublisher::name(const Node& node) const {
    switch (node.kind) {
    case Kind::Application: return name_;
    case Kind::Frame: return form_ ? form_->Caption() : std::string();
    case Kind::Control:
        if (const auto* label = dynamic_cast<const TLabel*>(control(node))) return utf8(codePoints(label->Caption()));
        return {};
    case Kind::Alert: return error_ ? error_->title : std::string();
    case Kind::AlertText: return error_ ? error_->message : std::string();
    case Kind::AlertButton: return "OK";
    }
    return {};
}

std::string AtspiPublisher::accessibleId(const Node& node) const {
    if (node.kind == Kind::Frame && form_) return form_->Name();
    if (const TControl* c = control(node)) return c->Name();
    return {};
}

const Node* AtspiPublisher::parent(const Node& node) const {
    switch (node.kind) {
    case Kind::Application: return nullptr;
    case Kind::Frame:
    case Kind::Alert: return nodes_[0].get();
    case Kind::Control: return nodes_[1].get();
    case Kind::AlertText:
    case Kind::AlertButton: return find(nodes_[nodes_.size() - 3]->path);
    }
    return nullptr;
}

std::vector<const Node*> AtspiPublisher::children(const Node& node) const {
    std::vector<const Node*> out;
    const std::size_t controls = nodes_.size() - 5;
    switch (node.kind) {
    case Kind::Application:
        out.push_back(nodes_[1].get());
        if (error_) out.push_back(nodes_[nodes_.size() - 3].get());
        break;
    case Kind::Frame:
        for (std::size_t i = 0; i < controls; ++i) out.push_back(nodes_[2 + i].get());
        break;
    case Kind::Alert:
        if (error_) out = {nodes_[nodes_.size() - 2].get(), nodes_[nodes_.size() - 1].get()};
        break;
    default:
        break;
    }
    return out;
}

int AtspiPublisher::indexInParent(const Node& node) const {
    const Node* up = parent(node);
    if (up == nullptr) return -1;
    const auto siblings = children(*up);
    const auto it = std::find(siblings.begin(), siblings.end(), &node);
    return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
}

Role AtspiPublisher::role(const Node& node) const {
    switch (node.kind) {
    case Kind::Application: return kRoleApplication;
    case Kind::Frame: return kRoleFrame;
    case Kind::Control: {
        const TControl* c = control(node);
        if (dynamic_cast<const TLabel*>(c) != nullptr) return kRoleLabel;
        if (dynamic_cast<const TPaintBox*>(c) != nullptr) return kRoleCanvas;
        return kRoleFiller;
    }
    case Kind::Alert: return kRoleAlert;
    case Kind::AlertText: return kRoleLabel;
    case Kind::AlertButton: return kRolePushButton;
    }
    return kRoleFiller;
}

std::uint32_t AtspiPublisher::states(const Node& node) const {
    constexpr auto bit = [](State s) { return 1u << s; };
    const std::uint32_t shown = bit(kStateEnabled) | bit(kStateSensitive) | bit(kStateShowing) | bit(kStateVisible);
    switch (node.kind) {
    case Kind::Application: return 0;
    case Kind::Frame: {
        std::uint32_t s = shown;
        // While the box is up it, not the frame, takes the input.
        if (!error_) s |= bit(kStateActive);
        if (form_ && form_->BorderStyle() == TBorderStyle::bsSizeable) s |= bit(kStateResizable);
        return s;
    }
    case Kind::Control: {
        const TControl* c = control(node);
        return c && c->Visible() ? shown : bit(kStateEnabled) | bit(kStateSensitive);
    }
    case Kind::Alert: return shown | bit(kStateActive) | bit(kStateModal);
    case Kind::AlertText: return shown;
    case Kind::AlertButton: return shown | bit(kStateFocusable);
    }
    return 0;
}

std::optional<graphics::RectI> AtspiPublisher::extents(const Node& node, std::uint32_t coordType) const {
    if (!form_ || !backend_) return std::nullopt;
    // Window and parent coordinates are the form's client coordinates: the controls are its
    // direct children.
    graphics::PointI origin;
    if (coordType == kCoordScreen) {
        const auto client = backend_->clientOnScreen();
        if (!client) return std::nullopt;
        origin = {client->x, client->y};
    }
    graphics::RectI r;
    if (node.kind == Kind::Frame) r = form_->ClientRect();
    else if (const TControl* c = control(node)) r = c->BoundsRect();
    else return std::nullopt;
    return graphics::RectI{r.x + origin.x, r.y + origin.y, r.width, r.height};
}

std::u32string AtspiPublisher::text(const Node& node) const {
    if (node.kind == Kind::AlertText) return error_ ? codePoints(std::string_view(error_->message)) : std::u32string();
    if (const auto* label = dynamic_cast<const TLabel*>(control(node))) return codePoints(label->Caption());
    return {};
}

// The session bus says whether accessibility is on and where its bus is: the address while
// it is on. Nothing is started for us on the way (no auto-start): without a running launcher
// nobody reads the tree.
std::optional<std::string> accessibilityBusAddress(sd_bus* session) {
    auto call = [&](const char* interface, const char* member, const char* types, auto... args) -> MessagePtr {
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(session, &m, "org.a11y.Bus", "/org/a11y/bus", interface, member) < 0)
            return nullptr;
        const MessagePtr request(m);
        if (sd_bus_message_set_auto_start(m, 0) < 0) return nullptr;
        if constexpr (sizeof...(args) > 0) {
            if (sd_bus_message_append(m, types, args...) < 0) return nullptr;
        }
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call(session, m, kStartCallTimeoutUs, &error, &reply);
        sd_bus_error_free(&error);
        return r < 0 ? nullptr : MessagePtr(reply);
    };
    const MessagePtr status = call("org.freedesktop.DBus.Properties", "GetAll", "s", "org.a11y.Status");
    if (!status) return std::nullopt;
    bool enabled = false;
    if (sd_bus_message_enter_container(status.get(), 'a', "{sv}") < 0) return std::nullopt;
    while (sd_bus_message_enter_container(status.get(), 'e', "sv") > 0) {
        const char* key = nullptr;
        int value = 0;
        if (sd_bus_message_read(status.get(), "s", &key) < 0) return std::nullopt;
        const bool flag = std::strcmp(key, "IsEnabled") == 0 || std::strcmp(key, "ScreenReaderEnabled") == 0;
        if (flag && sd_bus_message_read(status.get(), "v", "b", &value) >= 0) enabled = enabled || value != 0;
        else if (sd_bus_message_skip(status.get(), "v") < 0) return std::nullopt;
        if (sd_bus_message_exit_container(status.get()) < 0) return std::nullopt;
    }
    if (!enabled) return std::nullopt;
    const MessagePtr address = call("org.a11y.Bus", "GetAddress", "");
    const char* text = nullptr;
    if (!address || sd_bus_message_read(address.get(), "s", &text) < 0 || text == nullptr || *text == '\0')
        return std::nullopt;
    return std::string(text);
}

int onStatusSignal(sd_bus_message*, void* userdata, sd_bus_error*) {
    static_cast<AtspiPublisher*>(userdata)->statusMayHaveChanged();
    return 0;
}

bool AtspiPublisher::openSession() {
    if (!sessionBusMayExist() || !loadSdBus()) return false;
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) return false;
    BusPtr session(raw);
    // Heard from before the status is first read, so that no change between the two is missed:
    // the status's properties, and the launcher that owns them coming or going.
    constexpr const char* kRules[] = {
        "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
        "path='/org/a11y/bus',arg0='org.a11y.Status'",
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
        "arg0='org.a11y.Bus'",
    };
    if (sd_bus_set_method_call_timeout(session.get(), kStartCallTimeoutUs) < 0) return false;
    for (const char* rule : kRules)
        if (sd_bus_add_match(session.get(), nullptr, rule, onStatusSignal, this) < 0) return false;
    session_ = std::move(session);
    return true;
}

void AtspiPublisher::followStatus() {
    statusChanged_ = false;
    const auto address = accessibilityBusAddress(session_.get());
    if (address && !bus_) connect(*address);
    else if (!address && bus_) leaveAccessibilityBus();
}

bool AtspiPublisher::connect(const std::string& address) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) return false;
    BusPtr bus(raw);
    if (sd_bus_set_address(bus.get(), address.c_str()) < 0 || sd_bus_set_bus_client(bus.get(), 1) < 0 ||
        sd_bus_start(bus.get()) < 0)
        return false;
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus.get(), &unique) < 0 || unique == nullptr) return false;
    uniqueName_ = unique;

    const std::pair<const char*, const sd_bus_vtable*> tables[] = {
        {kAccessible, kAccessibleVtable}, {kApplication, kApplicationVtable}, {kComponent, kComponentVtable},
        {kText, kTextVtable}, {kAction, kActionVtable},
    };
    for (const auto& [interface, table] : tables)
        if (sd_bus_add_fallback_vtable(bus.get(), nullptr, kPrefix, interface, table, findNode, this) < 0) return false;
    if (sd_bus_add_object_vtable(bus.get(), nullptr, kCachePath, "org.a11y.atspi.Cache", kCacheVtable, this) < 0)
        return false;
    // Asked without waiting: the registry may well call us back before it answers.
    if (sd_bus_call_method_async(bus.get(), nullptr, "org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket",
                                 "Embed", onEmbedded, this, "(so)", unique, kRootPath) < 0)
        return false;
    bus_ = std::move(bus);
    return true;
}

void AtspiPublisher::leaveAccessibilityBus() {
    // Leaving the bus is what tells the registry that we are gone.
    bus_.reset();
    uniqueName_.clear();
    setDesktop({}, kNullPath);
    registryId = 0;
    pendingText_.clear();
}

void AtspiPublisher::disconnect() {
    if (backend_) backend_->setWaitSource(nullptr);
    leaveAccessibilityBus();
    session_.reset();
}

void AtspiPublisher::formShown(TForm& form, Backend& backend) {
    if (form_) return;
    form_ = &form;
    backend_ = &backend;
    auto add = [this](Kind kind, int index, std::string path) {
        nodes_.push_back(std::make_unique<Node>(Node{this, kind, index, std::move(path)}));
        byPath_[nodes_.back()->path] = nodes_.back().get();
    };
    add(Kind::Application, 0, kRootPath);
    add(Kind::Frame, 0, std::string(kPrefix) + "/form");
    for (int i = 0; i < form.ControlCount(); ++i) add(Kind::Control, i, std::string(kPrefix) + "/control" + std::to_string(i));
    add(Kind::Alert, 0, std::string(kPrefix) + "/error");
    add(Kind::AlertText, 0, std::string(kPrefix) + "/error/message");
    add(Kind::AlertButton, 0, std::string(kPrefix) + "/error/ok");
    if (!openSession()) return;
    followStatus();
    backend.setWaitSource(this);
}

void AtspiPublisher::formClosing(TForm&) {
    flushText();
    disconnect();
    form_ = nullptr;
}

void AtspiPublisher::emit(const Node& node, const char* member, const char* detail, int detail1, int detail2,
                          const char* variantType, const void* value) {
    if (!bus_) return;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_signal(bus_.get(), &raw, node.path.c_str(), kEventObject, member) < 0) return;
    const MessagePtr signal(raw);
    int r = sd_bus_message_append(signal.get(), "sii", detail, detail1, detail2);
    if (r >= 0 && std::strcmp(variantType, "s") == 0) {
        r = sd_bus_message_append(signal.get(), "v", "s", static_cast<const char*>(value));
    } else if (r >= 0 && (r = sd_bus_message_open_container(signal.get(), 'v', "(so)")) >= 0) {
        r = appendReference(signal.get(), *this, static_cast<const Node*>(value));
        if (r >= 0) r = sd_bus_message_close_container(signal.get());
    }
    if (r >= 0 && sd_bus_message_append(signal.get(), "a{sv}", 0) >= 0) (void)sd_bus_send(bus_.get(), signal.get(), nullptr);
}

void AtspiPublisher::textChanged(TControl& changed, std::u16string_view before) {
    if (!bus_ || !form_) return;
    for (std::size_t i = 2; i + 3 < nodes_.size(); ++i) {
        const Node* node = nodes_[i].get();
        if (control(*node) != &changed) continue;
        const bool pending = std::any_of(pendingText_.begin(), pendingText_.end(),
                                         [node](const PendingText& p) { return p.node == node; });
        if (!pending) pendingText_.push_back({node, codePoints(before)});
        return;
    }
}

void AtspiPublisher::flushText() {
    for (const PendingText& change : pendingText_) {
        const std::u32string now = text(*change.node);
        if (now == change.before) continue;
        const std::string nowText = utf8(now);
        emit(*change.node, "PropertyChange", "accessible-name", 0, 0, "s", nowText.c_str());
        if (!change.before.empty())
            emit(*change.node, "TextChanged", "delete", 0, static_cast<int>(change.before.size()), "s",
                 utf8(change.before).c_str());
        if (!now.empty()) emit(*change.node, "TextChanged", "insert", 0, static_cast<int>(now.size()), "s", nowText.c_str());
    }
    pendingText_.clear();
}

void AtspiPublisher::errorShown(const std::string& title, const std::string& message) {
    error_ = ErrorBox{title, message};
    if (!bus_) return;
    const Node& alert = *nodes_[nodes_.size() - 3];
    emit(*nodes_[0], "ChildrenChanged", "add", 1, 0, "(so)", &alert);
}

void AtspiPublisher::errorClosed() {
    if (!error_) return;
    if (bus_) {
        const Node& alert = *nodes_[nodes_.size() - 3];
        emit(*nodes_[0], "ChildrenChanged", "remove", 1, 0, "(so)", &alert);
    }
    error_.reset();
}

WaitSource::Wait AtspiPublisher::prepare() {
    // Announced once the loop has painted and presented what changed and waits again: the
    // label's pixels do not wait for the bus, and changes between two waits make one.
    if (bus_) flushText();
    Wait wait;
    std::size_t i = 0;
    std::uint64_t deadline = UINT64_MAX;
    for (sd_bus* bus : {bus_.get(), session_.get()}) {
        if (bus == nullptr) continue;
        const int events = sd_bus_get_events(bus);
        wait.descriptors[i++] = {sd_bus_get_fd(bus), static_cast<short>(events < 0 ? 0 : events)};
        std::uint64_t due = 0;
        if (sd_bus_get_timeout(bus, &due) >= 0) deadline = std::min(deadline, due);
    }
    if (deadline != UINT64_MAX) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
        wait.timeoutMs = deadline <= nowUs ? 0 : static_cast<int>(std::min<std::uint64_t>((deadline - nowUs + 999) / 1000, 60'000));
    }
    return wait;
}

void AtspiPublisher::dispatch() {
    int r = 0;
    if (bus_) {
        while ((r = sd_bus_process(bus_.get(), nullptr)) > 0) {}
        // The bus went away (its daemon ended): stop publishing, quietly, until the launcher
        // comes back.
        if (r < 0) leaveAccessibilityBus();
    }
    if (session_) {
        while ((r = sd_bus_process(session_.get(), nullptr)) > 0) {}
        if (r < 0) session_.reset();
    }
    if (session_ && statusChanged_) followStatus();
    if (!session_ && !bus_ && backend_) backend_->setWaitSource(nullptr);
}

} // namespace

std::unique_ptr<Accessibility> makeAtspiPublisher(std::string applicationName) {
    return std::make_unique<AtspiPublisher>(std::move(applicationName));
}

} // namespace toolkit

// The Accessible and Application interfaces, and how objects are found for every interface.
#include "toolkit/accessibility/Interfaces.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace toolkit::atspi {
namespace {

using Object = ObjectTree::Object;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kAction = "org.a11y.atspi.Action";

// AT-SPI's numbers and names of roles.
struct RoleInfo { std::uint32_t number; const char* name; };
// A null node marks the application object itself, which stands above the windows and has no node
// of its own. Filler leaves the switch for the return below it, so a role value without a case
// also reads as filler.
RoleInfo roleInfo(const Object& o) {
    if (o.node == nullptr) return {75, "application"};
    switch (o.node->role) {
    case AccessibleRole::Frame: return {23, "frame"};
    case AccessibleRole::Canvas: return {6, "canvas"};
    case AccessibleRole::Label: return {29, "label"};
    case AccessibleRole::Alert: return {2, "alert"};
    case AccessibleRole::PushButton: return {43, "push button"};
    case AccessibleRole::Filler: break;
    }
    return {20, "filler"};
}

// Each AT-SPI state number is a bit position, and the result is the low word of the state set. A
// node that is only enabled and visible gives bits 8, 24 and 30, which is 0x41000100. The
// application object reports no states.
std::uint32_t atspiStates(const Object& o) {
    if (o.node == nullptr) return 0;
    // AT-SPI's state numbers: our bit, theirs.
    constexpr std::array<std::pair<AccessibleStates, unsigned>, 8> kStates{{
        {kAccessibleActive, 1}, {kAccessibleEnabled, 8}, {kAccessibleFocusable, 11}, {kAccessibleFocused, 12},
        {kAccessibleModal, 16},
        {kAccessibleResizable, 21}, {kAccessibleShowing, 25}, {kAccessibleVisible, 30},
    }};
    std::uint32_t bits = 0;
    for (const auto& [ours, theirs] : kStates)
        if ((o.node->states & ours) != 0) bits |= 1u << theirs;
    // The toolkit has one enabled flag where AT-SPI has two states, so the flag sets bit 24 here
    // as well as bit 8 in the loop.
    if ((o.node->states & kAccessibleEnabled) != 0) bits |= 1u << 24;   // sensitive
    return bits;
}

// Both findObject and GetInterfaces take their answer from this list, so an object cannot announce
// an interface that it then refuses to serve. An interface added to objectInterfaces() must be
// listed here too, or no object will answer to it.
std::vector<const char*> interfacesOf(const Object& o) {
    if (o.node == nullptr) return {kAccessible, kApplication};
    std::vector<const char*> out{kAccessible};
    if (o.node->bounds != graphics::RectI{}) out.push_back(kComponent);
    if (o.node->text) out.push_back(kText);
    if (!o.node->actions.empty()) out.push_back(kAction);
    return out;
}

// sd-bus calls this for a path under the object prefix, once it has a table for the interface.
// Here userdata is the tree given to addInterfaces, while the handlers receive the Object stored
// in *found as their userdata. Returning 1 means the object has the interface; 0 means that the
// path is unknown or the object lacks it.
int findObject(sd_bus*, const char* path, const char* interface, void* userdata, void** found, sd_bus_error*) {
    auto* tree = static_cast<ObjectTree*>(userdata);
    // The refresh comes before the lookup, so that the path is resolved against the current tree
    // and the pointer handed to the handler is taken afterwards.
    tree->refresh();
    const Object* object = tree->find(path);
    if (object == nullptr) return 0;
    for (const char* i : interfacesOf(*object)) {
        // The string_view makes this compare characters; two plain pointers would compare
        // addresses, and sd-bus passes its own string.
        if (std::string_view(interface) == i) {
            *found = const_cast<Object*>(object);
            return 1;
        }
    }
    return 0;
}

// The parameter list is fixed by sd-bus's property getter type. A getter appends exactly the type
// its table entry declares, and a negative return makes the read fail.
#define REGION_DEMO_GETTER(fn) int fn(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*)

REGION_DEMO_GETTER(getName) {
    const Object& o = objectOf(userdata);
    return sd_bus_message_append(reply, "s", o.node ? o.node->name.c_str() : o.tree->applicationName().c_str());
}
REGION_DEMO_GETTER(getDescription) {
    const Object& o = objectOf(userdata);
    return sd_bus_message_append(reply, "s", o.node ? o.node->description.c_str() : "");
}
REGION_DEMO_GETTER(getEmpty) { (void)userdata; return sd_bus_message_append(reply, "s", ""); }
REGION_DEMO_GETTER(getAccessibleId) {
    const Object& o = objectOf(userdata);
    return sd_bus_message_append(reply, "s", o.node ? o.node->id.c_str() : "");
}
// The application's parent is the registry's desktop, which is on another connection and not in
// this tree, so its reference comes from the name and path stored when the registry answered
// Embed. Until then, and after leave(), it is the null reference.
REGION_DEMO_GETTER(getParent) {
    const Object& o = objectOf(userdata);
    if (o.node == nullptr) return sd_bus_message_append(reply, "(so)", o.tree->desktopName.c_str(), o.tree->desktopPath.c_str());
    return appendReference(reply, o.tree->at(o.parent));
}
// The cast matters: the value goes through variable arguments, where "i" reads an int and a size_t
// would have the wrong type.
REGION_DEMO_GETTER(getChildCount) {
    return sd_bus_message_append(reply, "i", static_cast<int>(objectOf(userdata).children.size()));
}

// An index out of range gets the null reference, not an error. With three children, 2 gives the
// last one, while 3 and -1 give null; the sign is tested before the cast, which would turn -1 into
// a huge number.
int getChildAtIndex(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Object& o = objectOf(userdata);
    std::int32_t index = 0;
    if (const int r = sd_bus_message_read(m, "i", &index); r < 0) return r;
    const bool inRange = index >= 0 && static_cast<std::size_t>(index) < o.children.size();
    return replyReference(m, inRange ? o.tree->at(o.children[static_cast<std::size_t>(index)]) : nullptr);
}
int getChildren(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Object& o = objectOf(userdata);
    return replyArray(m, "(so)", o.children,
                      [&](sd_bus_message* reply, int child) { return appendReference(reply, o.tree->at(child)); });
}
int getIndexInParent(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "i", objectOf(userdata).indexInParent);
}
// The reply has at most two entries, each with a single target, because a node holds one labelFor
// and one labelledBy id.
int getRelationSet(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Object& o = objectOf(userdata);
    // AT-SPI's relation types; a target that is not in the tree is left out.
    constexpr std::uint32_t kLabelFor = 1, kLabelledBy = 2;
    std::vector<std::pair<std::uint32_t, const Object*>> relations;
    if (o.node != nullptr) {
        for (const auto& [type, id] : {std::pair{kLabelFor, &o.node->labelFor}, std::pair{kLabelledBy, &o.node->labelledBy}})
            if (const Object* target = id->empty() ? nullptr : o.tree->byId(*id)) relations.emplace_back(type, target);
    }
    // Containers close in the reverse of the order they opened: first the array of targets, then
    // the struct. Each step runs only if the one before succeeded, so the first error code is what
    // comes back.
    return replyArray(m, "(ua(so))", relations, [](sd_bus_message* reply, const auto& relation) {
        int r = sd_bus_message_open_container(reply, 'r', "ua(so)");
        if (r >= 0) r = sd_bus_message_append(reply, "u", relation.first);
        if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(so)");
        if (r >= 0) r = appendReference(reply, relation.second);
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r < 0 ? r : sd_bus_message_close_container(reply);
    });
}
int getRole(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "u", roleInfo(objectOf(userdata)).number);
}
int getRoleName(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "s", roleInfo(objectOf(userdata)).name);
}
// The 2 is the array's length, followed by its elements: the low word, then the high word. The
// high word is always zero because the states used here all lie below 32.
int getState(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "au", 2, atspiStates(objectOf(userdata)), std::uint32_t{0});
}
int getAttributes(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "a{ss}", 0); }
int getApplication(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return replyReference(m, &objectOf(userdata).tree->application());
}
int getInterfaces(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return replyArray(m, "s", interfacesOf(objectOf(userdata)), [](sd_bus_message* reply, const char* interface) {
        return sd_bus_message_append(reply, "s", interface);
    });
}

// The signatures must agree with what the handlers read and append; sd-bus checks a call's
// arguments against them before the handler runs. The zero offsets pass the Object from findObject
// on unchanged. Without the UNPRIVILEGED flag, sd-bus could refuse callers that lack privileges.
const sd_bus_vtable kAccessibleVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_PROPERTY("Name", "s", getName, 0, 0),
    SD_BUS_PROPERTY("Description", "s", getDescription, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", getParent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", getChildCount, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", getEmpty, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", getAccessibleId, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", getChildAtIndex, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetChildren", "", "a(so)", getChildren, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetIndexInParent", "", "i", getIndexInParent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", getRelationSet, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRole", "", "u", getRole, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRoleName", "", "s", getRoleName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", getRoleName, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetState", "", "au", getState, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", getAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplication", "", "(so)", getApplication, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetInterfaces", "", "as", getInterfaces, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

REGION_DEMO_GETTER(getToolkitName) { (void)userdata; return sd_bus_message_append(reply, "s", "toolkit"); }
REGION_DEMO_GETTER(getVersion) { (void)userdata; return sd_bus_message_append(reply, "s", "1.0"); }
REGION_DEMO_GETTER(getAtspiVersion) { (void)userdata; return sd_bus_message_append(reply, "s", "2.1"); }
REGION_DEMO_GETTER(getId) { return sd_bus_message_append(reply, "i", objectOf(userdata).tree->registryId); }
// The registry assigns this number by writing the Id property. It is kept in the tree, where getId
// reads it back, until leave() resets it to 0.
int setId(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata, sd_bus_error*) {
    // Only the application's own entry is written; the tree is not const to the registry.
    auto& tree = const_cast<ObjectTree&>(*objectOf(userdata).tree);
    return sd_bus_message_read(value, "i", &tree.registryId);
}
int getLocale(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "s", ""); }

#undef REGION_DEMO_GETTER

// Id is the one writable entry, and its flag lets the registry set it without special privileges.
// The CONST entries promise clients that the value will not change, so they may cache it.
const sd_bus_vtable kApplicationVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_PROPERTY("ToolkitName", "s", getToolkitName, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Version", "s", getVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AtspiVersion", "s", getAtspiVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", getId, setId, 0, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocale", "u", "s", getLocale, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// Clients may ask for everything at once; they get nothing that way and ask object by object.
int getItems(sd_bus_message* m, void*, sd_bus_error*) {
    // The 0 is the array's length, so no element follows, but the full signature is still needed
    // to type the empty array.
    return sd_bus_reply_method_return(m, "a((so)(so)(so)iiassusau)", 0);
}
// This table is registered on one fixed path without findObject, so its handlers receive the
// ObjectTree as userdata. Calling objectOf on it would be wrong.
const sd_bus_vtable kCacheVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", getItems, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

// Every object reference sent from here is a bus name and a path. A null object still needs a
// valid path, since D-Bus does not allow an empty one, hence kNullPath beside an empty name.
int appendReference(sd_bus_message* m, const ObjectTree::Object* object) {
    if (object == nullptr) return sd_bus_message_append(m, "(so)", "", kNullPath);
    return sd_bus_message_append(m, "(so)", object->tree->busName.c_str(), object->path.c_str());
}

int replyReference(sd_bus_message* call, const ObjectTree::Object* object) {
    return replyWith(call, [&](sd_bus_message* reply) { return appendReference(reply, object); });
}

const sd_bus_vtable* accessibleVtable() { return kAccessibleVtable; }
const sd_bus_vtable* applicationVtable() { return kApplicationVtable; }
const sd_bus_vtable* cacheVtable() { return kCacheVtable; }

// The array is static because the returned span only points into it. It is filled on the first
// call, since three of its tables come from functions.
std::span<const ObjectInterface> objectInterfaces() {
    static const ObjectInterface interfaces[] = {
        {kAccessible, kAccessibleVtable}, {kApplication, kApplicationVtable}, {kComponent, componentVtable()},
        {kText, textVtable()}, {kAction, actionVtable()},
    };
    return interfaces;
}

// Fallback tables cover every path under the prefix, so objects can come and go without being
// registered one by one. No slots are kept: the registrations last as long as the bus, and the
// tree must outlive them. A failure returns at once with the earlier tables still added; join()
// then drops the whole bus.
int addInterfaces(sd_bus* bus, ObjectTree& tree) {
    for (const ObjectInterface& i : objectInterfaces())
        if (const int r = sd_bus_add_fallback_vtable(bus, nullptr, kObjectPrefix, i.name, i.table, findObject, &tree); r < 0)
            return r;
    return sd_bus_add_object_vtable(bus, nullptr, "/org/a11y/atspi/cache", kCacheInterface, kCacheVtable, &tree);
}

} // namespace toolkit::atspi

// The Component interface: where objects lie, and which one is at a point.
#include "toolkit/accessibility/Interfaces.h"

#include <cstdint>

namespace toolkit::atspi {
namespace {

using Object = ObjectTree::Object;

graphics::RectI extentsOr0(const Object& o, std::uint32_t type) {
    if (const auto e = o.tree->extents(o, type)) return *e;
    // Where no screen position is known (a Wayland client is never told one) the size alone,
    // at the origin, as GTK 4 answers there; points on the screen hit nothing.
    if (type == kCoordScreen) {
        if (const auto e = o.tree->extents(o, kCoordWindow)) return {0, 0, e->width, e->height};
    }
    return {};
}

// A negative return from a handler makes sd-bus answer the caller with an error, so a message
// whose arguments cannot be read needs no reply of its own here. The struct in the reply signature
// still takes its four numbers as separate arguments.
int getExtents(sd_bus_message* m, void* userdata, sd_bus_error*) {
    std::uint32_t type = 0;
    if (const int r = sd_bus_message_read(m, "u", &type); r < 0) return r;
    const graphics::RectI e = extentsOr0(objectOf(userdata), type);
    return sd_bus_reply_method_return(m, "(iiii)", e.x, e.y, e.width, e.height);
}
int getPosition(sd_bus_message* m, void* userdata, sd_bus_error*) {
    std::uint32_t type = 0;
    if (const int r = sd_bus_message_read(m, "u", &type); r < 0) return r;
    const graphics::RectI e = extentsOr0(objectOf(userdata), type);
    return sd_bus_reply_method_return(m, "ii", e.x, e.y);
}
int getSize(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // A size needs no place on screen, which a Wayland client is never told.
    const graphics::RectI e = extentsOr0(objectOf(userdata), kCoordWindow);
    return sd_bus_reply_method_return(m, "ii", e.width, e.height);
}
// Asks the tree directly instead of going through extentsOr0: with that fallback, a 200 by 100
// window of unknown screen position would claim the screen point (5, 5). Without extents the
// answer is false.
int contains(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Object& o = objectOf(userdata);
    std::int32_t x = 0, y = 0;
    std::uint32_t type = 0;
    if (const int r = sd_bus_message_read(m, "iiu", &x, &y, &type); r < 0) return r;
    const auto e = o.tree->extents(o, type);
    return sd_bus_reply_method_return(m, "b", e && e->contains({x, y}) ? 1 : 0);
}
// Looks only at the direct children of the object asked, so a caller goes down the tree by asking
// the hit in turn. The point and the extents must use the same coordinate type, which is why the
// caller's is passed on. With no child hit, or none that is visible, the reply is made from a null
// object.
int getAccessibleAtPoint(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Object& o = objectOf(userdata);
    std::int32_t x = 0, y = 0;
    std::uint32_t type = 0;
    if (const int r = sd_bus_message_read(m, "iiu", &x, &y, &type); r < 0) return r;
    const Object* hit = nullptr;
    // Later children lie above earlier ones.
    for (auto it = o.children.rbegin(); it != o.children.rend() && hit == nullptr; ++it) {
        const Object* child = o.tree->at(*it);
        const auto e = o.tree->extents(*child, type);
        if (e && e->contains({x, y}) && (child->node->states & kAccessibleVisible) != 0) hit = child;
    }
    return replyReference(m, hit);
}
// A parent index of 0 marks a window, the same test Events.cpp uses; everything else is reported
// as a widget.
int getLayer(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Object& o = objectOf(userdata);
    constexpr std::uint32_t kLayerWidget = 3, kLayerWindow = 7;
    return sd_bus_reply_method_return(m, "u", o.parent == 0 ? kLayerWindow : kLayerWidget);
}
int getMdiZOrder(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "n", std::int16_t{0}); }
// Always answers false: focus is not moved on behalf of a caller.
int grabFocus(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", 0); }
// The value has to be a double literal, since a variadic call does not convert an int to what "d"
// reads.
int getAlpha(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "d", 1.0); }

// The signatures are the contract with the handlers: sd-bus checks incoming arguments against the
// first, and each handler must read and reply in exactly these types. Change both together.
const sd_bus_vtable kComponentVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_METHOD("Contains", "iiu", "b", contains, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", getAccessibleAtPoint, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", getExtents, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetPosition", "u", "ii", getPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSize", "", "ii", getSize, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLayer", "", "u", getLayer, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", getMdiZOrder, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GrabFocus", "", "b", grabFocus, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAlpha", "", "d", getAlpha, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

// sd-bus keeps the pointer and does not copy the table, so it must have static storage.
const sd_bus_vtable* componentVtable() { return kComponentVtable; }

} // namespace toolkit::atspi

#pragma once

#include "toolkit/accessibility/ObjectTree.h"
#include "toolkit/accessibility/SdBus.h"

#include <iterator>
#include <span>

namespace toolkit::atspi {

// The AT-SPI interfaces of the tree's objects, served on `bus` (Accessible, Application,
// Component, Text, Action, and the cache that clients may ask first). Callers' numbers are
// checked in 64 bits and clamped; unknown objects, interfaces and members get D-Bus's
// standard errors from sd-bus. `tree` outlives the bus's use of it. Negative errno on failure.
// Every method and writable property is declared SD_BUS_VTABLE_UNPRIVILEGED: the accessibility
// bus is the user's own, and for any other member sd-bus asks the bus for the caller's
// credentials, and waits for the answer, at every call.
[[nodiscard]] int addInterfaces(sd_bus* bus, ObjectTree& tree);

// For the units that implement the tables.
[[nodiscard]] inline const ObjectTree::Object& objectOf(void* userdata) {
    return *static_cast<const ObjectTree::Object*>(userdata);
}
// A reference (bus name, path) to `object`, or the null reference.
int appendReference(sd_bus_message* m, const ObjectTree::Object* object);
int replyReference(sd_bus_message* call, const ObjectTree::Object* object);

// Replies to `call` with what `fill(reply)` appends; negative errno on failure.
template <class Fill>
int replyWith(sd_bus_message* call, const Fill& fill) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_return(call, &raw);
    if (r < 0) return r;
    const MessagePtr reply(raw);
    if ((r = fill(raw)) < 0) return r;
    return sd_bus_send(nullptr, raw, nullptr);
}
// Replies to `call` with an array of `element` (its signature), one for each of `items`,
// appended by `append(reply, item)`.
template <class Items, class Append>
int replyArray(sd_bus_message* call, const char* element, const Items& items, const Append& append) {
    return replyWith(call, [&](sd_bus_message* reply) {
        int r = sd_bus_message_open_container(reply, 'a', element);
        for (auto item = std::begin(items); r >= 0 && item != std::end(items); ++item) r = append(reply, *item);
        return r < 0 ? r : sd_bus_message_close_container(reply);
    });
}
// An interface every object of the tree may have, and its table.
struct ObjectInterface {
    const char* name;
    const sd_bus_vtable* table;
};
[[nodiscard]] std::span<const ObjectInterface> objectInterfaces();
inline constexpr const char* kCacheInterface = "org.a11y.atspi.Cache";   // on its own path, with cacheVtable()

[[nodiscard]] const sd_bus_vtable* accessibleVtable();
[[nodiscard]] const sd_bus_vtable* applicationVtable();
[[nodiscard]] const sd_bus_vtable* cacheVtable();
[[nodiscard]] const sd_bus_vtable* componentVtable();
[[nodiscard]] const sd_bus_vtable* textVtable();
[[nodiscard]] const sd_bus_vtable* actionVtable();

} // namespace toolkit::atspi

#pragma once

#include "toolkit/accessibility/ObjectTree.h"
#include "toolkit/accessibility/SdBus.h"

namespace toolkit::atspi {

// The AT-SPI interfaces of the tree's objects, served on `bus` (Accessible, Application,
// Component, Text, Action, and the cache that clients may ask first). Callers' numbers are
// checked in 64 bits and clamped; unknown objects, interfaces and members get D-Bus's
// standard errors from sd-bus. `tree` outlives the bus's use of it. Negative errno on failure.
[[nodiscard]] int addInterfaces(sd_bus* bus, ObjectTree& tree);

// For the units that implement the tables.
[[nodiscard]] inline const ObjectTree::Object& objectOf(void* userdata) {
    return *static_cast<const ObjectTree::Object*>(userdata);
}
// A reference (bus name, path) to `object`, or the null reference.
int appendReference(sd_bus_message* m, const ObjectTree::Object* object);
int replyReference(sd_bus_message* call, const ObjectTree::Object* object);
[[nodiscard]] const sd_bus_vtable* accessibleVtable();
[[nodiscard]] const sd_bus_vtable* applicationVtable();
[[nodiscard]] const sd_bus_vtable* cacheVtable();
[[nodiscard]] const sd_bus_vtable* componentVtable();
[[nodiscard]] const sd_bus_vtable* textVtable();
[[nodiscard]] const sd_bus_vtable* actionVtable();

} // namespace toolkit::atspi

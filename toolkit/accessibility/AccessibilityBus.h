#pragma once

#include "toolkit/accessibility/Events.h"
#include "toolkit/accessibility/ObjectTree.h"
#include "toolkit/accessibility/ReplyQueue.h"
#include "toolkit/accessibility/SdBus.h"

#include <string>

namespace toolkit::atspi {

// Our stay on the accessibility bus: joined at an address, the objects served from the
// start, then, once the bus answered our Hello (its reply gives our unique name), embedded in
// the registry's desktop and following the registry's list of event listeners: the list and
// its signals are taken only from the registry's current owner, by its unique name, and a
// listener's entries go when it leaves the bus; a registry that replaces another is asked to
// embed us again. Nothing waits for a peer; callers whose replies
// pile up unread are not answered (ReplyQueue), and what is kept of a caller goes when it
// leaves. Leaving closes the connection without flushing it.
class AccessibilityBus {
public:
    AccessibilityBus(ObjectTree& tree, Events& events) : tree_(tree), events_(events) {}
    ~AccessibilityBus() { leave(); }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool join(const std::string& address);
    void leave();
    [[nodiscard]] sd_bus* bus() const { return bus_.get(); }
    // Registered: the Hello answered and the registry asked.
    [[nodiscard]] bool registered() const { return registered_; }
    [[nodiscard]] const ReplyQueue& replies() const { return replies_; }
    // Serves at most `budget` messages; true if more may be waiting. A broken connection is
    // left, quietly (the daemon ended: until the launcher says otherwise, nobody reads us).
    bool process(int budget);

private:
    void registerOnce();
    // Asks `registry` (a bus name) to put the application on its desktop.
    void embed(const char* registry);
    // Follows the registry's list of listeners as `owner` (its unique name; empty: none) has it.
    void followRegistry(std::string owner);
    [[nodiscard]] bool fromRegistry(sd_bus_message* m) const;
    static int onRegistryOwner(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onIncoming(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onEmbedded(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onRegisteredEvents(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onListenerRegistered(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onListenerDeregistered(sd_bus_message* m, void* userdata, sd_bus_error*);

    ObjectTree& tree_;
    Events& events_;
    BusPtr bus_;
    bool registered_ = false;
    ReplyQueue replies_;
    std::string registryOwner_;
    std::string embeddedIn_;   // the unique name of the registry that embedded us
    SlotPtr filter_, embedCall_, ownerCall_, eventsCall_, ownerWatch_, listenerWatch_[2];
};

} // namespace toolkit::atspi

#include "toolkit/accessibility/AccessibilityBus.h"

#include "toolkit/accessibility/Interfaces.h"

#include <sys/socket.h>

#include <cstring>
#include <utility>

namespace toolkit::atspi {
namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
constexpr const char* kDaemon = "org.freedesktop.DBus";

// An asynchronous call's handler also runs when the call failed, with an error message in place of
// the reply, so the handlers ask this before they read any values.
bool isError(sd_bus_message* m) { return sd_bus_message_is_method_error(m, nullptr) > 0; }

} // namespace

bool AccessibilityBus::join(const std::string& address) {
    leave();
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) return false;
    BusPtr bus(raw);
    sd_bus_slot* filter = nullptr;
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
        sd_bus_add_filter(raw, &filter, onIncoming, this) < 0)
        return false;
    // The filter's slot goes before the bus, as the bus is dropped below on failure.
    filter_.reset(filter);
    if (addInterfaces(raw, tree_) < 0 || sd_bus_start(raw) < 0) {
        filter_.reset();
        return false;
    }
    // sd-bus asks the kernel for megabytes of send buffer: a bus that stopped reading would
    // hold that much of our announcements. With a small one they wait in our own queue, where
    // they are coalesced and bounded.
    constexpr int kSendBuffer = 64 * 1024;
    (void)setsockopt(sd_bus_get_fd(raw), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    bus_ = std::move(bus);
    return true;
}

void AccessibilityBus::leave() {
    embedCall_.reset();
    eventsCall_.reset();
    ownerCall_.reset();
    ownerWatch_.reset();
    for (SlotPtr& match : listenerWatch_) match.reset();
    registryOwner_.clear();
    embeddedIn_.clear();
    filter_.reset();
    replies_.clear();
    // Leaving the bus is what tells the registry that we are gone.
    bus_.reset();
    registered_ = false;
    tree_.busName.clear();
    tree_.desktopName.clear();
    tree_.desktopPath = kNullPath;
    tree_.registryId = 0;
    events_.forgetListeners();
}

// One sd_bus_process() call handles at most one message. With a budget of 32 and 5 messages
// waiting, a later call returns 0, the loop ends and the result is false; with 40 waiting, the
// loop ends by its count and the result is true. True is only a hint, as the last message served
// may have been the last one there.
bool AccessibilityBus::process(int budget) {
    bool more = false;
    for (int i = 0; i < budget && bus_; ++i) {
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0) {
            leave();
            return false;
        }
        more = r > 0;
        // Tried after each step, since that step may have brought the Hello's reply.
        if (!registered_) registerOnce();
        if (r == 0) break;
    }
    return more && bus_ != nullptr;
}

void AccessibilityBus::registerOnce() {
    const char* unique = nullptr;
    // Ready means the Hello's reply came: the unique name is then known without waiting.
    if (sd_bus_is_ready(bus_.get()) <= 0 || sd_bus_get_unique_name(bus_.get(), &unique) < 0 || unique == nullptr) return;
    registered_ = true;
    tree_.busName = unique;
    // Heard before the registry's owner is asked, so that no change between the two is missed.
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match_async(bus_.get(), &slot,
                               "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                               "member='NameOwnerChanged'",
                               onOwnerChanged, nullptr, this) >= 0)
        ownerWatch_.reset(slot);
    slot = nullptr;
    if (sd_bus_call_method_async(bus_.get(), &slot, kDaemon, "/org/freedesktop/DBus", kDaemon, "GetNameOwner",
                                 onRegistryOwner, this, "s", kRegistry) >= 0)
        ownerCall_.reset(slot);
    embed(kRegistry);
}

void AccessibilityBus::embed(const char* registry) {
    // The registry may well call us back before it answers.
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_method_async(bus_.get(), &slot, registry, kRootPath, "org.a11y.atspi.Socket", "Embed", onEmbedded,
                                 this, "(so)", tree_.busName.c_str(), kRootPath) >= 0)
        embedCall_.reset(slot);
}

void AccessibilityBus::followRegistry(std::string owner) {
    // The same owner again (its answer after its signal) changes nothing.
    if (owner == registryOwner_ && (owner.empty() ? events_.listenersKnown() : listenerWatch_[0] != nullptr)) return;
    registryOwner_ = std::move(owner);
    for (SlotPtr& match : listenerWatch_) match.reset();
    eventsCall_.reset();
    if (registryOwner_.empty()) {
        // Without a registry nobody is known to listen, and we are on no desktop.
        events_.setListeners({});
        tree_.desktopName.clear();
        tree_.desktopPath = kNullPath;
        return;
    }
    // A registry that started after ours went knows nothing of us (an answer still to come
    // says who embedded us).
    if (!embedCall_ && embeddedIn_ != registryOwner_) embed(registryOwner_.c_str());
    // Until the new owner's list comes, changes are held.
    events_.forgetListeners();
    // The registry's signals only, by its unique name: a peer that sends the same signals is
    // not even delivered to us (and is ignored if it is).
    const char* members[] = {"EventListenerRegistered", "EventListenerDeregistered"};
    const sd_bus_message_handler_t handlers[] = {onListenerRegistered, onListenerDeregistered};
    for (int i = 0; i < 2; ++i) {
        const std::string rule = "type='signal',sender='" + registryOwner_ +
                                 "',interface='org.a11y.atspi.Registry',member='" + members[i] +
                                 "',path='/org/a11y/atspi/registry'";
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_match_async(bus_.get(), &slot, rule.c_str(), handlers[i], nullptr, this) >= 0)
            listenerWatch_[i].reset(slot);
    }
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_method_async(bus_.get(), &slot, registryOwner_.c_str(), kRegistryPath, kRegistry,
                                 "GetRegisteredEvents", onRegisteredEvents, this, "") >= 0)
        eventsCall_.reset(slot);
    else
        events_.setListeners({});
}

bool AccessibilityBus::fromRegistry(sd_bus_message* m) const {
    const char* sender = sd_bus_message_get_sender(m);
    return sender != nullptr && !registryOwner_.empty() && registryOwner_ == sender;
}

int AccessibilityBus::onRegistryOwner(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AccessibilityBus*>(userdata);
    self->ownerCall_.reset();
    const char* owner = nullptr;
    // No owner (an error) and a registry that never answers are alike: nobody is known to listen.
    self->followRegistry(!isError(m) && sd_bus_message_read(m, "s", &owner) >= 0 && owner != nullptr ? owner : "");
    return 0;
}

int AccessibilityBus::onIncoming(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AccessibilityBus*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    if (sender == nullptr || sd_bus_message_is_method_call(m, nullptr, nullptr) <= 0) return 0;
    std::uint64_t queued = 0;
    if (sd_bus_get_n_queued_write(self->bus_.get(), &queued) < 0) return 0;
    // Not answered is handled: the call is dropped here, before any table sees it.
    return self->replies_.admit(sender, queued) ? 0 : 1;
}

int AccessibilityBus::onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AccessibilityBus*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sender == nullptr || std::strcmp(sender, kDaemon) != 0) return 0;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0) return 0;
    if (std::strcmp(name, kRegistry) == 0) {
        self->followRegistry(after);
    } else if (name[0] == ':' && after[0] == '\0') {
        self->replies_.forget(name);
        self->events_.dropListener(name);
    }
    return 0;
}

int AccessibilityBus::onEmbedded(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AccessibilityBus*>(userdata);
    self->embedCall_.reset();
    const char* name = nullptr;
    const char* path = nullptr;
    // No registry: nobody asks.
    if (isError(m) || sd_bus_message_read(m, "(so)", &name, &path) < 0) return 0;
    const char* sender = sd_bus_message_get_sender(m);
    self->embeddedIn_ = sender != nullptr ? sender : "";
    self->tree_.desktopName = name;
    self->tree_.desktopPath = path;
    // The registry changed while we were asking it.
    if (!self->registryOwner_.empty() && self->registryOwner_ != self->embeddedIn_) self->embed(self->registryOwner_.c_str());
    return 0;
}

int AccessibilityBus::onRegisteredEvents(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AccessibilityBus*>(userdata);
    self->eventsCall_.reset();
    // Without the registry's answer nobody is known to listen.
    self->events_.setListeners({});
    if (isError(m) || !self->fromRegistry(m) || sd_bus_message_enter_container(m, 'a', "(ss)") < 0) return 0;
    const char *name = nullptr, *event = nullptr;
    while (sd_bus_message_read(m, "(ss)", &name, &event) > 0) self->events_.addListener(name, event);
    return 0;
}

int AccessibilityBus::onListenerRegistered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AccessibilityBus*>(userdata);
    const char *name = nullptr, *event = nullptr;
    if (self->fromRegistry(m) && sd_bus_message_read(m, "ss", &name, &event) >= 0)
        self->events_.addListener(name, event);
    return 0;
}

int AccessibilityBus::onListenerDeregistered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<AccessibilityBus*>(userdata);
    const char *name = nullptr, *event = nullptr;
    if (self->fromRegistry(m) && sd_bus_message_read(m, "ss", &name, &event) >= 0)
        self->events_.removeListener(name, event);
    return 0;
}

} // namespace toolkit::atspi

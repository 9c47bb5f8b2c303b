/*
 * Keeps one session bus connection and derives from it a single value, the accessibility bus's
 * address or nullopt. open() subscribes to the signals and asks who owns the launcher's name; each
 * answer starts the next call, from owner to status to address, and report() ends the chain.
 * Signals restart it at the status step. The callbacks carry `this` and run inside process(), so
 * the owner of the object has to keep calling that for anything to advance.
 */
#include "toolkit/accessibility/SessionWatch.h"

#include <cstring>

namespace toolkit::atspi {
namespace {

constexpr const char* kLauncher = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kDaemon = "org.freedesktop.DBus";

// A negative result, a failed check, does not count as an error reply.
bool isError(sd_bus_message* m) { return sd_bus_message_is_method_error(m, nullptr) > 0; }

} // namespace

BusPtr connectToSessionBus() {
    const std::string address = sessionBusAddress();
    // The address is checked first, so that libsystemd isn't loaded when there is no bus to try.
    if (address.empty() || !loadSdBus()) return nullptr;
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) return nullptr;
    // Owned from here on, so that the failure return below closes the half-made connection.
    BusPtr bus(raw);
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 || sd_bus_start(raw) < 0)
        return nullptr;
    return bus;
}

BusPtr& earlySessionBus() {
    static BusPtr bus;
    return bus;
}

bool SessionWatch::open() {
    // Moving the early connection out leaves null behind, so a later open() makes a new one.
    bus_ = earlySessionBus() ? std::move(earlySessionBus()) : connectToSessionBus();
    if (!bus_) return false;
    sd_bus* raw = bus_.get();
    // Heard from before the status is first asked, so that no change between the two is missed:
    // the status's properties, and the launcher that owns them coming or going.
    constexpr const char* kRules[] = {
        "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
        "path='/org/a11y/bus',arg0='org.a11y.Status'",
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
        "arg0='org.a11y.Bus'",
    };
    // Paired by index with kRules: the first rule feeds onStatusChanged, the second
    // onOwnerChanged.
    const sd_bus_message_handler_t handlers[] = {onStatusChanged, onOwnerChanged};
    for (int i = 0; i < 2; ++i) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_match_async(raw, &slot, kRules[i], handlers[i], nullptr, this) < 0) {
            close();
            return false;
        }
        matches_[i].reset(slot);
    }
    if (!call(ownerCall_, kDaemon, kDaemon, "GetNameOwner", onNameOwner, kLauncher)) {
        close();
        return false;
    }
    return true;
}

// Drops the slots before the bus, which cancels the callbacks that carry `this`. It reports
// nothing and leaves `reported_` as it was; a caller that wants accessibility announced as off
// calls report() itself, as process() does.
void SessionWatch::close() {
    ownerCall_.reset();
    statusCall_.reset();
    addressCall_.reset();
    for (SlotPtr& match : matches_) match.reset();
    bus_.reset();
    owner_.clear();
}

bool SessionWatch::process(int budget) {
    // One step of sd_bus_process per turn. With a budget of 8 and eight steps that did something,
    // the result is true and the caller should come back; a step that finds nothing to do ends the
    // loop with false.
    for (int i = 0; i < budget && bus_; ++i) {
        const int r = sd_bus_process(bus_.get(), nullptr);
        if (r == 0) return false;
        if (r < 0) {
            // Closed before reporting, so the handler already sees bus() as null.
            close();
            report(std::nullopt);
            return false;
        }
    }
    return bus_ != nullptr;
}

// Sends one method call whose answer goes to `handler`, and keeps its slot in `slot`. The path
// follows from the destination: the bus daemon has its own, and everything else is taken to be the
// launcher. False means that nothing is pending from this call.
bool SessionWatch::call(SlotPtr& slot, const char* destination, const char* interface, const char* member,
                        sd_bus_message_handler_t handler, const char* argument) {
    sd_bus_message* raw = nullptr;
    const char* path = std::strcmp(destination, kDaemon) == 0 ? "/org/freedesktop/DBus" : kLauncherPath;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, destination, path, interface, member) < 0) return false;
    const MessagePtr m(raw);
    if (sd_bus_message_set_auto_start(raw, 0) < 0) return false;
    if (argument != nullptr && sd_bus_message_append(raw, "s", argument) < 0) return false;
    sd_bus_slot* pending = nullptr;
    // A call that was still out is dropped with its slot: only the newest answer counts.
    slot.reset();
    // The last argument, zero, asks for the library's default timeout, so an unanswered call ends
    // in `handler` with an error.
    if (sd_bus_call_async(bus_.get(), &pending, raw, handler, this, 0) < 0) return false;
    slot.reset(pending);
    return true;
}

void SessionWatch::askStatus() {
    // An address still being fetched belongs to the earlier status and must not be reported after
    // this point.
    addressCall_.reset();
    if (owner_.empty()) {
        statusCall_.reset();
        report(std::nullopt);
        return;
    }
    // Asked of the owner by its unique name, so that the answer is the owner's.
    if (!call(statusCall_, owner_.c_str(), "org.freedesktop.DBus.Properties", "GetAll", onStatus, "org.a11y.Status"))
        report(std::nullopt);
}

// `reported_` starts as nullopt, so a first "off" is not announced. It is updated before the
// handler runs, so a nested report() compares with the new value.
void SessionWatch::report(std::optional<std::string> address) {
    if (address == reported_) return;
    reported_ = address;
    onAddress_(address);
}

int SessionWatch::onNameOwner(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionWatch*>(userdata);
    const char* owner = nullptr;
    // An error reply, as when nobody owns the name, leaves the owner empty, and askStatus() then
    // reports accessibility as off. The string is copied because `owner` points into the message.
    self->owner_ = !isError(m) && sd_bus_message_read(m, "s", &owner) >= 0 && owner != nullptr ? owner : "";
    self->ownerCall_.reset();
    self->askStatus();
    return 0;
}

int SessionWatch::onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionWatch*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sender == nullptr || std::strcmp(sender, kDaemon) != 0) return 0;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || std::strcmp(name, kLauncher) != 0) return 0;
    // The new owner is an empty string when the name was given up; askStatus() then drops the
    // pending calls and reports nullopt.
    self->owner_ = after != nullptr ? after : "";
    self->askStatus();
    return 0;
}

int SessionWatch::onStatusChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionWatch*>(userdata);
    // Anyone on the bus may send such a signal; only the launcher's counts.
    const char* sender = sd_bus_message_get_sender(m);
    if (self->owner_.empty() || sender == nullptr || self->owner_ != sender) return 0;
    // The signal's contents are not read: asking for the whole status again gives both flags at
    // once.
    self->askStatus();
    return 0;
}

int SessionWatch::onStatus(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionWatch*>(userdata);
    self->statusCall_.reset();
    bool enabled = false;
    bool readable = !isError(m) && sd_bus_message_enter_container(m, 'a', "{sv}") >= 0;
    // Walks the a{sv} reply entry by entry; entering returns 0 at the end of the array. Every
    // entry has to be consumed completely, value included, before its container can be left.
    while (readable && sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        // sd-bus writes a D-Bus boolean into an int, so a bool here would be too small.
        int value = 0;
        readable = sd_bus_message_read(m, "s", &key) >= 0;
        if (!readable) break;
        const bool flag = std::strcmp(key, "IsEnabled") == 0 || std::strcmp(key, "ScreenReaderEnabled") == 0;
        // Either flag is enough: IsEnabled false with ScreenReaderEnabled true still gives
        // enabled.
        if (flag && sd_bus_message_read(m, "v", "b", &value) >= 0) enabled = enabled || value != 0;
        else readable = sd_bus_message_skip(m, "v") >= 0;
        readable = readable && sd_bus_message_exit_container(m) >= 0;
    }
    if (!readable || !enabled) {
        self->report(std::nullopt);
        return 0;
    }
    if (!self->call(self->addressCall_, self->owner_.c_str(), kLauncher, "GetAddress", onAddress, nullptr))
        self->report(std::nullopt);
    return 0;
}

int SessionWatch::onAddress(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SessionWatch*>(userdata);
    self->addressCall_.reset();
    const char* text = nullptr;
    // An empty address is treated like an error, so the handler never receives an empty string as
    // an address.
    if (isError(m) || sd_bus_message_read(m, "s", &text) < 0 || text == nullptr || *text == '\0') {
        self->report(std::nullopt);
        return 0;
    }
    // Copied into a string of its own, since `text` belongs to the message.
    self->report(std::string(text));
    return 0;
}

} // namespace toolkit::atspi

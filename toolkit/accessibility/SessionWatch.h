#pragma once

#include "toolkit/accessibility/SdBus.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit::atspi {

// Our connection to the session bus: it follows whether accessibility is on and where its
// bus is (org.a11y.Bus's Status and GetAddress), through asynchronous calls and signals only,
// so that a bus that accepts and never answers costs nothing but a descriptor. Status signals
// count only from the current owner of org.a11y.Bus; nothing is started for us on the way (no
// auto-start): without a running launcher nobody reads the tree.
class SessionWatch {
public:
    // Told the accessibility bus's address while accessibility is on, nullopt once it is off
    // or its launcher went; only when that changes.
    using AddressHandler = std::function<void(const std::optional<std::string>& address)>;
    explicit SessionWatch(AddressHandler onAddress) : onAddress_(std::move(onAddress)) {}

    // Starts connecting to the session bus (the connection sessionBusAnswers made, if any);
    // false if there is none or that fails at once.
    bool open();
    void close();
    [[nodiscard]] sd_bus* bus() const { return bus_.get(); }
    // Whether the bus has answered our Hello (it works, however slowly).
    [[nodiscard]] bool answered() const { return bus_ && sd_bus_is_ready(bus_.get()) > 0; }
    // Serves at most `budget` messages; true if more may be waiting. A broken connection is
    // closed (and accessibility taken as off).
    bool process(int budget);

private:
    static int onNameOwner(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onStatusChanged(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onStatus(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int onAddress(sd_bus_message* m, void* userdata, sd_bus_error*);
    bool call(SlotPtr& slot, const char* destination, const char* interface, const char* member,
              sd_bus_message_handler_t handler, const char* argument);
    void askStatus();
    void report(std::optional<std::string> address);

    AddressHandler onAddress_;
    BusPtr bus_;
    SlotPtr matches_[2];
    SlotPtr ownerCall_, statusCall_, addressCall_;
    std::string owner_;   // org.a11y.Bus's unique name; empty while nobody owns it
    std::optional<std::string> reported_;
};

// A connection to the session bus begun now, without waiting; null if there is none to try.
[[nodiscard]] BusPtr connectToSessionBus();
// The connection made ahead of the publisher, kept for it (see sessionBusAnswers).
[[nodiscard]] BusPtr& earlySessionBus();

} // namespace toolkit::atspi
